#pragma once

#include "jar/Idea.h"
#include "platform/PersistentStore.h"

#include <QHash>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace blumo {

// The questions the jar asks of its Idea records.
struct IdeaQuery {
    enum class Kind { kept, withId, withAudio, all };
    Kind kind = Kind::all;
    QUuid id;
    // The attributes worth reading; empty: all of them. The others keep their defaults.
    QList<int> properties;

    // Kept and not let go, newest createdAt first.
    static IdeaQuery kept() { return {Kind::kept, {}, {}}; }
    static IdeaQuery withId(const QUuid& id) { return {Kind::withId, id, {}}; }
    // Every record naming a recording, let-go ones included.
    static IdeaQuery withAudio() { return {Kind::withAudio, {}, {}}; }
    static IdeaQuery all() { return {Kind::all, {}, {}}; }

    bool matches(const Idea& record) const;
    persist::FetchRequest request() const;
};

// A unit of work on the store: records fetched into it are its own, edited in place, and nothing
// reaches the store until save(), which writes every pending change in one transaction or none.
// A failed save keeps the changes pending for the next one, and fetches show them meanwhile.
// Records handed out stay valid for the context's life, except removed ones, which go with the
// save that removes them.
class StoreContext {
public:
    explicit StoreContext(persist::Container& container);
    ~StoreContext();
    StoreContext(const StoreContext&) = delete;
    StoreContext& operator=(const StoreContext&) = delete;

    // Nothing when the store could not be read.
    std::optional<QList<Idea*>> fetch(const IdeaQuery& query);
    // Every audio record; their bytes are read only when data() asks for them.
    std::optional<QList<IdeaAudio*>> fetchAudio(const QList<int>& properties = {});
    // The record's bytes, read from the store on first ask; nothing when it has none or they
    // cannot be read.
    std::optional<QByteArray> data(IdeaAudio* record);

    // The name the cloud mirror knows the record by, as last read; empty when it has none yet.
    QString recordName(const Idea* record) const;

    Idea* insert(Idea record);
    IdeaAudio* insert(IdeaAudio record);
    void remove(Idea* record);
    void remove(IdeaAudio* record);

    // A note of this computer's own about the store, saved with the next save, in the same
    // transaction as the records (see persist::Container::mark).
    void setMark(const QString& name, const QString& text);

    bool hasChanges() const;
    // False when the store refused; every change then stays pending.
    bool save();

    persist::Container& container() { return container_; }

private:
    template <typename R>
    class Registry;
    persist::Container& container_;
    qint64 nextPlaceholder_ = -1;
    std::unique_ptr<Registry<Idea>> ideas_;
    std::unique_ptr<Registry<IdeaAudio>> audio_;
    QHash<QString, QString> marks_;
};

} // namespace blumo
