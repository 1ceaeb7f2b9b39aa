#pragma once

#include "app/Cli.h"

namespace blumo::cli {

// `blumo key press|release|tap|hold|escape`: what a compositor's binding runs. The word goes to
// the running companion; a key never starts one.
int keyCommand(int argc, char** argv, Arguments args);

} // namespace blumo::cli
