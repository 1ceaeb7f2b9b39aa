/*
 * Checks the jar window through its view: grid and journal, search, detail, keyboard, saved
 * geometry and toasts. Tests put ideas into the jar, act with clicks and keys, and read back what
 * is shown. Time comes from the fixture's clock and scheduler, so day labels and the delayed
 * saving of the geometry do not depend on when the tests run. The last test puts ModelJarIdeas in
 * place of the fixture's jarIdeas, so that changes go through the model, which is where the toast
 * and its undo come from.
 */
#include "views/JarWindow.h"

#include "views/Buttons.h"
#include "views/IdeaDetail.h"
#include "views/JarView.h"
#include "views/JournalDays.h"
#include "views/ToastRow.h"

#include "views/CompanionFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QTest>

using namespace blumo;
using namespace blumo::test;

namespace {

// Takes local times and stores them in UTC, so the journal has to turn them back into the user's
// days.
MacIdea idea(const QString& title, const QDateTime& createdAt)
{
    MacIdea i;
    i.id = QUuid::createUuid();
    i.title = title;
    i.createdAt = createdAt.toUTC();
    return i;
}

// Days are the user's: the tests speak United States English, at noon local time.
class JarWindowTest : public CompanionFixture {
protected:
    JarWindowTest()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        clock.setNow(QDateTime(QDate(2026, 3, 14), QTime(12, 0)).toUTC()); // a Saturday
    }
    // The default locale belongs to the whole process, so it is put back for the tests that run
    // after this one.
    ~JarWindowTest() override { QLocale::setDefault(QLocale::system()); }

    QDateTime local(int month, int day, int hour, int minute)
    {
        return QDateTime(QDate(2026, month, day), QTime(hour, minute));
    }
    // Newest first and all on one day: idea 1 is at 10:59 and idea 12 at 10:48 on March 14, an
    // hour or so before the clock's noon.
    QList<MacIdea> numbered(int n)
    {
        QList<MacIdea> ideas;
        for (int i = 1; i <= n; ++i)
            ideas << idea(QStringLiteral("idea %1").arg(i), local(3, 14, 11, 0).addSecs(-60 * i));
        return ideas;
    }
    QStringList shownTitles()
    {
        QStringList titles;
        for (const MacIdea& i : view().shownIdeas())
            titles << i.title;
        return titles;
    }
    // Asks for the row's place on each click, as opening or closing a detail may move the rows.
    // The click goes to the viewport, because that is the widget in which a list view gets its
    // mouse events.
    void click(const QUuid& id)
    {
        const QRect r = view().rowRect(id);
        ASSERT_TRUE(r.isValid());
        QTest::mouseClick(view().list()->viewport(), Qt::LeftButton, {}, r.center());
    }
    JarView& view() { return window.view(); }
    void show()
    {
        window.showAndRaise();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    JarWindow window{ideaServices(), settings, scheduler};
};

TEST_F(JarWindowTest, GIVEN_an_empty_jar_THEN_the_window_says_so)
{
    show();
    EXPECT_EQ(view().titleText(), QStringLiteral("jar"));
    EXPECT_EQ(view().countShown(), QStringLiteral("no ideas yet"));
    EXPECT_TRUE(view().showsEmptyText());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("blumo"));
    // Nothing has been saved in the settings yet, so the window takes its first size.
    EXPECT_EQ(window.size(), JarWindow::firstSize);

    jarIdeas.set(numbered(1));
    EXPECT_EQ(view().countShown(), QStringLiteral("1 idea"));
    EXPECT_FALSE(view().showsEmptyText());
    jarIdeas.set(numbered(12));
    EXPECT_EQ(view().countShown(), QStringLiteral("12 ideas"));
}

TEST_F(JarWindowTest, GIVEN_nine_matching_ideas_THEN_the_window_shows_all_and_the_search_narrows_them)
{
    QList<MacIdea> ideas = numbered(9);
    // Position 4 is "idea 5". Only its note holds the search's word, and in other letters, so the
    // match shows that notes are searched and case is ignored.
    ideas[4].note = QStringLiteral("Green TEA");
    jarIdeas.set(ideas);
    show();
    EXPECT_EQ(shownTitles().size(), 9);
    view().searchField()->edit()->setText(QStringLiteral("  tea "));
    EXPECT_EQ(shownTitles(), QStringList{"idea 5"});
    EXPECT_EQ(view().countShown(), QStringLiteral("9 ideas")) << "the count is the jar's, not the search's";
    EXPECT_FALSE(view().showsEmptyText());

    view().searchField()->edit()->setText(
        QStringLiteral("a very long search that goes on past anything a title holds"));
    EXPECT_TRUE(view().showsEmptyText()) << "a search that finds nothing says so";
    // A long search is cut to 39 characters plus the ellipsis, 40 in all, and the cut may fall
    // inside a word: "anything" ends as "an".
    EXPECT_EQ(view().emptyText(),
              QStringLiteral("no idea matches \u201ca very long search that goes on past an\u2026\u201d."));
    view().searchField()->edit()->clear();
    EXPECT_EQ(shownTitles().size(), 9);
}

