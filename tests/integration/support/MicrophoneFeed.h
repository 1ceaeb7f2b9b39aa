#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace blumo::test {

// The test desktop's pipe microphone: 16-bit mono audio at 16 kHz written into the FIFO that
// PulseAudio's fakemic source reads ($BLUMO_TEST_MIC_FIFO).
class MicrophoneFeed {
public:
    static constexpr int rate = 16000;
    static constexpr int bytesPerSecond = rate * 2;

    // Empty when the test desktop's microphone is not there.
    static QString fifo();

    // Speech made by flite's "slt" voice, as raw samples at our rate; empty when flite fails.
    static QByteArray speech(const QString& text);
    static QByteArray silence(double seconds);
    // A sine wave of the given frequency; amplitude 1 is full scale.
    static QByteArray tone(double hz, double seconds, double amplitude);
    static double seconds(const QByteArray& pcm) { return double(pcm.size()) / bytesPerSecond; }

    // Writes pcm into the microphone, speed times faster than real time, running the event loop
    // (so recorders keep reading) until it is all written. False when it could not be written.
    static bool feed(const QByteArray& pcm, double speed = 1.0);
};

} // namespace blumo::test
