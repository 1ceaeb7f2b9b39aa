// The real blumo on the test desktop, driven as a user would: keys typed with xte while an xterm
// has the focus, speech fed into the pipe microphone, windows found with xdotool. Screenshots of
// each state go to $BLUMO_TEST_ARTIFACTS (default: test-artifacts in the build folder). What the
// cards and windows say is read off the screen with tesseract.
#include "CompanionDesktop.h"

using namespace blumo;
using namespace blumo::test;

namespace {

TEST_F(CompanionTest,
       GIVEN_the_real_blumo_THEN_clicks_beside_it_reach_the_window_below_and_its_cards_never_keep_the_keyboard)
{
    const quint64 creature = visibleWindow(QStringLiteral("blumo"), 15000);
    ASSERT_NE(creature, 0u) << "the creature never showed";
    const QRect box = geometry(creature);

    // Another terminal lies under the creature's box; the notes terminal has the keyboard.
    const quint64 below = frontTerminal(QStringLiteral("below"));
    run(QStringLiteral("xdotool"),
        {QStringLiteral("windowmove"), QStringLiteral("--sync"), QString::number(below), QString::number(box.x() - 200),
         QString::number(box.y() - 40)});
    activate(terminal);
    ASSERT_TRUE(waitUntil([&] { return activeWindow() == terminal; }, 3000));
    ASSERT_TRUE(geometry(below).contains(box.topLeft() + QPoint(6, 6)));

    // The see-through corner of the creature's box: the click lands on the terminal below, at
    // the first try.
    click(box.topLeft() + QPoint(6, 6));
    EXPECT_TRUE(waitUntil([&] { return activeWindow() == below; }, 3000)) << "the creature's box took the click";
    screenshot(QStringLiteral("click-through"));

    // The write card takes the keyboard while it is open and gives it back to the terminal.
    activate(terminal);
    ASSERT_TRUE(waitUntil([&] { return activeWindow() == terminal; }, 3000));
    DisplayWatch watch;
    xte(keyPress(QStringLiteral("Control_R"), 700));
    quint64 writing = 0;
    ASSERT_TRUE(waitUntil([&] { return (writing = visibleWindow(QStringLiteral("blumo card"), 0)) != 0; }, 5000));
    EXPECT_TRUE(waitUntil([&] { return activeWindow() == writing; }, 3000)) << "the write card has no focus";
    // It asked for the keyboard with the time of the hold (the press, half a second on), which a
    // window manager that prevents focus stealing finds later than the terminal's last input.
    const QList<quint32> pressed = watch.presses(QStringLiteral("Control_R"));
    QList<DisplayWatch::Activation> asked = watch.activations();
    asked.removeIf([&](const DisplayWatch::Activation& a) { return a.window != writing; });
    ASSERT_FALSE(pressed.isEmpty());
    ASSERT_FALSE(asked.isEmpty()) << "the write card never asked the window manager for the keyboard";
    EXPECT_EQ(asked.first().source, 1);
    EXPECT_EQ(asked.first().time, pressed.first() + 500);
    xte({QStringLiteral("str fix the gate")});
    xte({QStringLiteral("key Return")});
    expectCardSays(QStringLiteral("kept"));
    EXPECT_TRUE(waitUntil([&] { return activeWindow() == terminal; }, 3000))
        << "the card kept the keyboard after it stopped taking keys";

    // A click on the toast's button (undo) does not take the keyboard from the terminal.
    const quint64 toast = visibleWindow(QStringLiteral("blumo card"), 2000);
    QString seen;
    if (const std::optional<QRect> undo =
            toast ? waitForPhrase(toast, QStringLiteral("undo"), 3000, &seen) : std::nullopt) {
        click(undo->center());
        EXPECT_FALSE(waitUntil([&] { return activeWindow() != terminal; }, 1000)) << "the toast took the keyboard";
    } else {
        ADD_FAILURE() << "no undo on the toast: " << seen.toStdString();
    }
}

// Started as a user starts it from a terminal: only what blumo means to say reaches it.
class QuietStartTest : public CompanionTest {
protected:
    QuietStartTest() { startsAtOnce = false; }
};

TEST_F(
    QuietStartTest,
    GIVEN_the_real_blumo_starting_THEN_no_debugging_line_reaches_standard_error_and_a_second_start_says_it_shows_itself)
{
    blumo.setProcessEnvironment(env);
    blumo.start(QStringLiteral(BLUMO_BINARY), {});
    ASSERT_TRUE(blumo.waitForStarted(5000));
    ASSERT_NE(visibleWindow(QStringLiteral("blumo"), 15000), 0u) << "the creature never showed";

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(BLUMO_BINARY), {});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardOutput().trimmed(), QByteArray("blumo is already running; it shows itself"));

    const QByteArray said = blumo.readAllStandardError();
    EXPECT_FALSE(said.contains(">>>")) << said.toStdString();
    EXPECT_TRUE(said.trimmed().isEmpty()) << said.toStdString();
}

