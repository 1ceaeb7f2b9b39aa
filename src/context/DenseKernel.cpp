#include "context/DenseKernel.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace blumo {

namespace {

// Eight floats; the compiler maps it to one AVX register or two SSE registers.
typedef float Lanes __attribute__((vector_size(32)));
static_assert(kDensePanel == 16, "a tile holds two lane groups per row");

constexpr int kTileRows = 6;

// Rows × 16 outputs kept in registers while one panel streams by: 12 independent sums at six
// rows, enough to keep both multiply-add units busy.
template <int Rows>
[[gnu::always_inline]] inline void tile(const float* x, int in, const float* panel, const float* bias, int out,
                                        float* y)
{
    Lanes sum[Rows][2];
    for (int r = 0; r < Rows; ++r) {
        sum[r][0] = Lanes {};
        sum[r][1] = Lanes {};
    }
    for (int i = 0; i < in; ++i) {
        Lanes w0, w1;
        std::memcpy(&w0, panel + i * kDensePanel, sizeof w0);
        std::memcpy(&w1, panel + i * kDensePanel + 8, sizeof w1);
        for (int r = 0; r < Rows; ++r) {
            const float v = x[r * in + i];
            sum[r][0] += v * w0;
            sum[r][1] += v * w1;
        }
    }
    Lanes b0, b1;
    std::memcpy(&b0, bias, sizeof b0);
    std::memcpy(&b1, bias + 8, sizeof b1);
    for (int r = 0; r < Rows; ++r) {
        const Lanes y0 = sum[r][0] + b0;
        const Lanes y1 = sum[r][1] + b1;
        std::memcpy(y + r * out, &y0, sizeof y0);
        std::memcpy(y + r * out + 8, &y1, sizeof y1);
    }
}

} // namespace

void packDensePanels(float* w, int in, int out)
{
    const std::vector<float> rowMajor(w, w + std::size_t(in) * out);
    float* to = w;
    for (int p = 0; p < out; p += kDensePanel)
        for (int i = 0; i < in; ++i, to += kDensePanel)
            std::memcpy(to, rowMajor.data() + std::size_t(i) * out + p, kDensePanel * sizeof(float));
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
void denseForward(const float* x, int rows, int in, const float* w, const float* bias, int out, float* y)
{
    for (int p = 0; p < out; p += kDensePanel) {
        const float* panel = w + std::size_t(p) * in;
        int r = 0;
        for (; r + kTileRows <= rows; r += kTileRows)
            tile<kTileRows>(x + r * in, in, panel, bias + p, out, y + r * out + p);
        switch (rows - r) {
        case 5: tile<5>(x + r * in, in, panel, bias + p, out, y + r * out + p); break;
        case 4: tile<4>(x + r * in, in, panel, bias + p, out, y + r * out + p); break;
        case 3: tile<3>(x + r * in, in, panel, bias + p, out, y + r * out + p); break;
        case 2: tile<2>(x + r * in, in, panel, bias + p, out, y + r * out + p); break;
        case 1: tile<1>(x + r * in, in, panel, bias + p, out, y + r * out + p); break;
        default: break;
        }
    }
}

} // namespace blumo
