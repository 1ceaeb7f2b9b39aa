#pragma once

#include <QString>

namespace blumo {

// The desktop's general pasteboard (the clipboard on Linux).
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // Empties the pasteboard, then puts the text on it as plain text.
    virtual void setText(const QString& text) = 0;
};

} // namespace blumo
