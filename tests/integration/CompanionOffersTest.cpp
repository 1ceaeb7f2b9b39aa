// The real blumo on the test desktop with ideas in its jar: offered back when a window about them
// comes to the front, and kept in a jar mirrored to the test desktop's PostgreSQL server.
#include "CompanionDesktop.h"

using namespace blumo;
using namespace blumo::test;

namespace {

class OfferRoadTest : public CompanionTest {
protected:
    OfferRoadTest() { startsAtOnce = false; }
};

TEST_F(
    OfferRoadTest,
    GIVEN_ideas_about_a_trip_WHEN_matching_windows_come_to_the_front_THEN_they_are_offered_three_times_a_day_and_one_is_used)
{
    run(QStringLiteral(BLUMO_BINARY),
        {QStringLiteral("jar"), QStringLiteral("add"), QStringLiteral("pack light for the budget trip to lisbon")},
        env);
    run(QStringLiteral(BLUMO_BINARY),
        {QStringLiteral("jar"), QStringLiteral("add"), QStringLiteral("book the budget trip to lisbon")}, env);
    ASSERT_EQ(jar().size(), 2);
    startBlumo();
    const quint64 creature = visibleWindow(QStringLiteral("blumo"), 15000);
    ASSERT_NE(creature, 0u);

    double height = 0;
    const placement::Screen s = screen(height);
    const int restingX =
        placement::toWidget(placement::creatureFrame(Home::rightEdge, Phase::resting, false, s), height).x();
    const int busyX =
        placement::toWidget(placement::creatureFrame(Home::rightEdge, Phase::resting, true, s), height).x();
    const auto settlesAt = [&](int x, int ms) { return waitUntil([&] { return geometry(creature).x() == x; }, ms); };
    EXPECT_TRUE(settlesAt(restingX, 3000));

    // A window about the trip: the blumo leans out and tags its idea.
    frontTerminal(QStringLiteral("budget trip lisbon monday"));
    ASSERT_TRUE(settlesAt(busyX, 5000)) << "the idea was not offered";
    const quint64 tag = visibleWindow(QStringLiteral("blumo card"), 3000);
    ASSERT_NE(tag, 0u);
    const int tagHeight = geometry(tag).height();
    expectCardSays(QStringLiteral("2 ideas for xterm"));
    screenshot(QStringLiteral("offer-1-tag"));

    // A click on the blumo opens the for-this card.
    const QRect c = geometry(creature);
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(c.x() + 85), QString::number(c.y() + 125),
         QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(waitUntil(
        [&] {
            const quint64 card = visibleWindow(QStringLiteral("blumo card"), 0);
            return card && geometry(card).height() > tagHeight * 2;
        },
        5000))
        << "no for-this card";
    screenshot(QStringLiteral("offer-2-for-this"));

    // "i used it" makes the idea made, and the card says where it went.
    const quint64 forThis = visibleWindow(QStringLiteral("blumo card"));
    QString seen;
    const std::optional<QRect> used = waitForPhrase(forThis, QStringLiteral("i used it"), 4000, &seen);
    ASSERT_TRUE(used) << "no \"i used it\" on the card: " << seen.toStdString();
    click(used->center());
    EXPECT_TRUE(jarHolds(
        [](const QJsonArray& ideas) {
            return std::count_if(
                       ideas.begin(), ideas.end(),
                       [](const QJsonValue& v) { return !v.toObject().value(QStringLiteral("usedAt")).isNull(); })
                == 1;
        },
        5000))
        << "no idea was made";
    screenshot(QStringLiteral("offer-3-used"));
    // The card goes on to the other idea; once it is closed, the toast says where the made one went.
    xte({QStringLiteral("key Escape")});
    expectCardSays(QStringLiteral("in made, in the jar."));
    screenshot(QStringLiteral("offer-4-toast"));
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("10"), QStringLiteral("10")});

    // Two more windows are offered the idea; the fourth of the day is not. In between, the
    // first terminal (nothing fits it) takes the offers back.
    const QStringList days{QStringLiteral("tuesday"), QStringLiteral("wednesday"), QStringLiteral("thursday")};
    for (int day = 2; day <= 4; ++day) {
        run(QStringLiteral("xdotool"),
            {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(terminal)});
        ASSERT_TRUE(settlesAt(restingX, 5000)) << "the offers stayed on an unrelated window";
        frontTerminal(QStringLiteral("budget trip lisbon ") + days[day - 2]);
        if (day < 4) {
            EXPECT_TRUE(settlesAt(busyX, 5000)) << "window " << day << " was offered nothing";
        } else {
            // The blumo leans out within the time the offers above took, or not at all.
            EXPECT_FALSE(settlesAt(busyX, 5000)) << "a fourth offer today";
            EXPECT_EQ(geometry(creature).x(), restingX);
        }
    }
    screenshot(QStringLiteral("offer-5-limit"));
}

