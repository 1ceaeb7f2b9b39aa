// The mirror when things go wrong: random work with connections cut, rows this computer cannot
// take, a server made anew or restored, and a server that stops answering while blumo quits.
#include "CloudMirror.h"

#include "platform/sqlite/SqliteConnection.h"

using namespace blumo;
using namespace blumo::test;

namespace {

// Runs the companion of `d` in a child process that adds `count` ideas and exports them, and
// kills it (SIGKILL) once it has reported `before` of them kept, or all it had to add. Answers
// the identifiers of the ideas it reported kept.
QStringList killedWhileExporting(Device& d, const QString& url, int count, int before)
{
    QProcess child;
    child.start(QStringLiteral(BLUMO_MIRROR_KILL_CHILD), {d.jar.folder, url, d.schema_, QString::number(count)});
    QStringList kept;
    bool ready = false;
    bool done = false;
    auto read = [&] {
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            ready = ready || line == "ready";
            done = done || line == "done";
            if (line.startsWith("A "))
                kept << QString::fromLatin1(line.mid(2));
        }
    };
    EXPECT_TRUE(waitUntil(
        [&] {
            child.waitForReadyRead(10);
            read();
            return child.state() == QProcess::NotRunning || done || (ready && kept.size() >= std::min(before, count));
        },
        20000))
        << "the child did not get going";
    child.kill();
    child.waitForFinished(5000);
    read();
    return kept;
}

// Random work on two computers, step by step, with what it did noted for the checks after it.
struct RandomWork {
    // The computers log in as roles[0] and roles[1].
    RandomWork(Server& server, const QString (&roles)[2], Device& a, Device& b, unsigned seed)
        : server(server), roles{roles[0], roles[1]}, devices{&a, &b}, random(seed), resetAt(100 + int(random() % 100))
    {
    }

    // One step on one of the computers, chosen at random.
    void step(int step)
    {
        const int which = int(random() % 2);
        Device& d = *devices[which];
        const QList<MacIdea> ideas = d.store->ideas();
        const MacIdea* some = ideas.isEmpty() ? nullptr : &ideas[int(random() % ideas.size())];
        const int roll = int(random() % 100);
        if (roll < 28 || !some) {
            const MacIdea idea = d.typed(QStringLiteral("Idea %1 from %2.").arg(step).arg(which));
            d.store->add(idea);
            added << idea.id;
        } else if (roll < 40) {
            d.store->update(some->id, [&](MacIdea& i) { i.words += QStringLiteral(" Edited at %1.").arg(step); });
        } else if (roll < 50) {
            note(d, which, *some, step);
        } else if (roll < 57) {
            d.store->update(some->id, [&](MacIdea& i) { i.usedAt = d.jar.clock.now(); });
        } else if (roll < 62) {
            d.store->letGo(some->id);
        } else if (roll < 67) {
            keepOnBoth(d, step);
        } else if (roll < 72) {
            record(d, step);
        } else if (roll < 74) {
            // Quit and start again at once, whatever the mirror was doing.
            d.open();
        } else if (roll < 76) {
            // The companion killed in the middle of its work: ideas it reported kept are never lost.
            d.store.reset();
            const QStringList kept =
                killedWhileExporting(d, server.urlFor(roles[which]), 1 + int(random() % 30), int(random() % 30));
            for (const QString& id : kept)
                added << QUuid::fromString(id);
            d.open();
        } else if (roll < 88) {
            server.cut(roles[which]);
        } else {
            away[which] = !away[which];
            if (away[which])
                server.cut(roles[which], true);
            else
                server.back(roles[which]);
        }
        if (step == resetAt)
            server.exec(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(server.schema));
        if (int(random() % 100) < 30)
            d.jar.scheduler.advance(Store::syncDelay);
        QCoreApplication::processEvents();
    }

    void note(Device& d, int which, const MacIdea& idea, int step)
    {
        // What this computer held when it wrote over it, whether its list showed it yet or not.
        StoreContext held(d.store->container());
        for (const Idea* copy : held.fetch(IdeaQuery::withId(idea.id)).value_or(QList<Idea*>()))
            if (!copy->note.isEmpty())
                seenBeforeWritten.insert(copy->note);
        const QString note = QStringLiteral("note %1 from %2").arg(step).arg(which);
        d.store->update(idea.id, [&](MacIdea& i) { i.note = note; });
        lastNote[which][idea.id] = note;
    }

