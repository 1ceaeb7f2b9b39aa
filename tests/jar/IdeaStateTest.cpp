/*
 * Pins down the rules that turn an idea's dates into its state: when it may be offered, when it
 * comes back, how its dates on this computer are stored in the settings, and how an edited MacIdea
 * is carried over into an Idea record. Most tests walk a table of cases and name the case on
 * failure. The dates are fixed moments in May 2026 around one shared "now", and the test of local
 * time sets its own time zone, so results do not depend on the clock or the zone of the machine.
 */
#include "jar/IdeaState.h"
#include "jar/Idea.h"

#include "fakes/FakeSettings.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace blumo;

namespace {

const QDateTime now(QDate(2026, 5, 3), QTime(12, 0), Qt::UTC);

QDateTime at(int day, int hour = 9)
{
    return QDateTime(QDate(2026, 5, day), QTime(hour, 0), Qt::UTC);
}

// Active means neither used nor resting. Its comeback on the 10th lies after now, which does not
// matter to isOfferable.
MacIdea activeIdea()
{
    MacIdea idea;
    idea.id = QUuid::createUuid();
    idea.title = QStringLiteral("fence");
    idea.comebackAt = at(10);
    return idea;
}

// Sets TZ for one test and puts it back.
class ZoneScope {
public:
    // The old value is taken in the initialisers, before the body replaces it. tzset() makes the C
    // library read TZ again.
    explicit ZoneScope(const char* zone) : had_(qEnvironmentVariableIsSet("TZ")), old_(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneScope()
    {
        // An unset TZ and an empty one mean different zones to the C library, so the variable is
        // removed again if it was not there before.
        if (had_)
            qputenv("TZ", old_);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool had_;
    QByteArray old_;
};

} // namespace

TEST(IsOfferable, GIVEN_each_kind_of_snapshot_THEN_only_active_ones_whose_next_date_has_come_are_offerable)
{
    struct Case {
        const char* name;
        std::optional<QDateTime> usedAt, restAt, nextAt;
        bool offerable;
    };
    // The next date is compared inclusively: due at this very second is offerable, one second
    // later is not. Used or resting rules an idea out whatever its next date says.
    const Case cases[] = {
        {"active, never offered", {}, {}, {}, true},
        {"next one second ahead", {}, {}, now.addSecs(1), false},
        {"next at this very second", {}, {}, now, true},
        {"next in the past", {}, {}, now.addDays(-3), true},
        {"used, next in the past", at(1), {}, now.addDays(-3), false},
        {"used, no next", at(1), {}, {}, false},
        {"resting", {}, at(1), {}, false},
    };
    for (const Case& c : cases) {
        MacIdea idea = activeIdea();
        idea.usedAt = c.usedAt;
        idea.restAt = c.restAt;
        idea.nextAt = c.nextAt;
        EXPECT_EQ(isOfferable(idea, now), c.offerable) << c.name;
    }
}

TEST(ComebackDates, GIVEN_a_moment_THEN_comebacks_fall_on_the_same_local_time_whole_calendar_days_later)
{
    {
        ZoneScope utc("UTC");
        const QDateTime added(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
        // Seven days for the first comeback, fourteen for a later one: from 1 March to the 8th and
        // the 15th.
        EXPECT_EQ(firstComebackAt(added), QDateTime(QDate(2026, 3, 8), QTime(10, 0), Qt::UTC));
        EXPECT_EQ(laterNextAt(added), QDateTime(QDate(2026, 3, 15), QTime(10, 0), Qt::UTC));
    }
    {
        // Berlin moves its clocks on 29 March 2026: 10:00 local stays 10:00 local, an hour less in UTC.
        ZoneScope berlin("Europe/Berlin");
        const QDateTime added(QDate(2026, 3, 25), QTime(9, 0), Qt::UTC); // 10:00 CET
        const QDateTime back = firstComebackAt(added);
        // Seven calendar days from 10:00 on 25 March is 10:00 on 1 April, by then summer time and
        // so 08:00 UTC. Adding 168 hours would give 09:00 UTC.
        EXPECT_EQ(back, QDateTime(QDate(2026, 4, 1), QTime(8, 0), Qt::UTC));
        // The days are counted in local time, but the result is handed back in UTC.
        EXPECT_EQ(back.timeSpec(), Qt::UTC);
    }
}

TEST(MacStateMapTest, GIVEN_saved_states_WHEN_entries_are_replaced_THEN_absent_dates_are_dropped_and_others_kept)
{
    test::FakeSettings settings;
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    // The dates are given as next, then offered.
    saveMacState(settings, a, at(20), at(3));
    saveMacState(settings, b, {}, at(4));
    EXPECT_EQ(readMacState(settings).value(ideaKey(a)), (MacState{at(20), at(3)}));

    // A "next" with no "offered" drops the stored "offered".
    saveMacState(settings, a, at(21), {});
    EXPECT_EQ(readMacState(settings).value(ideaKey(a)), (MacState{at(21), {}}));

    // Both absent removes the entry; the other idea keeps its own.
    saveMacState(settings, a, {}, {});
    const MacStateMap map = readMacState(settings);
    EXPECT_FALSE(map.contains(ideaKey(a)));
    EXPECT_EQ(map.value(ideaKey(b)), (MacState{{}, at(4)}));

    // Keys are the canonical upper-case form, as stored by the other version of the app.
    EXPECT_EQ(ideaKey(QUuid(QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"))),
              QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"));
}

TEST(MacStateMapTest, GIVEN_a_stored_value_of_another_shape_THEN_it_reads_empty_and_the_next_save_replaces_it)
{
    const QUuid id = QUuid::createUuid();
    // A well-formed entry of another idea, put beside the bad ones to show what becomes of it.
    const QVariantMap good{{ideaKey(QUuid::createUuid()), QVariantMap{{QStringLiteral("next"), at(9)}}}};
    const QVariant shapes[] = {
        QStringLiteral("not a map"),
        QVariantMap{{ideaKey(id), QStringLiteral("not a map")}},
        QVariantMap{{ideaKey(id), QVariantMap{{QStringLiteral("next"), QStringLiteral("2026-05-01")}}}},
    };
    for (const QVariant& stored : shapes) {
        test::FakeSettings settings;
        QVariantMap mixed = good;
        if (stored.typeId() == QMetaType::QVariantMap)
            mixed.insert(stored.toMap());
        settings.setValue(QStringLiteral("mac.ideaState"),
                          stored.typeId() == QMetaType::QVariantMap ? QVariant(mixed) : stored);
        // One malformed entry makes the whole map read as empty, the good entry included.
        EXPECT_TRUE(readMacState(settings).isEmpty()) << stored.toString().toStdString();

        saveMacState(settings, id, {}, at(2));
        const QVariantMap written = settings.value(QStringLiteral("mac.ideaState")).toMap();
        // The save builds on that empty reading, so the stored value now holds the saved idea
        // alone and the good entry is gone.
        EXPECT_EQ(written.keys(), QStringList{ideaKey(id)});
    }
}

TEST(Apply, GIVEN_each_transition_THEN_made_at_and_the_comeback_date_follow_the_rules)
{
    enum From { none, active, made, resting };
    struct Case {
        const char* name;
        From from;
        std::optional<QDateTime> usedAt, restAt;
        std::optional<QDateTime> madeAt, nextComebackAt;
    };
    // The two comeback dates differ, so the result tells which one was used: the 17th means the
    // record was left alone, the 10th that the snapshot's date was copied.
    const QDateTime stored = at(17);   // the record's comeback before the edit
    const QDateTime snapshot = at(10); // the edited snapshot's comebackAt
    // The date of making follows usedAt in every case. The comeback is cleared when an idea is
    // made or put to rest from active or arrives already made, is taken from the snapshot on a
    // return to active, and otherwise stays as stored.
    const Case cases[] = {
        {"new active idea", none, {}, {}, {}, stored},
        {"new made idea", none, at(2), {}, at(2), {}},
        {"active to made", active, at(2), {}, at(2), {}},
        {"active to resting", active, {}, at(2), {}, {}},
        {"made back to active (undo)", made, {}, {}, {}, snapshot},
        {"resting back to active (undo)", resting, {}, {}, {}, snapshot},
        {"made to resting", made, {}, at(2), {}, stored},
        {"resting to made", resting, at(4), {}, at(4), stored},
        {"active to active", active, {}, {}, {}, stored},
    };
    for (const Case& c : cases) {
        Idea record;
        record.nextComebackAt = stored;
        record.keptAt = at(1);
        record.cameBackAt = at(1, 8);
        record.toneRaw = QStringLiteral("plum");
        // A copy from before the edit, for checking the fields that apply() must not touch.
        const Idea before = record;

        MacIdea edited = activeIdea();
        edited.comebackAt = snapshot;
        edited.usedAt = c.usedAt;
        edited.restAt = c.restAt;
        std::optional<MacIdea> previous;
        // With none, previous stays empty, which is how apply() is told that the idea is new.
        if (c.from != none) {
            previous = activeIdea();
            if (c.from == made)
                previous->usedAt = at(1);
            if (c.from == resting)
                previous->restAt = at(1);
        }
        apply(edited, record, previous);
        EXPECT_EQ(record.madeAt, c.madeAt) << c.name;
        EXPECT_EQ(record.nextComebackAt, c.nextComebackAt) << c.name;
        // What a snapshot does not own is left alone.
        EXPECT_EQ(record.keptAt, before.keptAt) << c.name;
        EXPECT_EQ(record.cameBackAt, before.cameBackAt) << c.name;
        EXPECT_EQ(record.toneRaw, before.toneRaw) << c.name;
    }
}

TEST(Apply, GIVEN_new_words_THEN_the_transcription_state_follows_them_and_unchanged_words_leave_it_alone)
{
    Idea record;
    record.transcriptionStateRaw = QStringLiteral("something the phone wrote");
    MacIdea snapshot = activeIdea();
    apply(snapshot, record, std::nullopt); // words "" == transcript "": untouched
    EXPECT_EQ(record.transcriptionStateRaw, QStringLiteral("something the phone wrote"));
    EXPECT_EQ(record.title, QStringLiteral("fence"));

    snapshot.words = QStringLiteral("fix the fence");
    snapshot.saidInApp = QStringLiteral("Notes");
    // The words now differ from the transcript, so the state is set anew: "done" for words, and
    // "pending" further down once they are empty.
    apply(snapshot, record, std::nullopt);
    EXPECT_EQ(record.transcript, QStringLiteral("fix the fence"));
    EXPECT_EQ(record.transcriptionStateRaw, QStringLiteral("done"));
    EXPECT_EQ(record.saidInApp, QStringLiteral("Notes"));

    snapshot.words.clear();
    snapshot.saidInApp.reset();
    apply(snapshot, record, std::nullopt);
    EXPECT_EQ(record.transcriptionStateRaw, QStringLiteral("pending"));
    EXPECT_EQ(record.saidInApp, std::nullopt);
}

TEST(Apply, GIVEN_an_edit_made_on_a_list_older_than_the_file_THEN_only_what_it_changed_is_written)
{
    Idea record;
    record.transcript = QStringLiteral("fix the fence");
    record.note = QStringLiteral("written on the laptop, not yet shown here");
    // What the list showed when the edit began: the same words as the record, but no note.
    MacIdea shown = activeIdea();
    shown.words = QStringLiteral("fix the fence");
    MacIdea edited = shown;
    edited.words = QStringLiteral("fix the fence and the gate");
    // Compared with shown, only the words changed. The note is empty in both snapshots, so the
    // record's own stays; a comparison with the record would have wiped it.
    apply(edited, record, shown);
    EXPECT_EQ(record.transcript, QStringLiteral("fix the fence and the gate"));
    EXPECT_EQ(record.note, QStringLiteral("written on the laptop, not yet shown here"));
}
