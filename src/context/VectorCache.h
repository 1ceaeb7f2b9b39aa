#pragma once

#include "context/SentenceEmbedding.h"

#include <QHash>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

namespace blumo::matching {

// Values kept one after another in large blocks, in the order they were cached. Ideas are
// usually ranked in the order they were first seen, so a ranking reads the vectors front to back,
// which the processor's prefetching rewards, instead of chasing one heap block per vector.
template <typename T>
class Arena {
public:
    template <typename Source>
    const T* append(const Source* values, std::size_t n)
    {
        if (blocks_.empty() || used_ + n > capacity_) {
            capacity_ = std::max(kBlockBytes / sizeof(T), n);
            blocks_.push_back(std::make_unique_for_overwrite<T[]>(capacity_));
            used_ = 0;
        }
        T* at = blocks_.back().get() + used_;
        std::transform(values, values + n, at, [](Source x) { return T(x); });
        used_ += n;
        return at;
    }

private:
    static constexpr std::size_t kBlockBytes = std::size_t(1) << 20;
    std::vector<std::unique_ptr<T[]>> blocks_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
};

// A cached vector with its sum of squares, worked out once: every ranking reads it again. The
// model's values are single-precision numbers, so they are kept in half the memory whenever that
// loses nothing, which halves what a ranking has to read. Exactly one of narrow and wide holds
// the values.
struct CachedVector {
    const float* narrow = nullptr;
    const double* wide = nullptr;
    std::size_t size = 0;
    double squares = 0;

    MeaningVector toDoubles() const
    {
        return narrow ? MeaningVector(narrow, narrow + size) : MeaningVector(wide, wide + size);
    }
};

// The embedding cache: text (already cut) -> its vector.
struct VectorCache {
    Arena<float> narrow;
    Arena<double> wide;
    // Entries keep their addresses however many are added.
    std::deque<CachedVector> entries;
    QHash<QString, const CachedVector*> byText;
};

// Caches the vector under `key`, narrowed to single precision when that loses nothing.
const CachedVector* store(VectorCache& cache, const QString& key, const MeaningVector* v);

} // namespace blumo::matching