    // The same idea on both, as when each imported the same ideas file.
    void keepOnBoth(Device& d, int step)
    {
        MacIdea same = d.typed(QStringLiteral("Kept on both at %1.").arg(step));
        same.createdAt = QDateTime(QDate(2026, 1, 5), QTime(8, 0), Qt::UTC).addSecs(step);
        devices[0]->store->add(same);
        devices[1]->store->add(same);
        added << same.id;
    }

    void record(Device& d, int step)
    {
        const QString name = QStringLiteral("take-%1.m4a").arg(step);
        QByteArray bytes(2000 + int(random() % 20000), Qt::Uninitialized);
        for (char& c : bytes)
            c = char(random());
        QFile file(d.recordings() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        MacIdea spoken = d.typed(QStringLiteral("Spoken at %1.").arg(step));
        spoken.audioFile = name;
        d.store->add(spoken);
        added << spoken.id;
        takes.insert(name, bytes);
    }

    // The recordings of the ideas on `d` arrive whole: the sync pass makes their records, then
    // they travel.
    void expectRecordingsOn(Device& d, unsigned seed)
    {
        // A copy: the sync passes run below make the jar's list anew.
        const QList<MacIdea> ideas = d.store->ideas();
        for (const MacIdea& idea : ideas) {
            if (!idea.audioFile || !takes.contains(*idea.audioFile))
                continue;
            auto same = [&] {
                QFile file(d.recordings() + QLatin1Char('/') + *idea.audioFile);
                return file.open(QIODevice::ReadOnly) && file.readAll() == takes.value(*idea.audioFile);
            };
            EXPECT_TRUE(waitUntil([&] {
                for (Device* each : devices)
                    if (each->store->isSyncPending())
                        each->jar.scheduler.advance(Store::syncDelay);
                return same();
            })) << "seed "
                << seed << ": recording " << idea.audioFile->toStdString();
        }
    }

    // Every note written on either computer stands on `d`, was seen before being written over,
    // or is in its history.
    void expectNotesOn(Device& d, unsigned seed)
    {
        for (const auto& written : lastNote) {
            for (auto it = written.begin(); it != written.end(); ++it) {
                const auto idea = std::find_if(d.store->ideas().begin(), d.store->ideas().end(),
                                               [&](const MacIdea& i) { return i.id == it.key(); });
                // Two copies merged join their notes: a note may stand, have been seen or have been
                // replaced as part of a longer one.
                auto holds = [&](const QString& text) { return text.contains(it.value()); };
                if (idea == d.store->ideas().end() || holds(idea->note)
                    || std::any_of(seenBeforeWritten.begin(), seenBeforeWritten.end(), holds))
                    continue;
                const QList<MirrorLedger::HistoryEntry> history =
                    MirrorLedger::historyOf(d.store->folder() + QStringLiteral("/jar.store"), it.key());
                EXPECT_TRUE(std::any_of(history.begin(), history.end(),
                                        [&](const MirrorLedger::HistoryEntry& h) {
                                            return h.attribute == QLatin1String("note") && holds(h.value);
                                        }))
                    << "seed " << seed << ": \"" << it.value().toStdString()
                    << "\" was written over without a trace; the note is \"" << idea->note.toStdString() << "\" on \""
                    << idea->words.toStdString() << "\", the history holds " << history.size() << " entries";
            }
        }
    }

    Server& server;
    const QString roles[2];
    Device* devices[2];
    std::mt19937 random;
    const int resetAt;
    bool away[2] = {false, false};
    QList<QUuid> added;
    QHash<QString, QByteArray> takes;  // recordings by file name
    QHash<QUuid, QString> lastNote[2]; // the last note each computer wrote to an idea
    QSet<QString> seenBeforeWritten;   // notes a computer held when it wrote over them
};

// Random work on two computers: ideas added, edited field by field, acted upon and let go, the
// same idea kept on both (and notes written on either copy), recordings, connections cut or kept
// away, a computer restarted or its companion killed while its mirror is at work, and once the
// server's schema dropped. Whatever the seed: both jars and the server agree, no idea is
// missing, and every note written either stands, was seen before being written over, or is in
// the history.
TEST_F(CloudMirrorTest,
       GIVEN_two_devices_and_random_work_with_disconnects_WHEN_all_settles_THEN_no_idea_is_missing_and_all_agree)
{
    const unsigned seed = qEnvironmentVariableIsSet("BLUMO_TEST_SEED")
        ? qEnvironmentVariable("BLUMO_TEST_SEED").toUInt()
        : std::random_device{}();
    std::cout << "seed " << seed << " (BLUMO_TEST_SEED=" << seed << " repeats this run)" << std::endl;
    RecordProperty("seed", int(seed));

    const QString roles[2] = {server.role(QStringLiteral("a")), server.role(QStringLiteral("b"))};
    Device a(server.urlFor(roles[0]), server.schema);
    Device b(server.urlFor(roles[1]), server.schema);
    RandomWork work(server, roles, a, b, seed);
    for (int step = 0; step < 300; ++step)
        work.step(step);
    for (const QString& role : roles)
        server.back(role);

    ASSERT_TRUE(converge(a, b)) << "seed " << seed;
    const QString ids = QStringList(a.records().keys()).join(QLatin1Char('\n'));
    for (const QUuid& id : std::as_const(work.added))
        EXPECT_TRUE(ids.contains(id.toString(QUuid::WithoutBraces)))
            << "seed " << seed << ": lost " << id.toString().toStdString();
    for (Device* d : work.devices) {
        work.expectRecordingsOn(*d, seed);
        work.expectNotesOn(*d, seed);
    }
}

// A's new idea reached the server, but A could not note it: the jar is put back as it was
// between the export naming the record and noting that the server took it, as after a kill in
// that window. B then writes a note on it. When A sends the idea again, still as a record of its
// own that the server never acknowledged, it merges with what the server holds: B's note stands.
TEST_F(
    CloudMirrorTest,
    GIVEN_a_new_idea_the_server_took_unnoted_and_another_computer_changed_WHEN_it_is_sent_again_THEN_the_change_stands)
{
    const QString roleA = server.role(QStringLiteral("a"));
    Device a(server.urlFor(roleA), server.schema);
    auto b = device(QStringLiteral("b"));
    server.cut(roleA, true);
    const MacIdea shed = a.typed(QStringLiteral("Paint the shed."));
    a.store->add(shed);

    const QString jar = a.store->folder() + QStringLiteral("/jar.store");
    const QString before = a.dir.path() + QStringLiteral("/jar-before-export");
    a.store.reset();
    ASSERT_FALSE(QFile::exists(jar + QStringLiteral("-wal")));
    ASSERT_TRUE(QFile::copy(jar, before));
    a.open();
    server.back(roleA);
    ASSERT_TRUE(b->follows([&](const QList<MacIdea>& ideas) { return has(ideas, shed.id); }));
    server.cut(roleA, true);
    a.store.reset();
    PgResult named = server.exec(QStringLiteral("SELECT \"_recordName\" FROM %1.\"Idea\"").arg(server.schema));
    ASSERT_EQ(named.rows(), 1);
    {
        const std::unique_ptr<sqlite::Connection> copy =
            sqlite::Connection::open(before, sqlite::Connection::Access::readWrite);
        ASSERT_TRUE(copy);
        sqlite::Statement name = copy->prepare(QStringLiteral("UPDATE \"Idea\" SET \"_recordName\" = ?"));
        ASSERT_TRUE(name.bind(QString::fromUtf8(named.value(0, 0))) && name.run());
    }
    ASSERT_TRUE(QFile::remove(jar) && QFile::copy(before, jar));

    b->store->update(shed.id, [](MacIdea& i) { i.note = QStringLiteral("the blue paint"); });
    ASSERT_TRUE(waitUntil([&] {
        PgResult r = server.exec(QStringLiteral("SELECT note FROM %1.\"Idea\"").arg(server.schema));
        return r.rows() == 1 && r.value(0, 0) == "the blue paint";
    }));
    a.open();
    server.back(roleA);

    ASSERT_TRUE(converge(a, *b));
    for (Device* d : {&a, b.get()})
        EXPECT_TRUE(d->follows([&](const QList<MacIdea>& ideas) {
            return has(ideas, shed.id, [](const MacIdea& i) { return i.note == QLatin1String("the blue paint"); });
        })) << "the note is lost on "
            << (d == &a ? "a" : "b");
}

TEST_F(CloudMirrorTest,
       GIVEN_rows_this_computer_refuses_WHEN_it_imports_THEN_they_stay_listed_with_why_and_are_read_once_it_can)
{
    auto a = device(QStringLiteral("a"));
    // B takes words of 100 characters at most, as an older blumo with smaller limits would.
    mirror::RowLimits small;
    small.textCharacters = 100;
    const QString roleB = server.role(QStringLiteral("b"));
    Device b(server.urlFor(roleB), server.schema, small);

    const MacIdea large = a->typed(QString(150, QLatin1Char('w')));
    a->store->add(large);
    ASSERT_TRUE(waitUntil([&] { return server.records().size() == 1; }));
    // A row written by hand without an identity, then an idea that fits.
    server.exec(QStringLiteral("INSERT INTO %1.\"Idea\" (\"_recordName\", \"_sequence\", \"createdAt\") "
                               "VALUES ('by-hand', nextval('%1._sequence'), now())")
                    .arg(server.schema));
    const MacIdea after = a->typed(QStringLiteral("Fits anywhere."));
    a->store->add(after);

    ASSERT_TRUE(b.follows([&](const QList<MacIdea>& ideas) { return has(ideas, after.id); }))
        << "rows after the refused ones come in";
    EXPECT_FALSE(has(b.store->ideas(), large.id));
    QStringList listed;
    for (const mirror::Refusal& r : b.ledger()->refused(jar::ideaEntity))
        listed << r.reason;
    ASSERT_EQ(listed.size(), 2);
    EXPECT_TRUE(listed[0].startsWith(QLatin1String("transcript is larger than this computer takes")))
        << listed[0].toStdString();
    EXPECT_EQ(listed[1], QStringLiteral("id is missing"));
    // The two refusals come in one import or in two, as the imports fall; the log says so either way.
    EXPECT_TRUE(runLog().contains(QLatin1String("cloud import: 1 row on the server does not fit the jar"))
                || runLog().contains(QLatin1String("cloud import: 2 rows on the server do not fit the jar")));

    // The row mended by hand in place, and a blumo that takes larger words: both are read at the
    // next start, though the import's mark is long past them.
    server.exec(QStringLiteral("UPDATE %1.\"Idea\" SET id = gen_random_uuid(), transcript = 'mended by hand' WHERE "
                               "\"_recordName\" = 'by-hand'")
                    .arg(server.schema));
    b.open();
    EXPECT_TRUE(waitUntil([&] {
        const QString held = QStringList(b.records().keys()).join(QLatin1Char('\n'));
        return held.contains(large.id.toString(QUuid::WithoutBraces))
            && held.contains(QLatin1String("|mended by hand|"));
    }));
    EXPECT_TRUE(b.ledger()->refused(jar::ideaEntity).isEmpty());
    EXPECT_TRUE(b.follows([&](const QList<MacIdea>& ideas) { return has(ideas, large.id); })) << "shown in the list";
}

// The server loses what it held: its schema dropped and made again, the schema restored from a
// dump taken earlier, or its rows put back in place from an earlier copy (same cluster, same
// tables) and other computers' writes since taking its sequence past where this one saw it.
// Both computers notice (the second to come, maybe, only by the first one's mark), fill it again
// and read it all again, and the changes made after the copy are kept.
TEST_F(
    CloudMirrorTest,
    GIVEN_a_server_made_anew_or_restored_from_an_earlier_dump_WHEN_the_computers_come_back_THEN_every_idea_is_on_it_again)
{
    enum class Loss { schemaDropped, schemaRestored, rowsRestoredInPlace };
    for (const Loss loss : {Loss::schemaDropped, Loss::schemaRestored, Loss::rowsRestoredInPlace}) {
        SCOPED_TRACE(loss == Loss::schemaDropped        ? "schema dropped and made again"
                         : loss == Loss::schemaRestored ? "schema restored from a dump"
                                                        : "rows restored in place, sequence past the mark");
        const bool restore = loss != Loss::schemaDropped;
        Server fresh;
        const QString roleA = fresh.role(QStringLiteral("a"));
        const QString roleB = fresh.role(QStringLiteral("b"));
        Device a(fresh.urlFor(roleA), fresh.schema);
        Device b(fresh.urlFor(roleB), fresh.schema);
        QList<QUuid> added;
        auto add = [&](Device& d, const QString& words) {
            const MacIdea idea = d.typed(words);
            d.store->add(idea);
            added << idea.id;
            return idea;
        };
        const MacIdea early = add(a, QStringLiteral("Before the dump, from a."));
        add(b, QStringLiteral("Before the dump, from b."));
        ASSERT_TRUE(converge(a, b, fresh));

        QTemporaryDir dumps;
        const QString dump = dumps.filePath(QStringLiteral("schema.sql"));
        if (restore) {
            QProcess pgDump;
            QStringList arguments{QStringLiteral("--schema=") + fresh.schema, QStringLiteral("--file=") + dump,
                                  qEnvironmentVariable("BLUMO_TEST_PG_URL")};
            if (loss == Loss::rowsRestoredInPlace)
                arguments.prepend(QStringLiteral("--data-only"));
            pgDump.start(QStringLiteral("pg_dump"), arguments);
            ASSERT_TRUE(pgDump.waitForFinished(20000) && pgDump.exitCode() == 0)
                << pgDump.readAllStandardError().toStdString();
            // Work after the dump: the restore loses it on the server, never on the computers.
            add(a, QStringLiteral("After the dump, from a."));
            add(b, QStringLiteral("After the dump, from b."));
            b.store->update(early.id, [](MacIdea& i) { i.note = QStringLiteral("noted after the dump"); });
            ASSERT_TRUE(converge(a, b, fresh));
        }

        if (loss == Loss::rowsRestoredInPlace) {
            // Away while the rows go back, as a server being restored is.
            fresh.cut(roleA, true);
            fresh.cut(roleB, true);
            fresh.exec(
                QStringLiteral("TRUNCATE %1.\"Idea\", %1.\"IdeaAudio\", %1._history, %1._mirror").arg(fresh.schema));
        } else {
            fresh.exec(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(fresh.schema));
        }
        if (restore) {
            QProcess psql;
            psql.start(QStringLiteral("psql"),
                       {QStringLiteral("--quiet"), QStringLiteral("--set=ON_ERROR_STOP=1"),
                        QStringLiteral("--file=") + dump, qEnvironmentVariable("BLUMO_TEST_PG_URL")});
            ASSERT_TRUE(psql.waitForFinished(20000) && psql.exitCode() == 0)
                << psql.readAllStandardError().toStdString();
        }
        if (loss == Loss::rowsRestoredInPlace) {
            // Other computers' writes since: the sequence passes every number these two saw.
            fresh.exec(
                QStringLiteral("SELECT nextval('%1._sequence') FROM generate_series(1, 1000)").arg(fresh.schema));
            fresh.back(roleA);
            fresh.back(roleB);
        }
        add(a, QStringLiteral("After the loss, from a."));

        ASSERT_TRUE(converge(a, b, fresh));
        const QString onServer = QStringList(fresh.records().keys()).join(QLatin1Char('\n'));
        for (const QUuid& id : std::as_const(added))
            EXPECT_TRUE(onServer.contains(id.toString(QUuid::WithoutBraces)))
                << "missing " << id.toString().toStdString();
        EXPECT_EQ(fresh.records().size(), added.size());
        int noticed = 0;
        for (Device* d : {&a, &b}) {
            if (restore) {
                EXPECT_TRUE(has(d->store->ideas(), early.id,
                                [](const MacIdea& i) { return i.note == QLatin1String("noted after the dump"); }));
            }
            const std::optional<MirrorLedger::StartOver> noted = d->ledger()->startedOver();
            noticed += noted && !noted->why.isEmpty();
        }
        // Restored in place, the server may already be filled again by the first computer to
        // notice, the other's last row with it: the first one's mark tells the other all the same.
        EXPECT_EQ(noticed, 2) << "the loss was not noticed by both";
        EXPECT_TRUE(runLog().contains(QLatin1String("and reading everything from it")));
    }
}

} // namespace

