/*
 * Exercises the store on a jar file and compares two views of it: the snapshots in `jar.ideas()`
 * and the raw records read back through a fresh context. Changes go in through `add`, `update` and
 * `letGo`, or past the store through a second context, after which the test posts a remote change
 * or calls `reload()`. Deferred work is moved on by hand with `scheduler.advance()` or
 * `runPosted()`, and the account check waits for `account.answer()`. `reopen()` then shows what a
 * later start finds, and switches such as `cloudFails` and `failSaves` must be set before the step
 * they are to disturb.
 */
#include "JarFixture.h"

#include "jar/CloudStatus.h"
#include "jar/IdeaState.h"
#include "jar/JarSchema.h"

using namespace blumo;
using namespace blumo::test;

namespace {

// Fixed to UTC, where a day is always 24 hours, so a week after march(1, 10) is exactly march(8,
// 10) in whatever time zone the tests run.
QDateTime march(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), Qt::UTC);
}

class StoreTest : public JarFixture {
protected:
    // Every record of the file, read past the store's own view.
    QList<Idea> records()
    {
        // A new context for each call sees what has been saved, not what the store's main context
        // still holds as pending. The refused save test depends on that difference.
        StoreContext context(container->inner());
        QList<Idea> all;
        // A failed fetch ends up as an empty list here, so an empty result alone doesn't tell a
        // read error from a file without records.
        for (const Idea* r : context.fetch(IdeaQuery::all()).value_or(QList<Idea*>()))
            all.append(*r);
        return all;
    }
    // Finds a record by a linear search and hands back a copy. If several records share the id,
    // the first one fetched wins. A missing id fails the test but still returns a default Idea, so
    // the checks after it run on empty fields instead of stopping.
    Idea record(const QUuid& id)
    {
        for (const Idea& r : records())
            if (r.id == id)
                return r;
        ADD_FAILURE() << "no record";
        return {};
    }
    QList<IdeaAudio> audioRecords()
    {
        StoreContext context(container->inner());
        QList<IdeaAudio> all;
        for (IdeaAudio* r : context.fetchAudio().value_or(QList<IdeaAudio*>())) {
            IdeaAudio copy = *r;
            // The bytes are asked for through the context, so they have to be put into the copy
            // while the context is still alive.
            copy.data = context.data(r);
            all.append(copy);
        }
        return all;
    }
};

} // namespace

TEST_F(StoreTest, GIVEN_an_empty_jar_WHEN_ideas_are_added_THEN_they_are_kept_newest_first_in_rotating_tones)
{
    Store& jar = openStore();
    int changed = 0;
    QObject::connect(&jar, &Store::ideasChanged, [&] { ++changed; });
    // The length that a lookup of this file name will give. It has to be there before `add`, which
    // copies it into the record.
    durations.insert(QStringLiteral("a.m4a"), 3.5);
    for (int i = 0; i < 7; ++i) {
        MacIdea idea = typed(QStringLiteral("idea %1").arg(i), march(1, 10, i));
        idea.tone = Tone::cherry; // the caller's tone is never used
        if (i == 0)
            idea.audioFile = QStringLiteral("a.m4a");
        jar.add(idea);
    }
    EXPECT_EQ(changed, 7);
    ASSERT_EQ(jar.ideas().size(), 7);
    // Read from the end, this is the order in which tones are given out: orange, sky, mint, lemon,
    // iris, berry. With six tones the seventh idea wraps round to orange, so both ends of the list
    // have the same one.
    const Tone expected[] = {Tone::orange, Tone::berry, Tone::iris, Tone::lemon, Tone::mint, Tone::sky, Tone::orange};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(jar.ideas()[i].tone, expected[i]) << i; // newest first: the seventh is first

    // The oldest idea, "idea 0", is the one with the recording. It was kept at march(1, 10), so
    // its first comeback is due seven days later, at march(8, 10).
    const MacIdea first = jar.ideas().last();
    EXPECT_EQ(first.audioFile, QStringLiteral("a.m4a"));
    EXPECT_EQ(first.comebackAt, march(8, 10));
    const Idea r = record(first.id);
    EXPECT_EQ(r.keptAt, march(1, 10));
    EXPECT_EQ(r.nextComebackAt, march(8, 10));
    EXPECT_EQ(r.duration, 3.5);
    EXPECT_EQ(r.transcriptionStateRaw, QStringLiteral("done"));
    EXPECT_EQ(r.shapeRaw, QStringLiteral("round"));
    EXPECT_EQ(r.comebackCount, 0);
    EXPECT_TRUE(r.marks.isEmpty());
    EXPECT_EQ(r.toneRaw, QStringLiteral("orange"));

    // What was saved is there for the next start of the program.
    Store& again = reopen();
    ASSERT_EQ(again.ideas().size(), 7);
    EXPECT_EQ(again.ideas().last().words, QStringLiteral("idea 0"));
}

