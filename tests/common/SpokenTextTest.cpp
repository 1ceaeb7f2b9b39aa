/*
 * Runs raw recognizer phrases through spokenText: runs of spaces shrink, the first letter is
 * raised, a lone i is capitalised and a full stop is added.
 */
#include "common/SpokenText.h"

#include <gtest/gtest.h>

using namespace blumo;

TEST(SpokenText, GIVEN_a_recognizers_words_THEN_a_sentence_for_the_jar)
{
    const std::pair<const char*, const char*> cases[] = {
        {"buy a kite", "Buy a kite."},
        {"  call  mister   brown ", "Call mister brown."},
        {"i think i'm late , aren't i", "I think I'm late, aren't I."},
        {" Plan a trip to Paris in June.", "Plan a trip to Paris in June."},
        {"what if we tried it?", "What if we tried it?"},
        {"10 meters of rope", "10 meters of rope."},
        {"\"quoted\" idea", "\"Quoted\" idea."},
        {"", ""},
    };
    // Streaming the words names the failing row, as the rows share one test.
    for (const auto& [words, sentence] : cases)
        EXPECT_EQ(spokenText(QString::fromUtf8(words)), QString::fromUtf8(sentence)) << words;
}
