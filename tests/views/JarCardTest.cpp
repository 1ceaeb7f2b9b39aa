/*
 * Checks the jar card and the pieces it is built from: the text search, the idea detail, the cells
 * and the search by meaning. The card tests share one path: ideas go into the fixture's jarIdeas,
 * a click on the model opens the card in a CardHost, and the test reads texts back or sends clicks
 * and keys. Ideas may be set before or after the card opens, as an open card follows jarIdeas.
 * Pieces that need no card are built directly. In the tests by meaning the index works only when
 * the test pumps it, so the states before and after can be checked in turn.
 */
#include "views/JarCard.h"

#include "context/MeaningIndex.h"

#include "views/BlumoCell.h"
#include "views/Buttons.h"
#include "views/CardHost.h"
#include "views/IdeaDetail.h"
#include "views/IdeaSearch.h"
#include "views/InPlaceText.h"

#include "fakes/FakeSentenceEmbedding.h"
#include "views/CompanionFixture.h"
#include "views/Rendered.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>

using namespace blumo;
using namespace blumo::test;

namespace {

// Gives each idea a fresh id, so two ideas with equal texts still differ, and a fixed time in UTC,
// so the result does not depend on the day of the run. The audio file and the tone keep their
// defaults; tests that need them set them on the copy they get.
MacIdea idea(const QString& title, const QString& words = {}, const QString& note = {})
{
    MacIdea i;
    i.id = QUuid::createUuid();
    i.title = title;
    i.words = words;
    i.note = note;
    i.createdAt = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
    return i;
}

// Titles count from 1 but positions from 0: numbered(9) gives "idea 1" to "idea 9", with "idea 7"
// at position 6. For n of 0 the list is empty.
QList<MacIdea> numbered(int n, const QString& stem = QStringLiteral("idea"))
{
    QList<MacIdea> ideas;
    for (int i = 1; i <= n; ++i)
        ideas << idea(QStringLiteral("%1 %2").arg(stem).arg(i));
    return ideas;
}

TEST(IdeaSearchTest, GIVEN_a_search_with_spaces_and_capitals_THEN_it_matches_title_words_and_note_as_substrings)
{
    IdeaSearch search;
    // Each idea tries one place for "tea": 0 in the note, 1 inside "steam", 2 in a title in
    // capitals, 4 after a line break. Idea 3 must stay out: its texts meet as "t e a ate eat",
    // which would hold "tea" only if spaces were dropped.
    search.setIdeas({idea(QStringLiteral("kettle"), QStringLiteral("boil"), QStringLiteral("green tea")),
                     idea(QStringLiteral("iron"), QStringLiteral("the steam setting")), idea(QStringLiteral("TEAPOT")),
                     idea(QStringLiteral("t e a"), QStringLiteral("ate"), QStringLiteral("eat")),
                     idea(QStringLiteral("two"), QStringLiteral("line\ntea"))});
    EXPECT_EQ(search.matching(QStringLiteral(" \tTea  ")), (QList<qsizetype>{0, 1, 2, 4}));
    EXPECT_EQ(search.matching(QStringLiteral("  ")).size(), 5) << "a blank search matches everything";
    // Spaces and tabs around a search are cut off, as the first search shows, but a line break is
    // not. Idea 4 has its break before "tea" and not after it, so nothing matches.
    EXPECT_EQ(search.matching(QStringLiteral("tea\n")), QList<qsizetype>{}) << "a line break is kept and must match";
    EXPECT_EQ(search.matching(QStringLiteral("kettle boil green")), QList<qsizetype>{0})
        << "title, words and note meet at single spaces";
}

// Adds a card host to the companion fixture, with helpers that find cells by title. Titles should
// differ within a test, as cell() returns the first one that fits.
class JarCardTest : public CompanionFixture {
protected:
    JarCardTest() { setKeptBefore(true); }