class DarkDesktopTest : public CompanionTest {
protected:
    DarkDesktopTest() { startsAtOnce = false; }
};

TEST_F(DarkDesktopTest,
       GIVEN_a_dark_desktop_and_the_right_alt_key_THEN_the_card_follows_the_look_live_and_names_that_key)
{
    // A desktop portal on a session bus of blumo's own, saying the desktop is dark.
    PrivateBus privateBus;
    ASSERT_TRUE(privateBus.start() && !privateBus.address().isEmpty()) << "no dbus-daemon";
    const QString address = privateBus.address();
    {
        QDBusConnection bus = privateBus.connect(QStringLiteral("look"));
        FakeLookPortal portal(bus);
        portal.values[QStringLiteral("org.freedesktop.appearance/color-scheme")] = QVariant::fromValue(1u);
        ASSERT_TRUE(bus.registerObject(FakeLookPortal::path, &portal,
                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        ASSERT_TRUE(bus.registerService(FakeLookPortal::service));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        // An idea said before: no first-use hint on the card panel.
        ASSERT_TRUE(
            writeSettings(env.value(QStringLiteral("XDG_CONFIG_HOME")),
                          {{QStringLiteral("hotkey.key"), QStringLiteral("Alt_R")}, {QStringLiteral("saidOnMac"), 1}}));
        startBlumo();
        ASSERT_NE(visibleWindow(QStringLiteral("blumo"), 15000), 0u) << "the creature never showed";
        xte(keyPress(QStringLiteral("Alt_R"), 80));
        const quint64 card = visibleWindow(QStringLiteral("blumo card"), 10000);
        ASSERT_NE(card, 0u) << "no listening card after the right alt key";
        // The card's paper is the dark one; written words cannot be read off it, so they are
        // read once the desktop turns light again.
        const auto paperLightness = [&] {
            const QImage picture = grab(card);
            return picture.isNull() ? -1 : picture.pixelColor(picture.width() / 2, cardShadow + 4).lightness();
        };
        EXPECT_TRUE(waitUntil([&] { return paperLightness() >= 0 && paperLightness() < 90; }, 3000))
            << "the card is not dark: " << paperLightness();
        screenshot(QStringLiteral("listening-dark-right-alt"));
        portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                      QVariant::fromValue(2u));
        EXPECT_TRUE(waitUntil([&] { return paperLightness() > 200; }, 3000)) << "the card did not turn light";
        expectCardSays(QStringLiteral("right alt"));
        screenshot(QStringLiteral("listening-light-right-alt"));
        xte({QStringLiteral("key Escape")});
        blumo.terminate();
        blumo.waitForFinished(5000);
    }
}

// One session of a user, told in order: each step starts where the one before left the companion
// (the ideas in its jar, the card it showed), so the story stays one test.
TEST_F(CompanionTest,
       GIVEN_the_real_blumo_THEN_it_floats_says_writes_and_keeps_ideas_while_the_terminal_keeps_the_focus)
{
    const quint64 creature = visibleWindow(QStringLiteral("blumo"), 15000);
    ASSERT_NE(creature, 0u) << "the creature never showed";
    double height = 0;
    const placement::Screen s = screen(height);
    const QRectF resting = placement::creatureFrame(Home::rightEdge, Phase::resting, false, s);
    // At rest at its home, the first-use hint beside it.
    EXPECT_TRUE(waitUntil([&] { return geometry(creature) == placement::toWidget(resting, height); }, 5000))
        << "not at rest at the right edge";
    EXPECT_NE(visibleWindow(QStringLiteral("blumo card"), 5000), 0u) << "no first-use hint";
    screenshot(QStringLiteral("1-resting"));
    EXPECT_TRUE(run(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), QString::number(creature), QStringLiteral("_NET_WM_STATE")})
                    .contains(QStringLiteral("_NET_WM_STATE_ABOVE")));
    EXPECT_EQ(activeWindow(), terminal);

    // A second start hands over to the first and leaves.
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(BLUMO_BINARY), {});
    EXPECT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(blumo.state(), QProcess::Running);

    // Tap, speak, tap.
    xte(keyPress(QStringLiteral("Control_R"), 80));
    const quint64 listening = visibleWindow(QStringLiteral("blumo card"), 10000);
    ASSERT_NE(listening, 0u) << "no listening card";
    ASSERT_TRUE(MicrophoneFeed::feed(
        MicrophoneFeed::silence(0.2) + MicrophoneFeed::speech(QStringLiteral("call the garden shop")), 1.0));
    const QRectF grown = placement::creatureFrame(Home::rightEdge, Phase::listening, false, s);
    EXPECT_EQ(geometry(creature).topLeft(), placement::toWidget(grown, height).topLeft());
    const QRect card = geometry(listening);
    const QRectF body = placement::bodyFrame(grown, Phase::listening);
    // The visible card is beside the body, overlapping it by 12; the panel around it has room for
    // the card's shadow.
    EXPECT_EQ(card.right() + 1 - cardShadow, qRound(body.left() + 12));
    EXPECT_EQ(activeWindow(), terminal);
    screenshot(QStringLiteral("2-listening"));
    xte(keyPress(QStringLiteral("Control_R"), 80));
    expectCardSays(QStringLiteral("kept"));
    screenshot(QStringLiteral("3-kept"));
    EXPECT_TRUE(jarHolds([](const QJsonArray& ideas) { return ideas.size() == 1; }, 5000))
        << "the spoken idea is not in the jar";
    // Its words follow from speech recognition on this computer (a short phrase of synthetic
    // speech is not always heard word for word), and a title made of them.
    EXPECT_TRUE(jarHolds(
        [](const QJsonArray& ideas) {
            const QJsonObject idea = ideas.isEmpty() ? QJsonObject() : ideas.first().toObject();
            return !idea.value(QStringLiteral("words")).toString().isEmpty()
                && !idea.value(QStringLiteral("title")).toString().startsWith(QStringLiteral("writing it down"));
        },
        60000))
        << "no words: " << jar().first().toObject().value(QStringLiteral("words")).toString().toStdString();

    // Hold, type, Return.
    xte(keyPress(QStringLiteral("Control_R"), 700));
    const quint64 writing = visibleWindow(QStringLiteral("blumo card"), 5000);
    ASSERT_NE(writing, 0u) << "no write card";
    EXPECT_TRUE(waitUntil([&] { return activeWindow() == writing; }, 3000)) << "the write card has no focus";
    xte({QStringLiteral("str paint the fence blue")});
    QString seen;
    EXPECT_TRUE(waitForPhrase(writing, QStringLiteral("paint the fence blue"), 4000, &seen))
        << "the write card does not show what was typed; it reads: " << seen.toStdString();
    screenshot(QStringLiteral("4-writing"));
    xte({QStringLiteral("key Return")});
    expectCardSays(QStringLiteral("kept"));
    EXPECT_TRUE(jarHolds(
        [](const QJsonArray& ideas) {
            return std::any_of(ideas.begin(), ideas.end(), [](const QJsonValue& v) {
                const QString typed = QStringLiteral("paint the fence blue");
                return v[QStringLiteral("words")].toString().contains(typed)
                    || v[QStringLiteral("title")].toString().contains(typed);
            });
        },
        5000))
        << "the typed idea is not in the jar";
    screenshot(QStringLiteral("5-typed"));

    // Escape while writing closes the card.
    xte(keyPress(QStringLiteral("Control_R"), 700));
    ASSERT_TRUE(waitUntil(
        [&] { return visibleWindow(QStringLiteral("blumo card"), 0) != 0 && activeWindow() != terminal; }, 5000));
    const QRect writeCard = geometry(visibleWindow(QStringLiteral("blumo card")));
    xte({QStringLiteral("key Escape")});
    // The card may stay for a bubble (the ideas said in this window are offered back), never the
    // write card; the terminal has the keys again.
    EXPECT_TRUE(waitUntil(
        [&] {
            const quint64 card = visibleWindow(QStringLiteral("blumo card"), 0);
            return card == 0 || geometry(card).height() < writeCard.height() / 2;
        },
        5000))
        << "Escape left the write card open";
    EXPECT_TRUE(waitUntil([&] { return activeWindow() == terminal; }, 5000));
    screenshot(QStringLiteral("6-closed"));
    const QJsonArray ideas = jar();
    EXPECT_EQ(ideas.size(), 2);

    // The jar window, opened from the status item's menu, shows both ideas under today in its
    // journal.
    const quint64 jarWindow = openJarFromTray(creature);
    ASSERT_NE(jarWindow, 0u);
    // The window manager has the app's icon for the title bar and the task list.
    EXPECT_TRUE(waitUntil(
        [&] {
            return run(QStringLiteral("xprop"),
                       {QStringLiteral("-id"), QString::number(jarWindow), QStringLiteral("_NET_WM_ICON")})
                .contains(QStringLiteral("Icon (32 x 32)"));
        },
        5000));
    const std::optional<QRect> journal = waitForPhrase(jarWindow, QStringLiteral("journal"), 4000, &seen);
    screenshot(QStringLiteral("7-jar"));
    ASSERT_TRUE(journal) << "no journal switch: " << seen.toStdString();
    click(journal->center());
    const std::optional<QRect> today = waitForPhrase(jarWindow, QStringLiteral("today"), 4000, &seen);
    ASSERT_TRUE(today) << "no today in the journal: " << seen.toStdString();
    for (const QJsonValue& v : ideas) {
        const QString title = v.toObject().value(QStringLiteral("title")).toString();
        const std::optional<QRect> row = waitForPhrase(jarWindow, title, 2000, &seen);
        EXPECT_TRUE(row && row->top() > today->bottom())
            << "\"" << title.toStdString() << "\" is not under today: " << seen.toStdString();
    }
    screenshot(QStringLiteral("8-journal"));

    blumo.terminate();
    EXPECT_TRUE(blumo.waitForFinished(5000));
}

