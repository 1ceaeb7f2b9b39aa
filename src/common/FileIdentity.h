#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace blumo {

// Which file a path names: two looks at the same path answer the same identity until another
// file takes the name (moved over it, restored from a copy, written anew by a sync tool), however
// often the file itself is written meanwhile.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file the path names now; nothing when no file has that name.
std::optional<FileIdentity> fileIdentity(const QString& path);

} // namespace blumo
