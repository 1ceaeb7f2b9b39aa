/*
 * Maps the X name of the companion key to the words shown for it, and builds the first-use hint
 * from the cap word.
 */
#include "input/CompanionKey.h"

namespace blumo {

CompanionKeyWords companionKeyWords(const QString& keyName)
{
    if (keyName == QLatin1String("Alt_R"))
        return {QStringLiteral("alt"), QStringLiteral("right alt")};
    if (keyName == QLatin1String("Super_R"))
        return {QStringLiteral("super"), QStringLiteral("right super")};
    // The menu key has no twin, so it needs no side.
    if (keyName == QLatin1String("Menu"))
        return {QStringLiteral("menu"), QStringLiteral("menu")};
    // Control_R ends here, as does an empty or unknown name; the comparisons above are
    // case-sensitive.
    return {QStringLiteral("ctrl"), QStringLiteral("right ctrl")};
}

QString companionKeyHint(const QString& keyName)
{
    return QStringLiteral("the %1 key right of the space bar. press it to talk, press it again to keep it.")
        .arg(companionKeyWords(keyName).cap);
}

} // namespace blumo
