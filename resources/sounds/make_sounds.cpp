// Writes blumo's four short sounds as WAV files (16-bit, 44.1 kHz, mono) into the folder named
// on the command line. The sounds are synthesised here, so the repository carries no audio.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int rate = 44100;
constexpr double tau = 2 * std::numbers::pi;

// A sound: its length and its value at each moment, in -1..1.
struct Recipe {
    const char* name;
    double seconds;
    std::function<double(double t)> wave;
};

// A few milliseconds of fade at each end keep the speaker from clicking.
double edges(double t, double seconds)
{
    const double fade = 0.003;
    return std::min({1.0, t / fade, (seconds - t) / fade});
}

// A tone whose pitch slides exponentially from `from` to `to` over `glide` seconds.
struct Glide {
    double from, to, glide;
    double phase = 0;
    double last = 0;
    double operator()(double t)
    {
        const double f = to + (from - to) * std::exp(-t / glide);
        phase += tau * f * (t - last);
        last = t;
        return std::sin(phase);
    }
};

// Deterministic noise, so every build makes the same files.
struct Noise {
    uint32_t state = 0x12345678;
    double operator()()
    {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 23) - 1.0;
    }
};

std::vector<Recipe> recipes()
{
    return {
        {"blumo-pop", 0.09,
         [g = Glide{950, 320, 0.018}](double t) mutable { return 0.8 * g(t) * std::exp(-t / 0.025); }},
        {"blumo-pop-soft", 0.08,
         [g = Glide{620, 260, 0.02}](double t) mutable { return 0.35 * g(t) * std::exp(-t / 0.022); }},
        {"blumo-clink", 0.45,
         [](double t) {
             // Inharmonic partials, the higher ones dying sooner, as struck glass does.
             const double partials[][3] = {
                 {2093, 0.5, 0.16}, {3307, 0.3, 0.09}, {5274, 0.18, 0.05}, {7459, 0.08, 0.03}};
             double v = 0;
             for (const auto& p : partials)
                 v += p[1] * std::sin(tau * p[0] * t) * std::exp(-t / p[2]);
             return 0.7 * v;
         }},
        {"blumo-deflate", 0.45,
         [g = Glide{520, 110, 0.15}, n = Noise{}, low = 0.0](double t) mutable {
             const double wobble = 1.0 + 0.15 * std::sin(tau * 18 * t);
             low += 0.08 * (n() - low); // breathy air, low-passed
             const double body = 0.45 * g(t) * wobble + 0.25 * low;
             return body * std::min(1.0, t / 0.02) * std::exp(-t / 0.2);
         }},
    };
}

void put16(std::FILE* f, uint16_t v)
{
    const unsigned char b[2] = {uint8_t(v & 0xff), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

void put32(std::FILE* f, uint32_t v)
{
    put16(f, uint16_t(v & 0xffff));
    put16(f, uint16_t(v >> 16));
}

bool writeWav(const std::string& path, const std::vector<int16_t>& samples)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const auto bytes = uint32_t(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    put32(f, 36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1); // PCM
    put16(f, 1); // mono
    put32(f, rate);
    put32(f, rate * 2);
    put16(f, 2);
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, bytes);
    for (const int16_t s : samples)
        put16(f, uint16_t(s));
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    for (Recipe& r : recipes()) {
        const auto count = size_t(r.seconds * rate);
        std::vector<int16_t> samples(count);
        for (size_t i = 0; i < count; ++i) {
            const double t = double(i) / rate;
            const double v = std::clamp(r.wave(t) * edges(t, r.seconds), -1.0, 1.0);
            samples[i] = int16_t(std::lround(v * 32767));
        }
        const std::string path = std::string(argv[1]) + "/" + r.name + ".wav";
        if (!writeWav(path, samples)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