    // Opens the card on first use: the model is clicked only while it is in another phase, so
    // later calls just fetch the card the host holds. Tests that count layouts or compare sizes
    // call it beforehand, to keep the opening out of their figures.
    JarCard& card()
    {
        if (model.phase() != Phase::jar) {
            model.click();
            EXPECT_EQ(model.phase(), Phase::jar);
        }
        auto* card = qobject_cast<JarCard*>(host.card());
        EXPECT_NE(card, nullptr);
        return *card;
    }
    QStringList cellTitles()
    {
        QStringList titles;
        for (BlumoCell* cell : card().cells())
            titles << cell->text();
        return titles;
    }
    // Searches only the cells on show, so an idea that is in the jar but past the card's first six
    // gives null.
    BlumoCell* cell(const QString& title)
    {
        for (BlumoCell* cell : card().cells())
            if (cell->text() == title)
                return cell;
        return nullptr;
    }
    // The ASSERT leaves this helper only, not the test that called it; a missing cell is reported
    // and the test goes on.
    void tap(const QString& title)
    {
        BlumoCell* c = cell(title);
        ASSERT_NE(c, nullptr) << title.toStdString();
        QTest::mouseClick(c, Qt::LeftButton, {}, c->rect().center());
        // Widgets handed to deleteLater wait for the event loop, which does not run between two
        // lines of a test. Sending the deletions by hand makes them happen before the card is
        // looked at again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Built after the base fixture's model, which it is given, and destroyed before it.
    CardHost host{model, cardServices()};
};

TEST_F(JarCardTest, GIVEN_nine_matching_ideas_THEN_the_card_shows_the_first_six_and_its_header_counts_them_all)
{
    jarIdeas.set(numbered(9));
    EXPECT_EQ(cellTitles(), (QStringList{"idea 1", "idea 2", "idea 3", "idea 4", "idea 5", "idea 6"}));
    EXPECT_EQ(card().headerButton()->text(), QStringLiteral("all 9 ideas \u203a"));
    EXPECT_FALSE(card().showsEmptyText());

    // "idea 7" was not among the six on show, so finding it proves that the search runs over the
    // whole jar and the cut to six comes afterwards.
    card().searchField()->edit()->setText(QStringLiteral("IDEA 7"));
    EXPECT_EQ(cellTitles(), QStringList{"idea 7"});
    card().searchField()->edit()->setText(QStringLiteral("nothing like it"));
    EXPECT_TRUE(cellTitles().isEmpty());
    EXPECT_TRUE(card().showsEmptyText()) << "a search that finds nothing says so";
    EXPECT_EQ(card().emptyText(), QStringLiteral("no idea matches \u201cnothing like it\u201d."));
    card().searchField()->edit()->clear();
    EXPECT_FALSE(card().showsEmptyText());
}

TEST_F(JarCardTest, GIVEN_the_number_of_ideas_THEN_the_header_button_reads_accordingly)
{
    // The wording splits three ways: no number for an empty jar, the singular for one idea, and
    // "all" with the number from there on.
    EXPECT_EQ(JarCard::headerText(0), QStringLiteral("open the jar \u203a"));
    EXPECT_EQ(JarCard::headerText(1), QStringLiteral("your 1 idea \u203a"));
    EXPECT_EQ(JarCard::headerText(12), QStringLiteral("all 12 ideas \u203a"));
}

TEST_F(JarCardTest, GIVEN_an_empty_jar_THEN_the_card_says_so_and_its_button_opens_the_jar_window)
{
    int opened = 0;
    // The header button ends in this callback, so counting its calls shows that one click asks for
    // the jar window exactly once.
    host.openJar = [&] { ++opened; };
    EXPECT_TRUE(card().showsEmptyText());
    EXPECT_TRUE(card().cells().isEmpty());
    EXPECT_EQ(card().headerButton()->text(), QStringLiteral("open the jar \u203a"));
    // Zeroed once the card is open, so what is counted below comes from the click alone. The check
    // asks for at least one layout, since the exact number is not part of the rule.
    layouts = 0;

    QTest::mouseClick(card().headerButton(), Qt::LeftButton);

    EXPECT_EQ(model.phase(), Phase::resting);
    EXPECT_EQ(opened, 1);
    EXPECT_GE(layouts, 1);
}

TEST_F(JarCardTest, GIVEN_a_cell_WHEN_tapped_twice_or_another_is_tapped_THEN_the_detail_opens_switches_and_closes)
{
    jarIdeas.set(numbered(3));
    card();
    layouts = 0;
    // The host's size with the card open but no detail. It serves twice: the detail must make the
    // host taller, and closing it must give back exactly this size.
    const QSize closed = host.sizeHint();

    tap(QStringLiteral("idea 2"));
    ASSERT_NE(card().detail(), nullptr);
    EXPECT_EQ(card().detail()->titleText(), QStringLiteral("idea 2"));
    EXPECT_TRUE(cell(QStringLiteral("idea 2"))->selected());
    EXPECT_GT(host.sizeHint().height(), closed.height());
    EXPECT_GE(layouts, 1);

    // Idea 2 is still open here. One tap on another cell is enough to switch, with no closing tap
    // between, and the old cell loses its selection.
    tap(QStringLiteral("idea 3"));
    EXPECT_EQ(card().detail()->titleText(), QStringLiteral("idea 3"));
    EXPECT_FALSE(cell(QStringLiteral("idea 2"))->selected());

    layouts = 0;
    tap(QStringLiteral("idea 3"));
    EXPECT_EQ(card().detail(), nullptr);
    EXPECT_FALSE(card().open());
    EXPECT_EQ(host.sizeHint(), closed);
    EXPECT_GE(layouts, 1);
}

TEST_F(JarCardTest, GIVEN_an_open_idea_WHEN_it_is_let_go_THEN_it_leaves_the_jar_and_the_detail_closes)
{
    jarIdeas.set(numbered(2));
    tap(QStringLiteral("idea 1"));
    QuietButton* letGo = card().detail()->button(QStringLiteral("let it go"));
    ASSERT_NE(letGo, nullptr);

    // The button sits in the detail that its own click closes, so letGo must not be used once the
    // deletions have been sent.
    QTest::mouseClick(letGo, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(jarIdeas.ideas().size(), 1);
    EXPECT_EQ(cellTitles(), QStringList{"idea 2"});
    EXPECT_EQ(card().detail(), nullptr);
    EXPECT_FALSE(card().open());
}

TEST_F(JarCardTest,
       GIVEN_an_idea_still_being_written_down_THEN_its_detail_waits_for_the_words_and_shows_them_when_they_come)
{
    // A placeholder title, a recording and no words make an idea still being written down. A
    // recording under a title of its own shows an empty body instead, as the case
    // "recording_without_words" below has it.
    MacIdea waiting = idea(BlumoModel::placeholderTitle);
    waiting.audioFile = QStringLiteral("B.m4a");
    jarIdeas.set({waiting});
    tap(BlumoModel::placeholderTitle);
    IdeaDetail* detail = card().detail();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->bodyText(), QStringLiteral("the words are on their way."));
    EXPECT_EQ(detail->buttonTexts(), (QStringList{"play", "let it go"}));

    // The same struct is changed and set again, so its id stays: the jar now holds a later state
    // of the open idea, not another idea.
    waiting.title = QStringLiteral("buy a kettle");
    waiting.words = QStringLiteral("Buy a kettle.");
    jarIdeas.set({waiting});

    EXPECT_EQ(card().detail(), detail) << "the same detail shows the new snapshot";
    EXPECT_EQ(detail->titleText(), QStringLiteral("buy a kettle"));
    EXPECT_EQ(detail->bodyText(), QStringLiteral("Buy a kettle."));
    EXPECT_EQ(detail->buttonTexts(), (QStringList{"play", "copy the words", "let it go"}));

    QTest::mouseClick(detail->button(QStringLiteral("play")), Qt::LeftButton);
    QTest::mouseClick(detail->button(QStringLiteral("copy the words")), Qt::LeftButton);
    // The player gets the name of the audio file, and the pasteboard gets the words, not the
    // title.
    EXPECT_EQ(player.played, QStringList{"B.m4a"});
    EXPECT_EQ(pasteboard.texts, QStringList{"Buy a kettle."});
}

// Typed into a field as the user types: everything there replaced.
void retype(InPlaceText* field, const QString& text)
{
    // With everything selected, the first key typed replaces the old text and the rest follow it.
    field->selectAll();
    QTest::keyClicks(field, text);
}

TEST_F(JarCardTest,
       GIVEN_an_open_idea_WHEN_its_texts_are_fixed_in_place_THEN_return_and_leaving_keep_them_and_escape_puts_them_back)
{
    jarIdeas.set({idea(QStringLiteral("tee time"), QStringLiteral("Tee time with the team."))});
    tap(QStringLiteral("tee time"));
    IdeaDetail* detail = card().detail();
    ASSERT_NE(detail, nullptr);

    retype(detail->titleField(), QStringLiteral("tea with the team"));
    QTest::keyClick(detail->titleField(), Qt::Key_Return);
    // The second half of an entry holds the texts to change. A text left alone has no value, so
    // fixing the title cannot overwrite the words.
    ASSERT_EQ(jarIdeas.edits.size(), 1);
    EXPECT_EQ(jarIdeas.edits.last().second.title, QStringLiteral("tea with the team"));
    EXPECT_FALSE(jarIdeas.edits.last().second.words);
    EXPECT_EQ(detail->titleText(), QStringLiteral("tea with the team"));

    retype(detail->wordsField(), QStringLiteral("Whatever"));
    QTest::keyClick(detail->wordsField(), Qt::Key_Escape);
    EXPECT_EQ(jarIdeas.edits.size(), 1) << "escape keeps nothing";
    EXPECT_EQ(detail->wordsField()->toPlainText(), QStringLiteral("Tee time with the team."));

    retype(detail->wordsField(), QStringLiteral("Tea time with the team."));
    // Sent straight to the field, so the test needs no active window. sendEvent returns only after
    // delivery, so the edit can be checked on the next line.
    QFocusEvent leaving(QEvent::FocusOut);
    QCoreApplication::sendEvent(detail->wordsField(), &leaving);
    ASSERT_EQ(jarIdeas.edits.size(), 2) << "leaving the field keeps it";
    EXPECT_EQ(jarIdeas.edits.last().second.words, QStringLiteral("Tea time with the team."));
    EXPECT_EQ(detail->titleText(), QStringLiteral("tea with the team")) << "the user's own title stays";

    retype(detail->noteField(), QStringLiteral("bring cups"));
    QTest::keyClick(detail->noteField(), Qt::Key_Return);
    EXPECT_EQ(jarIdeas.edits.last().second.note, QStringLiteral("bring cups"));
}

TEST_F(
    JarCardTest,
    GIVEN_a_text_being_fixed_in_the_card_WHEN_escape_reaches_the_companion_THEN_the_text_goes_back_before_the_card_closes)
{
    jarIdeas.set({idea(QStringLiteral("tee time"), QStringLiteral("Tee time."))});
    tap(QStringLiteral("tee time"));
    retype(card().detail()->titleField(), QStringLiteral("half typed"));
    // The first escape is used up by the half-typed title and leaves the phase alone. Only the
    // second, with nothing left to put back, closes the card.
    model.escape();
    EXPECT_EQ(model.phase(), Phase::jar);
    EXPECT_EQ(card().detail()->titleField()->toPlainText(), QStringLiteral("tee time"));
    EXPECT_TRUE(jarIdeas.edits.isEmpty());
    model.escape();
    EXPECT_EQ(model.phase(), Phase::resting);
}

TEST_F(JarCardTest, GIVEN_a_toast_while_the_jar_card_is_open_THEN_the_card_shows_it_with_its_undo)
{
    jarIdeas.set(numbered(2));
    EXPECT_TRUE(card().toastText().isEmpty());
    bool undone = false;
    // The function given with the toast decides about the button: with one, a click runs it and
    // clears the toast; without one, as at the end of this test, undoButton() is null.
    model.showToast(QStringLiteral("let go"), [&] { undone = true; });
    EXPECT_EQ(card().toastText(), QStringLiteral("let go"));
    ASSERT_NE(card().undoButton(), nullptr);
    QTest::mouseClick(card().undoButton(), Qt::LeftButton);
    EXPECT_TRUE(undone);
    EXPECT_TRUE(card().toastText().isEmpty());
    model.showToast(QStringLiteral("changed"));
    EXPECT_EQ(card().undoButton(), nullptr) << "no undo, no button";
}

// What the detail shows of an idea, by what it has.
struct DetailCase {
    // Becomes the end of the test's name, so it must be unique among the cases and hold only
    // letters, digits and underscores.
    const char* name;
    const char* title;
    const char* words;
    bool audio;
    // Differs from title only where that is empty: the detail then reads "an idea".
    const char* shownTitle;
    const char* body;
    // Compared as a whole list, so the order of the buttons counts too.
    QStringList buttons;
};

// Takes the player, pasteboard and clock from the companion fixture but makes no host or card, so
// the detail is tested by itself.
class Details : public CompanionFixture, public testing::WithParamInterface<DetailCase> {};

TEST_P(Details, GIVEN_an_idea_THEN_the_detail_shows_what_it_has)
{
    const DetailCase& c = GetParam();
    MacIdea shown = idea(QString::fromUtf8(c.title), QString::fromUtf8(c.words));
    if (c.audio)
        shown.audioFile = QStringLiteral("C.m4a");
    // Counted back from the fixture's clock, replacing the fixed date idea() gives, so the phrase
    // reads "2 days ago" whatever that clock is set to.
    shown.createdAt = clock.now().addDays(-2);
    IdeaDetail detail(shown, player, pasteboard, clock);
    EXPECT_EQ(detail.phraseText(), QStringLiteral("you said this 2 days ago"));
    EXPECT_EQ(detail.titleText(), QString::fromUtf8(c.shownTitle));
    EXPECT_EQ(detail.bodyText(), QString::fromUtf8(c.body));
    EXPECT_EQ(detail.buttonTexts(), c.buttons);
}

// The cases show which button needs what: "play" a recording, "copy the words" some words, and
// "let it go" nothing, so it is in all four.
INSTANTIATE_TEST_SUITE_P(
    IdeaDetail, Details,
    testing::Values(
        DetailCase{"nothing_but_a_title", "plain", "", false, "plain", "", {"let it go"}},
        DetailCase{"no_title", "", "some words", false, "an idea", "some words", {"copy the words", "let it go"}},
        DetailCase{
            "everything", "full", "all of it", true, "full", "all of it", {"play", "copy the words", "let it go"}},
        DetailCase{"recording_without_words", "quiet", "", true, "quiet", "", {"play", "let it go"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlumoCellTest, GIVEN_a_cell_THEN_an_empty_title_reads_an_idea_and_selection_grows_the_blumo_not_the_title)
{
    MacIdea untitled = idea({});
    untitled.tone = Tone::sky;
    // Large, so a pixel of rounding at either edge is small beside 8 %.
    constexpr double size = 200;
    BlumoCell plain(untitled, size, false);
    BlumoCell chosen(untitled, size, true);
    EXPECT_EQ(plain.text(), QStringLiteral("an idea"));
    EXPECT_EQ(plain.accessibleName(), QStringLiteral("an idea"));
    for (BlumoCell* c : {&plain, &chosen})
        c->resize(260, c->heightForWidth(260));
    // Selection must not change the cell's own size; only then can the two pictures be compared
    // pixel by pixel.
    ASSERT_EQ(plain.size(), chosen.size());

    // The painted extent of the blumo, in the rows above the title.
    const int blumoBottom = int(0.9 * size * 1.08) + 2;
    // For a size of 200 the scan covers rows 0 to 195: 0.9 * 200 * 1.08 is 194.4, cut to 194, plus
    // 2. Only pixels more than half opaque count, so soft edges do not widen the result. A picture
    // without any gives minus its width, so two blank ones have a ratio of 1 and fail below.
    const auto extent = [&](const QImage& image) {
        int left = image.width(), right = -1;
        for (int y = 0; y < blumoBottom; ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 128) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return right - left + 1;
    };
    const QImage a = rendered(plain);
    const QImage b = rendered(chosen);
    // On a shape 180 pixels wide, one pixel shifts the ratio by about 0.006, so the tolerance
    // takes rounding but not a blumo that failed to grow.
    EXPECT_NEAR(double(extent(b)) / extent(a), 1.08, 0.015);
    // A height of 180 that grows by 8 % about its middle reaches only 4 % lower, to 187.2. Rounded
    // up and with one row to spare, the comparison starts at row 189, clear of the grown shape.
    const int titleTop = int(std::ceil(0.9 * size * 1.04)) + 1;
    EXPECT_EQ(a.copy(0, titleTop, a.width(), a.height() - titleTop),
              b.copy(0, titleTop, b.width(), b.height() - titleTop))
        << "the title does not grow";
}

// The card searches by meaning as the jar window does: the ideas that hold the search's words at
// once, then, once the worker has the search's meaning, the ideas close to it, marked.
class JarCardByMeaning : public CompanionFixture {
protected:
    JarCardByMeaning()
    {
        setKeptBefore(true);
        // One direction for what is about tea, another for the rest.
        fake.otherwise = [](const QString& text) {
            // Only the exact text "tea", in small letters, or a text with "kettle" in it points
            // the tea way. "green tea" does not, so that idea can be found by its words alone.
            const bool tea = text == QStringLiteral("tea") || text.contains(QStringLiteral("kettle"));
            // The two directions are nearly at right angles, with a cosine of about 0.02, while
            // equal ones have 1, so no case lies near a limit.
            return std::optional(tea ? MeaningVector{1, 0.1, 0} : MeaningVector{0, 0.2, 1});
        };
        // Started last, so the fake already has its rule when the first text reaches it.
        index.start();
    }

    // Hands over a way to make embeddings, not one embedding. Whatever is made refers back to the
    // one fake, which the test can go on steering.
    static MeaningWorker::Parts parts(FakeSentenceEmbedding& fake)
    {
        MeaningWorker::Parts p;
        p.embedding = [&fake] { return std::make_unique<SharedFakeEmbedding>(fake); };
        return p;
    }
    // pump() returns 0 once nothing is left to do, so afterwards all waiting work has been done,
    // including work that came up on the way.
    void pumpAll()
    {
        while (index.pump() > 0) {
        }
    }
    QList<BlumoCell*> cells()
    {
        if (model.phase() != Phase::jar)
            model.click();
        auto* card = qobject_cast<JarCard*>(host.card());
        return card ? card->cells() : QList<BlumoCell*>();
    }

    // The order of these three matters: the index refers to the fake and the host gets a pointer
    // to the index, so each must be built before, and destroyed after, the one that uses it.
    FakeSentenceEmbedding fake;
    MeaningIndex index{parts(fake), MeaningWorker::Running::whenPumped};
    CardHost host{model, {readings, IdeaServices{jarIdeas, player, pasteboard, clock, &index}}};
};

TEST_F(JarCardByMeaning, GIVEN_a_search_THEN_its_words_show_at_once_and_the_ideas_close_in_meaning_follow_marked)
{
    const MacIdea kettle = idea(QStringLiteral("kettle"), QStringLiteral("boil water in the kettle"));
    const MacIdea green = idea(QStringLiteral("green tea"), QStringLiteral("with lemon"));
    const MacIdea fence = idea(QStringLiteral("fence"), QStringLiteral("paint the fence"));
    jarIdeas.set({kettle, green, fence});
    // The ideas go through the worker before the search is typed, so the later pumpAll() has the
    // search's own meaning to bring.
    index.prepare(jarIdeas.ideas());
    pumpAll();

    ASSERT_EQ(cells().size(), 3);
    // Typed with a capital, while the fake knows only "tea": the kettle can follow only if the
    // search is put in small letters before its meaning is asked for.
    qobject_cast<JarCard*>(host.card())->searchField()->edit()->setText(QStringLiteral("Tea"));
    ASSERT_EQ(cells().size(), 1) << "the words at once";
    EXPECT_EQ(cells()[0]->text(), green.title);
    pumpAll();
    ASSERT_EQ(cells().size(), 2);
    // The kettle comes second although it is first in the jar: matches by words go before matches
    // by meaning. The fence, in the other direction, stays out.
    EXPECT_EQ(cells()[1]->text(), kettle.title);
    EXPECT_FALSE(cells()[0]->foundByMeaning());
    EXPECT_TRUE(cells()[1]->foundByMeaning());
    EXPECT_EQ(cells()[1]->accessibleName(), kettle.title + QStringLiteral(", close in meaning"));
}

} // namespace
