#include "platform/postgres/MirrorLedger.h"
#include "jar/JarSchema.h"
#include "jar/StoreContext.h"
#include "platform/sqlite/SqliteStore.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace blumo;

namespace {

const QDateTime now(QDate(2026, 3, 14), QTime(9, 30), Qt::UTC);
const QString server = QStringLiteral("db.example.org/ideas/blumo");

// The jar's file as the jar sees it (its own connection and context) and as the mirror does.
class MirrorLedgerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = SqliteStore::open(jar::schema(), file());
        ASSERT_TRUE(store);
        context = std::make_unique<StoreContext>(*store);
        ledger = MirrorLedger::open(jar::schema(), file(), server);
        ASSERT_TRUE(ledger);
    }

    QString file() const { return dir.path() + QStringLiteral("/jar.store"); }

    Idea* add(const QString& words)
    {
        Idea record = Idea::make(now, QString(), 0, {}, QStringLiteral("sky"), QStringLiteral("round"));
        record.transcript = words;
        record.keptAt = now;
        Idea* inserted = context->insert(record);
        EXPECT_TRUE(context->save());
        return inserted;
    }

    // Sends every pending idea, as an export that the server numbered from `sequence` would.
    QList<MirrorLedger::Outgoing> send(qint64 sequence)
    {
        const QList<MirrorLedger::Outgoing> rows =
            ledger->pending(jar::ideaEntity, 100).value_or(QList<MirrorLedger::Outgoing>());
        QList<MirrorLedger::Pushed> pushed;
        for (const MirrorLedger::Outgoing& r : rows)
            pushed.append({r.key, r.change, sequence++, {}, {}, r.recordName, {}});
        EXPECT_TRUE(ledger->pushed(jar::ideaEntity, pushed));
        return rows;
    }

    mirror::ServerRow incoming(const QString& name, qint64 sequence, const QString& words)
    {
        Idea record = Idea::make(now, QString(), 0, {}, QStringLiteral("mint"), QStringLiteral("round"));
        record.transcript = words;
        record.keptAt = now;
        const QHash<int, QVariant> values = jar::allValues(record);
        mirror::ServerRow row{name, sequence, false, {}, {}};
        for (int i = 0; i < jar::idea::count; ++i)
            row.values.append(values.value(i));
        return row;
    }

    QStringList words()
    {
        StoreContext fresh(*store);
        QStringList list;
        for (const Idea* r : fresh.fetch(IdeaQuery::all()).value_or(QList<Idea*>()))
            list << r->transcript;
        list.sort();
        return list;
    }

    qint64 pendingIdeas() { return ledger->pendingCounts()->records.value(jar::ideaEntity); }

    QTemporaryDir dir;
    std::unique_ptr<SqliteStore> store;
    std::unique_ptr<StoreContext> context;
    std::unique_ptr<MirrorLedger> ledger;
};

TEST_F(MirrorLedgerTest, GIVEN_local_writes_WHEN_sent_THEN_each_is_pending_until_the_server_has_its_latest_version)
{
    Idea* fence = add(QStringLiteral("fix the fence"));
    const QList<MirrorLedger::Outgoing> first = ledger->pending(jar::ideaEntity, 100).value();
    ASSERT_EQ(first.size(), 1);
    EXPECT_FALSE(first[0].recordName.isEmpty());
    EXPECT_EQ(first[0].values.value(jar::idea::transcript), QVariant(QStringLiteral("fix the fence")));

    // A write after the read but before the server answered stays pending.
    fence->transcript = QStringLiteral("fix the fence before winter");
    ASSERT_TRUE(context->save());
    ASSERT_TRUE(ledger->pushed(jar::ideaEntity, {{first[0].key, first[0].change, 1, {}, {}, first[0].recordName, {}}}));
    const QList<MirrorLedger::Outgoing> second = ledger->pending(jar::ideaEntity, 100).value();
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second[0].recordName, first[0].recordName) << "a record keeps its name";
    ASSERT_TRUE(
        ledger->pushed(jar::ideaEntity, {{second[0].key, second[0].change, 2, {}, {}, second[0].recordName, {}}}));
    EXPECT_EQ(pendingIdeas(), 0);
}

