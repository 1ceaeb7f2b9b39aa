/*
 * Checks the tray menu's texts, order and commands, the drawn silhouette and app icon, and the
 * tray item that joins menu and icon. The menu tests share one fixture whose commands append their
 * names to a list, so a test sets the state, opens the menu, reads its lines or triggers its
 * actions, then compares the list. State is set before an opening because the menu is filled as it
 * opens. The icon tests render to images and sample single pixels. Tests that change the palette
 * or an environment variable put the old value back before their final expectations.
 */
#include "views/StatusMenu.h"
#include "views/StatusItem.h"

#include "common/BuildConfig.h"
#include "creature/AppIcon.h"
#include "creature/StatusImage.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <vector>

using namespace blumo;

namespace {

// One input text, in UTF-8, and the title expected from it.
struct TitleCase {
    const char* text;
    const char* title;
};

TEST(MenuTitle, GIVEN_menu_texts_THEN_each_word_is_capitalised_by_the_one_rule)
{
    // The rows pin down the edges of the rule. Small words stay lower case except in first place,
    // so "to the jar" gives "To the Jar". A word with a capital inside keeps its spelling, so
    // "iPhone" stays while "iphone" becomes "Iphone". An opening bracket is passed over to reach
    // the letter, double and trailing spaces survive, and the last non-empty row starts a word
    // with a character that takes two UTF-16 units and has no upper case, which must come through
    // unbroken.
    const TitleCase cases[] = {
        {"say an idea", "Say an Idea"},
        {"what blumo sees (test)", "What Blumo Sees (Test)"},
        {"under the notch", "Under the Notch"},
        {"1 idea for this window", "1 Idea for This Window"},
        {"to the jar", "To the Jar"},
        {"open iCloud", "Open iCloud"},
        {"with iPhone and iphone", "With iPhone and Iphone"},
        {"hide the blumo for an hour", "Hide the Blumo for an Hour"},
        {"from a to b or c with d", "From a to B or C with D"},
        {"allow window names\u2026", "Allow Window Names\u2026"},
        {"two  spaces ", "Two  Spaces "},
        {"( (x", "( (X"},
        {"\u00e9coute \U0001D4B6bc", "\u00c9coute \U0001D4B6bc"},
        {"", ""},
    };
    for (const TitleCase& c : cases)
        EXPECT_EQ(menuTitle(QString::fromUtf8(c.text)), QString::fromUtf8(c.title)) << c.text;
}

// Each test gets a fresh state, command set and record, and builds its menu at the first call of
// menu().
class StatusMenuTest : public testing::Test {
protected:
    StatusMenuTest()
    {
        // Each command leaves its name in ran, so one comparison shows which commands ran, in what
        // order and how often. moveHome also records its argument, as in "moveHome notch".
        commands.sayIdea = [this] { ran << QStringLiteral("sayIdea"); };
        commands.writeIdea = [this] { ran << QStringLiteral("writeIdea"); };
        commands.ideasForThis = [this] { ran << QStringLiteral("ideasForThis"); };
        commands.openJar = [this] { ran << QStringLiteral("openJar"); };
        commands.moveHome = [this](Home home) { ran << QStringLiteral("moveHome ") + toString(home); };
        commands.toggleHidden = [this] { ran << QStringLiteral("toggleHidden"); };
        commands.openSees = [this] { ran << QStringLiteral("openSees"); };
        commands.allowWindowNames = [this] { ran << QStringLiteral("allowWindowNames"); };
        commands.quit = [this] { ran << QStringLiteral("quit"); };
    }

    // The menu is built on first use, so a test that alters commands must do so before calling
    // menu(), open(), lines() or homes(). State may change later, since the lambda returns the
    // current value each time the menu asks for it.
    StatusMenu& menu()
    {
        if (!menu_)
            menu_ = std::make_unique<StatusMenu>([this] { return state; }, commands);
        return *menu_;
    }

    // Opens the menu as the desktop does, then closes it again.
    void open()
    {
        // popup() returns at once, where exec() would wait for a choice. The actions remain after
        // hide(), which lets lines() and homes() read them with the menu closed.
        menu().menu()->popup(QPoint(10, 10));
        menu().menu()->hide();
    }

