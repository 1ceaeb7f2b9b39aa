// Two computers' jars mirrored through the test desktop's PostgreSQL server: ideas, recordings
// and edits travel, conflicts resolve field by field, and the account's rights are told.
#include "CloudMirror.h"

using namespace blumo;
using namespace blumo::test;

namespace {

TEST_F(CloudMirrorTest,
       GIVEN_two_jars_on_one_server_WHEN_ideas_change_on_either_side_THEN_the_other_follows_through_announcements)
{
    auto a = device(QStringLiteral("a"));
    auto b = device(QStringLiteral("b"));
    const MacIdea fence = a->typed(QStringLiteral("Fix the fence."));
    a->store->add(fence);
    EXPECT_TRUE(b->follows([&](const QList<MacIdea>& ideas) { return has(ideas, fence.id); })) << "added";

    b->store->update(fence.id, [](MacIdea& i) { i.words = QStringLiteral("Fix the fence before winter."); });
    EXPECT_TRUE(a->follows([&](const QList<MacIdea>& ideas) {
        return has(ideas, fence.id,
                   [](const MacIdea& i) { return i.words == QLatin1String("Fix the fence before winter."); });
    })) << "edited";

    a->store->update(fence.id, [&](MacIdea& i) { i.usedAt = a->jar.clock.now(); });
    EXPECT_TRUE(b->follows([&](const QList<MacIdea>& ideas) {
        return has(ideas, fence.id, [](const MacIdea& i) { return i.usedAt.has_value(); });
    })) << "acted upon";

    b->store->letGo(fence.id);
    EXPECT_TRUE(a->follows([&](const QList<MacIdea>& ideas) { return !has(ideas, fence.id); })) << "let go";

    const QString log = runLog();
    EXPECT_TRUE(log.contains(QLatin1String(" server setup: ok\n")));
    EXPECT_TRUE(log.contains(QLatin1String(" server export: ok\n")));
    EXPECT_TRUE(log.contains(QLatin1String(" server import: ok\n")));
    EXPECT_FALSE(log.contains(QLatin1String("failed"))) << log.toStdString();
}

TEST_F(CloudMirrorTest,
       GIVEN_a_recording_on_one_jar_WHEN_it_travels_THEN_the_other_writes_the_same_bytes_and_records_can_be_deleted)
{
    auto a = device(QStringLiteral("a"));
    // B reads recordings a few hundred kilobytes at a time: one a batch here.
    auto b = std::make_unique<Device>(server.urlFor(server.role(QStringLiteral("b"))), server.schema,
                                      mirror::RowLimits(), 400000);
    QList<QByteArray> takes;
    for (int t = 1; t <= 3; ++t) {
        QByteArray bytes(300000, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919 + t) % 251);
        QFile file(a->recordings() + QStringLiteral("/take-%1.m4a").arg(t));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        MacIdea spoken = a->typed(QStringLiteral("Call the plumber, take %1.").arg(t));
        spoken.audioFile = QStringLiteral("take-%1.m4a").arg(t);
        a->store->add(spoken);
        takes << bytes;
    }
    a->jar.scheduler.advance(Store::syncDelay); // the sync pass makes the audio records

    for (int t = 1; t <= 3; ++t) {
        const QString copy = b->recordings() + QStringLiteral("/take-%1.m4a").arg(t);
        EXPECT_TRUE(b->follows([&](const QList<MacIdea>&) { return QFileInfo::exists(copy); }));
        QFile written(copy);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), takes[t - 1]);
    }

    // A deletion travels: the audio record goes on both sides and on the server.
    StoreContext context(a->store->container());
    const QList<IdeaAudio*> audio = context.fetchAudio().value();
    ASSERT_EQ(audio.size(), 3);
    for (IdeaAudio* record : audio)
        context.remove(record);
    ASSERT_TRUE(context.save());
    EXPECT_TRUE(waitUntil([&] {
        StoreContext there(b->store->container());
        return there.fetchAudio().value_or(QList<IdeaAudio*>{nullptr}).isEmpty();
    }));
    PgResult left = server.exec(
        QStringLiteral("SELECT count(*) FROM %1.\"IdeaAudio\" WHERE NOT \"_tombstone\"").arg(server.schema));
    EXPECT_EQ(left.value(0, 0), "0");
}

