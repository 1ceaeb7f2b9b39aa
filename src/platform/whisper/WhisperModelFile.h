#pragma once

#include <QString>

namespace blumo {

// One whisper model file on this computer, as the catalog describes it.
struct WhisperModelFile {
    QString path;
    // 40 lower-case hexadecimal digits; the file is used only when its SHA-1 is this.
    QString sha1;
    qint64 size = 0;
    // Models that know one language only ("en") never get a recognizer for another.
    bool multilingual = false;
};

} // namespace blumo
