#pragma once

#include "app/Cli.h"

namespace blumo::cli {

// blumo sees [--app A --bundle B --window W] [--json]
int seesCommand(int argc, char** argv, Arguments args);

} // namespace blumo::cli
