#include "platform/qt/QtFileWatch.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSet>

#include <memory>

namespace blumo {

ObserverToken QtFileWatch::watch(const QStringList& files, std::function<void()> written)
{
    auto watcher = std::make_shared<QFileSystemWatcher>();
    QSet<QString> folders;
    for (const QString& file : files)
        folders.insert(QFileInfo(file).absolutePath());
    // The folders tell when a watched file appears, goes, or is replaced by a renamed one; the
    // kernel forgets a file's watch with the file, so it is taken up again then.
    watcher->addPaths(QStringList(folders.begin(), folders.end()));
    const auto follow = [files, w = watcher.get()] {
        const QStringList watched = w->files();
        for (const QString& file : files)
            if (!watched.contains(file) && QFileInfo::exists(file))
                w->addPath(file);
    };
    follow();
    const auto changed = [follow, written] {
        follow();
        written();
    };
    QObject::connect(watcher.get(), &QFileSystemWatcher::fileChanged, watcher.get(), changed);
    QObject::connect(watcher.get(), &QFileSystemWatcher::directoryChanged, watcher.get(), changed);
    return watcher;
}

} // namespace blumo
