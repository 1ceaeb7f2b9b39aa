#pragma once

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace blumo::test {

// The words of a text for comparing transcripts: lower case, letters and apostrophes only.
inline QStringList words(const QString& text)
{
    static const QRegularExpression notWord(QStringLiteral("[^a-z' ]"));
    return text.toLower()
        .replace(QLatin1Char('-'), QLatin1Char(' '))
        .remove(notWord)
        .split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Word-level edit distance: substitutions, insertions and deletions.
inline int wordErrors(const QStringList& reference, const QStringList& heard)
{
    std::vector<int> row(size_t(heard.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= reference.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= heard.size(); ++j) {
            const int above = row[size_t(j)];
            row[size_t(j)] =
                std::min({above + 1, row[size_t(j) - 1] + 1, diagonal + (reference[i - 1] == heard[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

} // namespace blumo::test
