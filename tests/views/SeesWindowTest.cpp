/*
 * Checks the window that shows which app and window are in front and how the jar's ideas score
 * against them. The tests put ideas in a fake jar, send a context to a real model and read the
 * window's lines and rows. Window and offer policy share one settings store, so what a control
 * writes can be read back from the store and from the policy. After editing the jar's list under
 * an existing window, a test must call ideasChanged. The last test adds a meaning index that is
 * pumped by hand, to see the scores before and after the vectors come.
 */
#include "views/SeesWindow.h"

#include "app/CompanionServices.h"
#include "context/MeaningIndex.h"
#include "context/OfferPolicy.h"
#include "context/Sees.h"
#include "model/BlumoModel.h"

#include "fakes/FakeAccessibility.h"
#include "fakes/FakeSentenceEmbedding.h"
#include "fakes/ModelRig.h"

#include <QAbstractButton>
#include <QSlider>
#include <QSpinBox>

#include <gtest/gtest.h>

using namespace blumo;
using namespace blumo::test;

namespace {

// The window on a real model whose offers come from the real offer policy, with the jar, the
// settings and the permission as fakes. No sentence embedding: scores come from shared words.
class SeesWindowTest : public testing::Test, protected ModelParts {
protected:
    // The matcher's embedding outlives a single test. One left in place would change the scores
    // the tests count on, such as 0.35, so it is cleared before and after.
    SeesWindowTest() { matcher::useEmbedding(nullptr); }
    ~SeesWindowTest() override { matcher::useEmbedding(nullptr); }

    // The window is built and shown at the first call, so a test can fill the jar, the settings
    // and the context beforehand, or call this early to have it open while they change. Later
    // calls return the same window and do not show it again after a close.
    SeesWindow& window()
    {
        if (!window_) {
            window_ = std::make_unique<SeesWindow>(SeesWindow::Services{model, jar, policy, settings, accessibility});
            window_->showAndRaise();
        }
        return *window_;
    }

    // Only the title is filled in, so the words an idea shares with a context come from there.
    MacIdea idea(const QString& title)
    {
        MacIdea i;
        i.id = QUuid::createUuid();
        i.title = title;
        i.createdAt = clock.now().addDays(-2);
        return i;
    }

    // Scores without meaning: two shared words 0.35, one 0.175, none 0.
    void fillJar()
    {
        // Against "budget trip lisbon" these score 0, 0.175 and 0.35. They stand worst first, so a
        // list that merely kept the jar's order would fail.
        jar.list = {idea(QStringLiteral("garden")), idea(QStringLiteral("budget")),
                    idea(QStringLiteral("budget trip"))};
    }

    void lookAt(std::optional<WorkContext> context) { model.contextChanged(context, false); }

    QStringList titles()
    {
        QStringList list;
        for (const SeesWindow::Row& row : window().rows())
            list << row.title;
        return list;
    }

    const WorkContext lisbon{QStringLiteral("Firefox"), QStringLiteral("firefox"),
                             QStringLiteral("budget trip lisbon")};

