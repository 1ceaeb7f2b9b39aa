#include "platform/xdg/DesktopEntries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>

namespace blumo {

namespace {

// A desktop file of a few kilobytes is normal; anything much larger is not one.
constexpr qint64 maxDesktopFileSize = 256 * 1024;

QStringList localeKeysFor(const QString& localeName)
{
    // "de_DE" → Name[de_DE], Name[de], Name.
    QStringList keys;
    if (!localeName.isEmpty()) {
        keys << QStringLiteral("Name[%1]").arg(localeName);
        const qsizetype underscore = localeName.indexOf(QLatin1Char('_'));
        if (underscore > 0)
            keys << QStringLiteral("Name[%1]").arg(localeName.left(underscore));
    }
    keys << QStringLiteral("Name");
    return keys;
}

} // namespace

QStringList DesktopEntries::defaultDataDirs()
{
    QStringList dirs;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        home = QDir::homePath() + QStringLiteral("/.local/share");
    dirs << home;
    QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    if (system.isEmpty())
        system = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : system.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir))
            dirs << dir;
    return dirs;
}

DesktopEntries::DesktopEntries(QStringList dataDirs, QString localeName)
    : localeKeys_(localeKeysFor(localeName.isEmpty() ? QLocale::system().name() : localeName))
{
    // Later folders first, so that the earlier (more important) ones overwrite them.
    for (auto dir = dataDirs.crbegin(); dir != dataDirs.crend(); ++dir) {
        const QString root = *dir + QStringLiteral("/applications");
        QDirIterator it(root, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The id of applications/foo/bar.desktop is foo-bar.
            QString id = QDir(root).relativeFilePath(path);
            id.chop(int(sizeof(".desktop") - 1));
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            addFile(path, id);
        }
    }
}

void DesktopEntries::addFile(const QString& path, const QString& id)
{
    QFile file(path);
    if (file.size() > maxDesktopFileSize || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    bool inMainGroup = false;
    bool hidden = false;
    QString wmClass;
    QHash<QString, QString> names;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("StartupWMClass"))
            wmClass = value;
        else if (key == QLatin1String("Hidden"))
            hidden = value == QLatin1String("true");
        else if (key.startsWith(QLatin1String("Name")))
            names.insert(key, value);
    }
    if (hidden)
        return;
    Entry entry{id, {}};
    for (const QString& key : localeKeys_) {
        if (names.contains(key)) {
            entry.name = names.value(key);
            break;
        }
    }
    if (!wmClass.isEmpty())
        byWmClass_.insert(wmClass.toLower(), entry);
    byId_.insert(id.toLower(), entry);
    const qsizetype dot = id.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        byIdTail_.insert(id.mid(dot + 1).toLower(), entry);
}

std::optional<DesktopEntries::Entry> DesktopEntries::find(const QString& instance, const QString& windowClass) const
{
    // The class names the application; the instance (often the program's name) is a second guess.
    for (const QString& key : {windowClass.toLower(), instance.toLower()})
        for (const QHash<QString, Entry>* table : {&byWmClass_, &byId_, &byIdTail_})
            if (!key.isEmpty())
                if (auto it = table->constFind(key); it != table->constEnd())
                    return *it;
    return std::nullopt;
}

} // namespace blumo
