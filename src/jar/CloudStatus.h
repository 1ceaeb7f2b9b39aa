#pragma once

#include "platform/PersistentStore.h"

#include <QString>

#include <optional>

namespace blumo {

class CloudAccount;
class Store;

// The words for where the ideas are kept, one table for the menu, the jar's problem text, the run
// log and `blumo cloud status`, so that they never tell the user different stories.

// What the user is told for an account status; nothing when ideas are being copied.
std::optional<QString> problemForAccountStatus(int status);
// The status menu's line: the problem, or that the ideas are copied to the user's own server
// (named by its host, port and database when known; never its user or password).
QString cloudStatusText(const std::optional<QString>& problem, const QString& server = {});
// The line for an account answer: the menu's line for that status; nothing means the check failed.
QString accountText(const std::optional<int>& status, const QString& server = {});

// The run-log line for an account answer (nothing: the check failed).
QString accountLogLine(const std::optional<int>& status);
// The run-log line for a cloud event; nothing for a missing or still running one.
std::optional<QString> cloudEventLogLine(const std::optional<persist::CloudEvent>& event);

// Asks once for the account's status; logs the answer and, unless the account is available,
// sets the store's problem. Runs on the main thread; the answer comes back there.
void checkAccount(Store& store, CloudAccount& account, const QString& container);

} // namespace blumo
