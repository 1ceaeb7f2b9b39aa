#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace blumo {

// The installed applications' desktop files, to turn a window's WM_CLASS into the application's
// identifier (the desktop-file id) and its display name in the user's language.
class DesktopEntries {
public:
    struct Entry {
        QString id;
        QString name;
    };

    // Reads the desktop files under these data folders ("…/applications" is added), earlier
    // folders first, in the order the XDG base directories give them.
    explicit DesktopEntries(QStringList dataDirs = defaultDataDirs(), QString localeName = {});

    // The entry for a window with this WM_CLASS instance and class, if one matches.
    std::optional<Entry> find(const QString& instance, const QString& windowClass) const;

    static QStringList defaultDataDirs();

private:
    void addFile(const QString& path, const QString& id);

    QStringList localeKeys_;
    QHash<QString, Entry> byWmClass_; // StartupWMClass, lower case
    QHash<QString, Entry> byId_;      // desktop id, lower case
    QHash<QString, Entry> byIdTail_;  // last dotted part of the id, lower case
};

} // namespace blumo
