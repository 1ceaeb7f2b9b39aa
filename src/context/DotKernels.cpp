#include "context/DotKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace blumo::matching {

namespace {

// Four doubles: two SSE registers, or one AVX register where the processor has it.
typedef double Doubles __attribute__((vector_size(32)));
typedef float Floats __attribute__((vector_size(16)));

[[gnu::always_inline]] inline void loadFour(Doubles& v, const double* p)
{
    std::memcpy(&v, p, sizeof v);
}

[[gnu::always_inline]] inline void loadFour(Doubles& v, const float* p)
{
    Floats f;
    std::memcpy(&f, p, sizeof f);
    v = __builtin_convertvector(f, Doubles);
}

// The dot products of `a` with each of Rows rows. Each sum runs in four interleaved parts so the
// loop runs on vector units, always in the same order whatever the element types, the number of
// rows or the instruction set, so that every path gives the same value to the last bit. Several
// rows at once keep the adder busy: each sum alone would wait on its previous addition.
template <int Rows, typename A, typename B>
[[gnu::always_inline]] inline void dotRowsOf(const A* a, const B* const* rows, std::size_t n, double* out)
{
    Doubles sum[Rows];
    for (int r = 0; r < Rows; ++r)
        sum[r] = Doubles{};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Doubles x;
        loadFour(x, a + i);
        for (int r = 0; r < Rows; ++r) {
            Doubles y;
            loadFour(y, rows[r] + i);
            sum[r] += x * y;
        }
    }
    for (int r = 0; r < Rows; ++r) {
        double tail = 0;
        for (std::size_t j = i; j < n; ++j)
            tail += double(a[j]) * double(rows[r][j]);
        out[r] = (sum[r][0] + sum[r][1]) + (sum[r][2] + sum[r][3]) + tail;
    }
}

template <typename A, typename B>
double dotOf(const A* a, const B* b, std::size_t n)
{
    double out;
    dotRowsOf<1>(a, &b, n, &out);
    return out;
}

template <typename A>
double squaresOf(const A* a, std::size_t n)
{
    return dotOf(a, a, n);
}

template <typename B>
double meaningAgainstOf(const MeaningVector& c, double squaresC, const B* values, std::size_t size, double squares)
{
    const std::size_t n = std::min(c.size(), size);
    // The whole-vector sums stand for the sums over n when the lengths agree.
    if (n != c.size())
        squaresC = squaresOf(c.data(), n);
    if (n != size)
        squares = squaresOf(values, n);
    return meaningFromDot(dotOf(c.data(), values, n), squaresC, squares, n);
}

using DotRowsFunction = void (*)(const double*, const float* const*, std::size_t, double*);

void dotRowsBaseline(const double* a, const float* const* rows, std::size_t n, double* out)
{
    dotRowsOf<kRows>(a, rows, n, out);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)

// Without fused multiply-add, which would round differently from the other paths.
__attribute__((target("avx2"))) void dotRowsAvx2(const double* a, const float* const* rows, std::size_t n, double* out)
{
    dotRowsOf<kRows>(a, rows, n, out);
}

DotRowsFunction pickDotRows()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? dotRowsAvx2 : dotRowsBaseline;
}

#else

DotRowsFunction pickDotRows()
{
    return dotRowsBaseline;
}

#endif

} // namespace

double dotProduct(const double* a, const double* b, std::size_t n)
{
    return dotOf(a, b, n);
}

double sumOfSquares(const double* a, std::size_t n)
{
    return squaresOf(a, n);
}

double sumOfSquares(const float* a, std::size_t n)
{
    return squaresOf(a, n);
}

double cosineFromDot(double dot, double squaresA, double squaresB)
{
    return dot / (std::sqrt(squaresB) * std::sqrt(squaresA));
}

double cosineOf(const double* a, double squaresA, const double* b, double squaresB, std::size_t n)
{
    if (n == 0 || !(squaresA > 0) || !(squaresB > 0))
        return 0;
    return cosineFromDot(dotOf(a, b, n), squaresA, squaresB);
}

double meaningFromDot(double dot, double squaresC, double squaresI, std::size_t n)
{
    if (n == 0 || !(squaresC > 0) || !(squaresI > 0))
        return 0;
    return std::max(0.0, cosineFromDot(dot, squaresC, squaresI));
}

double meaningAgainst(const MeaningVector& c, double squaresC, const float* values, std::size_t size, double squares)
{
    return meaningAgainstOf(c, squaresC, values, size, squares);
}

double meaningAgainst(const MeaningVector& c, double squaresC, const double* values, std::size_t size, double squares)
{
    return meaningAgainstOf(c, squaresC, values, size, squares);
}

void dotRows(const double* a, const float* const* rows, std::size_t n, double* out)
{
    static const DotRowsFunction chosen = pickDotRows();
    chosen(a, rows, n, out);
}

} // namespace blumo::matching
