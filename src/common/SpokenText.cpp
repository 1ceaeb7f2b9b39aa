#include "common/SpokenText.h"

#include <QRegularExpression>

namespace blumo {

QString spokenText(const QString& words)
{
    QString text = words.simplified();
    static const QRegularExpression spaceBeforePunctuation(QStringLiteral(" +([,.!?;:])"));
    text.replace(spaceBeforePunctuation, QStringLiteral("\\1"));
    // Recognizers that write every word in lower case leave the pronoun so too.
    static const QRegularExpression pronoun(QStringLiteral("\\bi\\b(?=$|[ ,.!?;:']|\\x{2019})"));
    text.replace(pronoun, QStringLiteral("I"));
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isLetter()) {
            text[i] = text.at(i).toUpper();
            break;
        }
        if (text.at(i).isDigit())
            break;
    }
    if (!text.isEmpty() && text.back().isLetterOrNumber())
        text += QLatin1Char('.');
    return text;
}

} // namespace blumo
