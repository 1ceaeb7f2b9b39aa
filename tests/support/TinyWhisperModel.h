#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace blumo::test {

// A whisper model file in the ggml layout whisper.cpp reads, with random weights: it loads,
// runs, uses threads and can be cancelled, and hears nothing meaningful. Small enough to be
// written by each test (a few megabytes).
struct TinyWhisperModel {
    int layers = 1;
    int state = 32;
    int heads = 2;
    int textContext = 8;
    // 51864 makes an English-only model, 51865 and more a multilingual one.
    int vocabulary = 51864;
    std::uint32_t seed = 20;

    QByteArray bytes() const;
    // Writes the model; false when the file cannot be written.
    bool write(const QString& path) const;
};

} // namespace blumo::test
