/*
 * Keeps the ideas and audio records in memory between the store and the code that edits them, and
 * works out what a save must write. A fetch turns store rows into records that callers edit
 * through plain pointers; no edit is announced, since each record is compared with a copy of what
 * was last read or saved. Save gathers the differences of both registries and the waiting marks
 * into one list, hands it to the container, and only on success takes the new state as the
 * baseline. Until then pending edits show in later fetches and win over what the store says.
 */
#include "jar/StoreContext.h"

#include "jar/JarSchema.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace blumo {

using persist::Condition;

// Must choose the same records as request() does in the store: fetch uses it to decide whether a
// record with unsaved edits still belongs in the result.
bool IdeaQuery::matches(const Idea& record) const
{
    switch (kind) {
    case Kind::kept: return record.keptAt && !record.letGoAt;
    case Kind::withId: return record.id == id;
    case Kind::withAudio: return !record.audioFileName.isEmpty();
    case Kind::all: return true;
    }
    return false;
}

persist::FetchRequest IdeaQuery::request() const
{
    persist::FetchRequest r;
    r.entity = jar::ideaEntity;
    r.properties = properties;
    switch (kind) {
    case Kind::kept:
        r.where = {{jar::idea::keptAt, Condition::Test::isSet, {}},
                   {jar::idea::letGoAt, Condition::Test::isAbsent, {}}};
        r.sortBy = jar::idea::createdAt;
        r.descending = true;
        break;
    case Kind::withId: r.where = {{jar::idea::id, Condition::Test::equals, id}}; break;
    case Kind::withAudio: r.where = {{jar::idea::audioFileName, Condition::Test::notEquals, QString()}}; break;
    case Kind::all: break;
    }
    return r;
}

namespace {

// These overloads are chosen by pointer type alone and never read the pointer, so Registry can
// call them with a null one at compile time.
constexpr int entityOf(const Idea*)
{
    return jar::ideaEntity;
}
constexpr int entityOf(const IdeaAudio*)
{
    return jar::audioEntity;
}
constexpr int attributeCount(const Idea*)
{
    return jar::idea::count;
}
constexpr int attributeCount(const IdeaAudio*)
{
    return jar::audio::count;
}

// Attributes are numbered from 0 without gaps: a count of 3 gives 0, 1, 2.
QList<int> everyAttribute(int count)
{
    QList<int> all(count);
    std::iota(all.begin(), all.end(), 0);
    return all;
}

} // namespace

// The records of one entity that a context holds, with what each was when last read or saved.
template <typename R>
class StoreContext::Registry {
public:
    // Callers hold the address of `current`, so a Managed must stay where it was allocated for as
    // long as the record is known.
    struct Managed {
        qint64 key = 0; // negative: inserted here, not saved yet
        R current;
        R original;
        quint64 loaded = 0; // bit per attribute read from the store
        QString name;       // the mirror's name of the record
        bool deleted = false;
        // Inserted and removed again before any save: nothing to write.
        bool dirty() const { return key < 0 ? !deleted : deleted || !(current == original); }
    };

    Registry(persist::Container& container, qint64& nextPlaceholder)
        : container_(container), nextPlaceholder_(nextPlaceholder)
    {
    }

    // Gives pointers to the records that match, counting unsaved edits. A failed read gives
    // nothing, which differs from an empty list, and leaves the known records untouched.
    std::optional<QList<R*>> fetch(const persist::FetchRequest& request, const std::function<bool(const R&)>& matches,
                                   const std::function<bool(const R&, const R&)>& before)
    {
        const std::optional<QList<persist::Row>> rows = container_.fetch(request);
        if (!rows)
            return std::nullopt;
        const QList<int> properties = request.properties.isEmpty() ? everyAttribute(count) : request.properties;
        quint64 mask = 0;
        // Properties 0 and 2 give the mask 5. One bit each in 64 means an attribute number must
        // stay below 64.
        for (int p : properties)
            mask |= quint64(1) << p;

        QList<R*> result;
        result.reserve(rows->size());
        bool overlaid = false;
        for (const persist::Row& row : *rows) {
            // A key already known keeps its one record, so a pointer from an earlier fetch and one
            // from this fetch are the same.
            auto found = byKey_.find(row.key);
            if (found == byKey_.end()) {
                auto managed = std::make_unique<Managed>();
                managed->key = row.key;
                managed->name = row.name;
                jar::read(managed->current, properties, row.values);
                managed->original = managed->current;
                managed->loaded = mask;
                result.append(&managed->current);
                byKey_.emplace(row.key, managed.get());
                byRecord_.emplace(&managed->current, std::move(managed));
                continue;
            }
            Managed& m = *found->second;
            m.name = row.name;
            if (m.dirty()) {
                // Pending here: this context's version wins; fill in only what it never read.
                fillUnloaded(m, properties, row.values);
                overlaid = true;
                if (m.deleted || !matches(m.current))
                    continue;
            } else {
                // With no edits pending the record is refreshed in place, so callers with an older
                // pointer see the new values too. Both copies move together, or the refresh would
                // count as an edit.
                jar::read(m.current, properties, row.values);
                m.original = m.current;
                m.loaded |= mask;
            }
            result.append(&m.current);
        }
        // Pending records the store does not know yet (or no longer matches) that match now.
        for (auto& [record, managed] : byRecord_) {
            if (!managed->dirty() || managed->deleted || !matches(managed->current))
                continue;
            if (std::find(result.begin(), result.end(), &managed->current) != result.end())
                continue;
            result.append(&managed->current);
            overlaid = true;
        }
        // The store sorted by its own values, and pending records were appended in hash order, so
        // the order is made again here. Without `before` the appended ones stay last, in no set
        // order.
        if (overlaid && before)
            std::stable_sort(result.begin(), result.end(), [&](const R* a, const R* b) { return before(*a, *b); });
        return result;
    }

