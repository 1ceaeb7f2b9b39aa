#pragma once

#include "platform/KeySource.h"

#include <QString>

#include <map>
#include <optional>

namespace blumo {

// Turns the raw presses and releases of physical keys into the key events the hot key reasons
// in, keeping track of the modifiers held. Knows keys by their X key code and by the keysym
// they type on their own (level 0 of the current group).
class KeyTranslator {
public:
    // The companion key's keysym for a name the setting may hold ("Control_R", "Super_R",
    // "Alt_R", "Menu"); 0 for any other name.
    static unsigned long companionKeysym(const QString& name);
    // What a keysym types, as text; empty for keys that type nothing.
    static QString text(unsigned long keysym);

    explicit KeyTranslator(unsigned long companionKeysym);

    // keysym 0 (a key code the layout gives no symbol) is ignored. A modifier pressed again
    // while down is a repeat and is ignored too; other keys are reported at every press.
    std::optional<KeyEvent> press(unsigned keycode, unsigned long keysym, bool capsLocked);
    std::optional<KeyEvent> release(unsigned keycode, bool capsLocked);

private:
    enum class Role { companion, escape, shift, control, option, command, capsLock, other };

    Role roleOf(unsigned long keysym) const;
    quint64 flags(bool capsLocked) const;
    static int keyCodeFor(unsigned keycode, Role role);

    unsigned long companion_;
    std::map<unsigned, Role> down_;
};

} // namespace blumo
