#pragma once

#include <QString>
#include <QStringView>
#include <QTextBoundaryFinder>

#include <array>

// Words of ideas and window titles: runs of letters and numbers counted in user-perceived
// characters, the keywords among them, and the part of a text that is embedded.
namespace blumo::matching {

// Common words, and the words of empty windows: they say nothing of a subject.
bool isStopWord(QStringView word);

// Below U+0300 (Latin, IPA) every code unit is a user-perceived character of its own, except CR
// LF, and a character's case changes without changing its length (except İ). Most texts are
// made of these alone and take a path that needs no segmentation.
inline constexpr char16_t kSimpleLimit = 0x300;
inline constexpr char16_t kDottedCapitalI = 0x130;

// Whether each code unit below kSimpleLimit is a letter or a number.
const std::array<bool, kSimpleLimit>& simpleLetterOrNumber();
bool isSimpleText(QStringView text);
// Lower case of a code unit below kSimpleLimit other than kDottedCapitalI.
QChar simpleLower(QChar c);

// Calls `run(word, characters)` for each run of letters and numbers in an already lower-cased
// text, counted in user-perceived characters.
template <typename Run>
void forEachRun(QStringView text, Run&& run)
{
    qsizetype start = -1;
    int characters = 0;
    const auto close = [&](qsizetype end) {
        if (start >= 0)
            run(text.sliced(start, end - start), characters);
        start = -1;
        characters = 0;
    };
    const auto visit = [&](qsizetype at, bool letterOrNumber) {
        if (!letterOrNumber) {
            close(at);
            return;
        }
        if (start < 0)
            start = at;
        ++characters;
    };
    if (isSimpleText(text)) {
        const auto& letterOrNumber = simpleLetterOrNumber();
        for (qsizetype i = 0; i < text.size(); ++i)
            visit(i, letterOrNumber[text.at(i).unicode()]);
        close(text.size());
        return;
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.data(), int(text.size()));
    qsizetype from = 0;
    for (qsizetype to = graphemes.toNextBoundary(); to > 0; from = to, to = graphemes.toNextBoundary()) {
        // A character is a letter or number by its base: "é" as e and a combining accent is one.
        char32_t base = text.at(from).unicode();
        if (QChar::isHighSurrogate(base) && from + 1 < to && text.at(from + 1).isLowSurrogate())
            base = QChar::surrogateToUcs4(text.at(from), text.at(from + 1));
        visit(from, QChar::isLetterOrNumber(base));
    }
    close(text.size());
}

// Calls `keyword(word)` for each run of four characters or more of the lower-cased text, stop
// words included: callers that need them out check isStopWord.
template <typename Candidate>
void forEachLongRun(const QString& text, Candidate&& candidate)
{
    const QString lower = text.toLower();
    forEachRun(lower, [&](QStringView word, int characters) {
        if (characters >= 4)
            candidate(word);
    });
}

// UTF-16 order is code-point order except that surrogates (above U+FFFF) sort below U+E000..U+FFFF.
bool codePointLess(const QString& a, const QString& b);

// How much of the text is embedded: its first maxEmbeddedLength user-perceived characters. Only a
// bounded prefix is segmented, so a megabyte of text costs no more than a short one.
qsizetype embeddedLength(QStringView text);

} // namespace blumo::matching
