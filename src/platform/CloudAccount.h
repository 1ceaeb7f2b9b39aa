#pragma once

#include "platform/Settings.h"

#include <QString>

#include <functional>
#include <optional>

namespace blumo {

// The user's own server the jar is mirrored to, as a libpq URI without a password. Unset: the
// jar stays on this computer and there is no account.
inline constexpr OptionalSettingKey<QString> cloudUrlKey{"cloud.url"};

// The user's cloud account, as far as the jar needs it: whether ideas can be copied there.
class CloudAccount {
public:
    // Raw status values: 0 could not determine, 1 available, 2 restricted, 3 no account,
    // 4 temporarily unavailable.
    enum Status { couldNotDetermine = 0, available = 1, restricted = 2, noAccount = 3, temporarilyUnavailable = 4 };

    virtual ~CloudAccount() = default;
    // Answers once, later, on the main thread: the raw status, or nothing when the check failed.
    virtual void status(const QString& container, std::function<void(std::optional<int>)> done) = 0;
};

} // namespace blumo