// The views refresh on ideasChanged: a change to any field of a snapshot, this computer's own
// offer date included, must reach them, and an edit that changes nothing must not wake them.
TEST_F(StoreTest, GIVEN_an_idea_WHEN_only_its_offer_date_changes_THEN_the_views_hear_of_it_and_of_an_empty_edit_not)
{
    Store& jar = openStore();
    jar.add(typed(QStringLiteral("budget trip"), march(1, 10)));
    const QUuid id = jar.ideas().first().id;
    int changed = 0;
    QObject::connect(&jar, &Store::ideasChanged, [&] { ++changed; });

    // The edit function runs but leaves the snapshot equal to what it was, so no signal may
    // follow.
    jar.update(id, [](MacIdea&) {});
    EXPECT_EQ(changed, 0);
    jar.update(id, [&](MacIdea& i) { i.lastOfferedAt = march(2, 10); });
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(jar.ideas().first().lastOfferedAt, march(2, 10));
}

TEST_F(StoreTest, GIVEN_the_jar_opens_THEN_it_logs_goes_live_checks_the_account_and_schedules_a_sync)
{
    Store& jar = openStore();
    EXPECT_TRUE(jar.isLive());
    EXPECT_EQ(jar.problem(), std::nullopt);
    EXPECT_TRUE(logged(QStringLiteral("jar opened: 0 ideas, with your own server")));
    EXPECT_TRUE(jar.isSyncPending());
    // Opening only posts the check, so no question has been asked until the posted work runs.
    EXPECT_EQ(account.waiting(), 0u); // the check starts after opening, not inside it
    scheduler.runPosted();
    ASSERT_EQ(account.waiting(), 1u);
    EXPECT_EQ(account.askedFor.front(), QStringLiteral("blumo"));
    // The raw value of this answer is 3, the number the log line shows. The jar keeps working, and
    // the answer only changes the problem text.
    account.answer(CloudAccount::noAccount);
    EXPECT_TRUE(logged(QStringLiteral("server account: 3 (1 = connected)")));
    EXPECT_EQ(jar.problem(),
              QStringLiteral("your ideas stay on this computer. set cloud.url to copy them to your own server"));

    // Counted changes are logged from now on.
    jar.add(typed(QStringLiteral("one"), march(2, 9)));
    EXPECT_TRUE(
        logged(QStringLiteral("jar: 1 ideas, 1 said on the phone, your ideas stay on this computer. set cloud.url "
                              "to copy them to your own server")));
}

