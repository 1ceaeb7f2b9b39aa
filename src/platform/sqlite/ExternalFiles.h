#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace blumo {

// Large byte strings kept as files beside the store file, in "<file>_SUPPORT/_EXTERNAL_DATA/",
// each named by a reference of our own making that its row holds. A file is written and synced
// before the row that names it commits.
class ExternalFiles {
public:
    explicit ExternalFiles(QString folder) : folder_(std::move(folder)) {}

    const QString& folder() const { return folder_; }
    // Whether a reference read back from the store is one of ours, safe to join to the folder.
    static bool isReference(const QString& reference);

    // Nothing when the reference is not ours or its file cannot be read.
    std::optional<QByteArray> read(const QString& reference) const;
    // Writes and syncs a new file; answers the reference a row names it by. Nothing when it
    // cannot be written; writeErrno() then says why.
    std::optional<QString> write(const QByteArray& bytes);
    int writeErrno() const { return writeErrno_; }
    void forgetWriteErrno() { writeErrno_ = 0; }
    // Removes the files of these references; anything that is not a reference of ours stays.
    void remove(const QStringList& references) const;
    // Removes the files no row names that were last written before `cutoff`.
    void removeUnnamed(const QSet<QString>& named, const QDateTime& cutoff) const;

private:
    QString folder_;
    int writeErrno_ = 0; // why the last file could not be written
};

} // namespace blumo
