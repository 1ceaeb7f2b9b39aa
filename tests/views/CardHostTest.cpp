/*
 * Checks how the card host turns the model's phase, offers, hovering and toast into the one card
 * or bubble it shows, and how the write card behaves inside it. Tests drive the model through the
 * fixture or send mouse and key events to the widgets, then read both the host and the model.
 * Bubble times run on the manual scheduler, so they pass only when a test advances it. A change of
 * phase or bubble can replace the widget, so most checks ask the host for its card again. The
 * listening card is tested without a host.
 */
#include "views/CardHost.h"

#include "views/Buttons.h"
#include "views/CardText.h"
#include "views/ListeningCard.h"
#include "views/WriteCard.h"

#include "views/CompanionFixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QLineEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

using namespace blumo;
using namespace blumo::test;

namespace {

class CardHostTest : public CompanionFixture {
protected:
    // Built on first use, after the test has set what the companion starts with.
    CardHost& host()
    {
        if (!host_)
            host_ = std::make_unique<CardHost>(model, cardServices());
        return *host_;
    }

    QStringList texts()
    {
        // Stays empty when no card shows, so texts().value(0) gives a null string instead of
        // reading out of range.
        QStringList all;
        if (host().card())
            for (const CardText* text : host().card()->findChildren<CardText*>())
                all << text->text();
        return all;
    }
    // Null both when no card shows and when the card has no such button; a test that expects the
    // button has to check before it clicks.
    QuietButton* undoButton() { return host().card() ? host().card()->findChild<QuietButton*>() : nullptr; }

private:
    std::unique_ptr<CardHost> host_;
};

TEST_F(CardHostTest, GIVEN_each_capture_phase_THEN_its_card_shows)
{
    // With nothing kept yet, a resting host shows the first-use hint, and the check for no card
    // below would fail.
    setKeptBefore(true);
    EXPECT_EQ(host().card(), nullptr);
    EXPECT_LE(host().sizeHint().width(), 40) << "an empty host sizes the panel to nothing";

    enter(Phase::listening);
    EXPECT_NE(qobject_cast<ListeningCard*>(host().card()), nullptr);
    // Ends the listening phase first, so that the write card opens from rest and not on top of a
    // recording.
    model.escape();
    enter(Phase::writing);
    EXPECT_NE(qobject_cast<WriteCard*>(host().card()), nullptr);
    EXPECT_GT(host().sizeHint().width(), 320);
}

// Which bubble rests beside the blumo, and what it says.
struct BubbleCase {
    const char* name;
    bool keptBefore;
    int offers;
    bool tagTimeOver;
    bool hovering;
    bool toast;
    CardHost::Bubble bubble;
    // Null means that no card may show at all, not that its text is empty.
    const char* firstText;
};

class Bubbles : public CardHostTest, public testing::WithParamInterface<BubbleCase> {};

TEST_P(Bubbles, GIVEN_the_resting_state_THEN_the_first_bubble_that_applies_shows)
{
    const BubbleCase& c = GetParam();
    setKeptBefore(c.keptBefore);
    // Builds the host before anything is offered or toasted, so it has to follow the model's
    // changes and can't pass by reading the final state once.
    host();
    if (c.offers)
        offer(c.offers);
    // The offer comes first, because its tag time has to be running before it can run out.
    if (c.tagTimeOver)
        scheduler.advance(BlumoModel::tagSeconds);
    model.setHovering(c.hovering);
    if (c.toast)
        model.showToast(QStringLiteral("let go"));

    EXPECT_EQ(host().bubble(), c.bubble);
    if (c.firstText)
        EXPECT_EQ(texts().value(0), QString::fromUtf8(c.firstText));
    else
        EXPECT_EQ(host().card(), nullptr);
}

// The rows fix the precedence: a toast hides both the tag and the hint, and the hint needs no
// offers and nothing kept before. tag_time_over and hover_brings_the_tag_back differ only in
// hovering: with two offers and the time gone, nothing shows until the pointer is on the blumo,
// then "2 ideas for notes" does. A single offer reads "an idea", without a number.
INSTANTIATE_TEST_SUITE_P(
    CardHost, Bubbles,
    testing::Values(
        BubbleCase{"toast_over_tag", false, 2, false, false, true, CardHost::Bubble::toast, "let go"},
        BubbleCase{"toast_over_hint", false, 0, false, false, true, CardHost::Bubble::toast, "let go"},
        BubbleCase{"one_offer", false, 1, false, false, false, CardHost::Bubble::tag, "an idea for notes"},
        BubbleCase{"three_offers", true, 3, false, false, false, CardHost::Bubble::tag, "3 ideas for notes"},
        BubbleCase{"tag_time_over", true, 2, true, false, false, CardHost::Bubble::none, nullptr},
        BubbleCase{"hover_brings_the_tag_back", true, 2, true, true, false, CardHost::Bubble::tag, "2 ideas for notes"},
        BubbleCase{"first_use", false, 0, false, false, false, CardHost::Bubble::hint, "say an idea from anywhere"},
        BubbleCase{"kept_before", true, 0, false, false, false, CardHost::Bubble::none, nullptr}),
    [](const testing::TestParamInfo<BubbleCase>& info) { return std::string(info.param.name); });

TEST_F(CardHostTest, GIVEN_a_toast_with_undo_WHEN_undo_is_pressed_THEN_the_undo_runs_and_the_toast_goes)
{
    setKeptBefore(true);
    int undone = 0;
    model.showToast(QStringLiteral("kept"), [&] { ++undone; });
    QuietButton* undo = undoButton();
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->text(), QStringLiteral("undo"));
    // Forgets the layouts that showing the toast asked for, so the count below belongs to the
    // click.
    layouts = 0;