TEST_F(StoreTest, GIVEN_each_account_answer_THEN_the_problem_text_and_log_line_follow)
{
    // `cloudFails` makes the opening itself fall back to this computer, `status` is the raw
    // account answer, and an empty `status` means that no answer could be had.
    struct Case {
        bool cloudFails;
        std::optional<int> status;
        const char* log;
        std::optional<QString> problem;
    };
    const QString opening = Store::unreachableProblem;
    // A number without a text of its own, such as 9, is told like 0. An unknown status adds no
    // problem. After a failed opening the opening's problem stays, even when the account then
    // answers 1, because this run of the jar still has no server behind it.
    const Case cases[] = {
        {false, 0, "server account: 0 (1 = connected)",
         QStringLiteral("your server isn't reachable, so ideas stay on this computer for now")},
        {false, 1, "server account: 1 (1 = connected)", std::nullopt},
        {false, 2, "server account: 2 (1 = connected)",
         QStringLiteral(
             "your server doesn't let blumo use its schema, so your ideas stay here and aren't copied anywhere")},
        {false, 4, "server account: 4 (1 = connected)",
         QStringLiteral("your server refused the login before your ideas could be copied to it. check the user in "
                        "cloud.url and its password in ~/.pgpass")},
        {false, 9, "server account: 9 (1 = connected)",
         QStringLiteral("your server isn't reachable, so ideas stay on this computer for now")},
        {false, std::nullopt, "server account: unknown (1 = connected)", std::nullopt},
        {true, 1, "server account: 1 (1 = connected)", opening},
        {true, std::nullopt, "server account: unknown (1 = connected)", opening},
    };
    for (const Case& c : cases) {
        // Set before the store is reopened, since the fallback is decided during opening.
        cloudFails = c.cloudFails;
        Store& jar = reopen();
        scheduler.runPosted();
        account.answer(c.status);
        // The account line has to be the newest one in the log. The space in front makes the whole
        // message match, right after the prefix of the line.
        EXPECT_TRUE(runLogLines().last().endsWith(QLatin1Char(' ') + QLatin1String(c.log))) << c.log;
        EXPECT_EQ(jar.problem(), c.problem) << c.log;
        // A problem is passed on word for word, and the sentence about copying appears only when
        // there is none.
        EXPECT_EQ(
            cloudStatusText(jar.problem()),
            c.problem.value_or(QStringLiteral("your ideas are copied to your own server. only you can see them")));
    }
    EXPECT_TRUE(logged(
        QStringLiteral("jar opened: 0 ideas, your server isn't reachable, so ideas stay on this computer for now.")));
}

TEST_F(StoreTest, GIVEN_cloud_events_THEN_only_finished_ones_are_logged_with_their_outcome)
{
    openStore();
    // Leaving `ended` false gives an event without an end date, which is how a step still under
    // way looks.
    auto post = [&](int type, bool ended, bool ok, std::optional<QString> error) {
        persist::CloudEvent e{type, ended ? std::optional(march(3, 9)) : std::nullopt, ok, std::move(error)};
        container->cloudEvent.post(e);
    };
    post(persist::CloudEvent::export_, false, false, {});
    EXPECT_TRUE(runLogLines().filter(QStringLiteral("server export")).isEmpty());
    post(persist::CloudEvent::export_, true, true, {});
    post(persist::CloudEvent::import, true, false, QStringLiteral("server went away"));
    post(persist::CloudEvent::setup, true, false, std::nullopt);
    // A type number that has no name is still logged, as "other".
    post(7, true, true, {});
    container->cloudEvent.post(std::nullopt);
    // The spaces on both sides matter: the opening line ends in "server" and so doesn't match. The
    // account line would match, but its check was only posted and never run here. Six posts
    // therefore leave four lines, as the unfinished export and the empty event add none.
    const QStringList lines = runLogLines().filter(QStringLiteral(" server "));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" server export: ok")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" server import: failed server went away")));
    // Without an error text nothing follows "failed", so the line ends in the space that would
    // have come before it.
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" server setup: failed ")));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(" server other: ok")));
}

