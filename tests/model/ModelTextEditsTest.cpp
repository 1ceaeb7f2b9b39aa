// Fixes of an idea's texts: the title that follows the words, and the jar that takes them.
#include "model/BlumoModel.h"

#include "ModelFixture.h"
#include "common/AppFolder.h"
#include "jar/IdeaState.h"
#include "model/ModelSettings.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace blumo;
using namespace blumo::test;

namespace {

// "let it go" from the jar: the idea goes at once, the recording only once the undo is over.
TEST_F(
    Model,
    GIVEN_an_idea_let_go_from_the_jar_THEN_undo_brings_it_back_and_only_a_toast_ended_without_undo_deletes_its_recording)
{
    const QString path = recordingsFolder() + QStringLiteral("/said.m4a");
    // Opening for writing creates the file, which is closed when the lambda ends. Each call puts
    // the file back and makes the jar hold just one new idea, so the three parts below do not
    // depend on each other.
    const auto keep = [&] {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        MacIdea idea = matchFor(QStringLiteral("said")).idea;
        idea.audioFile = QStringLiteral("said.m4a");
        jar.list = {idea};
        return idea;
    };

    const MacIdea undone = keep();
    model.letGo(undone.id);
    EXPECT_TRUE(jar.list.isEmpty());
    EXPECT_EQ(model.toast(), QStringLiteral("let go"));
    EXPECT_TRUE(model.hasUndo());
    // Just short of the six seconds an undo lasts. The idea has already left the jar, but its
    // recording must still be there for the undo to be complete.
    scheduler.advance(5.9);
    EXPECT_TRUE(QFile::exists(path)) << "the undo is still on offer";
    model.performUndo();
    EXPECT_EQ(jar.list, QList<MacIdea>{undone});
    // Goes well past the time at which the recording would have been deleted: the undo must cancel
    // the deletion, not just put the idea back.
    scheduler.advance(10);
    EXPECT_TRUE(QFile::exists(path)) << "an undone let-go keeps its recording";

    const MacIdea timedOut = keep();
    model.letGo(timedOut.id);
    scheduler.advance(BlumoModel::undoToastSeconds);
    EXPECT_FALSE(model.toast());
    EXPECT_FALSE(QFile::exists(path)) << "the toast ended without undo";

    const MacIdea replaced = keep();
    model.letGo(replaced.id);
    // No time passes here. Replacing the toast drops the undo, and the recording goes at that
    // moment instead of after six seconds.
    model.showToast(QStringLiteral("kept"), [] {});
    EXPECT_FALSE(QFile::exists(path)) << "a newer toast ends the let-go's undo";
    EXPECT_TRUE(jar.list.isEmpty());
}

// The fix of an idea's texts, as the detail and `blumo jar edit` make it.
struct TextEditCase {
    // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores, and it must be unique among the cases.
    const char* name;
    const char* title;
    const char* words;
    // Null when the idea was not said in a known app.
    const char* saidIn;
    // A nullopt text is left as it is. An empty title is different: it has a value and asks for
    // the title made from the words.
    IdeaTexts edit;
    const char* titleAfter;
    const char* wordsAfter;
};

// Needs no model and no jar, because the rule under test works on a plain MacIdea.
class TextEdits : public testing::TestWithParam<TextEditCase> {};

TEST_P(TextEdits, GIVEN_a_fix_of_the_texts_THEN_a_made_title_follows_the_words_and_the_users_own_stays)
{
    const TextEditCase& c = GetParam();
    MacIdea idea;
    idea.title = QString::fromUtf8(c.title);
    idea.words = QString::fromUtf8(c.words);
    // With null the field is not assigned at all, so the idea keeps what a new MacIdea has.
    if (c.saidIn)
        idea.saidInApp = QString::fromUtf8(c.saidIn);
    idea.note = QStringLiteral("old note");
    // textEdit() returns a function that changes the idea it is given, the same form that
    // Store::update() takes.
    BlumoModel::textEdit(c.edit)(idea);
    EXPECT_EQ(idea.title, QString::fromUtf8(c.titleAfter));
    EXPECT_EQ(idea.words, QString::fromUtf8(c.wordsAfter));
    // An edit without a note must keep the old one, whatever happens to the title and words.
    EXPECT_EQ(idea.note, c.edit.note.value_or(QStringLiteral("old note")));
}

const QString misheard = QStringLiteral("Tee time with the team tomorrow.");
// The made title drops the full stop and starts in lower case: these words give "tea time with the
// team tomorrow".
const QString meant = QStringLiteral("Tea time with the team tomorrow.");

// The old title decides. If it is what the old words would make, as "tee time with the team
// tomorrow" is, it follows the new words; "team tea" is not, so it stays. Without words, "said in
// notes" (from the app Notes) and the "writing it down" text also count as made and give way. A
// title in the edit wins and is trimmed, so "  team tea " becomes "team tea", while an empty one
// brings back the title made from the current words. A note alone changes neither.
INSTANTIATE_TEST_SUITE_P(BlumoModel, TextEdits,
                         testing::Values(TextEditCase{"words_under_a_made_title",
                                                      "tee time with the team tomorrow",
                                                      "Tee time with the team tomorrow.",
                                                      nullptr,
                                                      {std::nullopt, meant, std::nullopt},
                                                      "tea time with the team tomorrow",
                                                      "Tea time with the team tomorrow."},
                                         TextEditCase{"words_under_the_users_title",
                                                      "team tea",
                                                      "Tee time with the team tomorrow.",
                                                      nullptr,
                                                      {std::nullopt, meant, std::nullopt},
                                                      "team tea",
                                                      "Tea time with the team tomorrow."},
                                         TextEditCase{"words_for_an_idea_whose_words_never_came",
                                                      "said in notes",
                                                      "",
                                                      "Notes",
                                                      {std::nullopt, meant, std::nullopt},
                                                      "tea time with the team tomorrow",
                                                      "Tea time with the team tomorrow."},
                                         TextEditCase{"words_while_still_awaited",
                                                      "writing it down\u2026",
                                                      "",
                                                      nullptr,
                                                      {std::nullopt, meant, std::nullopt},
                                                      "tea time with the team tomorrow",
                                                      "Tea time with the team tomorrow."},
                                         TextEditCase{"a_title_of_the_users_own",
                                                      "tee time with the team tomorrow",
                                                      "Tee time with the team tomorrow.",
                                                      nullptr,
                                                      {QStringLiteral("  team tea "), std::nullopt, std::nullopt},
                                                      "team tea",
                                                      "Tee time with the team tomorrow."},
                                         TextEditCase{"an_empty_title_asks_for_the_made_one",
                                                      "team tea",
                                                      "Tee time with the team tomorrow.",
                                                      nullptr,
                                                      {QString(), std::nullopt, std::nullopt},
                                                      "tee time with the team tomorrow",
                                                      "Tee time with the team tomorrow."},
                                         TextEditCase{"a_note_alone",
                                                      "team tea",
                                                      "Tee time with the team tomorrow.",
                                                      nullptr,
                                                      {std::nullopt, std::nullopt, QStringLiteral("bring cups")},
                                                      "team tea",
                                                      "Tee time with the team tomorrow."}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Model, GIVEN_a_fix_of_the_texts_THEN_the_jar_takes_it_with_a_toast_whose_undo_puts_back_only_the_texts)
{
    // The title is exactly what the misheard words make, so it has to follow the fix.
    MacIdea idea = matchFor(QStringLiteral("tee time with the team tomorrow")).idea;
    idea.words = misheard;
    jar.list = {idea};

    model.editIdea(idea.id, {std::nullopt, meant, std::nullopt});
    EXPECT_EQ(jar.list.first().words, meant);
    EXPECT_EQ(jar.list.first().title, QStringLiteral("tea time with the team tomorrow"));
    EXPECT_EQ(model.toast(), QStringLiteral("changed"));
    ASSERT_TRUE(model.hasUndo());

    // A change between the edit and its undo. An undo that put back a saved copy of the whole idea
    // would wipe usedAt, so it has to restore the texts one by one.
    jar.list.first().usedAt = clock.now(); // changed meanwhile, elsewhere
    model.performUndo();
    EXPECT_EQ(jar.list.first().words, misheard);
    EXPECT_EQ(jar.list.first().title, idea.title);
    EXPECT_EQ(jar.list.first().usedAt, clock.now()) << "the undo puts back the texts, nothing else";

    // Clears any toast still up, so that the check below can only see one shown by the next edit.
    scheduler.advance(BlumoModel::undoToastSeconds);
    // Title and words are already these, and an empty note equals having none. An edit that leaves
    // all texts the same must not offer an undo.
    model.editIdea(idea.id, {idea.title, misheard, QString()});
    EXPECT_FALSE(model.toast()) << "nothing changed, nothing to undo";
}

} // namespace
