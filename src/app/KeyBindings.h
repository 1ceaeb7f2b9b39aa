#pragma once

#include <QString>

#include <optional>

namespace blumo::keyBindings {

// What goes into a compositor's configuration must not change what the configuration does:
// sway joins an exec's words for a shell and expands $variables, Hyprland splits at commas. Only
// names and paths made of these plain characters are written; anything else is refused.
bool isPlainPath(const QString& path);
// An XKB key name such as Control_R, Super_R or Menu.
bool isKeyName(const QString& key);
// A GNOME accelerator such as <Super>space.
bool isAccelerator(const QString& accelerator);

// The lines that make the compositor hand the companion key's press and release to blumo.
QString swayLines(const QString& key, const QString& blumo);
QString hyprlandLines(const QString& key, const QString& blumo);

// config with blumo's marked block put in place of an earlier one, or added at the end.
QString withBlock(const QString& config, const QString& lines);

inline const QString blockBegin = QStringLiteral("# blumo: the companion key (written by blumo setup-keys)");
inline const QString blockEnd = QStringLiteral("# blumo: end of the companion key");

} // namespace blumo::keyBindings
