// The running companion on fakes: the launch, the layout of both panels on a 1440 x 900 screen
// with a 25-point bar at the top, dragging home, hiding for an hour, and the menu's commands.

#include "app/AppDelegate.h"
#include "common/AppFolder.h"
#include "context/WindowNamesConsent.h"
#include "model/ModelSettings.h"
#include "views/AskCard.h"
#include "views/JarCard.h"

#include "creature/Palette.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeDesktopLook.h"
#include "fakes/FakeKeys.h"
#include "fakes/FakePasteboard.h"
#include "fakes/FakeSettings.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/ManualScheduler.h"
#include "fakes/ModelFakes.h"
#include "fakes/ViewFakes.h"
#include "platform/FloatingWindows.h"
#include "support/TempHome.h"
#include "views/FloatingCard.h"
#include "views/SquishyHost.h"
#include "views/SquishyView.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QWindow>

#include <gtest/gtest.h>

namespace blumo::test {
namespace {

// Records what the delegate asks of the window system: how often a window was made floating, the
// latest input area of each window, and each activation with its time. `active` is the window that
// has the keyboard; activate() changes it at once, and a test sets it to play the window manager.
class CountingFloatingWindows : public FloatingWindows {
public:
    void makeFloating(quintptr) override { ++calls; }
    void setInputArea(quintptr window, const QList<QRect>& area) override { areas[window] = area; }
    quintptr activeWindow() override { return active; }
    void activate(quintptr window, quint32 userTime) override
    {
        active = window;
        activations.push_back({window, userTime});
    }
    QRect frameOf(quintptr) override { return {}; }
    quintptr active = 0;
    std::vector<std::pair<quintptr, quint32>> activations;
    int calls = 0;
    std::map<quintptr, QList<QRect>> areas;
};

// Press and release are the same flagsChanged event, told apart by the flags alone: both are set
// while the key is down, none once it is up.
KeyEvent companion(bool down)
{
    return {KeyEvent::Type::flagsChanged,
            companionKeyCode,
            down ? ModifierFlag::command | ModifierFlag::companionDevice : 0,
            {},
            {}};
}

// Holds the fakes the delegate is built on, so a test can change them before or after launched().
// At the start Notes is in front; its number 7 leads to the window title "plans", which is also
// the key that tests use in offers.byWindow.
class AppDelegateTest : public testing::Test {
protected:
    AppDelegateTest()
    {
        workspace.front = app(QStringLiteral("org.example.Notes"), QStringLiteral("Notes"), 7);
        accessibility.titles[7] = QStringLiteral("plans");
    }

    // Builds a delegate on the fixture's fakes and launches it. A second call replaces the first
    // delegate while settings, clock and fakes keep their state, which plays a second start of the
    // program. References and pointers into the earlier delegate must not be used after that.
    AppDelegate& launched()
    {
        delegate = std::make_unique<AppDelegate>(
            AppDelegate::Services{settings,
                                  clock,
                                  scheduler,
                                  workspace,
                                  askFirst ? static_cast<Accessibility&>(consent) : accessibility,
                                  floating,
                                  keys,
                                  escape,
                                  jar,
                                  recorder,
                                  transcriber,
                                  feedback,
                                  offers,
                                  readings,
                                  {jarIdeas, player, pasteboard, clock},
                                  [this] { return storeLine; },
                                  [this] { return deskNow; },
                                  false,
                                  &look});
        delegate->launch();
        return *delegate;
    }

    // A tap of the companion key, as the key source reports it.
    void tap()
    {
        // Let go after 0.1 seconds, well short of the 0.5 seconds after which the test of the held
        // key expects the write card.
        send(companion(true));
        scheduler.advance(0.1);
        send(companion(false));
    }

    // Keys are handled on the next turn of the main loop.
    void send(const KeyEvent& event)
    {
        keys.send(event);
        scheduler.advance(0);
    }

    // The widget geometry a frame in placement's coordinates (y up) becomes.
    static QRect widget(double x, double y, double w, double h) { return placement::toWidget({x, y, w, h}, 900); }

    QRect creatureGeometry() const { return delegate->squishy()->geometry(); }

