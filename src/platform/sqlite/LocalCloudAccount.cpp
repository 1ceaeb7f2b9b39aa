/*
 * Answers the account status from the cloudUrlKey setting alone, a missing value counting as
 * empty, and posts the answer through the scheduler rather than calling back directly.
 */
#include "platform/sqlite/LocalCloudAccount.h"

namespace blumo {

void LocalCloudAccount::status(const QString&, std::function<void(std::optional<int>)> done)
{
    const bool named = !settings_.textValue(QString::fromLatin1(cloudUrlKey.name)).value_or(QString()).isEmpty();
    const int answer = named ? couldNotDetermine : noAccount;
    scheduler_.post([done = std::move(done), answer] { done(answer); });
}

} // namespace blumo