TEST_F(
    CloudMirrorTest,
    GIVEN_both_jars_offline_with_edits_of_one_field_WHEN_they_come_back_THEN_the_later_change_wins_and_the_other_is_in_the_history)
{
    // Also when the server's schema is dropped once B's merge has written the history there and
    // before A has read it: B keeps what its merge replaced and fills the new server with it.
    for (const bool dropped : {false, true}) {
        SCOPED_TRACE(dropped ? "the server made anew before A read the history" : "the server kept");
        Server fresh;
        const QString roleA = fresh.role(QStringLiteral("a"));
        const QString roleB = fresh.role(QStringLiteral("b"));
        Device a(fresh.urlFor(roleA), fresh.schema);
        Device b(fresh.urlFor(roleB), fresh.schema);
        const MacIdea fence = keptOnBoth(a, b);

        fresh.cut(roleB, true);
        b.store->update(fence.id, [](MacIdea& i) { i.words = QStringLiteral("B's words, written first."); });
        const MacIdea fromB = b.typed(QStringLiteral("An idea from b."));
        b.store->add(fromB);

        fresh.cut(roleA, true);
        a.store->update(fence.id, [](MacIdea& i) { i.words = QStringLiteral("A's words, written second."); });
        const MacIdea fromA = a.typed(QStringLiteral("An idea from a."));
        a.store->add(fromA);

        // A reaches the server first, B after it: B's words reach it last, but A's change is the
        // later one.
        fresh.back(roleA);
        EXPECT_TRUE(waitUntil([&] { return fresh.records().size() == 2; }));
        if (dropped)
            fresh.cut(roleA, true);
        fresh.back(roleB);
        if (dropped) {
            EXPECT_TRUE(waitUntil([&] { return fresh.records().size() == 3; }));
            fresh.exec(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(fresh.schema));
            fresh.back(roleA);
        }

        ASSERT_TRUE(converge(a, b, fresh));
        for (Device* d : {&a, &b}) {
            EXPECT_TRUE(d->follows([&](const QList<MacIdea>& ideas) {
                return has(ideas, fence.id,
                           [](const MacIdea& i) { return i.words == QLatin1String("A's words, written second."); });
            }));
            EXPECT_TRUE(has(d->store->ideas(), fromA.id));
            EXPECT_TRUE(has(d->store->ideas(), fromB.id));
            const QList<MirrorLedger::HistoryEntry> history =
                MirrorLedger::historyOf(d->store->folder() + QStringLiteral("/jar.store"), fence.id);
            ASSERT_EQ(history.size(), 1) << "on " << (d == &a ? "a" : "b");
            EXPECT_EQ(history[0].attribute, QStringLiteral("transcript"));
            EXPECT_EQ(history[0].value, QStringLiteral("B's words, written first."));
        }
    }
}

TEST_F(CloudMirrorTest,
       GIVEN_both_jars_offline_with_edits_of_different_fields_WHEN_they_come_back_THEN_both_changes_survive)
{
    const QString roleA = server.role(QStringLiteral("a"));
    const QString roleB = server.role(QStringLiteral("b"));
    Device a(server.urlFor(roleA), server.schema);
    Device b(server.urlFor(roleB), server.schema);
    const MacIdea fence = keptOnBoth(a, b);

    // Marked used on the desktop; a note added on an offline laptop, which comes back last.
    server.cut(roleB, true);
    b.store->update(fence.id, [](MacIdea& i) { i.note = QStringLiteral("the gate too"); });
    a.store->update(fence.id, [&](MacIdea& i) { i.usedAt = a.jar.clock.now(); });
    ASSERT_TRUE(
        waitUntil([&] { return !server.records().firstKey().endsWith(QLatin1Char('|')); })); // used, on the server
    server.back(roleB);

    ASSERT_TRUE(converge(a, b));
    for (Device* d : {&a, &b}) {
        EXPECT_TRUE(d->follows([&](const QList<MacIdea>& ideas) {
            return has(ideas, fence.id,
                       [](const MacIdea& i) { return i.note == QLatin1String("the gate too") && i.usedAt; });
        })) << "one change undid the other";
        EXPECT_TRUE(MirrorLedger::historyOf(d->store->folder() + QStringLiteral("/jar.store"), fence.id).isEmpty());
    }
}

