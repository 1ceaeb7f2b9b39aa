/*
 * Opens the program's modules by name and remembers the outcome for the rest of the process.
 * entryOf() looks in one registry and, on a miss, loads the library from folder() and asks its
 * entry function for the table that fits this program's `abi`. problem() reads the reason from the
 * same registry and loads nothing itself.
 */
#include "platform/modules/Module.h"

#include "common/RunLog.h"
#include "platform/modules/ModuleEntry.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>

#include <mutex>

namespace blumo::modules {

namespace {

struct Loaded {
    // Null exactly when loading failed; `problem` then says why.
    const void* table = nullptr;
    QString problem;
};

struct Registry {
    std::mutex lock;
    QHash<QByteArray, Loaded> byName;
};

Registry& registry()
{
    static Registry r;
    return r;
}

Loaded open(const char* name)
{
    const QString path = folder() + QStringLiteral("/libblumo-%1.so").arg(QLatin1String(name));
    QElapsedTimer timer;
    timer.start();
    // Never unloaded (the library object only names it): its parts live as long as the program.
    QLibrary library(path);
    if (!library.load())
        return {nullptr, library.errorString()};
    using Entry = const void* (*)(int);
    const auto entry = reinterpret_cast<Entry>(library.resolve("blumo_module_entry"));
    if (!entry)
        return {nullptr, QStringLiteral("%1 is not a module of blumo").arg(path)};
    const void* table = entry(abi);
    if (!table)
        return {nullptr, QStringLiteral("%1 belongs to another build of blumo").arg(path)};
    runLog(QStringLiteral("module %1 loaded in %2 ms").arg(QLatin1String(name)).arg(timer.elapsed()));
    return {table, {}};
}

} // namespace

QString folder()
{
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString buildTree = QFileInfo(QStringLiteral(BLUMO_BUILD_TREE)).canonicalFilePath();
    // The added slash keeps a sibling out: with the build tree /src/build, a program in
    // /src/build-old does not count as part of it.
    if (program.isEmpty() || (!buildTree.isEmpty() && program.startsWith(buildTree + QLatin1Char('/'))))
        return QStringLiteral(BLUMO_BUILD_MODULE_DIR);
    const QString besideProgram = QFileInfo(program).absolutePath() + QStringLiteral("/" BLUMO_MODULE_DIR_FROM_PROGRAM);
    if (QFileInfo(besideProgram).isDir())
        return QFileInfo(besideProgram).canonicalFilePath();
    return QStringLiteral(BLUMO_INSTALL_MODULE_DIR);
}

const void* entryOf(const char* name)
{
    Registry& r = registry();
    // Held while the library loads, so two threads asking at once load it once. Nothing run by
    // open() may call entryOf() or problem(), as the mutex is not recursive.
    const std::lock_guard guard(r.lock);
    const auto found = r.byName.constFind(QByteArray(name));
    if (found != r.byName.constEnd())
        return found->table;
    const Loaded loaded = open(name);
    if (!loaded.table)
        runLog(QStringLiteral("module %1 cannot be loaded: %2").arg(QLatin1String(name), loaded.problem));
    // Failures are stored as well: a module that could not be loaded is logged once and not tried
    // again.
    r.byName.insert(QByteArray(name), loaded);
    return loaded.table;
}

QString problem(const char* name)
{
    Registry& r = registry();
    const std::lock_guard guard(r.lock);
    return r.byName.value(QByteArray(name)).problem;
}

} // namespace blumo::modules
