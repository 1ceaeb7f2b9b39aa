#include "jar/Store.h"

#include "common/DurableFile.h"
#include "common/FileIdentity.h"
#include "common/RunLog.h"
#include "jar/AudioSync.h"
#include "jar/CloudStatus.h"
#include "jar/FileNames.h"
#include "jar/IdeaState.h"
#include "jar/JarSchema.h"
#include "jar/LegacyImport.h"
#include "jar/Rescue.h"
#include "jar/Snapshot.h"
#include "platform/Clock.h"
#include "platform/CloudAccount.h"
#include "platform/FileWatch.h"
#include "platform/Settings.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <utility>

namespace blumo {

namespace {

std::unique_ptr<Store>& sharedInstance()
{
    static std::unique_ptr<Store> instance;
    return instance;
}

std::function<std::unique_ptr<Store>()>& sharedFactory()
{
    static std::function<std::unique_ptr<Store>()> factory;
    return factory;
}

QString mendedText(const persist::Recovery& r)
{
    const qint64 ideas = r.carried.value(jar::ideaEntity);
    QString text = QStringLiteral("the jar was damaged. %1 %2 recovered")
                       .arg(ideas)
                       .arg(ideas == 1 ? QStringLiteral("idea was") : QStringLiteral("ideas were"));
    if (r.skipped > 0)
        text += QStringLiteral(", %1 could not be read").arg(r.skipped);
    return text + QStringLiteral("; the damaged file is kept as %1").arg(QFileInfo(r.movedTo).fileName());
}

} // namespace

Store& Store::shared()
{
    std::unique_ptr<Store>& instance = sharedInstance();
    if (!instance && sharedFactory())
        instance = sharedFactory()();
    if (!instance) {
        const QString why = QStringLiteral("the jar cannot be opened, so blumo cannot go on");
        runLog(why);
        std::fputs(("blumo: " + why + '\n').toUtf8().constData(), stderr);
        std::exit(EXIT_FAILURE);
    }
    return *instance;
}

void Store::setSharedFactory(std::function<std::unique_ptr<Store>()> factory)
{
    sharedFactory() = std::move(factory);
}

void Store::setShared(std::unique_ptr<Store> store)
{
    sharedInstance() = std::move(store);
}

Store* Store::sharedIfOpen()
{
    return sharedInstance().get();
}

namespace {

QString storeFile(const Store::Services& services)
{
    return services.folder + QStringLiteral("/jar.store");
}

// What the store keeps beside its file, by the file's name: SQLite's write-ahead log, where
// saves land first, and that log's index.
const QString logSuffix = QStringLiteral("-wal");
const QString logIndexSuffix = QStringLiteral("-shm");

// The store file opened as well as it can be: mirrored, then on this computer alone, then for
// reading only. Nothing when it cannot even be read.
struct Opened {
    std::unique_ptr<persist::Container> container;
    std::optional<QString> problem;
    bool readOnly = false;
};

Opened openContainer(const Store::Services& services)
{
    const persist::Schema& schema = jar::schema();
    const QString file = storeFile(services);
    Opened o;
    o.container = services.open(schema, file, services.cloudContainer);
    if (!o.container) {
        o.container = services.open(schema, file, std::nullopt);
        o.problem = Store::unreachableProblem;
    }
    // The ideas stay readable when nothing can be written: a full disk never locks the user out.
    o.readOnly = !o.container && services.openReadOnly && (o.container = services.openReadOnly(schema, file));
    if (o.readOnly)
        o.problem = Store::readOnlyProblem;
    return o;
}

} // namespace

std::unique_ptr<Store> Store::open(Services services, QString* error)
{
    const QString file = storeFile(services);
    Opened opened = openContainer(services);
    const std::optional<QString>& problem = opened.problem;
    const bool readOnly = opened.readOnly;
    if (!opened.container) {
        if (error)
            *error = QStringLiteral("cannot open ") + file;
        return nullptr;
    }

    std::unique_ptr<Store> store(new Store(std::move(services), std::move(opened.container)));
    Store& s = *store;
    s.fileIdentity_ = fileIdentity(file);
    s.tellMended();
    s.readOnly_ = readOnly;
    if (readOnly) {
        runLog(QStringLiteral("jar: opened for reading only"));
    } else {
        s.importLegacyFile();
        s.rescueFiles_ = takeRescueFiles(s.services_.folder, *s.main_, s.recordingsFolder(), s.services_.clock->now());
        if (!s.rescueFiles_.isEmpty())
            s.saveMain(nullptr);
    }
    s.reload();
    if (problem)
        s.setProblem(*problem);
    else if (s.legacyProblem_)
        s.setProblem(*s.legacyProblem_);
    s.isLive_ = true;
    emit s.isLiveChanged();
    runLog(QStringLiteral("jar opened: %1 ideas, %2")
               .arg(s.ideas_.size())
               .arg(problem.value_or(QStringLiteral("with your own server"))));

    QPointer<Store> guard(&s);
    s.services_.scheduler->post([guard] {
        if (guard)
            checkAccount(*guard, *guard->services_.account, guard->services_.cloudContainer);
    });
    s.observeContainer();
    if (s.services_.fileWatch)
        s.fileWatch_ = s.services_.fileWatch->watch({file, file + logSuffix}, [&s] { s.fileWritten(); });
    if (s.services_.fileWatch && !s.services_.settingsFile.isEmpty())
        s.settingsWatch_ = s.services_.fileWatch->watch({s.services_.settingsFile}, [&s] {
            // This program's own writes read back the same values: nothing changes then.
            if (s.services_.settings->reload())
                s.reload();
        });
    s.scheduleSync();
    return store;
}

void Store::tellMended()
{
    if (const std::optional<persist::Recovery> mended = container_->recovery()) {
        mended_ = mendedText(*mended);
        runLog(QStringLiteral("jar: %1").arg(*mended_));
    }
}

void Store::observeContainer()
{
    observers_.clear();
    observers_.append(container_->cloudEvent.observe([](const std::optional<persist::CloudEvent>& event) {
        if (const std::optional<QString> line = cloudEventLogLine(event))
            runLog(*line);
    }));
    observers_.append(container_->remoteChange.observe([this] { remoteChanged(); }));
}

Store::Store(Services services, std::unique_ptr<persist::Container> container)
    : services_(std::move(services)), container_(std::move(container)),
      main_(std::make_unique<StoreContext>(*container_))
{
}

Store::~Store()
{
    rescueUnsaved();
}

void Store::importLegacyFile()
{
    // A copy into the recordings folder that a kill interrupted left its temporary file there.
    if (const int removed = removeLeftoverTemporaryFiles(recordingsFolder()); removed > 0)
        runLog(QStringLiteral("jar: removed %1 unfinished copies from Recordings").arg(removed));
    const LegacyImport legacy =
        migrateLegacyFile(services_.legacyFolder, *main_, recordingsFolder(), services_.clock->now());
    for (const QString& note : legacy.notes)
        runLog(note);
    if (legacy.outcome == LegacyImport::Outcome::imported)
        runLog(QStringLiteral("jar: imported %1 ideas from the old ideas file").arg(legacy.imported));
    else if (legacy.outcome == LegacyImport::Outcome::alreadyImported)
        runLog(QStringLiteral("jar: the old ideas file was imported before; moved it aside"));
    if (!legacy.problem.isEmpty()) {
        runLog(legacy.problem);
        legacyProblem_ = legacy.problem;
    }
}

void Store::setProblem(const QString& text)
{
    if (problem_ == text)
        return;
    problem_ = text;
    emit problemChanged();
}

void Store::setIdeas(QList<MacIdea> ideas)
{
    if (ideas == ideas_)
        return;
    ideas_ = std::move(ideas);
    emit ideasChanged();
}

QList<MacIdea> Store::readSnapshots()
{
    const MacStateMap states = readMacState(*services_.settings);
    // Changes waiting in the main context after a failed save show as they are.
    const bool wasPending = std::exchange(shownPending_, main_->hasChanges());
    if (shownPending_) {
        QList<MacIdea> list;
        for (const Idea* record : main_->fetch(IdeaQuery::kept()).value_or(QList<Idea*>())) {
            MacIdea s = snapshot(*record, nullptr);
            const auto state = states.constFind(ideaKey(s.id));
            if (state != states.constEnd()) {
                s.nextAt = state->next;
                s.lastOfferedAt = state->offered;
            }
            list.append(s);
        }
        return list;
    }
    const std::optional<bool> moved = kept_.refresh(*container_);
    if (!moved)
        return {};
    // Nothing written, nothing removed, no per-computer date changed: the list stands as it is.
    if (!*moved && states == shownStates_ && !wasPending)
        return ideas_;
    shownStates_ = states;
    return kept_.snapshots(states);
}

void Store::reload()
{
    const qsizetype before = ideas_.size();
    setIdeas(readSnapshots());
    if (isLive_ && ideas_.size() != before) {
        const auto fromPhone =
            std::count_if(ideas_.begin(), ideas_.end(), [](const MacIdea& i) { return !i.saidInApp; });
        runLog(QStringLiteral("jar: %1 ideas, %2 said on the phone, %3")
                   .arg(ideas_.size())
                   .arg(fromPhone)
                   .arg(problem_.value_or(QStringLiteral("copied to your own server"))));
    }
}

Idea* Store::fetchIdea(const QUuid& id)
{
    const std::optional<QList<Idea*>> records = main_->fetch(IdeaQuery::withId(id));
    if (!records || records->isEmpty())
        return nullptr;
    return records->first();
}

bool Store::add(const MacIdea& idea)
{
    QString audioName;
    double duration = 0;
    // A name that is not a bare file name would reach outside the recordings folder: no audio.
    if (idea.audioFile && isBareFileName(*idea.audioFile)) {
        audioName = *idea.audioFile;
        duration =
            services_.audioDuration ? services_.audioDuration(recordingsFolder() + QLatin1Char('/') + audioName) : 0;
    }
    const Tone tone = newIdeaTones[size_t(ideas_.size()) % newIdeaTones.size()];
    Idea record = Idea::make(services_.clock->now(), audioName, duration, {}, toString(tone), QStringLiteral("round"));
    record.id = idea.id;
    record.createdAt = idea.createdAt;
    record.keptAt = idea.createdAt;
    record.comebackCount = 0;
    record.nextComebackAt = firstComebackAt(idea.createdAt);
    Idea* inserted = main_->insert(std::move(record));
    apply(idea, *inserted, std::nullopt);
    const bool saved = saveMain(inserted);
    reload();
    if (isLive_)
        scheduleSync();
    return saved;
}

bool Store::update(QUuid id, const std::function<void(MacIdea&)>& edit)
{
    const auto found = std::find_if(ideas_.cbegin(), ideas_.cend(), [&](const MacIdea& i) { return i.id == id; });
    if (found == ideas_.cend())
        return true;
    const MacIdea previous = *found;
    MacIdea working = previous;
    edit(working);
    bool saved = true;
    if (Idea* record = fetchIdea(id)) {
        apply(working, *record, previous);
        saved = saveMain(record);
        reload();
        if (isLive_)
            scheduleSync();
    }
    saveMacState(*services_.settings, id, working.nextAt, working.lastOfferedAt);
    reload();
    return saved;
}

bool Store::letGo(QUuid id)
{
    Idea* record = fetchIdea(id);
    if (record)
        record->letGoAt = services_.clock->now();
    const bool saved = saveMain(record);
    reload();
    if (isLive_)
        scheduleSync();
    return saved;
}

bool Store::takeBack(QUuid id)
{
    Idea* record = fetchIdea(id);
    if (!record || !record->letGoAt)
        return true;
    record->letGoAt.reset();
    const bool saved = saveMain(record);
    reload();
    if (isLive_)
        scheduleSync();
    return saved;
}

bool Store::saveMain(const Idea* record)
{
    if (main_->save()) {
        savedAgain();
        return true;
    }
    saveFailed(record);
    return false;
}

namespace {

// What the user reads while ideas wait in memory, by what stands in the way.
QString unsavedProblem(persist::SaveFailure::Cause cause)
{
    using Cause = persist::SaveFailure::Cause;
    switch (cause) {
    case Cause::diskFull:
        return QStringLiteral("the disk is full, so new ideas are kept in memory until there is room");
    case Cause::readOnly:
        return QStringLiteral("the jar can't be written to, so new ideas are kept in memory until it can");
    case Cause::busy:
        return QStringLiteral("the jar is busy in another program, so new ideas wait in memory until it is free");
    case Cause::damaged:
        return QStringLiteral(
            "the jar is damaged, so new ideas are kept in memory; quit and start blumo again to mend it");
    case Cause::other: break;
    }
    return QStringLiteral("ideas can't be saved right now, so they are kept in memory until they can");
}

// Waits between tries: soon at first, then less often, never more than half a minute apart.
double retryDelay(int failures)
{
    return std::min(30.0, double(1 << std::min(failures - 1, 5)));
}

} // namespace

void Store::saveFailed(const Idea* record)
{
    if (record) {
        LegacyIdea kept = legacyIdea(snapshot(*record, nullptr));
        kept.letGoAt = record->letGoAt;
        unsaved_.insert(record->id, kept);
    }
    ++failedSaves_;
    const persist::SaveFailure failure = container_->lastSaveFailure().value_or(persist::SaveFailure{});
    const double delay = retryDelay(failedSaves_);
    runLog(QStringLiteral("jar: a save failed (%1); trying again in %2 s")
               .arg(failure.reason.isEmpty() ? QStringLiteral("no reason given") : failure.reason)
               .arg(delay));
    // Another program holding the jar for a moment is no news; only a wait that lasts is.
    if (failure.cause != persist::SaveFailure::Cause::busy || failedSaves_ > 1) {
        const std::optional<QString> before = problem();
        saveProblem_ = unsavedProblem(failure.cause);
        if (problem() != before)
            emit problemChanged();
    }
    retry_ = services_.scheduler->after(delay, [this] { retrySave(); });
}

void Store::retrySave()
{
    if (!main_->hasChanges()) {
        savedAgain();
        return;
    }
    if (saveMain(nullptr)) {
        reload();
        if (isLive_)
            scheduleSync();
    }
}

void Store::savedAgain()
{
    for (const QString& file : std::exchange(rescueFiles_, {}))
        QFile::remove(file);
    if (failedSaves_ == 0)
        return;
    runLog(QStringLiteral("jar: saved again after %1 failed tries").arg(failedSaves_));
    failedSaves_ = 0;
    unsaved_.clear();
    retry_.cancel();
    const std::optional<QString> before = problem();
    saveProblem_.reset();
    if (problem() != before)
        emit problemChanged();
}

std::optional<QString> Store::rescueUnsaved()
{
    // No context at all only when the jar file was replaced by one that could not be opened.
    if (main_ && !main_->hasChanges())
        return std::nullopt;
    if (main_ && main_->save()) {
        savedAgain();
        return std::nullopt;
    }
    if (unsaved_.isEmpty())
        return std::nullopt;
    // The program's own clock may be gone by now; the file's name only needs to be new.
    const std::optional<QString> path =
        writeRescueFile(services_.folder, unsaved_.values(), QDateTime::currentDateTimeUtc());
    if (path) {
        runLog(QStringLiteral("jar: %1 unsaved ideas written to %2, to be taken in at the next start")
                   .arg(unsaved_.size())
                   .arg(*path));
        unsaved_.clear();
    } else {
        runLog(QStringLiteral("jar: %1 unsaved ideas could not be written anywhere and are lost").arg(unsaved_.size()));
    }
    return path;
}

// Another computer's change is already in the local store when this is told: the list shows it
// at the next turn of the main loop (a burst reloads once), while deduplication and the
// recordings wait for the sync pass.
void Store::remoteChanged()
{
    if (!remoteReload_.isActive())
        remoteReload_ = services_.scheduler->after(0, [this] { reload(); });
    scheduleSync();
}

// Every write to the file wakes this, this store's own and the meaning vectors' included: only a
// change number the list has not been read up to is another program's change to the ideas.
void Store::fileWritten()
{
    if (!followReplacedFile())
        lookForOtherWrites(0);
}

// Another file took the jar's name (a copy restored from a backup, one moved over it, a sync
// tool's new file): that file is the jar from now on. The old one, no longer in the folder, is
// let go first, by everything in this process that reads it: SQLite finds its write-ahead log by
// the file's name, so the new file must not be opened while the old one still is. Changes that
// were waiting in memory for a save are written into the new file.
bool Store::followReplacedFile()
{
    const std::optional<FileIdentity> now = fileIdentity(storeFile(services_));
    // A jar file removed and not replaced (yet) is no jar to follow: the one open stays.
    if (!now || now == fileIdentity_)
        return false;
    fileIdentity_ = now;
    if (!QFileInfo(storeFile(services_)).isReadable()) {
        runLog(QStringLiteral("jar: another file took the jar's name but cannot be read; the jar open stays"));
        return false;
    }
    runLog(QStringLiteral("jar: another file took the jar's name; opening it"));
    const ObserverToken othersHold = services_.holdFile ? services_.holdFile() : nullptr;
    observers_.clear();
    main_.reset();
    container_.reset();
    // Closing a file that was moved away leaves its log and the log's index under the jar's
    // name (SQLite does not fold the log into a file it no longer finds there): they are the
    // old file's, and the new one would read the old one's pages from them.
    for (const QString& suffix : {logSuffix, logIndexSuffix})
        QFile::remove(storeFile(services_) + suffix);
    Opened opened = openContainer(services_);
    if (!opened.container) {
        // Nothing is left to keep ideas in: the program cannot go on, as at a start that
        // could not open the jar.
        runLog(QStringLiteral("jar: the file that replaced the jar cannot be opened"));
        rescueUnsaved();
        std::fputs("blumo: the jar cannot be opened, so blumo cannot go on\n", stderr);
        std::exit(EXIT_FAILURE);
    }
    container_ = std::move(opened.container);
    main_ = std::make_unique<StoreContext>(*container_);
    kept_ = KeptIdeas();
    shownStates_.clear();
    shownPending_ = false;
    readOnly_ = opened.readOnly;
    observeContainer();
    tellMended();
    if (opened.problem)
        setProblem(*opened.problem);
    if (!readOnly_) {
        takeRescuedIdeas(unsaved_.values(), *main_, recordingsFolder(), services_.clock->now());
        rescueFiles_ = takeRescueFiles(services_.folder, *main_, recordingsFolder(), services_.clock->now());
        if (main_->hasChanges())
            saveMain(nullptr);
    }
    reload();
    scheduleSync();
    return true;
}

// The last write of another program's save reaches the file a moment before readers can see the
// save (it is made durable first), so a look that finds nothing new is taken again a little
// later, a few times. Nothing runs while nothing is written.
void Store::lookForOtherWrites(size_t attempt)
{
    static constexpr double lookAgainAfter[] = {0.05, 0.25, 1.0};
    const std::optional<qint64> last = container_->lastChange();
    if (last && last != kept_.seen()) {
        lookAgain_.cancel();
        remoteChanged();
        return;
    }
    if (attempt < std::size(lookAgainAfter))
        lookAgain_ =
            services_.scheduler->after(lookAgainAfter[attempt], [this, attempt] { lookForOtherWrites(attempt + 1); });
    else
        lookAgain_.cancel();
}

void Store::scheduleSync()
{
    pending_ = services_.scheduler->after(syncDelay, [this] { runSyncPass(); });
}

void Store::runSyncPass()
{
    StoreContext fresh(*container_);
    dedupeIdeas(fresh);
    syncAudio(fresh, recordingsFolder(), services_.clock->now());
    reload();
}

} // namespace blumo
