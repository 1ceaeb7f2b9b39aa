#include "context/DenseKernel.h"

#include <cstring>
#include <vector>

namespace blumo {

namespace {

// Vectors of 16, 8 and 4 floats. A wider type than the processor has still works (the compiler
// splits it), so each variant below only asks for what its instruction set provides.
typedef float Lanes16 __attribute__((vector_size(64)));
typedef float Lanes8 __attribute__((vector_size(32)));
typedef float Lanes4 __attribute__((vector_size(16)));

// Rows × one panel of outputs kept in registers while the panel streams by once.
template <typename Lanes, int Rows>
[[gnu::always_inline]] inline void tile(const float* x, int in, const float* panel, const float* bias, int out,
                                        float* y)
{
    constexpr int kLanes = int(sizeof(Lanes) / sizeof(float));
    constexpr int kVectors = kDensePanel / kLanes;
    // Panels and rows are only float-aligned.
    typedef Lanes Unaligned __attribute__((aligned(4), may_alias));
    Lanes sum[Rows][kVectors];
    for (int r = 0; r < Rows; ++r)
        for (int v = 0; v < kVectors; ++v)
            sum[r][v] = Lanes{};
    for (int i = 0; i < in; ++i) {
        Lanes w[kVectors];
        for (int v = 0; v < kVectors; ++v)
            w[v] = *reinterpret_cast<const Unaligned*>(panel + i * kDensePanel + v * kLanes);
        for (int r = 0; r < Rows; ++r) {
            const float a = x[r * in + i];
            for (int v = 0; v < kVectors; ++v)
                sum[r][v] += a * w[v];
        }
    }
    for (int v = 0; v < kVectors; ++v) {
        const Lanes b = *reinterpret_cast<const Unaligned*>(bias + v * kLanes);
        for (int r = 0; r < Rows; ++r)
            *reinterpret_cast<Unaligned*>(y + r * out + v * kLanes) = sum[r][v] + b;
    }
}

// Picks the tile instance for a run-time number of rows, 1 to MaxRows.
template <typename Lanes, int MaxRows>
[[gnu::always_inline]] inline void tileOf(int rows, const float* x, int in, const float* panel, const float* bias,
                                          int out, float* y)
{
    if constexpr (MaxRows > 0) {
        if (rows == MaxRows)
            tile<Lanes, MaxRows>(x, in, panel, bias, out, y);
        else
            tileOf<Lanes, MaxRows - 1>(rows, x, in, panel, bias, out, y);
    }
}

// Rows are split into as few tiles as the registers allow, of nearly equal size, so that a panel
// streams by as few times as possible and every tile has enough independent sums.
template <typename Lanes, int TileRows>
[[gnu::always_inline]] inline void dense(const float* x, int rows, int in, const float* w, const float* bias, int out,
                                         float* y)
{
    const int tiles = (rows + TileRows - 1) / TileRows;
    for (int p = 0; p < out; p += kDensePanel) {
        const float* panel = w + std::size_t(p) * in;
        int r = 0;
        for (int t = 0; t < tiles; ++t) {
            const int size = rows / tiles + (t < rows % tiles ? 1 : 0);
            tileOf<Lanes, TileRows>(size, x + r * in, in, panel, bias + p, out, y + r * out + p);
            r += size;
        }
    }
}

using DenseFunction = void (*)(const float*, int, int, const float*, const float*, int, float*);

void denseBaseline(const float* x, int rows, int in, const float* w, const float* bias, int out, float* y)
{
    dense<Lanes4, 1>(x, rows, in, w, bias, out, y);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)

__attribute__((target("avx2,fma"))) void denseAvx2(const float* x, int rows, int in, const float* w, const float* bias,
                                                   int out, float* y)
{
    dense<Lanes8, 3>(x, rows, in, w, bias, out, y);
}

__attribute__((target("avx512f,fma"))) void denseAvx512(const float* x, int rows, int in, const float* w,
                                                        const float* bias, int out, float* y)
{
    dense<Lanes16, 8>(x, rows, in, w, bias, out, y);
}

DenseFunction pickDense()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f"))
        return denseAvx512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return denseAvx2;
    return denseBaseline;
}

#else

DenseFunction pickDense()
{
    return denseBaseline;
}

#endif

} // namespace

void packDensePanels(float* w, int in, int out)
{
    const std::vector<float> rowMajor(w, w + std::size_t(in) * out);
    float* to = w;
    for (int p = 0; p < out; p += kDensePanel)
        for (int i = 0; i < in; ++i, to += kDensePanel)
            std::memcpy(to, rowMajor.data() + std::size_t(i) * out + p, kDensePanel * sizeof(float));
}

void denseForward(const float* x, int rows, int in, const float* w, const float* bias, int out, float* y)
{
    static const DenseFunction chosen = pickDense();
    chosen(x, rows, in, w, bias, out, y);
}

} // namespace blumo