    // `original` stays blank, as the negative key alone marks the record as unsaved. All bits are
    // set in `loaded` so that nothing asks the store for a key it does not know.
    R* insert(R record)
    {
        auto managed = std::make_unique<Managed>();
        managed->key = nextPlaceholder_--;
        managed->current = std::move(record);
        managed->loaded = ~quint64(0);
        R* pointer = &managed->current;
        byKey_.emplace(managed->key, managed.get());
        byRecord_.emplace(pointer, std::move(managed));
        return pointer;
    }

    Managed* find(const R* record) const
    {
        auto it = byRecord_.find(record);
        return it == byRecord_.end() ? nullptr : it->second.get();
    }

    bool hasChanges() const
    {
        return std::any_of(byRecord_.begin(), byRecord_.end(), [](const auto& e) { return e.second->dirty(); });
    }

    // Only reads the records, so after a failed save the same changes can be collected again.
    void collect(QList<persist::Change>& changes) const
    {
        // New records keep the order they were inserted in.
        std::vector<const Managed*> inserted;
        for (const auto& [record, m] : byRecord_)
            if (m->key < 0 && !m->deleted)
                inserted.push_back(m.get());
        // Placeholders count down, so the higher key is the older record: -1 goes before -2.
        std::sort(inserted.begin(), inserted.end(), [](const Managed* a, const Managed* b) { return a->key > b->key; });
        for (const Managed* m : inserted)
            changes.append({persist::Change::Kind::insert, entity, m->key, jar::allValues(m->current)});
        for (const auto& [record, m] : byRecord_) {
            if (m->key >= 0 && m->deleted)
                changes.append({persist::Change::Kind::remove, entity, m->key, {}});
            else if (m->key >= 0 && !(m->current == m->original))
                changes.append(
                    {persist::Change::Kind::update, entity, m->key, jar::changedValues(m->current, m->original)});
        }
    }

    // Call only once the store has taken the changes. Pointers to removed records are dead after
    // this.
    void saved(const persist::SaveResult& result)
    {
        for (auto it = byRecord_.begin(); it != byRecord_.end();) {
            Managed& m = *it->second;
            if (m.deleted) {
                // The key is read out of the record that the next line destroys, so this must come
                // first.
                byKey_.erase(m.key);
                it = byRecord_.erase(it);
                continue;
            }
            if (m.key < 0) {
                byKey_.erase(m.key);
                // The store's key replaces the placeholder, say 17 for -2, and the record is filed
                // again under it; its address does not change.
                m.key = result.insertedKeys.value(m.key);
                byKey_.emplace(m.key, &m);
            }
            m.original = m.current;
            ++it;
        }
    }

    persist::Container& container() { return container_; }

private:
    static constexpr int entity = entityOf(static_cast<const R*>(nullptr));
    static constexpr int count = attributeCount(static_cast<const R*>(nullptr));

    // Writes the values into both copies, so that filling a gap does not look like an edit to be
    // saved.
    void fillUnloaded(Managed& m, const QList<int>& properties, const QVariantList& values)
    {
        QList<int> missing;
        QVariantList missingValues;
        for (qsizetype i = 0; i < properties.size() && i < values.size(); ++i)
            if (!(m.loaded & (quint64(1) << properties[i]))) {
                missing << properties[i];
                missingValues << values[i];
            }
        if (missing.isEmpty())
            return;
        jar::read(m.current, missing, missingValues);
        jar::read(m.original, missing, missingValues);
        for (int p : missing)
            m.loaded |= quint64(1) << p;
    }