// The server process stops (SIGSTOP) in the middle of an export: its kernel still answers TCP,
// so only our own waits can notice. Quitting must not wait for it.
TEST_F(CloudMirrorTest,
       GIVEN_the_server_process_stopped_during_an_export_WHEN_blumo_quits_THEN_it_is_done_within_three_seconds)
{
    const QString role = server.role(QStringLiteral("stopped"));
    auto a = std::make_unique<Device>(server.urlFor(role), server.schema);
    const MacIdea first = a->typed(QStringLiteral("Before the server stopped."));
    a->store->add(first);
    ASSERT_TRUE(waitUntil([&] { return server.records().size() == 1; }));

    PgResult pids = server.exec(QStringLiteral("SELECT pid FROM pg_stat_activity WHERE usename = '%1'").arg(role));
    QList<pid_t> stopped;
    for (int i = 0; i < pids.rows(); ++i)
        stopped << pid_t(QByteArray(pids.value(i, 0).data(), pids.value(i, 0).size()).toInt());
    ASSERT_FALSE(stopped.isEmpty());
    for (pid_t pid : stopped)
        if (::kill(pid, SIGSTOP) != 0)
            GTEST_SKIP() << "cannot stop the server's process here";
    // Wake the server's side again whatever happens below.
    const std::shared_ptr<void> resume(nullptr, [&](void*) {
        for (pid_t pid : stopped)
            ::kill(pid, SIGCONT);
        server.cut(role);
    });

    for (int i = 0; i < 5; ++i)
        a->store->add(a->typed(QStringLiteral("While it was stopped %1.").arg(i)));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 300); // the export is under way, and stuck
    QElapsedTimer quitting;
    quitting.start();
    a.reset();
    const qint64 ms = quitting.elapsed();
    std::cout << "quit with a stopped server took " << ms << " ms\n";
    EXPECT_LT(ms, 3000);
}
