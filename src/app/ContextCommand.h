#pragma once

#include "app/Cli.h"

namespace blumo::cli {

// blumo context [--watch] [--json]
// Why the companion key does nothing on this desktop, as "the companion key is not working: …";
// empty when it works.
QString companionKeyProblem();
// Whether the companion may read window names, as `blumo context` and `blumo sees` say it.
QString windowNamesLine(bool allowed);

int contextCommand(int argc, char** argv, Arguments args);

} // namespace blumo::cli
