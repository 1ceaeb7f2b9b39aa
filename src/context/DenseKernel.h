#pragma once

namespace blumo {

// Columns per panel of a packed weight matrix.
inline constexpr int kDensePanel = 32;

// Reorders an in × out row-major matrix, in place, into panels of kDensePanel columns, each panel
// stored row after row, so that a product streams every panel once and in order. `out` must be a
// multiple of kDensePanel.
void packDensePanels(float* w, int in, int out);

// y = x · w + bias for `rows` row vectors at once: x is rows × in (row-major), w an in × out
// matrix packed by packDensePanels, y is rows × out (row-major). This is where the sentence model
// spends its time; it uses the widest vector instructions the processor has.
void denseForward(const float* x, int rows, int in, const float* w, const float* bias, int out, float* y);

} // namespace blumo
