#pragma once

#include "app/Cli.h"

namespace blumo::cli {

// blumo jar list [--json] | add TEXT | export [--format json|markdown] | check, and the edits of
// jarEditCommand
int jarCommand(int argc, char** argv, Arguments args);

} // namespace blumo::cli