TEST_F(StoreTest, GIVEN_an_idea_WHEN_it_is_updated_THEN_the_record_and_this_computers_state_follow_the_edit)
{
    Store& jar = openStore();
    const MacIdea idea = typed(QString(), march(1, 10));
    jar.add(idea);

    // One edit reaches two places: the words must arrive in the record's transcript, and the new
    // title must show in the reloaded snapshot.
    jar.update(idea.id, [](MacIdea& s) {
        s.words = QStringLiteral("Fix the fence");
        s.title = QStringLiteral("fix the fence");
    });
    EXPECT_EQ(record(idea.id).transcript, QStringLiteral("Fix the fence"));
    EXPECT_EQ(jar.ideas().first().title, QStringLiteral("fix the fence"));

    // "Later": offered now, not again for two weeks; the shared record keeps its comeback. The id
    // comes straight out of `ideas`, which the update's own reload replaces.
    jar.update(jar.ideas().first().id, [&](MacIdea& s) {
        s.lastOfferedAt = clock.now();
        s.nextAt = laterNextAt(clock.now());
    });
    EXPECT_EQ(jar.ideas().first().nextAt, laterNextAt(clock.now()));
    EXPECT_EQ(jar.ideas().first().lastOfferedAt, clock.now());
    // The new date belongs to this computer's own state. The shared record still says march(8,
    // 10), a week after the idea was kept.
    EXPECT_EQ(record(idea.id).nextComebackAt, march(8, 10));
    EXPECT_FALSE(isOfferable(jar.ideas().first(), clock.now()));

    // Used, then undone with the earlier snapshot.
    const MacIdea before = jar.ideas().first();
    // Using an idea sets `madeAt` in the record and clears its next comeback, so the undo has two
    // fields to bring back.
    jar.update(idea.id, [&](MacIdea& s) { s.usedAt = clock.now(); });
    EXPECT_EQ(record(idea.id).madeAt, clock.now());
    EXPECT_EQ(record(idea.id).nextComebackAt, std::nullopt);
    // Undo assigns the whole earlier snapshot. The store has to see that `usedAt` is empty again,
    // clear `madeAt` and restore the comeback of march(8, 10).
    jar.update(idea.id, [&](MacIdea& s) { s = before; });
    EXPECT_EQ(record(idea.id).madeAt, std::nullopt);
    EXPECT_EQ(record(idea.id).nextComebackAt, march(8, 10));
    // Compares whole snapshots, so this computer's own dates from the "later" step must have come
    // through use and undo as well.
    EXPECT_EQ(jar.ideas().first(), before);

    // Resting: the date shown is when it was kept, not when it was put to rest.
    jar.update(idea.id, [&](MacIdea& s) { s.restAt = clock.now(); });
    EXPECT_EQ(jar.ideas().first().restAt, march(1, 10));
}

TEST_F(StoreTest, GIVEN_an_id_not_in_the_jar_WHEN_updated_or_let_go_THEN_nothing_changes)
{
    Store& jar = openStore();
    const MacIdea idea = typed(QStringLiteral("keep"), march(1, 10));
    jar.add(idea);
    jar.letGo(idea.id);
    EXPECT_TRUE(jar.ideas().isEmpty());
    const Idea gone = record(idea.id);
    EXPECT_EQ(gone.letGoAt, clock.now());
    EXPECT_EQ(gone.transcript, QStringLiteral("keep")); // let go, not deleted

    // Counted only after `letGo`, so that writes made by letting go aren't blamed on the two
    // updates that follow.
    const int writes = settings.writes;
    // The record still exists but is no longer in the jar, so this id must be treated like the
    // random one after it: no state is written to the settings.
    jar.update(idea.id, [&](MacIdea& s) { s.nextAt = clock.now(); });
    jar.update(QUuid::createUuid(), [&](MacIdea& s) { s.nextAt = clock.now(); });
    EXPECT_EQ(settings.writes, writes);
    jar.letGo(QUuid::createUuid());
    EXPECT_EQ(records().size(), 1);
}

TEST_F(StoreTest, GIVEN_a_burst_of_remote_changes_THEN_one_sync_pass_runs_two_seconds_after_the_last)
{
    Store& jar = openStore();
    // Runs the pass that opening scheduled, so that the only pass left to observe is the one the
    // burst asks for.
    scheduler.advance(5); // the opening pass
    MacIdea idea = typed(QStringLiteral("spoken"), march(1, 10));
    idea.audioFile = QStringLiteral("spoken.m4a");
    recording(*idea.audioFile, "audio bytes");
    jar.add(idea);
    for (int i = 0; i < 5; ++i) {
        if (i > 0)
            scheduler.advance(0.2);
        container->remoteChange.post();
    }
    // The fifth came 0.8 s after the first; the pass is due 2 s after it.
    scheduler.advance(1.95);
    EXPECT_TRUE(audioRecords().isEmpty());
    EXPECT_TRUE(jar.isSyncPending());
    scheduler.advance(0.1);
    ASSERT_EQ(audioRecords().size(), 1);
    EXPECT_EQ(audioRecords().first().data, QByteArray("audio bytes"));
    EXPECT_FALSE(jar.isSyncPending());
}

