#include "common/Characters.h"

#include <QList>

#include <QTextBoundaryFinder>

namespace blumo {

qsizetype characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString leftCharacters(const QString& text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype i = 0; i < count; ++i)
        if (finder.toNextBoundary() < 0)
            return text;
    return text.left(finder.position());
}

bool hasVisibleCharacter(const QString& text)
{
    for (const char32_t c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        const bool blank = QChar::isSpace(c) || category == QChar::Other_Format || category == QChar::Other_Control
            || category == QChar::Mark_NonSpacing
            || category == QChar::Mark_Enclosing
            // Fillers that are letters by category and blank on screen.
            || c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0 || c == 0x2800;
        if (!blank)
            return true;
    }
    return false;
}

QString joinedText(const QString& kept, const QString& added)
{
    if (added.isEmpty() || kept.contains(added))
        return kept;
    return kept.isEmpty() ? added : kept + QLatin1Char('\n') + added;
}

} // namespace blumo
