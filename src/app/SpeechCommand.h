#pragma once

#include "app/Cli.h"

namespace blumo::cli {

// blumo speech list [--json] | get NAME | use NAME|pocketsphinx | remove NAME
int speechCommand(int argc, char** argv, Arguments args);

} // namespace blumo::cli
