#pragma once

#include <QString>

namespace blumo {

// Appends "<time of day> <message>\n" to run.log in the app folder. Every error is ignored and
// nothing is ever read back: it is the developer's trace, not a channel to the user.
void runLog(const QString& message);

// A short run, such as one call of the command line, leaves one line at most: while this is
// held every runLog message waits, and when it goes (or the program exits first) they are
// written as one line, after the prefix, joined with "; ". Nothing is written when none came.
class RunLogAsOneLine {
public:
    explicit RunLogAsOneLine(const QString& prefix);
    ~RunLogAsOneLine();
    RunLogAsOneLine(const RunLogAsOneLine&) = delete;
    RunLogAsOneLine& operator=(const RunLogAsOneLine&) = delete;
};

} // namespace blumo
