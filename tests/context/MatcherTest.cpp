/*
 * Checks how ideas are matched to the window in front: keywords are taken from both texts, shared
 * words, place and meaning are added to a score, and ideas are ranked by it. One fixture runs with
 * no embedding, so scores are exact sums; the other installs a fake whose vectors are looked up by
 * text. The matcher keeps its embedding and its memory of ideas and vectors outside any object, so
 * the fixtures reset them around each test. A plain reimplementation of the ranking serves as the
 * yardstick for the cached one.
 */
#include "context/Matcher.h"

#include "fakes/FakeSentenceEmbedding.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

using namespace blumo;

namespace {

// Every idea gets a new id, so ideas with equal text can still be told apart in a ranking.
MacIdea idea(const QString& title, const QString& words = {}, const QString& note = {})
{
    MacIdea i;
    i.id = QUuid::createUuid();
    i.title = title;
    i.words = words;
    i.note = note;
    return i;
}

// The window comes before the identifier here, while WorkContext stores the identifier in the
// middle.
WorkContext context(const QString& app, const QString& window, const QString& bundleID = QStringLiteral("org.example"))
{
    return WorkContext{app, bundleID, window};
}

struct KeywordCase {
    const char* text;
    std::vector<const char*> expected;
};

class Keywords : public testing::TestWithParam<KeywordCase> {};

// The order of the expected list counts too, as whole lists are compared.
TEST_P(Keywords, GIVEN_a_text_WHEN_its_keywords_are_taken_THEN_lower_cased_long_content_words_in_code_point_order)
{
    QStringList expected;
    for (const char* w : GetParam().expected)
        expected << QString::fromUtf8(w);
    EXPECT_EQ(matcher::keywords(QString::fromUtf8(GetParam().text)), expected);
}

// In "Planning the Q3 launch", "the" and "q3" are shorter than four characters and drop out; the
// other two come back sorted. "Untitled document" gives nothing although both words are long,
// because they are placeholders. Apostrophes, hyphens and control characters split words, and
// emoji are no part of them.
INSTANTIATE_TEST_SUITE_P(
    Table, Keywords,
    testing::Values(KeywordCase{"Planning the Q3 launch", {"launch", "planning"}}, KeywordCase{"Untitled document", {}},
                    KeywordCase{"don't q3-plan roadmap", {"plan", "roadmap"}},
                    KeywordCase{"2024 Budget budget BUDGET", {"2024", "budget"}},
                    // Counted in user-perceived characters: a decomposed "café" has four, "naïf" too.
                    KeywordCase{"caf\u00E9 CAFE\u0301 na\u00EFf", {"cafe\u0301", "caf\u00E9", "na\u00EFf"}},
                    KeywordCase{"\U0001F600emoji\U0001F44D \U0001F468\u200D\U0001F469\u200D\U0001F467 "
                                "\U0001F1EB\U0001F1F7\U0001F1EB\U0001F1F7",
                                {"emoji"}},
                    // Full lower-casing: İ becomes i and a combining dot, still one character.
                    KeywordCase{"\u0130stanbul \u0391\u0392\u0393\u0394",
                                {"i\u0307stanbul", "\u03B1\u03B2\u03B3\u03B4"}},
                    KeywordCase{"\u0645\u0631\u062D\u0628\u0627 \u05E9\u05DC\u05D5\u05DD",
                                {"\u05E9\u05DC\u05D5\u05DD", "\u0645\u0631\u062D\u0628\u0627"}},
                    KeywordCase{"abc\u0001defg\tbell\u0007ring\u001B[0m", {"bell", "defg", "ring"}},
                    // Code-point order puts U+FB03 before U+1D49C, unlike UTF-16 order.
                    KeywordCase{"\U0001D4B6\U0001D4B6\U0001D4B6\U0001D4B6 \uFB03\uFB03\uFB03\uFB03",
                                {"\uFB03\uFB03\uFB03\uFB03", "\U0001D4B6\U0001D4B6\U0001D4B6\U0001D4B6"}},
                    KeywordCase{"", {}}));

// Scores with no sentence embedding at all are exact: only shared words and place count.
class MatcherWithoutMeaning : public testing::Test {
protected:
    // The embedding belongs to the matcher as a whole, not to a test. It is cleared before and
    // after, because one left behind would add a meaning term to scores that are compared exactly.
    void SetUp() override { matcher::useEmbedding(nullptr); }
    void TearDown() override { matcher::useEmbedding(nullptr); }
};

struct ScoreCase {
    // Becomes the test's name, so letters, digits and underscores only.
    const char* name;
    MacIdea idea;
    WorkContext context;
    double score;
    std::vector<const char*> shared;
    bool saidHere;
};

// Works on its own copy and returns it, so the idea passed in keeps its fields. A nullopt means
// that place is not known.
MacIdea said(MacIdea i, std::optional<QString> app, std::optional<QString> window)
{
    i.saidInApp = std::move(app);
    i.saidInWindow = std::move(window);
    return i;
}

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class Scores : public MatcherWithoutMeaning, public testing::WithParamInterface<ScoreCase> {};

TEST_P(Scores, GIVEN_no_embedding_WHEN_an_idea_is_matched_THEN_shared_words_and_place_make_the_score)
{
    const ScoreCase& c = GetParam();
    const Match m = matcher::match(c.idea, c.context);
    QStringList shared;
    for (const char* w : c.shared)
        shared << QString::fromUtf8(w);
    // Compared exactly, not within a tolerance, so reordering the sum inside match can break this.
    EXPECT_EQ(m.score, c.score);
    EXPECT_EQ(m.meaning, 0.0);
    EXPECT_EQ(m.shared, shared);
    EXPECT_EQ(m.saidHere, c.saidHere);
    EXPECT_EQ(m.idea, c.idea);
}

// Shared words give 0.35 times half their number, capped at 1: one word is 0.175, two or more are
// 0.35. The same window adds 0.5, otherwise the same app adds 0.05, never both. Words must be
// equal as a whole: "Planning" does not share "plan", so that row has just "launch".
INSTANTIATE_TEST_SUITE_P(
    Table, Scores,
    testing::Values(
        ScoreCase{"same_window_any_case",
                  said(idea("call mom"), std::nullopt, "Budget.xlsx"),
                  context("Numbers", "budget.XLSX"),
                  0.5,
                  {},
                  true},
        ScoreCase{"empty_window_is_never_here",
                  said(idea("call mom"), std::nullopt, "Budget.xlsx"),
                  context("Numbers", ""),
                  0.0,
                  {},
                  false},
        ScoreCase{
            "same_app", said(idea("call mom"), "Notes", std::nullopt), context("Notes", "groceries"), 0.05, {}, false},
        ScoreCase{"app_compared_exactly",
                  said(idea("call mom"), "Notes", std::nullopt),
                  context("notes", "groceries"),
                  0.0,
                  {},
                  false},
        ScoreCase{"place_bonuses_do_not_add_up",
                  said(idea("call mom"), "Notes", "groceries"),
                  context("Notes", "Groceries"),
                  0.5,
                  {},
                  true},
        ScoreCase{"one_shared_word",
                  idea("Planning the Q3 launch"),
                  context("Docs", "Q3 launch plan"),
                  0.175,
                  {"launch"},
                  false},
        ScoreCase{"two_shared_words",
                  idea("budget", "for the trip"),
                  context("Sheets", "Trip budget"),
                  0.35,
                  {"budget", "trip"},
                  false},
        ScoreCase{"shared_words_count_two_at_most",
                  idea("trip budget hotel"),
                  context("Sheets", "hotel budget trip"),
                  0.35,
                  {"budget", "hotel", "trip"},
                  false},
        ScoreCase{"words_and_note_count_too",
                  idea("x", "coast", "hotel"),
                  context("Maps", "Coast hotel"),
                  0.35,
                  {"coast", "hotel"},
                  false},
        ScoreCase{"placeholder_titles_share_nothing",
                  idea("Untitled document"),
                  context("Writer", "Untitled document"),
                  0.0,
                  {},
                  false},
        ScoreCase{"no_window_uses_the_app_name", idea("Figma designs"), context("Figma", ""), 0.175, {"figma"}, false},
        ScoreCase{"words_past_latin_are_matched_by_character",
                  idea("Trip to \u0130stanbul", "cafe\u0301 crawl"),
                  context("Maps", "\u0130STANBUL caf\u00E9s and CAFE\u0301"),
                  0.35,
                  {"cafe\u0301", "i\u0307stanbul"},
                  false}),
    [](const testing::TestParamInfo<ScoreCase>& info) { return std::string(info.param.name); });

TEST_F(MatcherWithoutMeaning,
       GIVEN_equal_scores_and_set_aside_ideas_WHEN_ranked_THEN_given_order_kept_and_used_or_resting_left_out)
{
    MacIdea used = idea("budget trip");
    used.usedAt = QDateTime::currentDateTimeUtc();
    // Without the rest date this idea would lead the list with 0.35 for two words and 0.5 for the
    // window, so leaving it out is clearly seen.
    MacIdea resting = said(idea("budget trip"), std::nullopt, "Trip budget");
    resting.restAt = QDateTime::currentDateTimeUtc();
    const MacIdea first = idea("trip");
    const MacIdea best = idea("trip budget");
    const MacIdea second = idea("budget");
    const MacIdea none = idea("dentist");

    const QList<Match> ranked =
        matcher::rank({used, first, none, best, resting, second}, context("Sheets", "Trip budget"));
    QList<QUuid> ids;
    for (const Match& m : ranked)
        ids << m.idea.id;
    // The best idea shares two words and has 0.35. The next two share one each and tie at 0.175,
    // so they stay in the order given. An idea that scores 0 is still listed, last.
    EXPECT_EQ(ids, (QList<QUuid>{best.id, first.id, second.id, none.id}));
    EXPECT_TRUE(matcher::rank({}, context("Sheets", "Trip budget")).isEmpty());
}

TEST(MatchSummary, GIVEN_matches_WHEN_summarised_THEN_meaning_in_whole_percent_then_three_shared_words_then_place)
{
    Match m;
    EXPECT_EQ(m.summary(), QStringLiteral("meaning 0"));
    // The percentage is cut off, not rounded: 0.379 shows as 37.
    m.meaning = 0.379;
    m.shared = {QStringLiteral("budget"), QStringLiteral("trip")};
    m.saidHere = true;
    EXPECT_EQ(m.summary(), QStringLiteral("meaning 37 · shares budget, trip · said here"));
    // Now four words are shared, but the summary names the first three.
    m.shared << QStringLiteral("visa") << QStringLiteral("zoo");
    m.saidHere = false;
    EXPECT_EQ(m.summary(), QStringLiteral("meaning 37 · shares budget, trip, visa"));
}

TEST(Cosine, GIVEN_vectors_WHEN_compared_THEN_over_the_shorter_length_and_0_when_either_is_empty_or_zero)
{
    EXPECT_DOUBLE_EQ(matcher::cosine({3, 4}, {3, 4}), 1.0);
    EXPECT_DOUBLE_EQ(matcher::cosine({1, 0}, {0, 1}), 0.0);
    EXPECT_DOUBLE_EQ(matcher::cosine({1, 0}, {-1, 0}), -1.0);
    // The lengths are taken over the shared part too. Counting the 5 would give about 0.196
    // instead of 1.
    EXPECT_DOUBLE_EQ(matcher::cosine({1, 0, 5}, {1, 0}), 1.0);
    EXPECT_EQ(matcher::cosine({}, {1}), 0.0);
    // A zero vector has no direction, and dividing by its length would give NaN, so the answer is
    // fixed at 0.
    EXPECT_EQ(matcher::cosine({0, 0}, {1, 1}), 0.0);
}

// With a fake embedding the meaning term shows.
class MatcherWithMeaning : public testing::Test {
protected:
    void SetUp() override
    {
        // A new fake for each test, so no vectors carry over. The matcher and the test share the
        // same object, which lets a test add or clear vectors after it is installed.
        fake = std::make_shared<test::FakeSentenceEmbedding>();
        matcher::useEmbedding(fake);
    }
    void TearDown() override { matcher::useEmbedding(nullptr); }
    std::shared_ptr<test::FakeSentenceEmbedding> fake;
};

TEST_F(MatcherWithMeaning,
       GIVEN_vectors_for_idea_and_window_WHEN_matched_THEN_meaning_is_their_cosine_and_never_negative)
{
    const WorkContext ctx = context("Sheets", "Quarterly numbers");
    fake->vectors.insert(QStringLiteral("Quarterly numbers"), {1, 0});
    // The fake finds a vector only by the exact text. An idea's text is its title, a full stop and
    // space, the words, a space and the note, so with neither words nor note two spaces remain at
    // the end.
    fake->vectors.insert(QStringLiteral("close.  "), {3, 4});
    fake->vectors.insert(QStringLiteral("away.  "), {-1, 0});

    const Match close = matcher::match(idea("close"), ctx);
    // The cosine of {1, 0} and {3, 4} is 3 / 5 = 0.6, and meaning weighs 0.6 in the score, hence
    // 0.36.
    EXPECT_DOUBLE_EQ(close.meaning, 0.6);
    EXPECT_DOUBLE_EQ(close.score, 0.36);
    EXPECT_EQ(close.summary(), QStringLiteral("meaning 60"));
    // The cosine is -1 here and is raised to 0, so an opposite meaning cannot lower a score.
    EXPECT_EQ(matcher::match(idea("away"), ctx).meaning, 0.0);
    // No vector for the idea, and in the next line none for the window, both count as meaning 0
    // and not as an error.
    EXPECT_EQ(matcher::match(idea("unknown"), ctx).meaning, 0.0);
    EXPECT_EQ(matcher::match(idea("close"), context("Sheets", "Other window")).meaning, 0.0);
}

TEST_F(MatcherWithMeaning, GIVEN_an_idea_ranked_before_WHEN_its_words_change_THEN_the_new_text_is_what_counts)
{
    const WorkContext ctx = context("Notes", "garden");
    fake->vectors.insert(QStringLiteral("garden"), {1, 0});
    fake->vectors.insert(QStringLiteral("plan. tomatoes "), {1, 0});
    fake->vectors.insert(QStringLiteral("plan. taxes "), {0, 1});
    MacIdea i = idea("plan", "tomatoes");
    EXPECT_EQ(matcher::rank({i}, ctx).at(0).meaning, 1.0);

    // The id stays the same, so a memory keyed by id alone would still answer with the vector for
    // tomatoes.
    i.words = QStringLiteral("taxes");
    EXPECT_EQ(matcher::rank({i}, ctx).at(0).meaning, 0.0);
    // Edited in place, to words of the same length.
    fake->vectors.insert(QStringLiteral("plan. wages "), {1, 0});
    // Neither the id nor the length changes here, so a memory has to compare the text itself to
    // notice the edit.
    i.words.replace(QStringLiteral("taxes"), QStringLiteral("wages"));
    EXPECT_EQ(matcher::rank({i}, ctx).at(0).meaning, 1.0);
}

// The ranking as the definitions read, from the public pieces: every idea scored on its own, then
// a stable sort.
QList<Match> rankedByDefinition(const QList<MacIdea>& ideas, const WorkContext& ctx)
{
    const QString c = matcher::contextText(ctx);
    const QStringList contextWords = matcher::keywords(c);
    const std::optional<MeaningVector> contextVector = matcher::embedding(c);
    QList<Match> expected;
    for (const MacIdea& i : ideas) {
        if (i.usedAt || i.restAt)
            continue;
        Match m{i, 0, 0, {}, false};
        // Without a vector for the context no idea is embedded, and each meaning is 0.
        const std::optional<MeaningVector> v = contextVector ? matcher::embedding(matcher::ideaText(i)) : std::nullopt;
        m.meaning = v ? std::max(0.0, matcher::cosine(*contextVector, *v)) : 0.0;
        for (const QString& w : matcher::keywords(matcher::ideaText(i)))
            if (contextWords.contains(w))
                m.shared << w;
        // Sorting by position in the context's keywords keeps their code-point order. Comparing
        // the strings with < would go by UTF-16 units and could differ for characters past U+FFFF.
        std::sort(m.shared.begin(), m.shared.end(), [&](const QString& a, const QString& b) {
            return contextWords.indexOf(a) < contextWords.indexOf(b);
        });
        // An empty window never counts as the same place, even if the idea was said in a window
        // without a title.
        m.saidHere = !ctx.window.isEmpty() && i.saidInWindow && i.saidInWindow->toLower() == ctx.window.toLower();
        // The window bonus replaces the app bonus. An idea with no known app compares unequal to
        // any name and gets nothing.
        const double bonus = m.saidHere ? 0.5 : (i.saidInApp == ctx.app ? 0.05 : 0.0);
        // Floating-point sums depend on their order, so for results equal to the last bit the
        // terms have to be added here as in the matcher.
        m.score = 0.6 * m.meaning + 0.35 * std::min(1.0, 0.5 * double(m.shared.size())) + bonus;
        expected << m;
    }
    // A stable sort, so that equal scores keep the order of the list given.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Match& a, const Match& b) { return a.score > b.score; });
    return expected;
}

TEST_F(
    MatcherWithMeaning,
    GIVEN_many_ideas_with_model_sized_vectors_WHEN_ranked_again_and_again_THEN_every_match_is_the_definition_to_the_last_bit)
{
    // Ranking reads cached vectors in batches and remembers each idea between rankings; none of
    // that may change a bit. Most vectors are single precision and as long as the context's, as
    // the model's are; some are not.
    QRandomGenerator rng(7);
    // With single set, each number is rounded to a float and widened again, so the double holds a
    // value a float can represent. The generator has a fixed seed, so a failure comes back on each
    // run.
    const auto randomVector = [&](int size, bool single) {
        MeaningVector v(std::size_t(size), 0.0);
        for (double& x : v)
            x = single ? double(float(rng.generateDouble() * 2 - 1)) : rng.generateDouble() * 2 - 1;
        return v;
    };
    // Mixes words that count with ones that are too short, pairs that differ only in case or
    // accent form, and letters whose lower case is longer.
    const QStringList vocabulary =
        QStringLiteral("trip budget review team plan garden caf\u00E9 CAFE\u0301 \u0130stanbul "
                       "ISTANBUL \u0391\u0392\u0393\u0394 stra\u00DFe \U0001F600emoji with about q3")
            .split(QLatin1Char(' '));
    const QStringList windows = {QStringLiteral("Trip budget review"), QStringLiteral("trip BUDGET review"),
                                 QStringLiteral("\u0130stanbul caf\u00E9"), QStringLiteral("Other")};
    QList<MacIdea> ideas;
    // The different divisors spread the special cases over the list, so they occur alone and
    // together and at changing places within a batch.
    for (int n = 0; n < 203; ++n) {
        QStringList title;
        QStringList words;
        for (int w = 0; w < 3; ++w)
            title << vocabulary.at(rng.bounded(int(vocabulary.size())));
        for (int w = 0; w < 12; ++w)
            words << vocabulary.at(rng.bounded(int(vocabulary.size())));
        MacIdea i = idea(title.join(QLatin1Char(' ')), words.join(QLatin1Char(' ')),
                         n % 5 ? QString() : QStringLiteral("note %1").arg(n));
        if (n % 3 == 0)
            i.saidInWindow = windows.at(rng.bounded(int(windows.size())));
        if (n % 4 == 0)
            i.saidInApp = QStringLiteral("Sheets");
        // Resting ideas are scattered among the others, so skipping them must not shift which
        // vector belongs to which idea.
        if (n % 17 == 0)
            i.restAt = QDateTime::currentDateTimeUtc();
        // Most vectors have 512 components like the context's. Idea 23 gets 300 and idea 29 gets
        // 600, which are compared over the shorter length.
        const int size = n % 23 == 0 ? 300 : (n % 29 == 0 ? 600 : 512);
        // Every 31st idea is left without a vector. Every 13th gets full double precision, which
        // would lose bits if it were stored as floats.
        if (n % 31 != 0)
            fake->vectors.insert(matcher::ideaText(i), randomVector(size, n % 13 != 0));
        ideas << i;
    }
    const WorkContext ctx = context("Sheets", "Trip budget review, caf\u00E9 in \u0130STANBUL");
    // Must be in place before the first ranking, or there would be no context vector and the
    // meaning term would not be tested.
    fake->vectors.insert(matcher::contextText(ctx), randomVector(512, true));

    QList<MacIdea> reversed = ideas;
    std::reverse(reversed.begin(), reversed.end());
    // The first pass fills the memory, the second reads from it, and the reversed list shows that
    // what is remembered belongs to the idea and not to its position.
    for (const QList<MacIdea>* list : {&ideas, &ideas, &reversed})
        EXPECT_EQ(matcher::rank(*list, ctx), rankedByDefinition(*list, ctx));

    // Overwrites four characters in place, so id and length stay the same. The changed text needs
    // a vector of its own under its new key.
    ideas[8].words.replace(0, 4, QStringLiteral("trip"));
    fake->vectors.insert(matcher::ideaText(ideas[8]), randomVector(512, true));
    EXPECT_EQ(matcher::rank(ideas, ctx), rankedByDefinition(ideas, ctx));
    // A different app, an empty window whose text is the app's name, and a placeholder title
    // without keywords. What is remembered about the ideas must hold for each of them.
    for (const WorkContext& other :
         {context("Notes", "Garden plan"), context("Sheets", ""), context("Sheets", "Untitled document")}) {
        fake->vectors.insert(matcher::contextText(other), randomVector(512, true));
        EXPECT_EQ(matcher::rank(ideas, other), rankedByDefinition(ideas, other));
    }
}

TEST_F(MatcherWithMeaning, GIVEN_long_texts_WHEN_embedded_THEN_cut_at_400_characters_never_inside_one)
{
    const QString accented = QStringLiteral("e\u0301");
    // 399 letters and an accented e are 400 characters but 401 code units.
    const QString head = QString(399, QLatin1Char('a')) + accented;
    fake->vectors.insert(head, {1, 2, 3});
    // The fake knows only the head, so a vector comes back only if the million letters behind it
    // are cut off and the accent stays with its e.
    const std::optional<MeaningVector> v = matcher::embedding(head + QStringLiteral("b").repeated(1 << 20));
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, (MeaningVector{1, 2, 3}));
    // Here the accented e is character 401. It is cut away whole, and nothing is stored for the
    // 400 letters that remain.
    EXPECT_FALSE(matcher::embedding(QString(400, QLatin1Char('a')) + accented).has_value());
}