TEST_F(JarWindowTest, GIVEN_ideas_either_side_of_midnight_THEN_the_journal_puts_them_in_different_days_newest_first)
{
    // Only two minutes lie between late and early, but midnight falls between them, so they belong
    // to different days.
    const MacIdea late = idea(QStringLiteral("late"), local(3, 13, 23, 59));
    const MacIdea early = idea(QStringLiteral("early"), local(3, 14, 0, 1));
    const MacIdea monday = idea(QStringLiteral("monday"), local(3, 2, 9, 15));
    const MacIdea noon = idea(QStringLiteral("noon"), local(3, 14, 11, 30));
    jarIdeas.set({late, monday, early, noon});
    view().setMode(JarView::Mode::journal);
    show();

    EXPECT_EQ(view().titleText(), QStringLiteral("journal"));
    EXPECT_EQ(view().dayLabels(), (QStringList{"today", "yesterday", "monday, march 2"}));
    // Days run from new to old, but within today "early" at 0:01 stays before "noon" at 11:30,
    // because that is their order in the jar.
    EXPECT_EQ(shownTitles(), (QStringList{"early", "noon", "late", "monday"})) << "within a day the jar's order stays";
    EXPECT_LT(view().rowRect(noon.id).top(), view().rowRect(late.id).top());

    click(late.id);
    ASSERT_NE(view().detail(), nullptr);
    EXPECT_EQ(view().detail()->titleText(), QStringLiteral("late"));
    click(late.id);
    EXPECT_EQ(view().open(), late.id) << "a journal row opens; it does not toggle";
}

TEST(JournalDaysTest, GIVEN_a_locale_THEN_a_day_reads_weekday_day_and_month_in_its_order)
{
    const QDate monday(2026, 3, 2);
    const QDate today(2026, 3, 14);
    EXPECT_EQ(dayLabel(today, today), QStringLiteral("today"));
    EXPECT_EQ(dayLabel(today.addDays(-1), today), QStringLiteral("yesterday"));
    EXPECT_EQ(dayLabel(monday, today, QLocale(QLocale::English, QLocale::UnitedStates)),
              QStringLiteral("monday, march 2"));
    EXPECT_EQ(dayLabel(monday, today, QLocale(QLocale::German, QLocale::Germany)), QStringLiteral("montag, 2. märz"));
    EXPECT_EQ(dayLabel(monday, today, QLocale(QLocale::Spanish, QLocale::Spain)), QStringLiteral("lunes, 2 de marzo"));
    // Only the missing year is checked here: a locale's long date carries one, and the label must
    // drop it whatever the order of its parts.
    EXPECT_FALSE(dayLabel(monday, today, QLocale(QLocale::Japanese, QLocale::Japan)).contains(QStringLiteral("2026")));
    EXPECT_EQ(dayLabel(today.addDays(1), today, QLocale(QLocale::English, QLocale::UnitedStates)),
              QStringLiteral("sunday, march 15"))
        << "a day after today is written out";
}

TEST_F(JarWindowTest, GIVEN_a_cell_WHEN_tapped_THEN_the_detail_opens_toggles_and_letting_go_removes_it)
{
    jarIdeas.set(numbered(5));
    show();
    const MacIdea second = jarIdeas.ideas()[1];
    click(second.id);
    ASSERT_NE(view().detail(), nullptr);
    EXPECT_EQ(view().detail()->titleText(), QStringLiteral("idea 2"));
    click(second.id);
    EXPECT_EQ(view().detail(), nullptr);

    click(second.id);
    QTest::mouseClick(view().closeDetailButton(), Qt::LeftButton);
    EXPECT_EQ(view().detail(), nullptr) << "close shuts the detail";

    // Opened once more because the close button has just shut it; the button to let go exists only
    // in an open detail.
    click(second.id);
    QTest::mouseClick(view().detail()->button(QStringLiteral("let it go")), Qt::LeftButton);
    EXPECT_EQ(view().detail(), nullptr);
    EXPECT_FALSE(view().open());
    EXPECT_EQ(shownTitles(), (QStringList{"idea 1", "idea 3", "idea 4", "idea 5"}));
    EXPECT_EQ(view().countShown(), QStringLiteral("4 ideas"));
}

