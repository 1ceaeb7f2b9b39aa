#pragma once

#include "platform/Notification.h"

#include <QStringList>

#include <functional>

namespace blumo {

// Tells when files are written, by this program or any other, on the main thread. Watching costs
// nothing while nothing is written: no timer runs. A file that does not exist yet is watched from
// the moment it appears; one replaced by another file of the same name is followed too.
class FileWatch {
public:
    virtual ~FileWatch() = default;
    // Calls `written` after writes to any of the files, as long as the token is held. Several
    // writes in a row may be told once.
    [[nodiscard]] virtual ObserverToken watch(const QStringList& files, std::function<void()> written) = 0;
};

} // namespace blumo
