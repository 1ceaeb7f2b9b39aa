#pragma once

#include "common/FileIdentity.h"
#include "common/MacIdea.h"
#include "jar/KeptIdeas.h"
#include "jar/LegacyImport.h"
#include "jar/StoreContext.h"
#include "platform/Notification.h"
#include "platform/PersistentStore.h"
#include "platform/Scheduler.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace blumo {

class Clock;
class CloudAccount;
class FileWatch;
class Settings;

// The jar as the rest of the program sees it: the kept ideas as snapshots, newest first, and the
// few operations that change them. Every change is saved at once; the audio records and the
// cloud copy follow with the sync pass, two seconds after the last change.
class Store : public QObject {
    Q_OBJECT

public:
    // What the jar runs on. Everything here outlives the store.
    struct Services {
        Settings* settings = nullptr;
        Clock* clock = nullptr;
        Scheduler* scheduler = nullptr;
        CloudAccount* account = nullptr;
        persist::Opener open;
        // The store file for reading only, for when it cannot be opened to write at all (a full
        // disk, a read-only file system); nothing when it cannot be read either.
        std::function<std::unique_ptr<persist::Container>(const persist::Schema& schema, const QString& file)>
            openReadOnly;
        // Seconds of audio in a file; 0 when it cannot be read.
        std::function<double(const QString& file)> audioDuration;
        QString folder;       // the app folder
        QString legacyFolder; // where an earlier version kept its ideas file
        QString cloudContainer;
        // Tells when the store file is written, so a change another program made (the command
        // line, a second blumo, a restored copy's import) shows at once; none: it shows with
        // the next change or start.
        FileWatch* fileWatch = nullptr;
        // The settings' file, where this computer's own marks of the ideas live (when each comes
        // back, when it was last offered): watched with fileWatch too, so a mark another program
        // writes (`blumo jar later`) shows at once. Empty: not watched.
        QString settingsFile;
        // Makes everything else in this process that reads the store file (the meaning worker's
        // kept vectors) let it go and keep off it while the token is held, so that a file that
        // took the jar's name is opened only once nothing holds the old one. None: nothing else
        // reads it.
        std::function<ObserverToken()> holdFile;
    };

    // Said when the store fell back to this computer alone at opening.
    static inline const QString unreachableProblem =
        QStringLiteral("your server isn't reachable, so ideas stay on this computer for now.");
    // Said when the jar could only be opened for reading.
    static inline const QString readOnlyProblem =
        QStringLiteral("the jar can only be read now: its disk is full or read-only, so nothing new can be kept.");
    static constexpr double syncDelay = 2.0;

    // Opens the jar; nothing when no store at all could be opened (`error` says why).
    static std::unique_ptr<Store> open(Services services, QString* error = nullptr);

    // The one store of the process, opened on first use by the installed factory. Without a
    // store the program cannot go on: it says why in the run log and on stderr and exits.
    static Store& shared();
    static void setSharedFactory(std::function<std::unique_ptr<Store>()> factory);
    // Replaces the shared store (tests; nothing else changes it once made).
    static void setShared(std::unique_ptr<Store> store);
    // The shared store when it has been opened; never opens it.
    static Store* sharedIfOpen();

    ~Store() override;

    const QList<MacIdea>& ideas() const { return ideas_; }
    // Why ideas are not being saved, while that lasts; otherwise why they stay on this computer.
    // A jar mended at opening is told for the rest of that run.
    std::optional<QString> problem() const { return saveProblem_ ? saveProblem_ : mended_ ? mended_ : problem_; }
    // Whether changes wait in memory because the jar could not be written.
    bool hasUnsavedChanges() const { return main_->hasChanges(); }
    bool isLive() const { return isLive_; }
    // Opened for reading only: every change is refused (see Services::openReadOnly).
    bool isReadOnly() const { return readOnly_; }
    // Why the old ideas file was not imported, said at the one start that found it so.
    const std::optional<QString>& legacyProblem() const { return legacyProblem_; }
    bool isSyncPending() const { return pending_.isActive(); }
    QString folder() const { return services_.folder; }
    QString recordingsFolder() const { return services_.folder + QStringLiteral("/Recordings"); }

    // Each change below answers whether it was written to the jar. One that was not stays in
    // memory (and in `ideas`), is tried again until the jar takes it, and `problem` says why;
    // at the end of the program it goes to a rescue file (rescueUnsaved).

    // A new idea from the capture flow; its tone, comeback and per-computer dates are the jar's.
    bool add(const MacIdea& idea);
    // Changes the idea with that id through its snapshot; an id not in `ideas` changes nothing.
    // The id is taken by value: callers often pass one out of `ideas`, which the reload replaces.
    bool update(QUuid id, const std::function<void(MacIdea&)>& edit);
    // The idea leaves the jar; its record stays, marked let go. Its recording is the caller's.
    bool letGo(QUuid id);
    // The undo of letGo: the idea is back in the jar, with all it had.
    bool takeBack(QUuid id);
    // At the end of the program: one more try, then the changes the jar still could not take
    // go to a rescue file beside it, which the next start takes in. The file's path, or nothing
    // when nothing was left to rescue (or the file could not be written either: the run log
    // says so).
    std::optional<QString> rescueUnsaved();
    void reload();
    // (Re)starts the sync pass, syncDelay seconds from now.
    void scheduleSync();
    // The first record with that id in the main context; nothing when none or the read failed.
    Idea* fetchIdea(const QUuid& id);
    // Only ever set, never cleared, for the life of the process.
    void setProblem(const QString& text);

    StoreContext& mainContext() { return *main_; }
    persist::Container& container() { return *container_; }

signals:
    void ideasChanged();
    void problemChanged();
    void isLiveChanged();

private:
    Store(Services services, std::unique_ptr<persist::Container> container);
    void importLegacyFile();
    void setIdeas(QList<MacIdea> ideas);
    QList<MacIdea> readSnapshots();
    void runSyncPass();
    void remoteChanged();
    void fileWritten();
    // Opens the file that now has the jar's name when it is not the one open; whether it did.
    bool followReplacedFile();
    void observeContainer();
    void tellMended();
    void lookForOtherWrites(size_t attempt);
    // Saves the main context; on failure keeps `record`'s version for the rescue file.
    bool saveMain(const Idea* record);
    void saveFailed(const Idea* record);
    void retrySave();
    void savedAgain();

    Services services_;
    std::unique_ptr<persist::Container> container_;
    std::unique_ptr<StoreContext> main_;
    QList<MacIdea> ideas_;
    std::optional<QString> problem_;
    std::optional<QString> legacyProblem_;
    QList<ObserverToken> observers_;
    Task pending_;
    Task remoteReload_;
    ObserverToken fileWatch_;
    ObserverToken settingsWatch_;
    // The file open, to tell when another takes its name.
    std::optional<FileIdentity> fileIdentity_;
    Task lookAgain_;
    bool isLive_ = false;
    bool readOnly_ = false;
    KeptIdeas kept_;
    // What `ideas` was last built from, besides the records.
    MacStateMap shownStates_;
    bool shownPending_ = false;
    // Saves that failed in a row, the retry that follows, and what would be lost without them.
    int failedSaves_ = 0;
    Task retry_;
    std::optional<QString> saveProblem_;
    QHash<QUuid, LegacyIdea> unsaved_;
    // What opening found and mended, in the user's words.
    std::optional<QString> mended_;
    // Rescue files taken in at opening, removed once their ideas are written.
    QStringList rescueFiles_;
};

} // namespace blumo