// The ids of the ideas in a jar listing.
QSet<QString> ids(const QJsonArray& ideas)
{
    QSet<QString> set;
    for (const QJsonValue& v : ideas)
        set.insert(v.toObject().value(QStringLiteral("id")).toString());
    return set;
}

class MirroredCompanionTest : public CompanionTest {
protected:
    MirroredCompanionTest() { startsAtOnce = false; }

    // Says a few words with the companion key and returns the new idea's id (empty if none).
    QString sayIdea(const QString& words)
    {
        const QSet<QString> before = ids(jar());
        xte(keyPress(QStringLiteral("Control_R"), 80));
        if (!visibleWindow(QStringLiteral("blumo card"), 10000))
            return {};
        MicrophoneFeed::feed(MicrophoneFeed::silence(0.2) + MicrophoneFeed::speech(words), 1.0);
        xte(keyPress(QStringLiteral("Control_R"), 80));
        QString id;
        waitUntil(
            [&] {
                const QSet<QString> added = ids(jar()) - before;
                id = added.isEmpty() ? QString() : *added.begin();
                return !id.isEmpty();
            },
            5000);
        return id;
    }
};

TEST_F(
    MirroredCompanionTest,
    GIVEN_a_jar_mirrored_to_a_server_THEN_undo_of_kept_removes_the_idea_and_its_recording_and_a_kept_one_reaches_another_jar)
{
    const QString server = qEnvironmentVariable("BLUMO_TEST_PG_URL");
    if (server.isEmpty())
        GTEST_SKIP() << "no test server: run under scripts/test-desktop start postgres";
    const QVariantMap settings{{QStringLiteral("cloud.url"), server}};
    ASSERT_TRUE(writeSettings(env.value(QStringLiteral("XDG_CONFIG_HOME")), settings));
    startBlumo();
    ASSERT_NE(visibleWindow(QStringLiteral("blumo"), 15000), 0u);
    const QString recordings = env.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/Blumo/Recordings");

    // Kept, then undone from the toast: the idea and its recording are gone.
    const QString undone = sayIdea(QStringLiteral("water the tomatoes"));
    ASSERT_FALSE(undone.isEmpty()) << "the spoken idea is not in the jar";
    QString recording;
    for (const QJsonValue& v : jar())
        if (v.toObject().value(QStringLiteral("id")).toString() == undone)
            recording = recordings + QLatin1Char('/') + v.toObject().value(QStringLiteral("audioFile")).toString();
    ASSERT_TRUE(QFile::exists(recording)) << recording.toStdString();
    const quint64 toast = visibleWindow(QStringLiteral("blumo card"), 3000);
    ASSERT_NE(toast, 0u);
    screenshot(QStringLiteral("mirror-1-kept"));
    QString seen;
    const std::optional<QRect> undo = waitForPhrase(toast, QStringLiteral("undo"), 4000, &seen);
    ASSERT_TRUE(undo) << "no undo on the toast: " << seen.toStdString();
    click(undo->center());
    EXPECT_TRUE(jarHolds([&](const QJsonArray& ideas) { return !ids(ideas).contains(undone); }, 5000))
        << "undo left the idea";
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(recording); }, 5000)) << "undo left the recording";
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("10"), QStringLiteral("10")});

    // Kept for good: another computer's jar on the same server gets it.
    const QString kept = sayIdea(QStringLiteral("call the garden shop"));
    ASSERT_FALSE(kept.isEmpty());
    QTemporaryDir otherHome;
    QProcessEnvironment other = env;
    other.insert(QStringLiteral("XDG_DATA_HOME"), otherHome.path() + QStringLiteral("/data"));
    other.insert(QStringLiteral("XDG_CONFIG_HOME"), otherHome.path() + QStringLiteral("/config"));
    ASSERT_TRUE(writeSettings(otherHome.path() + QStringLiteral("/config"), settings));
    EXPECT_TRUE(waitUntil(
        [&] {
            run(QStringLiteral(BLUMO_BINARY), {QStringLiteral("cloud"), QStringLiteral("sync")}, other, 30000);
            const QJsonArray there =
                QJsonDocument::fromJson(run(QStringLiteral(BLUMO_BINARY),
                                            {QStringLiteral("jar"), QStringLiteral("list"), QStringLiteral("--json")},
                                            other)
                                            .toUtf8())
                    .array();
            return ids(there).contains(kept) && !ids(there).contains(undone);
        },
        20000))
        << "the other jar never got the idea";
    screenshot(QStringLiteral("mirror-2-kept"));
}

} // namespace
