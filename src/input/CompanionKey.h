#pragma once

#include "platform/Settings.h"

#include <QString>

namespace blumo {

// Which key is the companion key: "Control_R" (the default), "Super_R", "Alt_R" or "Menu", as X
// names them. Any other value means the default key.
inline const SettingKey<QString> companionKeySetting{"hotkey.key", QStringLiteral("Control_R")};

// What the texts call the companion key, so that every card and the menu name the key the user
// actually has.
struct CompanionKeyWords {
    // On the key cap: "ctrl", "alt", "super", "menu".
    QString cap;
    // In a sentence and beside a menu item: "right ctrl", "right alt", "right super", "menu".
    QString label;
};

CompanionKeyWords companionKeyWords(const QString& keyName);

// The first-use hint's line for the key.
QString companionKeyHint(const QString& keyName);

} // namespace blumo
