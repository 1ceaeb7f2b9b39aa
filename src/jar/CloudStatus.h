#pragma once

#include "platform/PersistentStore.h"

#include <QString>

#include <optional>

namespace blumo {

class CloudAccount;
class Store;

// What the user is told for an account status; nothing when ideas are being copied.
std::optional<QString> problemForAccountStatus(int status);
// The status menu's line: the problem, or that the ideas are in the user's own cloud.
QString cloudStatusText(const std::optional<QString>& problem);

// The run-log line for an account answer (nothing: the check failed).
QString accountLogLine(const std::optional<int>& status);
// The run-log line for a cloud event; nothing for a missing or still running one.
std::optional<QString> cloudEventLogLine(const std::optional<persist::CloudEvent>& event);

// Asks once for the account's status; logs the answer and, unless the account is available,
// sets the store's problem. Runs on the main thread; the answer comes back there.
void checkAccount(Store& store, CloudAccount& account, const QString& container);

} // namespace blumo
