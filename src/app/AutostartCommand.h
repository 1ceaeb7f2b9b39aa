#pragma once

#include "app/Cli.h"

namespace blumo::cli {

// blumo autostart [on|off]
int autostartCommand(int argc, char** argv, Arguments args);

} // namespace blumo::cli
