#include "app/Autostart.h"

#include "common/AppFolder.h"
#include "common/BuildConfig.h"
#include "common/DurableFile.h"

#include <QDir>
#include <QFile>
#include <QList>

namespace blumo::autostart {

namespace {

bool hasControlCharacter(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

// A string value as desktop entries store it: a backslash is written doubled.
QString stringValue(const QString& text)
{
    QString value = text;
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return value;
}

// One Exec argument. The path is always quoted, so spaces, quotes, `$` and the like stay part
// of it instead of splitting it or reaching a shell; the string escape is applied on top of the
// quoting (a literal backslash ends up as four), and `%` is doubled so it is no field code.
QString execArgument(const QString& argument)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    quoted = stringValue(quoted);
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return quoted;
}

QString unescapeString(const QString& value)
{
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            text += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': text += QLatin1Char(' '); break;
        case 'n': text += QLatin1Char('\n'); break;
        case 't': text += QLatin1Char('\t'); break;
        case 'r': text += QLatin1Char('\r'); break;
        case '\\': text += QLatin1Char('\\'); break;
        default:
            text += c;
            text += next;
            break;
        }
    }
    return text;
}

// The first argument of an Exec value whose string escapes are already undone.
std::optional<QString> firstArgument(const QString& exec)
{
    QString argument;
    if (exec.startsWith(QLatin1Char('"'))) {
        qsizetype i = 1;
        for (; i < exec.size() && exec.at(i) != QLatin1Char('"'); ++i) {
            if (exec.at(i) == QLatin1Char('\\') && i + 1 < exec.size())
                ++i;
            argument += exec.at(i);
        }
        if (i == exec.size())
            return std::nullopt;
    } else {
        argument = exec.section(QLatin1Char(' '), 0, 0);
    }
    argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
    if (argument.isEmpty())
        return std::nullopt;
    return argument;
}

} // namespace

QString entryPath()
{
    return autostartFolder() + QLatin1Char('/') + QString::fromUtf8(build::appID) + QStringLiteral(".desktop");
}

std::optional<QByteArray> entryFor(const QString& program)
{
    if (!QDir::isAbsolutePath(program) || hasControlCharacter(program))
        return std::nullopt;
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=blumo\n"
                                        "Comment=catch ideas by voice\n"
                                        "Exec=%1\n"
                                        // Sessions skip an entry whose program is gone instead of
                                        // reporting a failed start at every login.
                                        "TryExec=%2\n"
                                        "Icon=%3\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(execArgument(program), stringValue(program), QString::fromUtf8(build::appID));
    return text.toUtf8();
}

std::optional<QString> programIn(const QByteArray& entry)
{
    bool inMainGroup = false;
    std::optional<QString> exec;
    for (const QByteArray& rawLine : entry.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inMainGroup || line.startsWith(QLatin1Char('#')) || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            return std::nullopt;
        if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false"))
            return std::nullopt;
        if (key == QLatin1String("Exec"))
            exec = firstArgument(unescapeString(value));
    }
    return exec;
}

std::optional<QString> current()
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return programIn(file.readAll());
}

bool turnOn(const QString& program)
{
    const std::optional<QByteArray> entry = entryFor(program);
    if (!entry)
        return false;
    QDir().mkpath(autostartFolder());
    return writeFileDurably(entryPath(), *entry);
}

bool turnOff()
{
    const QString path = entryPath();
    return QFile::remove(path) || !QFile::exists(path);
}

} // namespace blumo::autostart