TEST_F(StoreTest, GIVEN_a_refused_save_WHEN_an_idea_is_added_THEN_it_shows_and_is_saved_with_the_next_save)
{
    Store& jar = openStore();
    container->failSaves = true;
    const MacIdea first = typed(QStringLiteral("first"), march(1, 10));
    jar.add(first);
    ASSERT_EQ(jar.ideas().size(), 1); // pending in the main context, shown all the same
    EXPECT_TRUE(jar.mainContext().hasChanges());
    EXPECT_TRUE(records().isEmpty());

    container->failSaves = false;
    // Saving the second idea writes the whole main context, so the first one goes to the file with
    // it.
    jar.add(typed(QStringLiteral("second"), march(1, 11)));
    EXPECT_FALSE(jar.mainContext().hasChanges());
    EXPECT_EQ(records().size(), 2);
    EXPECT_EQ(reopen().ideas().size(), 2);
}

TEST_F(StoreTest, GIVEN_failed_reads_THEN_the_jar_shows_empty_and_update_writes_only_this_computers_state)
{
    Store& jar = openStore();
    const MacIdea idea = typed(QStringLiteral("fence"), march(1, 10));
    jar.add(idea);
    // With fetches failing, `update` can't find the record to change, but the state kept in the
    // settings doesn't depend on that read.
    container->failFetches = true;
    jar.update(idea.id, [&](MacIdea& s) {
        s.words = QStringLiteral("never written");
        s.nextAt = march(20, 9);
    });
    // Read straight from the settings, because the jar itself shows nothing while fetches fail.
    EXPECT_EQ(readMacState(settings).value(ideaKey(idea.id)).next, march(20, 9));
    EXPECT_TRUE(jar.ideas().isEmpty()); // the reload could not read either
    container->failFetches = false;
    // The record was never touched, so the old words come back, now joined with the date that did
    // get written.
    jar.reload();
    ASSERT_EQ(jar.ideas().size(), 1);
    EXPECT_EQ(jar.ideas().first().words, QStringLiteral("fence"));
    EXPECT_EQ(jar.ideas().first().nextAt, march(20, 9));
}