TEST_F(MirrorLedgerTest,
       GIVEN_rows_from_the_server_WHEN_applied_THEN_new_and_newer_ones_land_and_our_own_or_older_ones_do_not)
{
    add(QStringLiteral("ours"));
    const QString ours = send(10).value(0).recordName;
    const qint64 before = store->lastChange().value();

    const std::optional<int> changed = ledger->apply(jar::ideaEntity,
                                                     {incoming(QStringLiteral("theirs"), 11, QStringLiteral("theirs")),
                                                      incoming(ours, 10, QStringLiteral("ours, echoed"))},
                                                     {}, 11);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(words(), (QStringList{QStringLiteral("ours"), QStringLiteral("theirs")}));
    EXPECT_EQ(ledger->lastSequence(jar::ideaEntity), 11);
    EXPECT_GT(store->lastChange().value(), before) << "readers that keep what they read see the import";
    EXPECT_EQ(pendingIdeas(), 0) << "what came from the server is not sent back";

    EXPECT_EQ(ledger->apply(jar::ideaEntity, {incoming(ours, 12, QStringLiteral("ours, edited there"))}, {}, 12), 1);
    EXPECT_EQ(words(), (QStringList{QStringLiteral("ours, edited there"), QStringLiteral("theirs")}));
}

TEST_F(MirrorLedgerTest,
       GIVEN_a_local_change_still_to_send_WHEN_the_server_brings_another_version_THEN_the_local_one_stays)
{
    Idea* idea = add(QStringLiteral("first"));
    const QString name = send(1).value(0).recordName;
    idea->transcript = QStringLiteral("edited here, offline");
    ASSERT_TRUE(context->save());

    EXPECT_EQ(ledger->apply(jar::ideaEntity, {incoming(name, 5, QStringLiteral("edited there"))}, {}, 5), 0);
    EXPECT_EQ(words(), QStringList{QStringLiteral("edited here, offline")});
    EXPECT_EQ(pendingIdeas(), 1) << "it goes out next and wins on the server";
}

TEST_F(MirrorLedgerTest,
       GIVEN_deletions_WHEN_they_travel_THEN_ours_are_sent_once_and_the_servers_remove_the_record_here)
{
    add(QStringLiteral("deleted there"));
    Idea* gone = add(QStringLiteral("deleted here"));
    add(QStringLiteral("left alone"));
    const QList<MirrorLedger::Outgoing> sent = send(1);
    ASSERT_EQ(sent.size(), 3);

    context->remove(gone);
    ASSERT_TRUE(context->save());
    QList<MirrorLedger::Deletion> deletions = ledger->pendingDeletions(10).value();
    ASSERT_EQ(deletions.size(), 1);
    EXPECT_EQ(deletions[0].entity, jar::ideaEntity);

    // A row for the deleted record does not bring it back while the deletion is on its way.
    EXPECT_EQ(
        ledger->apply(jar::ideaEntity, {incoming(deletions[0].recordName, 20, QStringLiteral("edited there"))}, {}, 20),
        0);
    ASSERT_TRUE(ledger->deletionsPushed(deletions));
    EXPECT_TRUE(ledger->pendingDeletions(10).value().isEmpty());

    const qint64 before = store->lastChange().value();
    EXPECT_EQ(ledger->apply(jar::ideaEntity, {mirror::ServerRow{sent[0].recordName, 21, true, {}, {}}}, {}, 21), 1);
    EXPECT_EQ(words(), (QStringList{QStringLiteral("left alone")}));
    EXPECT_EQ(store->removedAfter(jar::ideaEntity, before).value().size(), 1) << "readers learn of the removal";
    EXPECT_TRUE(ledger->pendingDeletions(10).value().isEmpty()) << "a removal from the server is not sent back";
}

