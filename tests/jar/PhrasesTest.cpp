/*
 * Checks the short texts made for an idea: the title taken from its words, and the sentence saying
 * where or when it was said. Both tests are tables of input and expected text. The second also
 * switches the process to another time zone and must put the old one back.
 */
#include "jar/Phrases.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace blumo;

// "tomorrow" is the seventh word and falls away. Spaces separate words but tabs do not, and text
// that leaves no words gives "an idea".
TEST(AutoTitle, GIVEN_words_THEN_the_title_is_the_first_sentences_first_six_words_in_lower_case)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Fix the garden fence before winter tomorrow. And the shed.", "fix the garden fence before winter"},
        {"...   ", "an idea"},
        {"Hello WORLD!", "hello world"},
        {"...", "..."},
        {"", "an idea"},
        {"\n\nWhy not?\nBecause", "why not"},
        {"  two   spaces  ", "two spaces"},
        {"tab\tseparated words stay together", "tab\tseparated words stay together"},
        {"ÉCOLE Ärger", "école ärger"},
    };
    for (const auto& [words, title] : cases)
        EXPECT_EQ(autoTitle(QString::fromUtf8(words)), QString::fromUtf8(title)) << words;
}

TEST(SaidPhrase, GIVEN_where_or_when_an_idea_was_said_THEN_one_lower_case_sentence_tells_it)
{
    // Days are the user's: run in a zone that is not UTC, so a UTC day count would be caught.
    const QByteArray oldZone = qgetenv("TZ");
    qputenv("TZ", "America/New_York");
    // Changing TZ does not by itself reach the C library; tzset makes it read the new value before
    // local dates are built.
    tzset();
    // One minute past midnight. 23:59 the evening before is two minutes earlier but must read
    // "yesterday"; in UTC both fall on 14 March, at 03:59 and 04:01.
    const QDateTime now(QDate(2026, 3, 14), QTime(0, 1), Qt::LocalTime);
    auto idea = [&](std::optional<QString> app, std::optional<QString> window, QDateTime created) {
        MacIdea i;
        i.saidInApp = std::move(app);
        i.saidInWindow = std::move(window);
        i.createdAt = created.toUTC();
        return i;
    };
    // Keeps the local clock time, even across the change to summer time on 8 March. From 14 days
    // on, whole weeks are counted: 20 days is 2 weeks, 59 is 8.
    auto daysAgo = [&](int d) { return idea({}, {}, now.addDays(-d)); };
    const std::pair<MacIdea, const char*> cases[] = {
        {idea(QStringLiteral("Notes"), QStringLiteral("Notes"), now), "you said this while in notes"},
        {idea(QStringLiteral("Notes"), QStringLiteral("Budget"), now), "you said this while in notes, in budget"},
        {idea(QStringLiteral("Notes"), QString(), now), "you said this while in notes"},
        {idea(QStringLiteral("Notes"), std::nullopt, now), "you said this while in notes"},
        {idea(QStringLiteral("Notes"), QStringLiteral("NOTES"), now), "you said this while in notes"},
        {idea({}, {}, QDateTime(QDate(2026, 3, 13), QTime(23, 59), Qt::LocalTime)), "you said this yesterday"},
        {daysAgo(0), "you said this today"},
        {daysAgo(2), "you said this 2 days ago"},
        {daysAgo(13), "you said this 13 days ago"},
        {daysAgo(14), "you said this 2 weeks ago"},
        {daysAgo(20), "you said this 2 weeks ago"},
        {daysAgo(21), "you said this 3 weeks ago"},
        {daysAgo(59), "you said this 8 weeks ago"},
        {daysAgo(-3), "you said this -3 days ago"},
        {idea({}, {}, QDateTime(QDate(2025, 3, 2), QTime(12, 0), Qt::LocalTime)), "you said this in march 2025"},
    };
    for (const auto& [i, phrase] : cases)
        EXPECT_EQ(saidPhrase(i, now.toUTC()), QLatin1String(phrase)) << phrase;
    qputenv("TZ", oldZone);
    // qgetenv gives empty for an unset variable, so empty is restored by unsetting it.
    if (oldZone.isEmpty())
        qunsetenv("TZ");
    tzset();
}