TEST_F(StoreTest, GIVEN_records_naming_unsafe_recordings_THEN_they_show_without_audio_and_nothing_outside_is_touched)
{
    // A file next to the app's folders with known contents. If a name led out of the recordings
    // folder, the file would be changed, copied or gone at the end.
    const QString outside = home.path() + QStringLiteral("/outside.m4a");
    QFile bait(outside);
    ASSERT_TRUE(bait.open(QIODevice::WriteOnly));
    bait.write("private");
    bait.close();

    Store& jar = openStore();
    // Each name breaks a different rule: a way up, an absolute path, a leading dot, a subfolder,
    // two dots in the middle, a zero character and too great a length. The explicit 8 is needed
    // for the zero character, as the text would otherwise end after "nul".
    const QString names[] = {QStringLiteral("../../../outside.m4a"),
                             QStringLiteral("/etc/passwd"),
                             QStringLiteral(".hidden.m4a"),
                             QStringLiteral("a/b.m4a"),
                             QStringLiteral("a..b.m4a"),
                             QString::fromUtf8("nul\0.m4a", 8),
                             QString(300, QLatin1Char('x'))};
    {
        // Saved through a context of its own, so the names reach the file without passing through
        // `add`.
        StoreContext other(container->inner());
        for (const QString& name : names) {
            Idea r = Idea::make(clock.now(), name, 0, {}, QStringLiteral("sky"), QStringLiteral("round"));
            r.keptAt = r.createdAt;
            other.insert(r);
            // Each name gets an audio record too, which gives the sync pass something to download
            // under it.
            other.insert(IdeaAudio::make(clock.now(), name, "from a hostile peer"));
        }
        ASSERT_TRUE(other.save());
    }
    jar.reload();
    ASSERT_EQ(jar.ideas().size(), qsizetype(std::size(names)));
    for (const MacIdea& idea : jar.ideas())
        EXPECT_EQ(idea.audioFile, std::nullopt) << idea.id.toString().toStdString();

    scheduler.advance(3); // the sync pass: no upload, no download of any of them
    QFile check(outside);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("private"));
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList{QStringLiteral("outside.m4a")});
    // Hidden files are listed as well, or a download named ".hidden.m4a" would go unnoticed.
    EXPECT_TRUE(QDir(recordingsFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // An unsafe name from the capture flow is kept without audio, its file never opened.
    MacIdea idea = typed(QStringLiteral("x"), march(2, 9));
    idea.audioFile = QStringLiteral("../outside.m4a");
    // If the store dropped the folder part and looked up the rest, the record would show a
    // duration of 9 instead of 0.
    durations.insert(QStringLiteral("outside.m4a"), 9);
    jar.add(idea);
    EXPECT_EQ(record(idea.id).audioFileName, QString());
    EXPECT_EQ(record(idea.id).duration, 0);
}

TEST_F(StoreTest, GIVEN_a_shared_store_is_installed_THEN_every_use_gets_it_and_the_factory_runs_once)
{
    int made = 0;
    Store::setShared(nullptr);
    // The factory captures `made` and the fixture by reference, so it must be taken out again
    // before this test ends. Otherwise a later call of `shared()` could run it on objects that no
    // longer exist.
    Store::setSharedFactory([&] {
        ++made;
        return Store::open(services());
    });
    Store& first = Store::shared();
    EXPECT_EQ(&Store::shared(), &first);
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(first.isLive());
    Store::setShared(nullptr);
    Store::setSharedFactory(nullptr);
}

TEST_F(StoreTest,
       GIVEN_records_arriving_from_elsewhere_THEN_the_jar_shows_them_at_once_until_the_sync_pass_keeps_one_per_id)
{
    Store& jar = openStore();
    const QUuid id = QUuid::createUuid();
    {
        StoreContext elsewhere(container->inner());
        // Two records with the same id but different words, as two computers could each have saved
        // them.
        for (const char* words : {"short", "the longer words win"}) {
            Idea r = Idea::make(clock.now(), QString(), 0, {}, QStringLiteral("mint"), QStringLiteral("round"));
            r.id = id;
            r.keptAt = r.createdAt;
            r.transcript = QLatin1String(words);
            elsewhere.insert(r);
        }
        Idea unkept = Idea::make(clock.now(), QString(), 0, {}, QStringLiteral("mint"), QStringLiteral("round"));
        unkept.madeAt = clock.now(); // whatever else it holds, without keptAt it is not in the jar
        elsewhere.insert(unkept);
        ASSERT_TRUE(elsewhere.save());
    }
    container->remoteChange.post();
    // No time passes, but work that is due now runs, the reload after the remote change among it.
    // Both records with the shared id show, and the unkept one doesn't.
    scheduler.advance(0); // shown at once, long before the sync pass
    ASSERT_EQ(jar.ideas().size(), 2);
    EXPECT_TRUE(jar.isSyncPending());
    scheduler.advance(Store::syncDelay);
    ASSERT_EQ(jar.ideas().size(), 1);
    EXPECT_EQ(jar.ideas().first().words, QStringLiteral("the longer words win"));
    EXPECT_EQ(jar.ideas().first().tone, Tone::mint);
    // Three records went in. The pass removed the shorter duplicate and left the unkept record
    // alone, though the jar doesn't show it.
    EXPECT_EQ(records().size(), 2);
}

TEST_F(StoreTest, GIVEN_an_old_ideas_file_that_cannot_be_imported_THEN_the_first_start_says_why_and_later_ones_do_not)
{
    const QString legacy = services().legacyFolder;
    QDir().mkpath(legacy);
    QFile file(legacy + QStringLiteral("/ideas.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A well-formed file whose only fault is the id, so the message can name the idea, counted
    // from 1, and the field.
    file.write(R"([{"id": "not an id", "title": "t", "words": "w", "createdAt": "2025-03-01T09:30:00Z"}])");
    file.close();

    Store& first = openStore();
    ASSERT_TRUE(first.legacyProblem());
    EXPECT_TRUE(first.legacyProblem()->contains(QStringLiteral("idea 1 of 1: \"id\" is not an identifier")));
    EXPECT_EQ(first.problem(), first.legacyProblem());
    EXPECT_TRUE(logged(*first.legacyProblem()));

    // The old file is still in its place, yet the second start doesn't bring the problem up again.
    Store& again = reopen();
    EXPECT_FALSE(again.legacyProblem());
    EXPECT_FALSE(again.problem());
    EXPECT_TRUE(file.exists());
}
