#pragma once

#include "context/SentenceEmbedding.h"

#include <cstddef>

// The arithmetic of meaning scores: dot products of the context's vector with ideas' vectors.
// Every sum runs in the same order whatever the element types or the instruction set, so that
// a score is the same to the last bit on every processor.
namespace blumo::matching {

double dotProduct(const double* a, const double* b, std::size_t n);
double sumOfSquares(const double* a, std::size_t n);
double sumOfSquares(const float* a, std::size_t n);

// Zero vectors and empty ones were ruled out by the caller.
double cosineFromDot(double dot, double squaresA, double squaresB);
// The cosine over the first n elements; 0 when either vector is empty or all zeros.
double cosineOf(const double* a, double squaresA, const double* b, double squaresB, std::size_t n);

// The meaning term (the cosine, negative read as 0) from the dot product and the sums of squares
// over the first n elements.
double meaningFromDot(double dot, double squaresC, double squaresI, std::size_t n);
// The meaning term of the context's vector `c` against an idea's values, over the shorter length.
double meaningAgainst(const MeaningVector& c, double squaresC, const float* values, std::size_t size, double squares);
double meaningAgainst(const MeaningVector& c, double squaresC, const double* values, std::size_t size, double squares);

// Rows the batched dot product takes at once.
inline constexpr int kRows = 4;
// The dot products of `a` with kRows rows of n single-precision values, with the widest vector
// instructions the processor has (chosen once, at the first call).
void dotRows(const double* a, const float* const* rows, std::size_t n, double* out);

} // namespace blumo::matching
