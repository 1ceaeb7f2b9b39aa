#pragma once

namespace blumo {

// SIGTERM and SIGHUP (the session ending, `kill`) end the event loop as the quit command does,
// so that what quitting keeps (a take under way) is kept. Call once, with the application made.
void quitOnTerminationSignals();

} // namespace blumo
