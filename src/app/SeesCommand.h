#pragma once

#include "app/Cli.h"

namespace blumo::cli {

// blumo sees [--app A --bundle B --window W] [--json] [--no-wait]: waits, with a progress line on a
// terminal, until every idea's meaning is ready, unless --no-wait
int seesCommand(int argc, char** argv, Arguments args);

} // namespace blumo::cli