    // The item of the menu as it opens now; nullptr when it has none with that title.
    QAction* menuItem(const QString& title) const
    {
        // Emitting the signal by hand rebuilds the menu as an opening would. The rebuild clears
        // the earlier actions, so a pointer from one call must not be used after the next. The
        // search covers the top level only, not the submenu of homes.
        delegate->status()->menu()->aboutToShow();
        for (QAction* a : delegate->status()->menu()->actions())
            if (a->text() == title)
                return a;
        return nullptr;
    }

    // The whole screen and its work area, with y going up: the bar of 25 at the top shortens the
    // height from 900 to 875 and leaves the origin at 0.
    static inline const AppDelegate::Desk desk{{{0, 0, 1440, 900}, {0, 0, 1440, 875}}, 900};
    // A second monitor right of the first, of the same size.
    static inline const AppDelegate::Desk rightDesk{{{1440, 0, 1440, 900}, {1440, 0, 1440, 875}}, 900};
    // Handed over through a callback, so a test can change the screen under a running delegate.
    AppDelegate::Desk deskNow = desk;
    FakeDesktopLook look;

    TempHome home;
    FakeClock clock;
    ManualScheduler scheduler{&clock};
    FakeSettings settings;
    FakeWorkspace workspace;
    FakeAccessibility accessibility;
    // As the companion runs: the desktop's window names behind the user's consent.
    WindowNamesConsent consent{accessibility, settings};
    // When true, launched() passes the consent in front of the accessibility fake; otherwise the
    // delegate gets the fake itself.
    bool askFirst = false;
    CountingFloatingWindows floating;
    FakeKeySource keys;
    FakeEscapeHotKey escape;
    FakeJar jar;
    FakeRecorder recorder;
    FakeTranscriber transcriber;
    FakeFeedback feedback;
    FakeOffers offers;
    FakeRecorderReadings readings;
    QString storeLine = QStringLiteral("your ideas are copied to your own server. only you can see them");
    FakeJarIdeas jarIdeas;
    FakeIdeaPlayer player;
    FakePasteboard pasteboard;
    // Declared last and so destroyed first, while the fakes it works with still exist.
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateTest,
       GIVEN_window_names_readable_or_not_WHEN_launched_THEN_the_ask_card_shows_only_when_not_readable_and_never_asked)
{
    // The table pairs readable and unreadable names with never asked, a stored false and a stored
    // true. Only the two unreadable rows without a stored true ask; {false, true} rests, since the
    // question was already put.
    struct Case {
        bool trusted;
        std::optional<bool> asked;
        Phase phase;
    };
    for (const Case c : {Case{true, std::nullopt, Phase::resting}, Case{true, false, Phase::resting},
                         Case{true, true, Phase::resting}, Case{false, std::nullopt, Phase::asking},
                         Case{false, false, Phase::asking}, Case{false, true, Phase::resting}}) {
        SCOPED_TRACE(testing::Message() << "trusted " << c.trusted << " asked " << (c.asked ? int(*c.asked) : -1));
        // A missing setting and a stored false are different cases, so the last round's value is
        // removed before this round's is written.
        settings.remove(QString::fromLatin1(settings::askedForContext.name));
        if (c.asked)
            settings::askedForContext.write(settings, *c.asked);
        accessibility.trusted = c.trusted;
        AppDelegate& d = launched();
        EXPECT_EQ(d.model().phase(), c.phase);
        EXPECT_EQ(accessibility.prompts, 0); // the launch never prompts
        const bool asks = qobject_cast<AskCard*>(d.cardHost()->card()) != nullptr;
        EXPECT_EQ(asks, c.phase == Phase::asking);
        // While resting, the first-use hint may be the visible card, so visibility counts only
        // together with the ask card.
        EXPECT_EQ(asks && d.card()->isVisible(), c.phase == Phase::asking);
    }
}

TEST_F(AppDelegateTest, GIVEN_the_ask_card_WHEN_answered_THEN_it_is_asked_once_and_the_card_goes)
{
    accessibility.trusted = false;
    AppDelegate& d = launched();
    auto* ask = qobject_cast<AskCard*>(d.cardHost()->card());
    ASSERT_TRUE(ask);
    const QList<QAbstractButton*> buttons = ask->findChildren<QAbstractButton*>();
    ASSERT_FALSE(buttons.isEmpty());
    buttons.last()->click();
    EXPECT_EQ(d.model().phase(), Phase::resting);
    EXPECT_TRUE(settings::askedForContext.read(settings));
    EXPECT_FALSE(qobject_cast<AskCard*>(d.cardHost()->card()));
}

TEST_F(
    AppDelegateTest,
    GIVEN_a_first_start_on_a_desktop_that_tells_window_names_THEN_none_is_read_until_the_user_allows_it_from_the_menu)
{
    askFirst = true;
    // The window "plans" would have an offer, so the zero counts below mean that nothing was
    // looked up, not that nothing fitted.
    offers.byWindow[QStringLiteral("plans")] = {Match{}};
    AppDelegate& d = launched();
    auto* ask = qobject_cast<AskCard*>(d.cardHost()->card());
    ASSERT_TRUE(ask) << "the first start asks";
    ask->notNowButton()->click();
    EXPECT_EQ(d.model().phase(), Phase::resting);
    EXPECT_TRUE(settings::askedForContext.read(settings));
    workspace.activate(app(QStringLiteral("org.example.Editor"), QStringLiteral("Editor"), 8));
    // Two poll intervals, so that a reading by the timer would show up as well as one caused by
    // the change of application.
    scheduler.advance(2 * ContextWatcher::pollInterval);
    EXPECT_EQ(d.watcher().current(), std::nullopt);
    EXPECT_EQ(accessibility.titleReads, 0);
    EXPECT_EQ(offers.automatic, 0) << "no offers without window names";
    // Asking outright does not get round the consent either: without a context the request never
    // reaches the offers.
    d.ideasForThis();
    EXPECT_EQ(offers.requested, 0);

    // Later, from the menu.
    QAction* allow = menuItem(QStringLiteral("Allow Window Names…"));
    ASSERT_TRUE(allow);
    // "Not now" settles only the question at the start; the menu item opens a card again. It is
    // fetched anew below, because the earlier pointer belongs to the card that was answered.
    allow->trigger();
    ask = qobject_cast<AskCard*>(d.cardHost()->card());
    ASSERT_TRUE(ask);
    ask->allowButton()->click();
    EXPECT_TRUE(settings::windowNames.read(settings));
    workspace.activate(app(QStringLiteral("org.example.Notes"), QStringLiteral("Notes"), 7));
    scheduler.advance(0);
    // Once allowed, the switch back to Notes reads the title "plans" and leads to exactly one
    // automatic look-up.
    EXPECT_EQ(d.watcher().current(),
              (WorkContext{QStringLiteral("Notes"), QStringLiteral("org.example.Notes"), QStringLiteral("plans")}));
    EXPECT_EQ(offers.automatic, 1);
    // The rebuilt menu drops the item, as the names may be read now.
    EXPECT_EQ(menuItem(QStringLiteral("Allow Window Names…")), nullptr);

    // The next start asks no more.
    settings::askedForContext.write(settings, false);
    // The asked setting was put back to false, so it is the consent alone that keeps this launch
    // from asking: the pair {true, false} of the first test.
    EXPECT_EQ(launched().model().phase(), Phase::resting);
}

TEST_F(AppDelegateTest, GIVEN_a_launch_THEN_the_creature_floats_at_its_home_the_watcher_reports_and_the_key_works)
{
    AppDelegate& d = launched();
    EXPECT_TRUE(d.creatureVisible());
    EXPECT_GE(floating.calls, 2); // both panels asked to float on every workspace
    // Resting at the right edge: 94 points show; 245 = 0.28 x 875.
    EXPECT_EQ(creatureGeometry(), widget(1346, 245, 170, 170));
    ASSERT_TRUE(d.model().context());
    EXPECT_EQ(d.model().context()->window, QStringLiteral("plans"));
    // The model has the same context as the watcher, so the watcher's report got through to it.
    EXPECT_EQ(d.watcher().current(), d.model().context());

    tap();
    recorder.answer(true);
    scheduler.advance(0);
    EXPECT_EQ(d.model().phase(), Phase::listening);
    // Listening brings the creature 1346 - 1309 = 37 points further in at the same height, so 131
    // of its 170 points are on the screen.
    EXPECT_EQ(creatureGeometry(), widget(1309, 245, 170, 170));
    EXPECT_TRUE(escape.registered);
    EXPECT_TRUE(d.card()->isVisible());
    // Speaking needs no typing, so the keyboard stays with the window the user works in.
    EXPECT_FALSE(d.card()->takesKeys());

    // The visible listening card sits left of the grown body, overlapping it by 12, at its bottom
    // less 14; the panel adds the transparent margin of the card's shadow all round, and only
    // the card itself takes clicks.
    const QRectF body = placement::bodyFrame({1309, 245, 170, 170}, Phase::listening);
    const int m = FloatingCard::shadowMargin;
    // The size hint includes the shadow's margin on both sides, so it comes off twice to leave the
    // visible card.
    const QSize size = d.cardHost()->sizeHint() - QSize(2 * m, 2 * m);
    const QRect visible = widget(body.left() - size.width() + 12, body.top() - 14, size.width(), size.height());
    EXPECT_EQ(d.card()->geometry(), visible.adjusted(-m, -m, m, m));
    // Input areas are in the window's own coordinates: the card starts at (m, m), not at its place
    // on the screen.
    EXPECT_EQ(floating.areas[quintptr(d.card()->winId())], QList<QRect>{QRect(QPoint(m, m), visible.size())});
    const QList<QRect> creatureArea = floating.areas[quintptr(d.squishy()->winId())];
    ASSERT_EQ(creatureArea.size(), 1);
    EXPECT_FALSE(creatureArea.first().contains(QPoint(2, 2))) << "a see-through corner takes no clicks";
    EXPECT_TRUE(creatureArea.first().contains(QPoint(85, 120))) << "the body does";

    escape.press();
    EXPECT_EQ(d.model().phase(), Phase::resting);
    // Leaving the phase also gives up the hot key, so Escape is not held while the creature rests.
    EXPECT_FALSE(escape.registered);
    EXPECT_EQ(creatureGeometry(), widget(1346, 245, 170, 170));
}

TEST_F(AppDelegateTest, GIVEN_the_key_held_THEN_the_write_card_opens_takes_keys_and_gives_them_back)
{
    AppDelegate& d = launched();
    constexpr quintptr editor = 0x4200007;
    // Plays the window the user was typing in, which has to get the keyboard back at the end.
    floating.active = editor;
    // The native window may not exist before the first show; where it does, it must already refuse
    // the focus.
    EXPECT_TRUE(d.card()->windowHandle() == nullptr
                || d.card()->windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    KeyEvent press = companion(true);
    press.displayTime = 1'000'000;
    send(press);
    scheduler.advance(0.5);
    EXPECT_EQ(d.model().phase(), Phase::writing);
    EXPECT_TRUE(d.card()->isVisible());
    EXPECT_TRUE(d.card()->takesKeys());
    EXPECT_FALSE(d.card()->windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    // The card asks for the keyboard once shown, dated by the hold itself: later than the press
    // the editor saw, so a window manager that prevents focus stealing grants it.
    // The window system's expose, then the request queued behind it.
    for (int turn = 0; turn < 3 && floating.activations.empty(); ++turn)
        QCoreApplication::processEvents();
    // The loop above gives up after three turns, so a request that never comes fails here instead
    // of hanging the test.
    ASSERT_FALSE(floating.activations.empty());
    // The press is dated 1,000,000 milliseconds and held for 0.5 seconds, which makes 1,000,500.
    // The plain time of the press would not be later than what the editor saw.
    EXPECT_EQ(floating.activations.front(), std::make_pair(quintptr(d.card()->winId()), quint32(1'000'500)));
    EXPECT_TRUE(escape.registered);
    send(companion(false));
    // Letting go of the key ends the hold but not the writing.
    EXPECT_EQ(d.model().phase(), Phase::writing);

    // The window manager gave the card the keyboard; closing it gives it back to the editor.
    floating.active = quintptr(d.card()->winId());
    d.model().escape();
    EXPECT_EQ(floating.active, editor);
    // Once closed, the panel refuses the focus again, so a later card that needs no typing cannot
    // take the keyboard.
    EXPECT_TRUE(d.card()->windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
}

TEST_F(AppDelegateTest, GIVEN_every_home_and_every_card_at_its_tallest_THEN_the_card_is_inside_the_work_area)
{
    // The laptop's screen with its bar at the top, and one with a panel of 48 at the bottom.
    const AppDelegate::Desk bottomPanel{{{0, 0, 1440, 900}, {0, 48, 1440, 852}}, 900};
    QList<MacIdea> ideas;
    for (int i = 0; i < 9; ++i) {
        MacIdea idea;
        idea.id = QUuid::createUuid();
        idea.title = QStringLiteral("a title long enough to take both of its lines in the cell %1").arg(i);
        idea.words = QString(QStringLiteral("words that go on and on about the idea ")).repeated(12);
        ideas << idea;
    }
    jarIdeas.set(ideas);
    // The first three ideas also fit the window "plans"; they fill the list for this window.
    for (int i = 0; i < 3; ++i) {
        Match m;
        m.idea = ideas[i];
        offers.byWindow[QStringLiteral("plans")] << m;
    }
    using Setup = std::function<void(AppDelegate&)>;
    // Each step takes a fresh launch to one card. The hint has an empty step because the launch
    // itself brings it up.
    const std::vector<std::pair<const char*, Setup>> cards{
        {"write",
         [](AppDelegate& d) {
             d.model().startWriting();
             d.model().setWriteText(QString(QStringLiteral("line after line\n")).repeated(20));
         }},
        {"listening",
         [this](AppDelegate& d) {
             d.model().startListening();
             recorder.answer(true);
         }},
        {"jar with an idea open",
         [this](AppDelegate& d) {
             d.model().click();
             auto* jar = qobject_cast<JarCard*>(d.cardHost()->card());
             // A failed ASSERT returns from this lambda only: the failure is recorded, and the
             // loop still goes on to its own checks.
             ASSERT_TRUE(jar);
             jar->toggle(jarIdeas.ideas().first().id);
         }},
        {"for this", [](AppDelegate& d) { d.model().click(); }},
        {"hint", [](AppDelegate&) {}},
        {"ask", [](AppDelegate& d) { d.allowWindowNames(); }},
    };
    // Two screens, five homes and six cards make 60 launches; the trace names the one that fails.
    for (const AppDelegate::Desk& screen : {desk, bottomPanel})
        for (const Home home : allHomes)
            for (const auto& [name, setup] : cards) {
                SCOPED_TRACE(testing::Message() << name << " at " << toString(home).toStdString()
                                                << ", work area from y " << screen.screen.visible.top());
                deskNow = screen;
                // The first-use hint needs a count of 0. The other cards start from 1, so that the
                // hint is not what gets measured in their place.
                settings::saidOnMac.write(settings, std::string(name) == "hint" ? 0 : 1);
                settings::home.write(settings, toString(home));
                // A click opens the list where the window has offers and the jar where it has
                // none. Only Notes, number 7, has the title "plans"; the other cards start from an
                // application without offers.
                if (std::string(name) == "for this")
                    workspace.front = app(QStringLiteral("org.example.Notes"), QStringLiteral("Notes"), 7);
                else
                    workspace.front = app(QStringLiteral("org.example.Other"), QStringLiteral("Other"), 9);
                AppDelegate& d = launched();
                setup(d);
                // Qt's queued events run first and the scheduler's due work after them, so the
                // layouts that either has waiting are done before the card is measured.
                QCoreApplication::processEvents();
                scheduler.advance(0);
                ASSERT_TRUE(d.card()->isVisible());
                const int m = FloatingCard::shadowMargin;
                // Only the visible card has to fit the work area; its transparent shadow margin
                // may reach beyond it.
                const QRect surface = d.card()->geometry().adjusted(m, m, -m, -m);
                EXPECT_TRUE(placement::toWidget(screen.screen.visible, 900).contains(surface))
                    << "the card at " << surface.x() << "," << surface.y() << " " << surface.width() << "x"
                    << surface.height();
                EXPECT_EQ(d.card()->size(), d.cardHost()->sizeHint()) << "the panel holds the whole card";
            }
}

TEST_F(AppDelegateTest, GIVEN_resting_or_asking_WHEN_escape_THEN_nothing_changes)
{
    accessibility.trusted = false;
    AppDelegate& d = launched();
    ASSERT_EQ(d.model().phase(), Phase::asking);
    // Escape does not end the asking phase, so the hot key is not taken, and even a direct
    // escape() leaves the question open.
    EXPECT_FALSE(escape.registered);
    d.model().escape();
    EXPECT_EQ(d.model().phase(), Phase::asking);
    d.model().setPhase(Phase::resting);
    d.model().escape();
    EXPECT_EQ(d.model().phase(), Phase::resting);
}

TEST_F(AppDelegateTest, GIVEN_a_drag_WHEN_dropped_THEN_the_nearest_home_is_kept_and_the_card_follows)
{
    AppDelegate& d = launched();
    ASSERT_TRUE(d.card()->isVisible()); // the first-use hint
    // The first drag fixes where the pointer holds the creature: 100 to the right of its top left
    // corner and 80 below it.
    const QPoint grab = creatureGeometry().topLeft() + QPoint(100, 80);
    d.dragCreature(grab);
    EXPECT_FALSE(d.card()->isVisible());
    // The pointer keeps its place on the creature while it moves.
    d.dragCreature(QPointF(60, 500));
    // The pointer less the grab: 60 - 100 = -40 and 500 - 80 = 420. A drag may push the creature
    // past the screen's edge.
    EXPECT_EQ(creatureGeometry().topLeft(), QPoint(-40, 420));
    d.layoutCard(); // a layout during the drag leaves the creature where the pointer has it
    EXPECT_EQ(creatureGeometry().topLeft(), QPoint(-40, 420));
    d.dropCreature();
    EXPECT_FALSE(d.isDragging());
    EXPECT_EQ(d.model().home(), Home::leftEdge);
    EXPECT_EQ(settings::home.read(settings), QStringLiteral("leftEdge"));
    EXPECT_EQ(d.model().motion(), Motion::land);
    // The mirror image of the right edge: with x at -76, 170 - 76 = 94 points show, at the same
    // height of 245.
    EXPECT_EQ(creatureGeometry(), widget(-76, 245, 170, 170));
    EXPECT_TRUE(d.card()->isVisible());
    EXPECT_GE(d.card()->x(), 0); // beside the body, inside the screen
}

TEST_F(AppDelegateTest, GIVEN_the_home_menu_THEN_the_same_home_is_stored_again_and_a_name_of_no_home_changes_nothing)
{
    AppDelegate& d = launched();
    // The launch may write settings of its own, so the test counts from here.
    const int writes = settings.writes;
    d.moveHome(QStringLiteral("rightEdge"));
    // Choosing the home it already has is not skipped: it is stored again, and the creature lands
    // again.
    EXPECT_EQ(settings.writes, writes + 1);
    EXPECT_EQ(d.model().motion(), Motion::land);
    d.moveHome(QStringLiteral("the moon"));
    d.moveHome(QString());
    // Neither the unknown name nor the empty one may reach the settings, so the count stays where
    // the first move left it.
    EXPECT_EQ(settings.writes, writes + 1);
    d.moveHome(QStringLiteral("notch"));
    EXPECT_EQ(d.model().home(), Home::notch);
    // Centred under the bar: 875 - 170 + 10.
    EXPECT_EQ(creatureGeometry(), widget(720 - 85, 715, 170, 170));
    // The hint under the notch stays inside the visible area.
    EXPECT_GE(d.card()->y(), 25);
}

TEST_F(AppDelegateTest, GIVEN_hidden_for_an_hour_WHEN_shown_after_ten_minutes_THEN_the_hour_does_nothing_later)
{
    AppDelegate& d = launched();
    d.toggleHidden();
    EXPECT_FALSE(d.creatureVisible());
    EXPECT_FALSE(d.card()->isVisible());
    scheduler.advance(600);
    d.toggleHidden();
    EXPECT_TRUE(d.creatureVisible());
    EXPECT_TRUE(d.card()->isVisible());
    scheduler.advance(60);
    d.toggleHidden(); // hidden again at 11 minutes: back at 71 minutes, not at 60
    // The creature was hidden at 0, shown at 600 and hidden again at 660 seconds. These 2941
    // seconds lead to 3601, just past the end of the first hour, whose timer must no longer count.
    scheduler.advance(3600 - 660 + 1);
    EXPECT_FALSE(d.creatureVisible());
    // Another 660 seconds lead to 4261, just past the end of the second hour at 660 + 3600 = 4260.
    scheduler.advance(660);
    EXPECT_TRUE(d.creatureVisible());
    EXPECT_FALSE(d.card()->isVisible()); // the hour shows the creature without a layout
    // A second start of the program shows a hidden creature, and makes either land where it
    // lives so it is seen.
    for (bool hidden : {false, true}) {
        if (hidden)
            d.toggleHidden();
        clock.advance(5);
        // Both the time and the motion are changed first, so a landing left over from before
        // cannot pass the checks: the motion has to start at the new time.
        d.model().startMotion(Motion::rest);
        d.showCreature();
        EXPECT_TRUE(d.creatureVisible()) << hidden;
        EXPECT_EQ(d.model().motion(), Motion::land) << hidden;
        EXPECT_EQ(d.model().motionStart(), clock.monotonic()) << hidden;
    }
}

TEST_F(AppDelegateTest, GIVEN_the_menu_commands_THEN_each_reaches_the_model)
{
    AppDelegate& d = launched();
    d.ideasForThis();
    // No offers are set up yet, so the command answers with a toast instead of opening an empty
    // list.
    EXPECT_EQ(d.model().toast(), QStringLiteral("nothing fits this window yet."));

    Match m;
    m.idea.id = QUuid::createUuid();
    m.idea.title = QStringLiteral("garden");
    offers.byWindow[QStringLiteral("plans")] = {m};
    d.ideasForThis();
    EXPECT_EQ(d.model().phase(), Phase::list);
    EXPECT_TRUE(escape.registered);
    // Each card is closed before the next command, so that every command starts from rest.
    d.model().escape();

    d.writeIdea();
    EXPECT_EQ(d.model().phase(), Phase::writing);
    d.model().escape();
    d.sayIdea();
    recorder.answer(true);
    scheduler.advance(0);
    EXPECT_EQ(d.model().phase(), Phase::listening);
    d.model().escape();

    d.allowWindowNames();
    EXPECT_EQ(d.model().phase(), Phase::asking);

    int quits = 0;
    // The hook counts the quit, and the test program runs on.
    d.onQuit = [&] { ++quits; };
    d.quit();
    EXPECT_EQ(quits, 1);
}

TEST_F(AppDelegateTest, GIVEN_listening_WHEN_dragged_hidden_or_quit_THEN_the_take_is_kept_first)
{
    // One way to interrupt a recording, with a name for the trace. Each one has to stop the
    // recorder and store the take.
    struct Road {
        const char* what;
        std::function<void(AppDelegate&)> take;
    };
    const Road roads[] = {
        {"a drag",
         [](AppDelegate& d) {
             d.dragCreature(QPointF(600, 400));
             d.dropCreature();
         }},
        {"hiding the blumo", [](AppDelegate& d) { d.toggleHidden(); }},
        {"allow window names", [](AppDelegate& d) { d.allowWindowNames(); }},
        {"the quit command", [](AppDelegate& d) { d.quit(); }},
        {"the program quitting",
         [](AppDelegate&) {
             // The application's private signal is invoked by name, as it cannot be emitted from
             // outside. The direct call runs the slots connected to it in this thread before it
             // returns, and nothing really quits.
             QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        // The fake jar outlives each launch, so the last round's take has to go for the count of
        // one below to hold.
        jar.list.clear();
        AppDelegate& d = launched();
        d.onQuit = [] {};
        tap();
        recorder.answer(true);
        ASSERT_EQ(d.model().phase(), Phase::listening);
        road.take(d);
        EXPECT_FALSE(recorder.recording);
        EXPECT_NE(d.model().phase(), Phase::listening);
        // Exactly one: the take is neither lost nor stored twice when stopping and leaving the
        // phase come together, as in a drag and its drop.
        ASSERT_EQ(jar.list.size(), 1);
        EXPECT_EQ(jar.list.first().audioFile, QStringLiteral("take.m4a"));
    }
}

TEST_F(AppDelegateTest, GIVEN_keys_that_cannot_be_watched_THEN_the_menu_and_the_run_log_say_why)
{
    keys.available = false;
    AppDelegate& d = launched();
    EXPECT_EQ(d.menuState().keyProblem, QStringLiteral("no keys on this test desk"));
    QFile log(appFolder() + QStringLiteral("/run.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QLatin1String("companion key: no keys on this test desk")));

    // A launch with working keys must not show a reason left from the one before.
    keys.available = true;
    EXPECT_FALSE(launched().menuState().keyProblem);
}

TEST_F(AppDelegateTest, GIVEN_a_launch_THEN_the_menu_is_there_and_reads_the_state_when_it_opens)
{
    AppDelegate& d = launched();
    ASSERT_TRUE(d.status());
    EXPECT_EQ(d.menuState().offers, 0);
    EXPECT_TRUE(d.menuState().creatureVisible);
    EXPECT_EQ(d.menuState().storeLine, storeLine);
    EXPECT_TRUE(d.menuState().mayReadWindowTitles);

    storeLine = QStringLiteral("your ideas are only on this computer");
    // This and the line above change what the services say without telling the delegate, so
    // menuState() has to ask them again instead of keeping what it read at the launch.
    accessibility.trusted = false;
    d.toggleHidden();
    d.setHome(Home::bottomLeft);
    const MenuState state = d.menuState();
    EXPECT_EQ(state.storeLine, storeLine);
    EXPECT_FALSE(state.creatureVisible);
    EXPECT_FALSE(state.mayReadWindowTitles);
    EXPECT_EQ(state.home, Home::bottomLeft);

    // The menu's commands reach the delegate.
    QAction* hide = menuItem(QStringLiteral("Show the Blumo"));
    // The hidden creature makes the item "show the blumo", and menuTitle() leaves the small word
    // "the" in lower case, hence the title looked up above.
    ASSERT_TRUE(hide);
    hide->trigger();
    EXPECT_TRUE(d.creatureVisible());
}

} // namespace
TEST_F(AppDelegateTest, GIVEN_the_desktop_switches_its_colour_scheme_and_animations_THEN_the_companion_follows_live)
{
    // The palette in force before any preference; the end of the test compares against it.
    const Appearance theme = currentAppearance();
    AppDelegate& d = launched();
    // Without a preference from the desktop, the launch leaves the appearance as it was.
    EXPECT_EQ(currentAppearance(), theme);
    EXPECT_FALSE(d.squishyHost()->blumo().reduceMotion());

    // The second argument asks for reduced motion. Both settings have to reach the running
    // delegate, with no new launch in between.
    look.set(DesktopLook::Scheme::dark, true);
    EXPECT_EQ(currentAppearance(), Appearance::dark);
    EXPECT_TRUE(d.squishyHost()->blumo().reduceMotion());

    look.set(DesktopLook::Scheme::light, false);
    EXPECT_EQ(currentAppearance(), Appearance::light);
    EXPECT_FALSE(d.squishyHost()->blumo().reduceMotion());

    // Ending without a preference also leaves the appearance as the test found it.
    look.set(DesktopLook::Scheme::noPreference, false);
    EXPECT_EQ(currentAppearance(), theme) << "no preference gives the theme's palette back";
}

TEST_F(AppDelegateTest, GIVEN_the_user_works_on_another_monitor_THEN_the_creature_moves_there)
{
    AppDelegate& d = launched();
    EXPECT_EQ(creatureGeometry(), widget(1346, 245, 170, 170));

    deskNow = rightDesk;
    workspace.activate(app(QStringLiteral("org.example.Editor"), QStringLiteral("Editor"), 8));
    // The creature follows within placeSeconds of the switch, so the time is moved on by just that
    // much.
    scheduler.advance(AppDelegate::placeSeconds);
    // The same place as on the first monitor, moved right by that monitor's width of 1440.
    EXPECT_EQ(creatureGeometry(), widget(1440 + 1346, 245, 170, 170));

    // Another window on the same monitor moves nothing.
    const int x = d.squishy()->geometry().x();
    workspace.activate(app(QStringLiteral("org.example.Notes"), QStringLiteral("Notes"), 7));
    scheduler.advance(AppDelegate::placeSeconds);
    EXPECT_EQ(d.squishy()->geometry().x(), x);
}

} // namespace blumo::test
