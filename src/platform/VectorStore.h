#pragma once

#include <QSet>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace blumo {

// Sentence vectors kept on this computer, by the model that computed them and the exact text
// that was embedded, so that a start does not compute them again. Local data: never mirrored.
// Used from one thread at a time (the meaning worker's).
class VectorStore {
public:
    using Entry = std::pair<QString, std::vector<double>>;

    virtual ~VectorStore() = default;
    // Every vector stored for the model, in one pass, as `each(text, values)`. False when the
    // store could not be read; what was read before the failure was handed out already.
    virtual bool forEach(const QString& model, const std::function<void(QString, std::vector<double>)>& each) = 0;
    // Writes every vector or none; a text already stored for the model is replaced.
    virtual bool put(const QString& model, const std::vector<Entry>& vectors) = 0;
    // Forgets every stored vector but those of the model whose text is in `texts`.
    virtual bool keepOnly(const QString& model, const QSet<QString>& texts) = 0;
};

} // namespace blumo
