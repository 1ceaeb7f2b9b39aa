#pragma once

#include "platform/Settings.h"

namespace blumo::settings {

// Where the creature sits: a Home name. Read once by the model, written by setHome.
inline const SettingKey<QString> home{"home", QStringLiteral("rightEdge")};
// Ideas kept on this computer; 0 shows the first-use hint.
inline const SettingKey<qint64> saidOnMac{"saidOnMac", 0};
// The ask card has been answered.
inline const SettingKey<bool> askedForContext{"askedForContext", false};

} // namespace blumo::settings
