#pragma once

#include "platform/Pasteboard.h"

namespace blumo {

// The application's QClipboard: on X11 the CLIPBOARD selection, which this process then owns.
class ClipboardPasteboard : public Pasteboard {
public:
    void setText(const QString& text) override;
};

} // namespace blumo
