#pragma once

#include <QString>

namespace blumo {

// Appends "<time of day> <message>\n" to run.log in the app folder. Every error is ignored and
// nothing is ever read back: it is the developer's trace, not a channel to the user.
void runLog(const QString& message);

} // namespace blumo
