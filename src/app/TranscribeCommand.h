#pragma once

#include "app/Cli.h"

namespace blumo::cli {

// blumo transcribe FILE [--json] | --retry-all
int transcribeCommand(int argc, char** argv, Arguments args);

} // namespace blumo::cli