    QTest::mouseClick(undo, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the pressed button's bubble goes

    EXPECT_EQ(undone, 1);
    EXPECT_FALSE(model.toast());
    EXPECT_EQ(host().card(), nullptr);
    EXPECT_GE(layouts, 1);
    // Lets the toast's full undo time pass after it was dismissed: the count must stay at 1, so
    // nothing left over from the toast may run the undo again.
    scheduler.advance(BlumoModel::undoToastSeconds);
    EXPECT_EQ(undone, 1);

    model.showToast(QStringLiteral("let go"));
    EXPECT_EQ(undoButton(), nullptr) << "a toast without undo has no button";
}

TEST_F(
    CardHostTest,
    GIVEN_offers_held_WHEN_the_tag_is_clicked_THEN_the_for_this_card_opens_as_from_a_click_on_the_blumo_and_the_keyboard_stays_put)
{
    setKeptBefore(true);
    host().show();
    offer(2);
    ASSERT_EQ(host().bubble(), CardHost::Bubble::tag);
    QWidget* tag = host().card();
    // A widget whose policy accepts clicks takes the keyboard when it is pressed. The press can
    // land on a child as well as on the tag, so each of them has to refuse focus.
    for (QWidget* w : tag->findChildren<QWidget*>())
        EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(tag->focusPolicy(), Qt::NoFocus);
    layouts = 0;

    // Aims at the middle of the tag and not at a button, since the whole bubble is the target.
    QTest::mouseClick(tag, Qt::LeftButton, {}, tag->rect().center());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(model.phase(), Phase::list);
    EXPECT_FALSE(model.tagVisible());
    EXPECT_GE(layouts, 1);
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

TEST_F(CardHostTest, GIVEN_the_pointer_goes_from_the_blumo_onto_the_tag_THEN_the_tag_stays_until_the_pointer_leaves_it)
{
    setKeptBefore(true);
    host().show();
    offer(1);
    // Runs out the tag's own time first. From here only the pointer keeps the tag up; otherwise it
    // would still be showing whatever the hovering did.
    scheduler.advance(BlumoModel::tagSeconds);
    model.setHovering(true);
    ASSERT_EQ(host().bubble(), CardHost::Bubble::tag);
    QWidget* tag = host().card();
    // The pointer is on the tag before hovering on the blumo ends, as when it slides across. In
    // the other order there would be a moment with the pointer on neither, and the tag could
    // rightly go.
    QCursor::setPos(tag->mapToGlobal(tag->rect().center()));
    model.setHovering(false);
    EXPECT_EQ(host().card(), tag) << "the tag went from under the pointer";

    // Moves the pointer clear of the tag before the Leave event is sent by hand, so that the event
    // and the pointer's real position agree. The count is reset in between, which leaves only the
    // layout caused by the leave.
    QCursor::setPos(tag->mapToGlobal(QPoint(-50, -50)));
    layouts = 0;
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(tag, &leave);
    EXPECT_EQ(host().bubble(), CardHost::Bubble::none);
    EXPECT_EQ(layouts, 1) << "the panel follows";
}

TEST_F(CardHostTest, GIVEN_a_long_toast_THEN_it_wraps_within_its_row_and_the_host_measures_it)
{
    setKeptBefore(true);
    model.showToast(QStringLiteral("kept"));
    const QSize oneLine = host().sizeHint();
    model.showToast(QStringLiteral("blumo hears no microphone. plug one in, or pick and unmute the input in "
                                   "your sound settings (pavucontrol)."));
    const QSize wrapped = host().sizeHint();
    // The shadow margin and the inner padding, on both sides. The size hint includes them, while
    // toastWidth limits only the row inside, so they come off before the comparison.
    const int chrome = 2 * (FloatingCard::shadowMargin + 12);
    EXPECT_LE(wrapped.width() - chrome, CardHost::toastWidth);
    EXPECT_GE(wrapped.height(), oneLine.height() + 15) << "two lines or more";
}

// The write card ----------------------------------------------------------------------------

class WriteCardTest : public CardHostTest {
protected:
    WriteCardTest()
    {
        // The host has to exist before the phase changes. Every test of this class then starts
        // with an open, empty write card.
        host();
        enter(Phase::writing);
    }
    // Valid only while the model is writing. Once the card has closed, the cast gives null and
    // there is nothing to refer to, so tests that close the card go on with the model or the host.
    WriteCard& card() { return *qobject_cast<WriteCard*>(host().card()); }
};

struct LimitCase {
    const char* name;
    QString pasted;
    // Expected in the field and in the model alike: the cut has to reach both, or the idea kept
    // would differ from the text on show.
    QString kept;
    // Empty while the text is still well short of the limit and the card shows no count.
    const char* count;
};

QString times(int n, const QString& piece)
{
    return piece.repeated(n);
}

class WriteLimit : public WriteCardTest, public testing::WithParamInterface<LimitCase> {};

TEST_P(WriteLimit, GIVEN_a_pasted_text_THEN_the_field_keeps_its_first_800_characters)
{
    const LimitCase& c = GetParam();
    card().field()->insertPlainText(c.pasted);
    EXPECT_EQ(card().field()->toPlainText(), c.kept);
    EXPECT_EQ(model.writeText(), c.kept);
    EXPECT_EQ(card().countText(), QString::fromUtf8(c.count));
}

// The limit counts letters as a reader sees them, not QString's code units. 800 of these are 1600
// code units and still fit whole.
const QString accented = QStringLiteral("e\u0301");                 // one letter, two code units
const QString emoji = QStringLiteral("\U0001F469\u200D\U0001F4BB"); // one emoji, five code units

// In emoji_past_the_limit, 799 letters leave room for one more. The first emoji takes it with all
// five of its code units, which makes 804 in the string, and the other two are dropped. Cutting by
// code units would have split the emoji and left a broken character at the end.
INSTANTIATE_TEST_SUITE_P(
    WriteCard, WriteLimit,
    testing::Values(
        LimitCase{"short", QStringLiteral("buy oat milk"), QStringLiteral("buy oat milk"), ""},
        LimitCase{"near_the_end", times(700, QStringLiteral("a")), times(700, QStringLiteral("a")), "700 / 800"},
        LimitCase{"thousand", times(1000, QStringLiteral("a")), times(800, QStringLiteral("a")), "800 / 800"},
        LimitCase{"exactly_800_accented", times(800, accented), times(800, accented), "800 / 800"},
        LimitCase{"emoji_past_the_limit", times(799, QStringLiteral("a")) + times(3, emoji),
                  times(799, QStringLiteral("a")) + emoji, "800 / 800"}),
    [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

TEST_F(WriteCardTest, GIVEN_a_full_field_WHEN_more_is_typed_anywhere_THEN_it_takes_nothing_and_the_end_stays)
{
    // 79 times 10 characters and a last 10 make exactly 800, so the field is full and nothing has
    // been cut yet.
    const QString full = times(79, QStringLiteral("word word ")) + QStringLiteral("last word!");
    card().field()->insertPlainText(full);
    ASSERT_EQ(model.writeText(), full);
    QTextCursor middle(card().field()->document());
    // Position 5 is the start of the second word. Typing there must neither push the last letters
    // out nor move the caret, which a cut made at the end of the text would do.
    middle.setPosition(5);
    card().field()->setTextCursor(middle);
    QTest::keyClicks(card().field(), QStringLiteral("xyz"));
    EXPECT_EQ(model.writeText(), full);
    EXPECT_EQ(card().field()->textCursor().position(), 5);

    // Room for two: a paste keeps what fits of itself, never the end of the text.
    middle.setPosition(10);
    // Selects two characters, which the paste replaces. That leaves 798, so of "ABCD" only "AB"
    // fits, and the 788 characters after the selection stay as they were.
    middle.setPosition(12, QTextCursor::KeepAnchor);
    card().field()->setTextCursor(middle);
    card().field()->insertPlainText(QStringLiteral("ABCD"));
    EXPECT_EQ(model.writeText(), full.left(10) + QStringLiteral("AB") + full.mid(12));
    EXPECT_EQ(card().countText(), QStringLiteral("800 / 800"));
}

TEST_F(WriteCardTest, GIVEN_the_model_sets_a_long_text_THEN_the_card_cuts_it_too)
{
    // The text arrives from the model and not from the field, so the cut has to travel back: after
    // 900 letters are set, both sides must hold the same 800.
    model.setWriteText(times(900, accented));
    EXPECT_EQ(model.writeText(), times(800, accented));
    EXPECT_EQ(card().field()->toPlainText(), times(800, accented));
}

TEST_F(WriteCardTest, GIVEN_typed_words_WHEN_Return_is_pressed_THEN_the_idea_is_kept)
{
    // The spaces around the words are typed on purpose: the idea is kept without them.
    QTest::keyClicks(card().field(), QStringLiteral("  buy oat milk "));
    QTest::keyClick(card().field(), Qt::Key_Return);

    ASSERT_EQ(jar.list.size(), 1);
    EXPECT_EQ(jar.list.front().words, QStringLiteral("buy oat milk"));
    EXPECT_EQ(model.phase(), Phase::resting);
    // Runs the deletions posted while the key was handled, which otherwise wait for an event loop,
    // so that the host is read once the change is complete.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(host().bubble(), CardHost::Bubble::toast);
}

TEST_F(WriteCardTest, GIVEN_a_blank_field_WHEN_Return_is_pressed_THEN_the_card_closes_with_nothing_kept)
{
    QTest::keyClicks(card().field(), QStringLiteral("   "));
    // The Enter of the number pad has a key code of its own, so a card that listened only for
    // Key_Return would miss it. Three spaces count as blank.
    QTest::keyClick(card().field(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(jar.list.isEmpty());
    EXPECT_EQ(model.phase(), Phase::resting);
}

TEST_F(WriteCardTest, GIVEN_the_field_WHEN_Escape_is_pressed_THEN_the_card_leaves_it_to_the_hot_key)
{
    QTest::keyClicks(card().field(), QStringLiteral("half a thought"));
    // The field must not act on Escape itself: the model stays in the writing phase and the
    // half-written text is still there.
    QTest::keyClick(card().field(), Qt::Key_Escape);
    EXPECT_EQ(model.phase(), Phase::writing);
    EXPECT_EQ(model.writeText(), QStringLiteral("half a thought"));
}

TEST_F(WriteCardTest, GIVEN_more_and_more_lines_THEN_the_field_grows_from_4_to_8_lines_and_asks_for_layout)
{
    host().show();
    // Takes the height of a line as it was really laid out, so the test holds with any font. The
    // text must have a layout first, which is why the host is shown before this.
    const double line = card().field()->document()->firstBlock().layout()->lineAt(0).height();
    EXPECT_NEAR(card().field()->height(), 4 * line, 1.5);
    layouts = 0;

    // Six line breaks make seven lines, the last one empty, so the field must be seven lines high.
    // The 21 lines further down are past the cap and stop at eight.
    card().field()->setPlainText(QStringLiteral("a line\n").repeated(6));
    EXPECT_NEAR(card().field()->height(), 7 * line, 1.5);
    EXPECT_GE(layouts, 1);
    card().field()->setPlainText(QStringLiteral("a line\n").repeated(20));
    EXPECT_NEAR(card().field()->height(), 8 * line, 1.5);
}

// Tells whether any pixel is the accent colour, wherever it lies; it does not check the shape of
// the outline. A pixel has to be fully opaque and within 7 of the accent in each channel, which
// allows for small rounding differences but leaves out blended edges. The accent is resolved for
// the current appearance, so it matches what the card paints with.
bool hasAccentOutline(const QImage& image)
{
    const QColor accent = ui::accent.resolve(currentAppearance());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 255 && std::abs(c.red() - accent.red()) < 8 && std::abs(c.green() - accent.green()) < 8
                && std::abs(c.blue() - accent.blue()) < 8)
                return true;
        }
    return false;
}

TEST_F(WriteCardTest, GIVEN_the_card_opens_THEN_the_caret_is_in_the_field_and_the_outline_follows_the_focus)
{
    // The constructor has already opened a write card in the fixture's own host. Closing it lets
    // the later enter() open a new one in a host that sits in a real window.
    model.close();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* elsewhere = new QLineEdit;
    layout->addWidget(elsewhere);
    // Adding it to the layout makes it a child of the window. The window is local to the test, so
    // the host is destroyed before the fixture's model it refers to.
    auto* shown = new CardHost(model, cardServices());
    layout->addWidget(shown);
    window.show();
    window.activateWindow();
    // Only a widget in the active window has the keyboard focus, so without this wait the focus
    // checks would depend on the window system's timing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    enter(Phase::writing);
    auto* card = qobject_cast<WriteCard*>(shown->card());
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->field()->hasFocus());
    EXPECT_TRUE(card->focused());
    EXPECT_TRUE(hasAccentOutline(card->grab().toImage()));

    // Another field in the same window takes the focus. The card stays open and has to drop its
    // outline by itself.
    elsewhere->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(card->focused());
    EXPECT_FALSE(hasAccentOutline(card->grab().toImage()));
}

// The listening card -------------------------------------------------------------------------

TEST(ListeningCard, GIVEN_seconds_recorded_THEN_the_time_reads_minutes_and_two_digit_seconds)
{
    // Part seconds are dropped, not rounded, so 59.99 still reads 0:59. Minutes run on past an
    // hour: 3725 is 62 times 60 plus 5, so 62:05. A negative or undefined reading shows as zero,
    // so the card never prints nonsense.
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"},     {59.99, "0:59"}, {60, "1:00"},           {75.9, "1:15"},
        {3725, "62:05"}, {-1, "0:00"},    {std::nan(""), "0:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(ListeningCard::elapsedText(seconds), QString::fromUtf8(text)) << seconds;
}

TEST(ListeningCard, GIVEN_the_recorder_pauses_and_runs_on_THEN_the_card_says_so_and_reads_as_one_element)
{
    FakeRecorderReadings recorder;
    ListeningCard card(recorder, QStringLiteral("right ctrl"));
    EXPECT_EQ(card.stateText(), QStringLiteral("listening"));

    // The same card has to pick up both changes from the recorder. 75.9 seconds gives 1:15, and
    // the accessible name joins state, time and key hints into one sentence for a screen reader.
    recorder.setElapsed(75.9);
    recorder.setPaused(true);
    EXPECT_EQ(card.stateText(), QStringLiteral("paused"));
    EXPECT_EQ(card.timeText(), QStringLiteral("1:15"));
    EXPECT_EQ(card.accessibleName(), QStringLiteral("paused, 1:15, right ctrl, keep it, esc, let it go"));
}

} // namespace
