/*
 * Finds the words of a text and the length of the part that is embedded. A lookup table and a
 * range test let forEachRun in the header skip segmentation for simple text, and keywords() builds
 * on that walk, dropping stop words and sorting the rest by code point. The table is the only
 * thing kept between calls.
 */
#include "context/TextRuns.h"

#include "context/Matcher.h"

#include <algorithm>

namespace blumo::matching {

namespace {

constexpr QLatin1StringView kStopWords[] = {
    QLatin1StringView("this"),     QLatin1StringView("that"),  QLatin1StringView("with"),
    QLatin1StringView("from"),     QLatin1StringView("have"),  QLatin1StringView("what"),
    QLatin1StringView("when"),     QLatin1StringView("there"), QLatin1StringView("their"),
    QLatin1StringView("about"),    QLatin1StringView("would"), QLatin1StringView("could"),
    QLatin1StringView("should"),   QLatin1StringView("which"), QLatin1StringView("where"),
    QLatin1StringView("these"),    QLatin1StringView("those"), QLatin1StringView("into"),
    QLatin1StringView("just"),     QLatin1StringView("like"),  QLatin1StringView("then"),
    QLatin1StringView("than"),     QLatin1StringView("them"),  QLatin1StringView("they"),
    QLatin1StringView("your"),     QLatin1StringView("will"),  QLatin1StringView("been"),
    QLatin1StringView("were"),     QLatin1StringView("some"),  QLatin1StringView("more"),
    QLatin1StringView("also"),     QLatin1StringView("only"),  QLatin1StringView("untitled"),
    QLatin1StringView("document"), QLatin1StringView("new"),   QLatin1StringView("tab"),
    QLatin1StringView("window"),   QLatin1StringView("edited")};

} // namespace

bool isStopWord(QStringView word)
{
    // The comparison is exact and the list is in lower case, so the word must be lower-cased
    // already, as forEachLongRun does.
    return std::any_of(std::begin(kStopWords), std::end(kStopWords), [&](QLatin1StringView w) { return word == w; });
}

const std::array<bool, kSimpleLimit>& simpleLetterOrNumber()
{
    // Built on the first call and constant afterwards, so the returned reference stays valid.
    static const std::array<bool, kSimpleLimit> table = [] {
        std::array<bool, kSimpleLimit> t{};
        for (char16_t c = 0; c < kSimpleLimit; ++c)
            t[c] = QChar(c).isLetterOrNumber();
        return t;
    }();
    return table;
}

bool isSimpleText(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < kSimpleLimit; });
}

QChar simpleLower(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u);
    return c.toLower();
}

bool codePointLess(const QString& a, const QString& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a.at(i).unicode();
        char16_t y = b.at(i).unicode();
        if (x == y)
            continue;
        // The shift is needed only when both units are 0xD800 or above. It moves U+E000..U+FFFF
        // down to 0xD800..0xF7FF and surrogates up to 0xF800..0xFFFF: U+FF21 becomes 0xF721 and
        // the high surrogate 0xD83D becomes 0xF83D, so the surrogate sorts last.
        if (x >= 0xD800 && y >= 0xD800) {
            const auto fix = [](char16_t u) -> char16_t { return u >= 0xE000 ? u - 0x800 : u + 0x2000; };
            x = fix(x);
            y = fix(y);
        }
        return x < y;
    }
    return a.size() < b.size();
}

qsizetype embeddedLength(QStringView text)
{
    constexpr qsizetype kMax = matcher::maxEmbeddedLength;
    if (text.size() <= kMax)
        return text.size();
    // Simple characters are one each, CR LF one together; the character after the cut must be
    // simple too, or it might belong to the last character.
    qsizetype at = 0;
    // This walk gives no answer when it meets a character that is not simple, or when a text with
    // many CR LF pairs runs out first; the segmentation below then starts again from the
    // beginning.
    for (qsizetype n = 0; n < kMax && at < text.size(); ++n) {
        if (text.at(at).unicode() >= kSimpleLimit)
            break;
        at += (text.at(at) == u'\r' && at + 1 < text.size() && text.at(at + 1) == u'\n') ? 2 : 1;
        if (n + 1 == kMax && (at == text.size() || text.at(at).unicode() < kSimpleLimit))
            return at;
    }
    qsizetype window = 4 * kMax;
    for (;;) {
        const bool whole = window >= text.size();
        const QStringView part = whole ? text : text.first(window);
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, part.data(), int(part.size()));
        qsizetype end = 0;
        for (int n = 0; n < kMax && end >= 0; ++n)
            end = graphemes.toNextBoundary();
        // A boundary before the window's end does not depend on what was left out.
        if (whole)
            return end < 0 ? text.size() : end;
        // A boundary at the window's very end may only be the cut, in the middle of a character,
        // so the window grows fourfold and the search restarts.
        if (end >= 0 && end < window)
            return end;
        window *= 4;
    }
}

} // namespace blumo::matching

namespace blumo::matcher {

QStringList keywords(const QString& text)
{
    QStringList list;
    matching::forEachLongRun(text, [&](QStringView word) {
        // "Plans for the garden plans" gives garden, plans: the three-letter words never arrive
        // here and the repeat is dropped.
        if (!matching::isStopWord(word) && !list.contains(word))
            list.append(word.toString());
    });
    std::sort(list.begin(), list.end(), matching::codePointLess);
    return list;
}

} // namespace blumo::matcher
