#pragma once

#include "app/Cli.h"

#include <QJsonObject>

namespace blumo {

class Clock;
class Store;
struct MacIdea;

namespace cli {

// The idea as `jar list --json` and `jar show --json` print it.
QJsonObject ideaJson(const MacIdea& idea);

// blumo jar show ID [--json] | edit ID [--title T] [--words W] [--note N] | used|later|rest|letgo ID
// on the open jar; ID is the idea's identifier or a prefix of it that names one idea alone.
// `json`: --json was given. Nothing when `action` is not one of these.
std::optional<int> jarEditCommand(const QString& action, Arguments& options, bool json, Store& store,
                                  const Clock& clock);

} // namespace cli

} // namespace blumo
