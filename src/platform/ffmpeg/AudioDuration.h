#pragma once

#include <QString>

namespace blumo {

// Seconds of audio in a file: its length in sample frames over its sample rate, as the container
// tells it; 0 when the file cannot be opened or says nothing of its length.
double audioFileDuration(const QString& file);

} // namespace blumo