    // The menu as shown: a separator is "-", a disabled line is in brackets.
    QStringList lines()
    {
        // Texts are taken raw from the actions, so a tab before a key hint and a doubled ampersand
        // appear in the result as they are stored.
        QStringList shown;
        for (const QAction* a : menu().menu()->actions())
            shown << (a->isSeparator()     ? QStringLiteral("-")
                          : a->isEnabled() ? a->text()
                                           : QLatin1Char('[') + a->text() + QLatin1Char(']'));
        return shown;
    }

    // Finds the home submenu as the first action that carries a menu, or null if there is none.
    // Ask for it again after each open(), because an opening replaces the submenu and an older
    // pointer must not be used.
    QMenu* homes()
    {
        for (const QAction* a : menu().menu()->actions())
            if (a->menu())
                return a->menu();
        return nullptr;
    }

    // Left at its defaults, this gives the twelve-line menu that the other tests take as their
    // starting point.
    MenuState state;
    MenuCommands commands;
    QStringList ran;

private:
    // Declared last so that it is destroyed first, while the state, commands and record its
    // callbacks reach through the fixture still exist.
    std::unique_ptr<StatusMenu> menu_;
};

TEST_F(StatusMenuTest, GIVEN_the_usual_state_WHEN_the_menu_opens_THEN_every_command_shows_in_order)
{
    open();
    // The positions matter to the tests below, which address lines by index: counting from 0, the
    // offers are at 3, the hide item at 6 and the storage line at 9. A tab splits a label from the
    // hint that Qt draws in the shortcut column.
    EXPECT_EQ(lines(),
              (QStringList{
                  QStringLiteral("Say an Idea\tright ctrl"),
                  QStringLiteral("Write an Idea\thold right ctrl"),
                  QStringLiteral("-"),
                  QStringLiteral("Ideas for This Window"),
                  QStringLiteral("Open the Jar"),
                  QStringLiteral("Move the Blumo"),
                  QStringLiteral("Hide the Blumo for an Hour"),
                  QStringLiteral("-"),
                  QStringLiteral("What Blumo Sees (Test)"),
                  QStringLiteral("[your ideas are copied to your own server. only you can see them]"),
                  QStringLiteral("-"),
                  QStringLiteral("Quit Blumo"),
              }));
    // Quit has a real shortcut on its action, whereas the two key hints above are just part of the
    // text.
    EXPECT_EQ(menu().menu()->actions().last()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

// One change to the default state and the line it should alter. The line counts from 0 with
// separators included, and name becomes the suffix of the test's name, so it must be unique and
// made of letters, digits and underscores.
struct StateCase {
    const char* name;
    std::function<void(MenuState&)> change;
    qsizetype line;
    const char* shown;
};

// Adds a parameter to the fixture, so the cases reuse its state, open() and lines().
class MenuStates : public StatusMenuTest, public testing::WithParamInterface<StateCase> {};

TEST_P(MenuStates, GIVEN_a_state_WHEN_the_menu_opens_THEN_its_line_reads_so)
{
    const StateCase& c = GetParam();
    // The change comes before open(), as the menu reads the state while it fills.
    c.change(state);
    open();
    // value() gives an empty string for an index past the end, so a menu that is too short fails
    // the comparison instead of stopping the program.
    EXPECT_EQ(lines().value(c.line), QString::fromUtf8(c.shown));
    // These cases leave window names readable and the key working, which keeps the count at 12.
    // Either of those changing adds one line.
    EXPECT_EQ(lines().size(), 12) << "only the window-names item comes and goes";
}

// The offer count picks between singular and plural, so 1 gives "1 Idea" and 2 gives "2 Ideas". In
// the ampersand case the action must hold "&&", because Qt takes a single "&" in an action's text
// as the mark of a mnemonic and does not draw it.
INSTANTIATE_TEST_SUITE_P(
    StatusMenu, MenuStates,
    testing::Values(StateCase{"one_offer", [](MenuState& s) { s.offers = 1; }, 3, "1 Idea for This Window"},
                    StateCase{"two_offers", [](MenuState& s) { s.offers = 2; }, 3, "2 Ideas for This Window"},
                    StateCase{"three_offers", [](MenuState& s) { s.offers = 3; }, 3, "3 Ideas for This Window"},
                    StateCase{"hidden", [](MenuState& s) { s.creatureVisible = false; }, 6, "Show the Blumo"},
                    // The store's own words, not title-cased; an ampersand shows as itself.
                    StateCase{"problem",
                              [](MenuState& s) {
                                  s.storeLine = QStringLiteral(
                                      "your server isn't reachable, so ideas stay on this computer for now.");
                              },
                              9, "[your server isn't reachable, so ideas stay on this computer for now.]"},
                    StateCase{"problem_with_ampersand",
                              [](MenuState& s) { s.storeLine = QStringLiteral("sync & backup failed"); }, 9,
                              "[sync && backup failed]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusMenuTest, GIVEN_window_names_may_not_be_read_THEN_the_allow_item_follows_the_storage_line)
{
    state.mayReadWindowTitles = false;
    open();
    // The extra item makes 12 into 13. This is an assertion because the lines below index position
    // 10, just after the storage line at 9.
    ASSERT_EQ(lines().size(), 13);
    EXPECT_EQ(lines().at(10), QStringLiteral("Allow Window Names\u2026"));
    menu().menu()->actions().at(10)->trigger();
    EXPECT_EQ(ran, QStringList{QStringLiteral("allowWindowNames")});

    // The same menu is opened a second time, which shows that the item goes away once the names
    // may be read.
    state.mayReadWindowTitles = true;
    open();
    EXPECT_FALSE(lines().contains(QStringLiteral("Allow Window Names\u2026")));
}

TEST_F(StatusMenuTest, GIVEN_a_dead_companion_key_THEN_one_line_under_the_key_commands_says_why)
{
    state.keyProblem = QStringLiteral("the X server has no XInput 2.2, so keys cannot be watched");
    open();
    ASSERT_EQ(lines().size(), 13);
    // The problem line takes index 2, right after the two key commands, and pushes the separator
    // from 2 to 3. Its brackets show that it is disabled.
    EXPECT_EQ(lines().at(2),
              QStringLiteral("[the companion key is not working: the X server has no XInput 2.2, so keys "
                             "cannot be watched]"));
    EXPECT_EQ(lines().at(3), QStringLiteral("-"));

    // With the reason cleared, the next opening drops the line again.
    state.keyProblem.reset();
    open();
    EXPECT_EQ(lines().size(), 12);
}

// One menu serves the whole loop, so a mark left over from the previous home would show up as a
// second entry in checked.
TEST_F(StatusMenuTest, GIVEN_each_home_THEN_the_check_mark_is_on_it_alone_and_follows_it_at_the_next_opening)
{
    for (const Home home : allHomes) {
        state.home = home; // as a drag to another home leaves it, nothing else reopened
        open();
        QMenu* submenu = homes();
        ASSERT_NE(submenu, nullptr);
        QStringList titles, names, checked;
        for (const QAction* a : submenu->actions()) {
            titles << a->text();
            // An action's data holds the home's name in the form toString gives, which is what
            // moveHome() reads back. The visible title is separate from it.
            names << a->data().toString();
            if (a->isChecked())
                checked << a->data().toString();
        }
        EXPECT_EQ(
            titles,
            (QStringList{QStringLiteral("Right Edge"), QStringLiteral("Left Edge"), QStringLiteral("Under the Notch"),
                         QStringLiteral("Bottom Right Corner"), QStringLiteral("Bottom Left Corner")}));
        EXPECT_EQ(names,
                  (QStringList{QStringLiteral("rightEdge"), QStringLiteral("leftEdge"), QStringLiteral("notch"),
                               QStringLiteral("bottomRight"), QStringLiteral("bottomLeft")}));
        EXPECT_EQ(checked, QStringList{toString(home)});
    }
    // The search covers all descendants, so submenus left behind by earlier openings would be
    // counted here.
    EXPECT_EQ(menu().menu()->findChildren<QMenu*>().size(), 1) << "each opening replaces the home submenu";
}

TEST_F(StatusMenuTest, GIVEN_the_open_menu_WHEN_each_item_is_chosen_THEN_its_command_runs_once)
{
    state.mayReadWindowTitles = false;
    open();
    // The entry for the homes is skipped because its choices live in the submenu, which is tried
    // below. The disabled storage line is triggered too, and Qt emits nothing for a disabled
    // action.
    for (QAction* a : menu().menu()->actions())
        if (!a->isSeparator() && !a->menu())
            a->trigger();
    EXPECT_EQ(ran,
              (QStringList{QStringLiteral("sayIdea"), QStringLiteral("writeIdea"), QStringLiteral("ideasForThis"),
                           QStringLiteral("openJar"), QStringLiteral("toggleHidden"), QStringLiteral("openSees"),
                           QStringLiteral("allowWindowNames"), QStringLiteral("quit")}))
        << "the storage line is disabled and does nothing";

    // Cleared so that the next comparison sees the home command alone. Index 3 is the fourth home,
    // after rightEdge, leftEdge and notch.
    ran.clear();
    homes()->actions().at(3)->trigger();
    EXPECT_EQ(ran, QStringList{QStringLiteral("moveHome bottomRight")});
}

TEST_F(StatusMenuTest, GIVEN_a_home_item_whose_name_is_no_home_THEN_nothing_moves)
{
    // The names must match exactly, including case. The list also covers an empty string, an empty
    // variant and a number, which as text would be "2".
    for (const QVariant& name : {QVariant(QStringLiteral("upperRight")), QVariant(QStringLiteral("RightEdge")),
                                 QVariant(QString()), QVariant(), QVariant(2)})
        menu().moveHome(name);
    EXPECT_TRUE(ran.isEmpty());
    // A valid name through the same call shows that the silence above came from the names and not
    // from a command that was never wired up.
    menu().moveHome(QStringLiteral("notch"));
    EXPECT_EQ(ran, QStringList{QStringLiteral("moveHome notch")});
}

TEST_F(StatusMenuTest,
       GIVEN_commands_left_unset_WHEN_items_are_chosen_THEN_only_the_set_ones_run_and_the_menu_stays_whole)
{
    // A copy is kept because the next line empties every command. Calling an empty std::function
    // throws, so the menu has to check before it calls.
    const MenuCommands all = commands;
    commands = {};
    commands.openJar = all.openJar;
    commands.quit = all.quit;
    open();
    const QStringList shown = lines();
    // Separators, the disabled line and the submenu's own entry are triggered as well, and none of
    // them may add to the record.
    for (QAction* a : menu().menu()->actions())
        a->trigger();
    for (QAction* a : homes()->actions())
        a->trigger();
    EXPECT_EQ(ran, (QStringList{QStringLiteral("openJar"), QStringLiteral("quit")}));

    // Opened again, it shows the same items.
    open();
    EXPECT_EQ(lines(), shown);
}

TEST(StatusImage, GIVEN_the_rest_outline_THEN_it_fills_18_by_16_with_a_one_point_margin_and_its_proportions)
{
    // boundingRect() follows the curve itself. controlPointRect() would also take in control
    // points that lie off the shape, and give a larger box.
    const QRectF box = statusOutline().boundingRect();
    // The curve between the outline's points may bulge past them by a hair.
    EXPECT_NEAR(box.left(), 1, 0.05);
    EXPECT_NEAR(box.top(), 1, 0.05);
    // A margin of 1 leaves 16 by 14 for a shape of 78 by 72. The height allows a scale of 14/72,
    // about 0.194, and the width 16/78, about 0.205, so the smaller one from the height applies.
    // The width is then about 15.2 and the right edge falls near 16.2, within the limit of 17.
    EXPECT_NEAR(box.bottom(), 15, 0.05) << "the height is what limits the scale";
    EXPECT_NEAR(box.width() / box.height(), 78.0 / 72.0, 0.01);
    EXPECT_LE(box.right(), 17);
}

TEST(StatusImage, GIVEN_a_light_or_dark_panel_THEN_the_silhouette_is_black_or_white_on_nothing)
{
    for (const auto& [panel, colour] :
         {std::pair{Appearance::light, QColor(Qt::black)}, std::pair{Appearance::dark, QColor(Qt::white)}}) {
        // At scale 2 the 18 by 16 points become 36 by 32 pixels. The samples below are in pixels,
        // so (35, 31) is the bottom right corner and (17, 16) is near the middle.
        const QImage image = statusImage(panel, 2);
        EXPECT_EQ(image.size(), QSize(36, 32));
        EXPECT_EQ(image.deviceIndependentSize(), QSizeF(18, 16));
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(image.pixelColor(35, 31).alpha(), 0);
        const QColor middle = image.pixelColor(17, 16);
        // QColor's comparison includes alpha, so the middle must be fully opaque as well as the
        // right colour.
        EXPECT_EQ(middle, colour);
    }
}

TEST(StatusImage, GIVEN_the_symbolic_icon_THEN_it_is_the_silhouette_in_the_scheme_text_colour_centred_in_a_square)
{
    QXmlStreamReader svg(statusSymbolicSvg());
    ASSERT_TRUE(svg.readNextStartElement());
    EXPECT_EQ(svg.name(), QStringLiteral("svg"));
    // The drawing is 18 wide and 16 high. Starting the square view at -1 leaves one unit above it
    // and one below, from -1 to 17.
    EXPECT_EQ(svg.attributes().value(QStringLiteral("viewBox")), QStringLiteral("0 -1.000 18.000 18.000"));
    QString data;
    QString style;
    // Both branches must read their element to its end. Otherwise the next readNextStartElement()
    // would meet that closing tag, return false and end the loop early.
    while (svg.readNextStartElement()) {
        if (svg.name() == QStringLiteral("style")) {
            style = svg.readElementText();
            continue;
        }
        ASSERT_EQ(svg.name(), QStringLiteral("path"));
        EXPECT_EQ(svg.attributes().value(QStringLiteral("class")), QStringLiteral("ColorScheme-Text"));
        // currentColor takes the colour that the style sheet gives to the class, so a theme can
        // recolour the shape by replacing that style.
        EXPECT_EQ(svg.attributes().value(QStringLiteral("fill")), QStringLiteral("currentColor"));
        data = svg.attributes().value(QStringLiteral("d")).toString();
        svg.skipCurrentElement();
    }
    // The loop also ends on malformed XML, so the error is checked afterwards.
    EXPECT_FALSE(svg.hasError()) << svg.errorString().toStdString();
    EXPECT_TRUE(style.contains(QStringLiteral(".ColorScheme-Text")));
    // Every point of the outline, inside the silhouette's 18 x 16 box, and the shape closed.
    QList<double> numbers;
    // The pattern matches numbers written with a decimal point. One written as a whole number
    // would be missed and upset the count below.
    for (const QRegularExpressionMatch& m : QRegularExpression(QStringLiteral("-?\\d+\\.\\d+")).globalMatch(data))
        numbers.append(m.captured().toDouble());
    // Each path element is one point with an x and a y, and a cubic curve counts as three
    // elements. The closing Z adds no numbers.
    EXPECT_EQ(numbers.size(), 2 * statusOutline().elementCount());
    // The bound i + 1 keeps an odd count from reading past the end, since the failed expectation
    // above does not stop the test.
    for (qsizetype i = 0; i + 1 < numbers.size(); i += 2) {
        EXPECT_GE(numbers[i], 0);
        EXPECT_LE(numbers[i], 18);
        EXPECT_GE(numbers[i + 1], 0);
        EXPECT_LE(numbers[i + 1], 16);
    }
    EXPECT_TRUE(data.startsWith(QLatin1Char('M')) && data.endsWith(QLatin1Char('Z')));
}

TEST(AppIcon, GIVEN_any_size_a_window_manager_asks_THEN_the_resting_blumo_on_nothing)
{
    const QIcon icon = appIcon();
    EXPECT_TRUE(icon.availableSizes().contains(QSize(32, 32)));
    for (const int side : {16, 32, 100}) {
        const QImage image = icon.pixmap(QSize(side, side)).toImage();
        // QIcon may return a pixmap smaller than the one asked for, so the size is asserted before
        // pixels are read by position.
        ASSERT_EQ(image.size(), QSize(side, side));
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << side;
        EXPECT_EQ(image.pixelColor(side - 1, 0).alpha(), 0) << side;
        const QColor middle = image.pixelColor(side / 2, side / 2);
        EXPECT_EQ(middle.alpha(), 255) << side;
        // Red must lead blue by more than 60, which tests the hue without fixing an exact shade at
        // each size.
        EXPECT_GT(middle.red(), middle.blue() + 60) << "a cherry blumo at " << side;
    }
}

TEST(StatusItemTest, GIVEN_a_status_item_THEN_it_is_named_blumo_and_its_menu_is_the_status_menu)
{
    StatusItem item([] { return MenuState{}; }, {});
    EXPECT_EQ(item.trayIcon().toolTip(), QStringLiteral("blumo"));
    EXPECT_EQ(item.trayIcon().contextMenu(), item.menu());
    EXPECT_FALSE(item.trayIcon().icon().isNull());
    const QImage drawn = item.trayIcon().icon().pixmap(QSize(22, 22)).toImage();
    // Alpha is tested by itself because rgb() reports an opaque colour, so a clear pixel could
    // pass the comparison with black below.
    EXPECT_GT(drawn.pixelColor(11, 12).alpha(), 200) << "the silhouette is drawn at the size the panel asks";
    EXPECT_EQ(drawn.pixelColor(11, 12).rgb(), QColor(Qt::black).rgb()) << "a light desktop";
    item.menu()->popup(QPoint());
    EXPECT_EQ(item.menu()->actions().size(), 12) << "the menu is filled as it opens";
    item.menu()->hide();
}

TEST(StatusItemTest, GIVEN_the_symbolic_icon_installed_in_the_theme_THEN_the_icon_carries_its_name_and_still_draws)
{
    const QByteArray before = qgetenv("XDG_DATA_DIRS");
    QTemporaryDir share;
    const QString name = QString::fromLatin1(build::appID) + QStringLiteral("-symbolic");
    // Qt looks for icon themes in the icons directory under each of these data directories, so
    // pointing the variable at an empty temporary directory hides any installed copy of the icon.
    qputenv("XDG_DATA_DIRS", share.path().toUtf8());
    // This must run before the file is written, as it records the name the icon has when the theme
    // lacks it.
    const QString nameWithout = StatusItem([] { return MenuState{}; }, {}).trayIcon().icon().name();
    ASSERT_TRUE(QDir(share.path()).mkpath(QStringLiteral("icons/hicolor/scalable/apps")));
    QFile svg(share.path() + QStringLiteral("/icons/hicolor/scalable/apps/") + name + QStringLiteral(".svg"));
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
    svg.write(statusSymbolicSvg());
    // Closing flushes the file, so the whole drawing is on disk before the next StatusItem looks
    // for it.
    svg.close();
    StatusItem item([] { return MenuState{}; }, {});
    // The icon is taken while the variable still points at the temporary theme, and restoring the
    // variable comes after.
    const QIcon icon = item.trayIcon().icon();
    qputenv("XDG_DATA_DIRS", before);

    EXPECT_EQ(nameWithout, QString()) << "no name where the theme has no such icon: the drawing is all";
    EXPECT_EQ(icon.name(), name) << "a host that reads the theme recolours the symbolic icon";
    EXPECT_EQ(icon.pixmap(QSize(22, 22)).toImage().pixelColor(11, 12).rgb(), QColor(Qt::black).rgb())
        << "a tray that takes pictures still gets the silhouette in the panel's colour";
}

TEST(StatusItemTest, GIVEN_the_desktop_turns_dark_THEN_the_silhouette_turns_white)
{
    StatusItem item([] { return MenuState{}; }, {});
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    // The window colour is the one difference between the two palettes, so it alone must be enough
    // to turn the silhouette white.
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    QApplication::setPalette(dark);
    QCoreApplication::processEvents(); // the desktop's change is delivered as posted events
    // The pixel is kept and judged later, so the light palette is back before any expectation
    // runs.
    const QColor middle = item.trayIcon().icon().pixmap(QSize(22, 22)).toImage().pixelColor(11, 12);
    QApplication::setPalette(light);
    QCoreApplication::processEvents();
    EXPECT_EQ(middle.rgb(), QColor(Qt::white).rgb());
    // The change must also work in reverse. This expects the palette the test began with to be a
    // light one.
    EXPECT_EQ(item.trayIcon().icon().pixmap(QSize(22, 22)).toImage().pixelColor(11, 12).rgb(), QColor(Qt::black).rgb());
}

} // namespace