    // The order of these members matters: offers is built from policy, and model from offers.
    // Members are constructed in the order they are declared.
    OfferPolicy policy{settings, clock};
    PolicyOffers offers{policy};
    BlumoModel model{services(offers)};
    FakeAccessibility accessibility;

private:
    // Declared last, so it is destroyed first, while the model, policy and permission it was built
    // on still exist.
    std::unique_ptr<SeesWindow> window_;
};

// The name ends up in the test's name. The flag hint also says whether the list of ideas must be
// empty.
struct ContextCase {
    const char* name;
    std::optional<WorkContext> context;
    bool trusted;
    const char* app;
    const char* window;
    bool hint;
};

class SeesContexts : public SeesWindowTest, public testing::WithParamInterface<ContextCase> {};

TEST_P(SeesContexts, GIVEN_a_context_THEN_the_app_and_window_lines_say_what_is_known)
{
    const ContextCase& c = GetParam();
    // With a full jar, an empty list can only come from the missing context.
    fillJar();
    accessibility.trusted = c.trusted;
    lookAt(c.context);
    EXPECT_EQ(window().appLine(), QString::fromUtf8(c.app));
    EXPECT_EQ(window().windowLine(), QString::fromUtf8(c.window));
    EXPECT_EQ(window().showsHint(), c.hint);
    EXPECT_EQ(window().rows().isEmpty(), c.hint) << "the hint stands in place of the list";
}

// Without a title, the permission decides between "no name" and "needs accessibility". The last
// case has a title and no permission: a known title is shown all the same. The Files cases have no
// title to share words with, yet they expect rows, so ideas that score 0 are listed too.
INSTANTIATE_TEST_SUITE_P(
    SeesWindow, SeesContexts,
    testing::Values(ContextCase{"nothing_in_front", std::nullopt, true, "app: nothing (blumo itself or a skipped app)",
                                "window: no name", true},
                    ContextCase{"nothing_in_front_without_access", std::nullopt, false,
                                "app: nothing (blumo itself or a skipped app)", "window: needs accessibility", true},
                    ContextCase{"untitled_window",
                                WorkContext{QStringLiteral("Files"), QStringLiteral("files"), QString()}, true,
                                "app: Files", "window: no name", false},
                    ContextCase{"untitled_window_without_access",
                                WorkContext{QStringLiteral("Files"), QStringLiteral("files"), QString()}, false,
                                "app: Files", "window: needs accessibility", false},
                    ContextCase{"titled_window",
                                WorkContext{QStringLiteral("Firefox"), QStringLiteral("firefox"),
                                            QStringLiteral("budget trip lisbon")},
                                false, "app: Firefox", "window: budget trip lisbon", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SeesWindowTest, GIVEN_the_open_window_WHEN_the_context_or_the_jar_changes_THEN_it_follows_at_once)
{
    fillJar();
    // Opened before there is a context, so the lines below can only be right if the open window
    // follows the model.
    window();
    lookAt(lisbon);
    EXPECT_EQ(window().appLine(), QStringLiteral("app: Firefox"));
    EXPECT_EQ(titles(),
              (QStringList{QStringLiteral("budget trip"), QStringLiteral("budget"), QStringLiteral("garden")}));

    // Shares three words with the context where "budget trip" shares two, so it must take first
    // place.
    jar.list.prepend(idea(QStringLiteral("trip to lisbon budget")));
    window().ideasChanged();
    EXPECT_EQ(titles().first(), QStringLiteral("trip to lisbon budget"));

    lookAt(std::nullopt);
    EXPECT_TRUE(window().showsHint());
}

TEST_F(SeesWindowTest, GIVEN_the_window_closed_WHEN_the_context_changes_THEN_it_shows_the_new_one_when_reopened)
{
    fillJar();
    // The call to window builds and shows it, and close hides it again. Context and jar then both
    // change while it is hidden, and the four rows at the end are the three from fillJar and the
    // new one.
    window().close();
    lookAt(lisbon);
    jar.list.append(idea(QStringLiteral("lisbon")));
    window().ideasChanged();
    window().showAndRaise();
    EXPECT_EQ(window().windowLine(), QStringLiteral("window: budget trip lisbon"));
    EXPECT_EQ(titles().size(), 4);
}

TEST_F(SeesWindowTest, GIVEN_a_score_equal_to_the_threshold_THEN_it_is_coloured_as_offerable)
{
    fillJar();
    const QList<Match> ranked = sees::bestMatches(jar.list, lisbon);
    ASSERT_EQ(ranked.size(), 3);
    // The threshold is taken from the computed score, not typed as 0.175, so the two are equal to
    // the last bit and the test really meets the edge. The scores 0.35 and 0.175 reach it, and 0
    // does not.
    forThisThresholdKey.write(settings, ranked.at(1).score);
    lookAt(lisbon);
    QList<bool> reaches;
    for (const SeesWindow::Row& row : window().rows())
        reaches << row.reaches;
    EXPECT_EQ(reaches, (QList<bool>{true, true, false}));
    EXPECT_EQ(window().rows().first().score, QStringLiteral("0.35"));
    EXPECT_EQ(window().rows().first().summary, ranked.first().summary());
}

TEST_F(SeesWindowTest, GIVEN_the_slider_WHEN_moved_THEN_the_threshold_is_written_as_a_real_and_the_colours_follow)
{
    fillJar();
    lookAt(lisbon);
    EXPECT_EQ(window().thresholdLine(), QStringLiteral("offers from a score of 0.42"));
    // Giving a slider its starting value can emit valueChanged. If that were written, merely
    // opening the window would store the default as if the user had chosen it.
    EXPECT_EQ(settings.writes, 0) << "opening the window writes nothing";
    // The slider counts in thousandths, because QSlider holds whole numbers: 100 to 1000 stands
    // for 0.1 to 1.0.
    EXPECT_EQ(window().slider()->minimum(), 100);
    EXPECT_EQ(window().slider()->maximum(), 1000);
    EXPECT_FALSE(window().rows().first().reaches);

    window().slider()->setValue(300);
    // 300 must come back as the double nearest to 0.3. A value that had passed through a float
    // would not be equal.
    EXPECT_EQ(settings.realValue(QStringLiteral("forThis.threshold")), 0.3);
    EXPECT_EQ(window().thresholdLine(), QStringLiteral("offers from a score of 0.30"));
    // The best idea has 0.35 and now reaches 0.30; the second has 0.175 and stays below.
    EXPECT_TRUE(window().rows().first().reaches);
    EXPECT_FALSE(window().rows().at(1).reaches);
    EXPECT_EQ(policy.threshold(), 0.3);
}

TEST_F(SeesWindowTest, GIVEN_the_stepper_THEN_it_keeps_between_1_and_20_and_writes_a_whole_number)
{
    EXPECT_EQ(window().stepper()->text(), QStringLiteral("at most 3 a day"));
    // QSpinBox pulls a value into its range, so 25 becomes 20 and 0 becomes 1. Each kept value
    // differs from the one before it (3, 20, 1, 7), so each step is a real change that has to be
    // written.
    for (const auto& [asked, kept] : {std::pair{25, 20}, std::pair{0, 1}, std::pair{7, 7}}) {
        window().stepper()->setValue(asked);
        EXPECT_EQ(window().stepper()->value(), kept);
        EXPECT_EQ(settings.intValue(QStringLiteral("forThis.perDay")), kept);
        EXPECT_EQ(policy.perDay(), kept);
    }
    EXPECT_EQ(window().stepper()->text(), QStringLiteral("at most 7 a day"));
}

TEST_F(SeesWindowTest, GIVEN_offers_made_today_WHEN_reset_today_THEN_the_count_reads_0_at_once)
{
    // The count is stored as the day, a bar and the number. The day comes from the policy itself,
    // so the entry counts as today's whatever the fake clock says.
    settings.setValue(QStringLiteral("forThis.count"), policy.today() + QStringLiteral("|2"));
    settings.setValue(QStringLiteral("forThis.offered"), QVariantMap{{QStringLiteral("firefox|x"), policy.today()}});
    EXPECT_EQ(window().todayLine(), QStringLiteral("today: 2"));
    window().resetButton()->click();
    EXPECT_EQ(window().todayLine(), QStringLiteral("today: 0"));
    // Reset removes both entries instead of writing a zero, so the list of what was offered is
    // forgotten along with the count.
    EXPECT_FALSE(settings.contains(QStringLiteral("forThis.count")));
    EXPECT_FALSE(settings.contains(QStringLiteral("forThis.offered")));
}

TEST_F(SeesWindowTest, GIVEN_ideas_below_the_threshold_WHEN_offer_now_THEN_they_are_offered_and_not_counted)
{
    fillJar();
    lookAt(lisbon);
    // Nothing may be on offer yet, or the offers below could not be put down to the button.
    ASSERT_TRUE(model.offers().isEmpty()) << "0.35 is below the default 0.42";
    window().offerButton()->click();
    // All three are offered, even "garden" with a score of 0: the button passes over the threshold
    // and keeps the best first.
    ASSERT_EQ(model.offers().size(), 3);
    EXPECT_EQ(model.offers().first().idea.title, QStringLiteral("budget trip"));
    EXPECT_EQ(policy.countToday(), 0);
    EXPECT_FALSE(settings.contains(QStringLiteral("forThis.offered")));
    EXPECT_EQ(window().todayLine(), QStringLiteral("today: 0"));
}

TEST_F(SeesWindowTest, GIVEN_no_context_WHEN_offer_now_THEN_nothing_is_offered)
{
    // The jar is full, so only the missing context can keep the offers empty.
    fillJar();
    window().offerButton()->click();
    EXPECT_TRUE(model.offers().isEmpty());
}

TEST_F(SeesWindowTest, GIVEN_more_than_12_ideas_THEN_the_12_best_are_listed_and_used_or_resting_ones_never)
{
    // Each of these shares just "budget" and scores 0.175. The used and the resting idea share two
    // words and would stand above them if they were not left out. That leaves 15 ideas for 12
    // rows, and "budget trip", last in the jar, must come first.
    for (int i = 0; i < 14; ++i)
        jar.list << idea(QStringLiteral("budget %1").arg(i));
    MacIdea used = idea(QStringLiteral("budget trip used"));
    used.usedAt = clock.now();
    MacIdea resting = idea(QStringLiteral("budget trip resting"));
    resting.restAt = clock.now();
    jar.list << used << resting << idea(QStringLiteral("budget trip"));
    lookAt(lisbon);
    ASSERT_EQ(window().rows().size(), 12);
    EXPECT_EQ(titles().first(), QStringLiteral("budget trip"));
    EXPECT_FALSE(titles().contains(QStringLiteral("budget trip used")));
    EXPECT_FALSE(titles().contains(QStringLiteral("budget trip resting")));
}

TEST_F(SeesWindowTest, GIVEN_the_window_THEN_it_is_the_test_window_of_its_size_and_stays_above_others)
{
    EXPECT_EQ(window().windowTitle(), QStringLiteral("what blumo sees"));
    EXPECT_EQ(window().size(), QSize(480, 560));
    EXPECT_TRUE(window().windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(window().windowFlags() & Qt::WindowMinimizeButtonHint);
    window().close();
    EXPECT_FALSE(window().isVisible());
    window().showAndRaise();
    EXPECT_TRUE(window().isVisible()) << "closing only hides the one window";
}

} // namespace

namespace {

TEST(
    SeesWindowMeaning,
    GIVEN_ideas_whose_meaning_is_being_computed_WHEN_the_vectors_come_THEN_the_window_counts_them_and_ranks_again_with_meaning)
{
    ModelParts parts;
    OfferPolicy policy{parts.settings, parts.clock};
    PolicyOffers offers{policy};
    BlumoModel model{parts.services(offers)};
    FakeAccessibility accessibility;
    FakeSentenceEmbedding embedding;
    // The context's title and every other text get the same vector, so once the vectors are there
    // the meaning is a full match and reads 100.
    embedding.vectors.insert(QStringLiteral("Garden plan"), {1, 0});
    embedding.otherwise = [](const QString&) { return std::optional(MeaningVector{1, 0}); };
    MeaningWorker::Parts workerParts;
    workerParts.embedding = [&] { return std::make_unique<SharedFakeEmbedding>(embedding); };
    // Nothing is computed until pump is called, which holds the window at "0 of 3 ready" for the
    // checks before the loop.
    MeaningIndex meaning(std::move(workerParts), MeaningWorker::Running::whenPumped);
    for (const char* title : {"garden", "budget", "trip"}) {
        MacIdea idea;
        idea.id = QUuid::createUuid();
        idea.title = QString::fromUtf8(title);
        parts.jar.list << idea;
    }
    meaning.start();
    meaning.prepare(parts.jar.list);
    SeesWindow window({model, parts.jar, policy, parts.settings, accessibility, &meaning});
    window.showAndRaise();
    model.contextChanged(WorkContext{QStringLiteral("Notes"), QStringLiteral("notes"), QStringLiteral("Garden plan")},
                         false);
    EXPECT_EQ(window.progressLine(), QStringLiteral("reading the meaning of your ideas: 0 of 3 ready"));
    ASSERT_EQ(window.rows().size(), 3);
    // While vectors are missing the ideas are still listed and ranked by shared words. "Garden" in
    // the title and "garden" in the idea count as the same word.
    EXPECT_EQ(window.rows().first().summary, QStringLiteral("meaning 0 · shares garden"));

    // Runs until no work is left, so the vectors of the ideas and of the context are all in before
    // the window is read again.
    while (meaning.pump() > 0) {
    }
    EXPECT_EQ(window.progressLine(), QString());
    ASSERT_EQ(window.rows().size(), 3);
    EXPECT_EQ(window.rows().first().summary, QStringLiteral("meaning 100 · shares garden"));
}

} // namespace
