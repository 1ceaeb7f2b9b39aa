/*
 * Appends a vector to the float or double arena, records its size and sum of squares, and indexes
 * the entry by its text.
 */
#include "context/VectorCache.h"

#include "context/DotKernels.h"

namespace blumo::matching {

const CachedVector* store(VectorCache& cache, const QString& key, const MeaningVector* v)
{
    CachedVector& entry = cache.entries.emplace_back();
    entry.size = v->size();
    entry.squares = sumOfSquares(v->data(), v->size());
    // 0.5 survives the trip through float; 0.1 does not, and NaN never compares equal, so both go
    // wide.
    if (std::all_of(v->begin(), v->end(), [](double x) { return double(float(x)) == x; }))
        entry.narrow = cache.narrow.append(v->data(), v->size());
    else
        entry.wide = cache.wide.append(v->data(), v->size());
    cache.byText.insert(key, &entry);
    return &entry;
}

} // namespace blumo::matching
