#include "jar/Store.h"

#include "common/DurableFile.h"
#include "common/RunLog.h"
#include "jar/AudioSync.h"
#include "jar/CloudStatus.h"
#include "jar/FileNames.h"
#include "jar/IdeaState.h"
#include "jar/JarSchema.h"
#include "jar/LegacyImport.h"
#include "jar/Snapshot.h"
#include "platform/Clock.h"
#include "platform/CloudAccount.h"
#include "platform/Settings.h"

#include <QPointer>

#include <cstdio>
#include <cstdlib>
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

std::unique_ptr<Store> Store::open(Services services, QString* error)
{
    const persist::Schema& schema = jar::schema();
    const QString file = services.folder + QStringLiteral("/jar.store");
    std::optional<QString> problem;
    std::unique_ptr<persist::Container> container = services.open(schema, file, services.cloudContainer);
    if (!container) {
        container = services.open(schema, file, std::nullopt);
        problem = unreachableProblem;
    }
    // The ideas stay readable when nothing can be written: a full disk never locks the user out.
    const bool readOnly = !container && services.openReadOnly && (container = services.openReadOnly(schema, file));
    if (readOnly)
        problem = readOnlyProblem;
    if (!container) {
        if (error)
            *error = QStringLiteral("cannot open ") + file;
        return nullptr;
    }

    std::unique_ptr<Store> store(new Store(std::move(services), std::move(container)));
    Store& s = *store;
    s.readOnly_ = readOnly;
    if (readOnly)
        runLog(QStringLiteral("jar: opened for reading only"));
    else
        s.importLegacyFile();
    s.reload();
    if (problem)
        s.setProblem(*problem);
    else if (s.legacyProblem_)
        s.setProblem(*s.legacyProblem_);
    s.isLive_ = true;
    emit s.isLiveChanged();
    runLog(QStringLiteral("jar opened: %1 ideas, %2").arg(s.ideas_.size()).arg(problem.value_or(QStringLiteral("with your own server"))));

    s.observers_.append(s.container_->cloudEvent.observe([](const std::optional<persist::CloudEvent>& event) {
        if (const std::optional<QString> line = cloudEventLogLine(event))
            runLog(*line);
    }));
    QPointer<Store> guard(&s);
    s.services_.scheduler->post([guard] {
        if (guard)
            checkAccount(*guard, *guard->services_.account, guard->services_.cloudContainer);
    });
    s.observers_.append(s.container_->remoteChange.observe([&s] { s.remoteChanged(); }));
    s.scheduleSync();
    return store;
}

Store::Store(Services services, std::unique_ptr<persist::Container> container)
    : services_(std::move(services)), container_(std::move(container)),
      main_(std::make_unique<StoreContext>(*container_))
{
}

Store::~Store() = default;

void Store::importLegacyFile()
{
    // A copy into the recordings folder that a kill interrupted left its temporary file there.
    if (const int removed = removeLeftoverTemporaryFiles(recordingsFolder()); removed > 0)
        runLog(QStringLiteral("jar: removed %1 unfinished copies from Recordings").arg(removed));
    const LegacyImport legacy = migrateLegacyFile(services_.legacyFolder, *main_, recordingsFolder(), services_.clock->now());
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
        const auto fromPhone = std::count_if(ideas_.begin(), ideas_.end(), [](const MacIdea& i) { return !i.saidInApp; });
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

void Store::add(const MacIdea& idea)
{
    QString audioName;
    double duration = 0;
    // A name that is not a bare file name would reach outside the recordings folder: no audio.
    if (idea.audioFile && isBareFileName(*idea.audioFile)) {
        audioName = *idea.audioFile;
        duration = services_.audioDuration ? services_.audioDuration(recordingsFolder() + QLatin1Char('/') + audioName) : 0;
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
    main_->save();
    reload();
    if (isLive_)
        scheduleSync();
}

void Store::update(QUuid id, const std::function<void(MacIdea&)>& edit)
{
    const auto found = std::find_if(ideas_.cbegin(), ideas_.cend(), [&](const MacIdea& i) { return i.id == id; });
    if (found == ideas_.cend())
        return;
    const MacIdea previous = *found;
    MacIdea working = previous;
    edit(working);
    if (Idea* record = fetchIdea(id)) {
        apply(working, *record, previous);
        main_->save();
        reload();
        if (isLive_)
            scheduleSync();
    }
    saveMacState(*services_.settings, id, working.nextAt, working.lastOfferedAt);
    reload();
}

void Store::letGo(QUuid id)
{
    if (Idea* record = fetchIdea(id))
        record->letGoAt = services_.clock->now();
    main_->save();
    reload();
    if (isLive_)
        scheduleSync();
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