    persist::Container& container_;
    // Owns the records; byKey_ only borrows them, so an entry must leave both maps together.
    std::unordered_map<const R*, std::unique_ptr<Managed>> byRecord_;
    std::unordered_map<qint64, Managed*> byKey_;
    qint64& nextPlaceholder_; // shared by both entities: one save maps them all
};

StoreContext::StoreContext(persist::Container& container)
    : container_(container), ideas_(std::make_unique<Registry<Idea>>(container, nextPlaceholder_)),
      audio_(std::make_unique<Registry<IdeaAudio>>(container, nextPlaceholder_))
{
}

// Defined here because destroying the registries needs the full Registry type, which only this
// file has.
StoreContext::~StoreContext() = default;

std::optional<QList<Idea*>> StoreContext::fetch(const IdeaQuery& query)
{
    std::function<bool(const Idea&, const Idea&)> before;
    // The same order as the store's sort in request(), newest first, for when pending records are
    // mixed in.
    if (query.kind == IdeaQuery::Kind::kept)
        before = [](const Idea& a, const Idea& b) { return a.createdAt > b.createdAt; };
    return ideas_->fetch(
        query.request(), [&](const Idea& r) { return query.matches(r); }, before);
}

std::optional<QList<IdeaAudio*>> StoreContext::fetchAudio(const QList<int>& properties)
{
    persist::FetchRequest request;
    request.entity = jar::audioEntity;
    request.properties = properties;
    if (properties.isEmpty()) // the bytes wait for data()
        request.properties = {jar::audio::fileName, jar::audio::addedAt};
    return audio_->fetch(request, [](const IdeaAudio&) { return true; }, {});
}

// Reads the bytes on first use and keeps them. Nothing is returned for an unknown record, a failed
// read or a record without bytes; after a failed read the next call tries again.
std::optional<QByteArray> StoreContext::data(IdeaAudio* record)
{
    auto* m = audio_->find(record);
    if (!m)
        return std::nullopt;
    const quint64 bit = quint64(1) << jar::audio::data;
    if (!(m->loaded & bit)) {
        const std::optional<QVariant> value = container_.fetchValue(jar::audioEntity, m->key, jar::audio::data);
        if (!value)
            return std::nullopt;
        const std::optional<QByteArray> bytes = value->isValid() ? std::optional(value->toByteArray()) : std::nullopt;
        // Bytes set here before the stored ones were read are kept as an edit. The test must run
        // before `original` is overwritten.
        if (m->current.data == m->original.data)
            m->current.data = bytes;
        m->original.data = bytes;
        m->loaded |= bit;
    }
    return m->current.data;
}

// A record inserted here has an empty name, even after its save, until a fetch reads its row.
QString StoreContext::recordName(const Idea* record) const
{
    const auto* m = ideas_->find(record);
    return m ? m->name : QString();
}

Idea* StoreContext::insert(Idea record)
{
    return ideas_->insert(std::move(record));
}

IdeaAudio* StoreContext::insert(IdeaAudio record)
{
    return audio_->insert(std::move(record));
}

// Only marks the record: the pointer stays good until the next successful save frees it.
void StoreContext::remove(Idea* record)
{
    if (auto* m = ideas_->find(record))
        m->deleted = true;
}

void StoreContext::remove(IdeaAudio* record)
{
    if (auto* m = audio_->find(record))
        m->deleted = true;
}

void StoreContext::setMark(const QString& name, const QString& text)
{
    marks_.insert(name, text);
}

bool StoreContext::hasChanges() const
{
    return ideas_->hasChanges() || audio_->hasChanges() || !marks_.isEmpty();
}

bool StoreContext::save()
{
    QList<persist::Change> changes;
    ideas_->collect(changes);
    audio_->collect(changes);
    for (auto it = marks_.cbegin(); it != marks_.cend(); ++it) {
        changes.append({persist::Change::Kind::mark, 0, 0, {{0, it.key()}, {1, it.value()}}});
    }
    // With nothing to write the container is not called, yet saved() still runs, to drop records
    // that were inserted and removed again.
    const std::optional<persist::SaveResult> result =
        changes.isEmpty() ? std::optional(persist::SaveResult{}) : container_.save(changes);
    // Nothing has been cleared at this point, so the next save sends these changes again with any
    // newer ones.
    if (!result)
        return false;
    marks_.clear();
    ideas_->saved(*result);
    audio_->saved(*result);
    return true;
}

} // namespace blumo