TEST_F(MatcherWithMeaning,
       GIVEN_a_vector_once_given_WHEN_asked_again_THEN_the_cached_one_and_a_text_without_one_is_asked_again)
{
    // A miss must not be remembered, or the vector added next would never be found.
    EXPECT_FALSE(matcher::embedding(QStringLiteral("later")).has_value());
    fake->vectors.insert(QStringLiteral("later"), {1});
    EXPECT_EQ(matcher::embedding(QStringLiteral("later")), MeaningVector{1});
    // With the fake emptied, the answer below can only come from the matcher's cache.
    fake->vectors.clear();
    EXPECT_EQ(matcher::embedding(QStringLiteral("later")), MeaningVector{1});
}

} // namespace

TEST_F(
    MatcherWithoutMeaning,
    GIVEN_a_prepared_jar_WHEN_warmed_a_slice_at_a_time_THEN_every_idea_is_remembered_once_and_the_ranking_is_unchanged)
{
    const QList<MacIdea> jar{idea("budget trip"), idea("trip"), idea("dentist"), idea("budget", "for the team")};
    // Ranked without preparation, as the result that the warmed ranking has to equal.
    const QList<Match> cold = matcher::rank(jar, context("Sheets", "Trip budget"));
    // Setting the embedding again also drops what the ranking just remembered, so the counts below
    // start from nothing.
    matcher::useEmbedding(nullptr);

    matcher::prepare(jar);
    // True means that ideas are still waiting. Of the four, the first slice takes three and the
    // second takes the last one. Calling again with nothing left returns false and adds nothing.
    EXPECT_TRUE(matcher::warm(3));
    // Three and not four, so prepare only lines the ideas up and the work is done in warm.
    EXPECT_EQ(matcher::footprint().ideas, 3);
    EXPECT_FALSE(matcher::warm(3)) << "the last slice is shorter and nothing is left";
    EXPECT_FALSE(matcher::warm(3));
    EXPECT_EQ(matcher::footprint().ideas, 4);

    const QList<Match> warm = matcher::rank(jar, context("Sheets", "Trip budget"));
    EXPECT_EQ(warm, cold);
    EXPECT_EQ(matcher::footprint().ideas, 4) << "the ranking found every idea already remembered";
}
