#pragma once

#include "platform/Notification.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace blumo {

// The persistent object store the jar keeps its records in: entities with typed attributes,
// filtered and sorted fetches, and saves of a batch of changes in one transaction. The schema is
// the jar's; the store only keeps what it is given, and a replacement must keep the entity and
// attribute names, types and defaults so records written by other devices still load.
namespace persist {

// How a value travels: uuid QUuid, date QDateTime (UTC), text QString, real double,
// integer qint64, boolean bool, bytes QByteArray, realList QList<double>. An absent optional
// value is an invalid QVariant.
enum class Type { uuid, date, text, real, integer, boolean, bytes, realList };

struct Attribute {
    QString name;
    Type type = Type::text;
    bool optional = false;
    // What a record that lacks the attribute reads as; invalid when there is no fixed default
    // (optional attributes, and those the creator always fills, such as an identifier).
    QVariant fallback;
    // Large byte strings kept outside the main store file.
    bool external = false;
};

struct Entity {
    QString name;
    QList<Attribute> attributes;
    // Attributes the jar looks records up or sorts by often. Indexes are this computer's own
    // business, not part of the shared record format.
    QList<int> indexed;
    // Records holding the same value of this attribute are copies of one thing, made apart on
    // two computers until one of them is removed (-1: records are never copies). A copy removed
    // on another computer first hands what was changed on it since to a copy that stays.
    int copyKey = -1;
    // Text attributes two copies join rather than replace, so no one's words are dropped.
    QList<int> joined;

    int indexOf(const QString& attribute) const
    {
        for (int i = 0; i < attributes.size(); ++i)
            if (attributes[i].name == attribute)
                return i;
        return -1;
    }
};

struct Schema {
    QString version;
    QList<Entity> entities;
};

struct Condition {
    enum class Test { isSet, isAbsent, equals, notEquals };
    int attribute = 0;
    Test test = Test::isSet;
    QVariant value; // for equals and notEquals
};

struct FetchRequest {
    int entity = 0;
    QList<Condition> where; // every condition holds; none: all records
    std::optional<int> sortBy;
    bool descending = false;
    // The attributes to read, in the order the row's values come back; empty: all of them, in
    // schema order. External bytes are read only when asked for here or through fetchValue.
    QList<int> properties;
    // Only the records written after this change number (see Container::lastChange), so a
    // caller that keeps what it read last time reads only what moved since.
    std::optional<qint64> changedAfter;
};

struct Row {
    // The store's own identity of a record, stable for its life; several records may share
    // every attribute, the idea's identifier included.
    qint64 key = 0;
    // Store-wide change number of the record's last write; it grows with every save.
    qint64 change = 0;
    // The name every device mirrored to the same server knows the record by; empty until the
    // mirror has given it one.
    QString name;
    // One per requested attribute.
    QVariantList values;
};

struct Change {
    // mark: one of this computer's own notes about the store (see Container::mark), written in
    // the same transaction as the records it speaks of; never mirrored.
    enum class Kind { insert, update, remove, mark };
    Kind kind = Kind::insert;
    int entity = 0;
    // update and remove: the record's key. insert: a placeholder the result maps to the new key.
    qint64 key = 0;
    // insert: every attribute the record has; update: the changed ones only; mark: the note's
    // name under 0 and its text under 1.
    QHash<int, QVariant> values;
};

struct SaveResult {
    QHash<qint64, qint64> insertedKeys; // placeholder -> key
    qint64 change = 0;                  // the change number every written record now carries
};

// Why the last save failed, sorted by what the user can do about it.
struct SaveFailure {
    enum class Cause { diskFull, readOnly, busy, damaged, other };
    Cause cause = Cause::other;
    QString reason; // the store's own words, for the run log
};

// A store file found damaged at opening: moved aside, and what could still be read from it
// carried into a fresh one.
struct Recovery {
    QString movedTo;       // the damaged file's new name
    QList<qint64> carried; // records carried over, per entity
    qint64 skipped = 0;    // records that could not be read
};

// A finished or running synchronisation with the cloud mirror.
struct CloudEvent {
    enum Type { setup = 0, import = 1, export_ = 2 };
    int type = setup;                 // raw value; others may appear
    std::optional<QDateTime> endDate; // absent while it is still running
    bool succeeded = false;
    std::optional<QString> error;
};

class Container {
public:
    virtual ~Container() = default;

    virtual const Schema& schema() const = 0;
    // The matching records, or nothing when the store could not be read.
    virtual std::optional<QList<Row>> fetch(const FetchRequest& request) = 0;
    // The same records handed over one at a time as they are read, never gathered in a list:
    // `each` may take the row's values, and must not use the store meanwhile. False when the
    // store could not be read; the rows handed over before then stay handed over.
    virtual bool fetchEach(const FetchRequest& request, const std::function<void(Row&)>& each)
    {
        std::optional<QList<Row>> rows = fetch(request);
        if (!rows)
            return false;
        for (Row& row : *rows)
            each(row);
        return true;
    }
    // One attribute of one record (an external byte string, typically); an invalid QVariant
    // when absent or when the record is gone; nothing when the store could not be read.
    virtual std::optional<QVariant> fetchValue(int entity, qint64 key, int attribute) = 0;
    // Writes every change or none; nothing when the save failed.
    virtual std::optional<SaveResult> save(const QList<Change>& changes) = 0;
    // The change number of the last save that finished, by any context or process; every save
    // up to it has finished too. Nothing when the store could not be read.
    virtual std::optional<qint64> lastChange() = 0;
    // The keys of the records of an entity removed by saves after that change number.
    virtual std::optional<QList<qint64>> removedAfter(int entity, qint64 change) = 0;
    // Why the last failed save failed; nothing when the store cannot tell.
    virtual std::optional<SaveFailure> lastSaveFailure() const { return std::nullopt; }
    // What opening mended, when the file was found damaged.
    virtual std::optional<Recovery> recovery() const { return std::nullopt; }
    // The text of a note saved with a mark change; nothing when there is none or it cannot be read.
    virtual std::optional<QString> mark(const QString& name) = 0;

    // Posted after the store has changed outside this process's contexts, as when the cloud
    // mirror has brought changes in. Main thread.
    Notification<> remoteChange;
    // Posted when a synchronisation event starts or ends; the event may be missing when the
    // mirror had nothing to say. Main thread.
    Notification<std::optional<CloudEvent>> cloudEvent;
};

// Opens the store in `file` for this schema; with a cloud container the records are mirrored
// to that database. Nothing when it cannot be opened that way.
using Opener = std::function<std::unique_ptr<Container>(const Schema& schema, const QString& file,
                                                        const std::optional<QString>& cloudContainer)>;

} // namespace persist

} // namespace blumo
