#pragma once

#include "app/Cli.h"

namespace blumo::cli {

// blumo cloud status [--json] | sync
int cloudCommand(int argc, char** argv, Arguments args);

} // namespace blumo::cli
