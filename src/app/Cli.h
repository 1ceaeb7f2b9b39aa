#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace blumo::cli {

// Lines for the terminal, flushed at once so `blumo context --watch | …` sees each report.
// Control characters in them are shown escaped (see terminalSafe).
void out(const QString& line);
void err(const QString& line);
// Text for standard output as it is (an export), control characters escaped likewise.
void print(const QString& text);

// The text with every control character but line feed and tab written as "\u00XX": a title or
// a word from outside can then never retitle, recolour or otherwise drive the user's terminal.
// The escape is JSON's own, so JSON output keeps its meaning.
QString terminalSafe(const QString& text);

// The options of a subcommand: flags ("--json") and values ("--app NAME"). A "--" ends them:
// every word after it is an operand, whatever it looks like.
class Arguments {
public:
    explicit Arguments(QStringList args);
    bool flag(const QString& name);
    std::optional<QString> value(const QString& name);
    // The first word not taken yet, taken out: a command's action.
    QString takeFirst();
    // Whatever was not taken by flag() or value(); non-empty means a usage error.
    QStringList rest() const { return options_ + operands_; }

private:
    QStringList options_;
    QStringList operands_;
};

int run(int argc, char** argv);

} // namespace blumo::cli