TEST_F(JarWindowTest, GIVEN_the_keyboard_THEN_arrows_move_in_the_grid_return_opens_escape_closes_and_ctrl_f_searches)
{
    jarIdeas.set(numbered(10));
    show();
    // A widget has the keyboard focus only while its window is active, so the focus checks below
    // would fail without this wait.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_TRUE(view().searchField()->edit()->hasFocus()) << "the window opens ready for a search";
    QListView* grid = view().list();
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, 0));

    QTest::keyClick(grid, Qt::Key_Right);
    EXPECT_EQ(grid->currentIndex().row(), 1);
    QTest::keyClick(grid, Qt::Key_Down);
    // Four columns make a step down worth four: from position 1 to 5, which is "idea 6".
    EXPECT_EQ(grid->currentIndex().row(), 5) << "down goes to the same column of the next row of four";
    QTest::keyClick(grid, Qt::Key_Return);
    ASSERT_NE(view().detail(), nullptr);
    EXPECT_EQ(view().detail()->titleText(), QStringLiteral("idea 6"));

    QTest::keyClick(grid, Qt::Key_Escape);
    EXPECT_EQ(view().detail(), nullptr);

    // Sent to the grid, not to the search field, to show that the shortcut works from where the
    // user is.
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(view().searchField()->edit()->hasFocus());
    QTest::keyClicks(view().searchField()->edit(), QStringLiteral("idea 1"));
    // The search matches parts of a title, so "idea 1" also finds "idea 10".
    EXPECT_EQ(shownTitles(), (QStringList{"idea 1", "idea 10"}));
    QTest::keyClick(view().searchField()->edit(), Qt::Key_Down);
    EXPECT_TRUE(grid->hasFocus());
    EXPECT_EQ(grid->currentIndex().row(), 0);
}

TEST_F(JarWindowTest, GIVEN_the_window_moved_and_resized_WHEN_the_app_runs_again_THEN_it_comes_back_there)
{
    show();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(std::abs(window.geometry().center().x() - screen.center().x()), 2) << "centred the first time";
    window.setGeometry(QRect(100, 80, 600, 700));
    // The geometry is written only after a delay, so the scheduler has to be moved on before the
    // settings hold anything.
    scheduler.advance(JarWindow::saveDelay);
    EXPECT_FALSE(settings::jarWindowGeometry.read(settings).isEmpty());
    // Read back from the window instead of repeating the numbers above, as the platform may have
    // adjusted what was asked for.
    const QRect left = window.geometry();
    window.close();
    EXPECT_FALSE(window.isVisible());

    // A second window on the same settings stands for the next run: all it can know of the first
    // is what was saved.
    JarWindow again(ideaServices(), settings, scheduler);
    again.showAndRaise();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_EQ(again.geometry(), left);

    window.view().setMode(JarView::Mode::journal);
    window.showAndRaise();
    EXPECT_EQ(window.view().mode(), JarView::Mode::journal) << "a closed window keeps its state";
    EXPECT_EQ(window.geometry(), left);
}

// The window's view of the model's jar, as the running companion wires it: what the user does
// in the window is done by the model, with its toast told in the window.
class ModelJarIdeas : public JarIdeas {
public:
    // Owns neither the model nor the jar; both must outlive it.
    ModelJarIdeas(BlumoModel& model, FakeJar& jar) : model_(model), jar_(jar) {}
    QList<MacIdea> ideas() const override { return jar_.list; }
    // Naming the jar window as the place sends the toast there and not to the blumo. The signal
    // comes after the model has acted, so whoever listens reads the list as it is now.
    void letGo(const QUuid& id) override
    {
        model_.letGo(id, BlumoModel::ToastPlace::jarWindow);
        emit ideasChanged();
    }
    void edit(const QUuid& id, const IdeaTexts& texts) override
    {
        model_.editIdea(id, texts, BlumoModel::ToastPlace::jarWindow);
        emit ideasChanged();
    }

private:
    BlumoModel& model_;
    FakeJar& jar_;
};

TEST_F(JarWindowTest, GIVEN_an_idea_let_go_in_the_window_THEN_its_toast_and_undo_show_over_the_window_not_at_the_blumo)
{
    // Declared before the window that is given it, so it is destroyed after it.
    ModelJarIdeas modelJar(model, jar);
    jar.list = numbered(3);
    JarWindow here({modelJar, player, pasteboard, clock}, settings, scheduler);
    here.showToastsOf(model);
    // A host on the same model, there to show on which side each toast appears.
    CardHost host(model, cardServices());
    here.showAndRaise();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&here));

    const QUuid second = jar.list[1].id;
    here.view().setOpen(second);
    ASSERT_NE(here.view().detail(), nullptr);
    QTest::mouseClick(here.view().detail()->button(QStringLiteral("let it go")), Qt::LeftButton);
    EXPECT_EQ(jar.list.size(), 2);
    EXPECT_EQ(here.toast()->text(), QStringLiteral("let go"));
    EXPECT_TRUE(here.rect().contains(here.toast()->geometry())) << "over the window, inside it";
    EXPECT_NE(host.bubble(), CardHost::Bubble::toast) << "nothing beside the blumo";

    ASSERT_NE(here.toast()->undoButton(), nullptr);
    QTest::mouseClick(here.toast()->undoButton(), Qt::LeftButton);
    EXPECT_EQ(jar.list.size(), 3) << "the undo takes the idea back";
    EXPECT_TRUE(here.toast()->text().isEmpty());

    // Given no place, this toast goes to the blumo, the reverse of the one above: the host shows
    // it and the window stays empty.
    model.showToast(QStringLiteral("kept"));
    EXPECT_TRUE(here.toast()->text().isEmpty()) << "a toast of the blumo's stays with it";
    EXPECT_EQ(host.bubble(), CardHost::Bubble::toast);
}

} // namespace