TEST_F(MirrorLedgerTest,
       GIVEN_a_recording_from_the_server_WHEN_applied_and_replaced_THEN_its_bytes_live_outside_the_file)
{
    mirror::ServerRow row{
        QStringLiteral("audio-1"), 3, false, {QStringLiteral("a.m4a"), QByteArray(100000, 'a'), QVariant(now)}, {}};
    ASSERT_EQ(ledger->apply(jar::audioEntity, {row}, {}, 3), 1);
    StoreContext fresh(*store);
    QList<IdeaAudio*> audio = fresh.fetchAudio().value();
    ASSERT_EQ(audio.size(), 1);
    EXPECT_EQ(fresh.data(audio[0]), QByteArray(100000, 'a'));
    const QDir external(store->externalFolder());
    EXPECT_EQ(external.entryList(QDir::Files).size(), 1);

    row.sequence = 4;
    row.values[1] = QByteArray(10, 'b');
    ASSERT_EQ(ledger->apply(jar::audioEntity, {row}, {}, 4), 1);
    StoreContext again(*store);
    EXPECT_EQ(again.data(again.fetchAudio().value().value(0)), QByteArray(10, 'b'));
    EXPECT_EQ(external.entryList(QDir::Files).size(), 1) << "the replaced bytes are gone";
}

TEST_F(MirrorLedgerTest,
       GIVEN_a_recording_sent_WHEN_the_server_merged_other_bytes_into_it_THEN_they_replace_it_outside_the_file)
{
    StoreContext context(*store);
    context.insert(IdeaAudio::make(now, QStringLiteral("a.m4a"), QByteArray(1000, 'a')));
    ASSERT_TRUE(context.save());
    const QList<MirrorLedger::Outgoing> sent = ledger->pending(jar::audioEntity, 10).value();
    ASSERT_EQ(sent.size(), 1);
    QVariantList merged = sent[0].values;
    merged[jar::audio::data] = QByteArray(200000, 'b');
    ASSERT_TRUE(
        ledger->pushed(jar::audioEntity, {{sent[0].key, sent[0].change, 5, merged, {}, sent[0].recordName, {}}}));

    StoreContext fresh(*store);
    EXPECT_EQ(fresh.data(fresh.fetchAudio().value().value(0)), QByteArray(200000, 'b'));
    EXPECT_EQ(QDir(store->externalFolder()).entryList(QDir::Files).size(), 1) << "the replaced bytes are gone";
    EXPECT_EQ(ledger->landmark()->sequence, 5);
}

TEST_F(
    MirrorLedgerTest,
    GIVEN_a_file_mirrored_before_WHEN_it_moves_to_another_server_THEN_that_servers_versions_are_kept_and_the_rest_is_sent)
{
    add(QStringLiteral("on both servers"));
    add(QStringLiteral("only on the first"));
    Idea* edited = add(QStringLiteral("edited here"));
    const QList<MirrorLedger::Outgoing> sent = send(1);
    ASSERT_EQ(ledger->apply(jar::ideaEntity, {}, {}, 3), 0);
    edited->transcript = QStringLiteral("edited here, after the move");
    ASSERT_TRUE(context->save());

    ledger = MirrorLedger::open(jar::schema(), file(), QStringLiteral("other.example.org/ideas/blumo"));
    ASSERT_TRUE(ledger);
    EXPECT_EQ(ledger->lastSequence(jar::ideaEntity), 0) << "the import starts over";
    EXPECT_EQ(pendingIdeas(), 1) << "only the change still to send";

    ASSERT_EQ(ledger->apply(jar::ideaEntity,
                            {incoming(sent[0].recordName, 7, QStringLiteral("on both servers, newer there")),
                             incoming(sent[2].recordName, 8, QStringLiteral("edited there"))},
                            {}, 8),
              1);
    EXPECT_EQ(ledger->confirmAfterWholeImport(), 1);
    const QList<MirrorLedger::Outgoing> next = ledger->pending(jar::ideaEntity, 100).value();
    QStringList going;
    for (const MirrorLedger::Outgoing& r : next)
        going << r.values.value(jar::idea::transcript).toString();
    going.sort();
    EXPECT_EQ(going, (QStringList{QStringLiteral("edited here, after the move"), QStringLiteral("only on the first")}));
    EXPECT_TRUE(words().contains(QStringLiteral("on both servers, newer there")));
    EXPECT_EQ(ledger->confirmAfterWholeImport(), 0) << "once";
}

} // namespace

