#pragma once

namespace blumo::cli {

// The companion itself: the floating blumo, its card, the companion key, until "quit blumo".
// A second start hands "show" to the running one and exits.
int companionCommand(int argc, char** argv);

} // namespace blumo::cli
