#pragma once

#include "app/Cli.h"

namespace blumo::cli {

// blumo context [--watch] [--json]
int contextCommand(int argc, char** argv, Arguments args);

} // namespace blumo::cli