namespace {

TEST_F(MirrorLedgerTest,
       GIVEN_a_refused_row_WHEN_the_mark_passes_it_THEN_it_stays_listed_until_its_version_is_read_or_gone)
{
    ASSERT_EQ(ledger->apply(
                  jar::ideaEntity, {incoming(QStringLiteral("fits"), 4, QStringLiteral("fits"))},
                  {{QStringLiteral("too-large"), 3, QStringLiteral("transcript is larger than this computer takes")},
                   {QString(), 5, QStringLiteral("it has no usable record name")}},
                  5),
              1);
    EXPECT_EQ(ledger->lastSequence(jar::ideaEntity), 5);
    ASSERT_EQ(ledger->refused(jar::ideaEntity).size(), 2);
    EXPECT_EQ(ledger->refused(jar::ideaEntity)[0].recordName, QStringLiteral("too-large"));

    // Read at last (a computer that takes it), without moving the mark; the other was written
    // over on the server.
    ASSERT_EQ(ledger->apply(jar::ideaEntity, {incoming(QStringLiteral("too-large"), 3, QStringLiteral("large"))}, {},
                            std::nullopt, {5}),
              1);
    EXPECT_TRUE(ledger->refused(jar::ideaEntity).isEmpty());
    EXPECT_EQ(ledger->lastSequence(jar::ideaEntity), 5);
    EXPECT_EQ(words(), (QStringList{QStringLiteral("fits"), QStringLiteral("large")}));
}

TEST_F(MirrorLedgerTest,
       GIVEN_records_that_agreed_with_the_server_WHEN_it_is_to_be_filled_again_THEN_all_go_up_with_their_field_times)
{
    add(QStringLiteral("sent"));
    const QList<MirrorLedger::Outgoing> sent = ledger->pending(jar::ideaEntity, 10).value();
    ASSERT_TRUE(ledger->pushed(
        jar::ideaEntity,
        {{sent[0].key, sent[0].change, 7, {}, {{QStringLiteral("transcript"), 1234}}, sent[0].recordName, {}}}));
    mirror::ServerRow theirs = incoming(QStringLiteral("theirs"), 8, QStringLiteral("theirs"));
    theirs.fieldTimes = {{QStringLiteral("note"), 99}};
    ASSERT_EQ(ledger->apply(jar::ideaEntity, {theirs}, {}, 8), 1);
    ASSERT_EQ(pendingIdeas(), 0);
    EXPECT_EQ(ledger->highestSequence(), 8);
    ASSERT_TRUE(ledger->landmark()) << "the last row seen at the top of the sequence";
    EXPECT_EQ(ledger->landmark()->recordName, QStringLiteral("theirs"));
    EXPECT_EQ(ledger->landmark()->sequence, 8);

    ASSERT_EQ(ledger->startOver(QStringLiteral("cluster/new/1"), QStringLiteral("the server's schema was made anew")),
              2);
    EXPECT_EQ(ledger->identity(), QStringLiteral("cluster/new/1"));
    EXPECT_EQ(ledger->lastSequence(jar::ideaEntity), 0) << "everything is read again";
    EXPECT_EQ(ledger->startedOver()->why, QStringLiteral("the server's schema was made anew"));
    EXPECT_FALSE(ledger->landmark()) << "the new server holds none of what this computer saw";
    QHash<QString, QHash<QString, qint64>> times;
    const QList<MirrorLedger::Outgoing> again = ledger->pending(jar::ideaEntity, 10).value();
    for (const MirrorLedger::Outgoing& out : again) {
        ASSERT_TRUE(out.fieldChanges) << out.recordName.toStdString();
        EXPECT_FALSE(out.base);
        times.insert(out.recordName, *out.fieldChanges);
    }
    EXPECT_EQ(times.value(sent[0].recordName), (QHash<QString, qint64>{{QStringLiteral("transcript"), 1234}}));
    EXPECT_EQ(times.value(QStringLiteral("theirs")), (QHash<QString, qint64>{{QStringLiteral("note"), 99}}));
}

// The same idea as two records, as two computers kept it before they met: the other computer
// removed the copy whose name comes second before it saw what was written on it. What that copy
// holds goes to the copy that stays, as a change still to send; what the staying copy already
// holds, or what the removed copy only had since it was made, changes nothing.
TEST_F(MirrorLedgerTest,
       GIVEN_two_copies_of_an_idea_WHEN_the_server_removes_one_THEN_what_was_written_on_it_goes_to_the_copy_that_stays)
{
    const struct {
        const char* name;
        QString keptNote, goneNote, goneWords;
        QString note, words; // the staying copy's afterwards
        bool handedOver;
    } cases[] = {
        {"a note and new words", QStringLiteral("bring nails"), QStringLiteral("the gate too"),
         QStringLiteral("Fix the fence and the gate."), QStringLiteral("bring nails\nthe gate too"),
         QStringLiteral("Fix the fence and the gate."), true},
        {"a note alone, on a copy without one", QString(), QStringLiteral("the gate too"),
         QStringLiteral("Fix the fence."), QStringLiteral("the gate too"), QStringLiteral("Fix the fence."), true},
        {"already joined by the computer that removed it", QStringLiteral("bring nails\nthe gate too"),
         QStringLiteral("the gate too"), QStringLiteral("Fix the fence."), QStringLiteral("bring nails\nthe gate too"),
         QStringLiteral("Fix the fence."), false},
    };
    qint64 sequence = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = QUuid::createUuid();
        const QString keeper = QStringLiteral("a-") + id.toString(QUuid::WithoutBraces);
        const QString doomed = QStringLiteral("b-") + id.toString(QUuid::WithoutBraces);
        // Both copies made at 1000 ms, with different colours (each computer picks its own).
        auto copy = [&](const QString& name, const QString& tone, const QString& note, const QString& words,
                        qint64 writtenAt) {
            mirror::ServerRow row = incoming(name, ++sequence, QStringLiteral("Fix the fence."));
            row.values[jar::idea::id] = id;
            row.values[jar::idea::toneRaw] = tone;
            for (const persist::Attribute& a : jar::schema().entities[jar::ideaEntity].attributes)
                row.fieldTimes.insert(a.name, 1000);
            row.values[jar::idea::note] = note;
            row.values[jar::idea::transcript] = words;
            if (!note.isEmpty())
                row.fieldTimes.insert(QStringLiteral("note"), writtenAt);
            if (words != QLatin1String("Fix the fence."))
                row.fieldTimes.insert(QStringLiteral("transcript"), writtenAt);
            return row;
        };
        ASSERT_EQ(
            ledger->apply(jar::ideaEntity,
                          {copy(keeper, QStringLiteral("sky"), c.keptNote, QStringLiteral("Fix the fence."), 1500),
                           copy(doomed, QStringLiteral("mint"), c.goneNote, c.goneWords, 2000)},
                          {}, sequence),
            2);
        ASSERT_EQ(pendingIdeas(), 0);

        ++sequence;
        ASSERT_EQ(ledger->apply(jar::ideaEntity, {mirror::ServerRow{doomed, sequence, true, {}, {}}}, {}, sequence), 1);
        StoreContext fresh(*store);
        const QList<Idea*> left = fresh.fetch(IdeaQuery::withId(id)).value_or(QList<Idea*>());
        ASSERT_EQ(left.size(), 1);
        EXPECT_EQ(left[0]->note, c.note);
        EXPECT_EQ(left[0]->transcript, c.words);
        EXPECT_EQ(left[0]->toneRaw, QStringLiteral("sky")) << "what the removed copy was made with is not taken";
        const QList<MirrorLedger::Outgoing> going = ledger->pending(jar::ideaEntity, 10).value();
        ASSERT_EQ(going.size(), c.handedOver ? 1 : 0) << "the staying copy goes up with what it took";
        if (!c.handedOver)
            continue;
        EXPECT_EQ(going[0].recordName, keeper);
        EXPECT_EQ(going[0].fieldChanges->value(QStringLiteral("note")), 2000) << "as written on the removed copy";
        const QList<MirrorLedger::HistoryEntry> history = MirrorLedger::historyOf(file(), id);
        if (c.words != QLatin1String("Fix the fence.")) {
            ASSERT_EQ(history.size(), 1);
            EXPECT_EQ(history[0].attribute, QStringLiteral("transcript"));
            EXPECT_EQ(history[0].value, QStringLiteral("Fix the fence."));
        } else {
            EXPECT_TRUE(history.isEmpty());
        }
        send(++sequence);
        sequence += going.size();
    }
}

} // namespace
