#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

namespace blumo::cli {

// Lines for the terminal, flushed at once so `blumo context --watch | …` sees each report.
void out(const QString& line);
void err(const QString& line);

// The options of a subcommand: flags ("--json") and values ("--app NAME").
class Arguments {
public:
    explicit Arguments(QStringList args) : args_(std::move(args)) {}
    bool flag(const QString& name);
    std::optional<QString> value(const QString& name);
    // Whatever was not taken by flag() or value(); non-empty means a usage error.
    QStringList rest() const { return args_; }

private:
    QStringList args_;
};

int run(int argc, char** argv);

} // namespace blumo::cli
