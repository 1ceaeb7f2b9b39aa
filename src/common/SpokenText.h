#pragma once

#include <QString>

namespace blumo {

// The words of a recognizer as a sentence for the jar: single spaces, none before punctuation,
// the pronoun "I" upper-cased, a capital at the start and a full stop at the end when the text
// ends without punctuation. Numbers and abbreviations stay as the recognizer wrote them.
QString spokenText(const QString& words);

} // namespace blumo