TEST_F(CompanionTest, GIVEN_listening_WHEN_the_blumo_is_ended_THEN_the_take_is_an_idea_after_restart)
{
    ASSERT_NE(visibleWindow(QStringLiteral("blumo"), 15000), 0u) << "the creature never showed";
    xte(keyPress(QStringLiteral("Control_R"), 80));
    ASSERT_NE(visibleWindow(QStringLiteral("blumo card"), 10000), 0u) << "no listening card";
    ASSERT_TRUE(MicrophoneFeed::feed(
        MicrophoneFeed::silence(0.2) + MicrophoneFeed::speech(QStringLiteral("water the roses")), 1.0));
    // The session ends, or the user ends it from a terminal.
    blumo.terminate();
    ASSERT_TRUE(blumo.waitForFinished(10000));
    const QJsonArray ideas = jar();
    ASSERT_EQ(ideas.size(), 1) << "the take was lost";
    const QString file = ideas.first().toObject().value(QStringLiteral("audioFile")).toString();
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(QFile::exists(home.path() + QStringLiteral("/data/Blumo/Recordings/") + file));

    // The next start fills in its words.
    startBlumo();
    EXPECT_TRUE(jarHolds(
        [](const QJsonArray& now) {
            return !now.isEmpty() && !now.first().toObject().value(QStringLiteral("words")).toString().isEmpty();
        },
        60000))
        << "no words after the restart";
}

} // namespace
