#pragma once

#include <QString>

namespace blumo {

// Characters as the user sees them: a letter with its accents, or an emoji, counts once.
qsizetype characterCount(const QString& text);
// The first `count` of them, never splitting one; the whole text when it has no more.
QString leftCharacters(const QString& text, qsizetype count);

// Whether anything in the text would show: not only spaces, line breaks, zero-width and other
// format characters or blank fillers.
bool hasVisibleCharacter(const QString& text);

// Two texts as one: `added` on a line of its own after `kept`, unless `kept` already holds it.
QString joinedText(const QString& kept, const QString& added);

} // namespace blumo