TEST_F(CloudMirrorTest,
       GIVEN_connections_killed_in_the_middle_of_exports_and_imports_WHEN_they_recover_THEN_both_jars_hold_every_idea)
{
    const QString roleA = server.role(QStringLiteral("a"));
    const QString roleB = server.role(QStringLiteral("b"));
    Device a(server.urlFor(roleA), server.schema);
    Device b(server.urlFor(roleB), server.schema);
    QList<QUuid> added;
    for (int i = 0; i < 300; ++i) {
        const MacIdea idea = a.typed(QStringLiteral("Idea number %1.").arg(i));
        a.store->add(idea);
        added << idea.id;
        if (i % 60 == 30) {
            server.cut(roleA, i == 150); // once, A stays away for a while
            server.cut(roleB);
        }
        if (i == 210)
            server.back(roleA);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(converge(a, b));
    for (const QUuid& id : std::as_const(added))
        ASSERT_TRUE(has(b.store->ideas(), id));
}

TEST_F(CloudMirrorTest,
       GIVEN_the_same_idea_kept_on_two_jars_before_they_met_WHEN_they_meet_THEN_both_keep_the_same_one_record)
{
    // Equal copies, as when both computers imported the same ideas file; and copies that differ,
    // so that each computer would rank its own view of the pair differently.
    for (const bool grown : {false, true}) {
        SCOPED_TRACE(grown ? "one copy grew" : "equal copies");
        Server fresh;
        // Each holds both records before either has run its sync pass, as when the two passes
        // run at about the same time: each pass removes one of the two, and both must remove
        // the same.
        const QString words = QStringLiteral("Plant the tulips.");
        Met met = metWithTheSameIdea(
            fresh, words, grown ? QStringLiteral("Plant the tulips along the south fence in October.") : words);
        Device& a = *met.a;
        Device& b = *met.b;
        a.jar.scheduler.advance(Store::syncDelay);
        b.jar.scheduler.advance(Store::syncDelay);

        ASSERT_TRUE(converge(a, b, fresh));
        ASSERT_EQ(a.records().size(), 1) << "the idea is still there";
        EXPECT_EQ(a.records().first(), 1);
        EXPECT_EQ(b.records(), a.records());
        if (grown) {
            EXPECT_TRUE(a.records().firstKey().contains(QLatin1String("south fence"))) << "the grown words are kept";
        }
    }
}

// The same idea kept on both computers as two records. The computer holding both writes on the
// copy whose name comes second; the other computer, away meanwhile, removes that copy in its
// clean-up without having seen it. Whether a note reached the server before the removal or was
// still on its way, it ends on the copy that stays, on both computers; so does a used mark when
// the copy that stays changed as well and travels with the removal (the computer holding both
// then takes the two in one import, and the mark it hands over must still go up).
TEST_F(CloudMirrorTest,
       GIVEN_a_change_on_a_copy_the_other_computer_removes_unseen_WHEN_both_settle_THEN_the_copy_that_stays_has_it)
{
    const struct {
        const char* what;
        bool arrivedFirst;
        bool used; // a used mark rather than a note, and a note on the copy that stays meanwhile
    } cases[] = {{"a note that reached the server first", true, false},
                 {"a note still on its way", false, false},
                 {"a used mark, while the copy that stays changed too", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Server fresh;
        Met met = metWithTheSameIdea(fresh, QStringLiteral("Fix the fence."), QStringLiteral("Fix the fence."));
        Device& a = *met.a;
        Device& b = *met.b;
        const QString& roleA = met.roleA;
        const QString& roleB = met.roleB;
        const MacIdea& same = met.same;

        fresh.cut(roleA, true);
        if (!c.arrivedFirst)
            fresh.cut(roleB, true);
        // The copy each computer writes on: B on the one that goes, A on the one that stays.
        auto write = [&](Device& d, bool second, const std::function<void(Idea&)>& change) {
            StoreContext context(d.store->container());
            QList<Idea*> pair = context.fetch(IdeaQuery::withId(same.id)).value();
            EXPECT_EQ(pair.size(), 2);
            const bool firstIsSecond = context.recordName(pair[0]) > context.recordName(pair[1]);
            Idea* chosen = firstIsSecond == second ? pair[0] : pair[1];
            change(*chosen);
            EXPECT_TRUE(context.save());
            return context.recordName(chosen);
        };
        const QString doomed = write(b, true, [&](Idea& i) {
            if (c.used)
                i.madeAt = b.jar.clock.now();
            else
                i.note = QStringLiteral("the gate too");
        });
        auto onServer = [&](const QString& what) {
            PgResult r = fresh.exec(QStringLiteral("SELECT %1 FROM %2.\"Idea\" WHERE \"_recordName\" = '%3'")
                                        .arg(what, fresh.schema, doomed));
            return r.rows() == 1 ? QString::fromUtf8(r.value(0, 0)) : QString();
        };
        if (c.arrivedFirst) {
            ASSERT_TRUE(waitUntil([&] {
                return onServer(c.used ? QStringLiteral("(\"madeAt\" IS NOT NULL)::text") : QStringLiteral("note"))
                    == QLatin1String(c.used ? "true" : "the gate too");
            }));
        }
        if (c.used)
            write(a, false, [](Idea& i) { i.note = QStringLiteral("and the latch"); });

        // A's clean-up, before it has seen the change, removes the copy; the removal reaches the server.
        a.jar.scheduler.advance(Store::syncDelay);
        ASSERT_EQ(copies(a), 1);
        fresh.back(roleA);
        ASSERT_TRUE(
            waitUntil([&] { return onServer(QStringLiteral("\"_tombstone\"::text")) == QLatin1String("true"); }));
        fresh.back(roleB);

        ASSERT_TRUE(converge(a, b, fresh));
        for (Device* d : {&a, &b}) {
            EXPECT_EQ(copies(*d), 1);
            EXPECT_TRUE(d->follows([&](const QList<MacIdea>& ideas) {
                return has(ideas, same.id, [&](const MacIdea& i) {
                    return c.used ? i.usedAt && i.note == QLatin1String("and the latch")
                                  : i.note == QLatin1String("the gate too");
                });
            })) << "the change is lost on "
                << (d == &a ? "a" : "b");
        }
    }
}

TEST_F(CloudMirrorTest, GIVEN_users_with_and_without_rights_WHEN_the_account_is_checked_THEN_each_gets_its_status)
{
    server.exec(QStringLiteral("CREATE SCHEMA %1").arg(server.schema));
    const QString plain = server.role(QStringLiteral("plain"), false);
    const struct {
        QString url;
        std::optional<int> status;
    } cases[] = {
        {server.urlFor(server.role(QStringLiteral("owner"))), CloudAccount::available},
        {server.urlFor(plain), CloudAccount::restricted},
        {server.urlFor(QStringLiteral("nobody_") + server.schema), CloudAccount::temporarilyUnavailable},
        {QStringLiteral("postgresql://postgres@127.0.0.1:1/postgres"), CloudAccount::couldNotDetermine},
    };
    for (const auto& c : cases) {
        PgCloudAccount account(parseCloudUrl(c.url));
        bool answered = false;
        std::optional<int> status;
        account.status(server.schema, [&](std::optional<int> s) {
            status = s;
            answered = true;
        });
        ASSERT_TRUE(waitUntil([&] { return answered; }));
        EXPECT_EQ(status, c.status) << c.url.toStdString();
    }
}

} // namespace
