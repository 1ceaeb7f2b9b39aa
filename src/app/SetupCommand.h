#pragma once

#include "app/Cli.h"

namespace blumo::cli {

// `blumo setup-keys [--print] [--key NAME] [--tap ACCELERATOR]`: makes the desktop hand the
// companion key to blumo where blumo cannot watch it (Wayland), or prints what to add.
int setupKeysCommand(int argc, char** argv, Arguments args);

// `blumo setup-context`: enables what tells blumo the window in front where the desktop needs a
// helper of ours (the GNOME Shell extension).
int setupContextCommand(int argc, char** argv, Arguments args);

} // namespace blumo::cli
