#pragma once

#include "common/MacIdea.h"

#include <QDateTime>
#include <QString>

namespace blumo {

// A short title from an idea's words: the first sentence's first six words, lower case;
// "an idea" when there are none.
QString autoTitle(const QString& words);

// Where or when the idea was said, as one lower-case sentence: the app and window it was said
// in, else how long ago, counted in days of the user's calendar as of `now`.
QString saidPhrase(const MacIdea& idea, const QDateTime& now);

} // namespace blumo
