#pragma once

#include "platform/SoundOutput.h"

namespace blumo {

// Linux desktops have no haptic engine: the taps are asked for (and logged by Feedback) and
// nothing is felt.
class DesktopHaptics : public HapticPerformer {
public:
    void perform(HapticPattern) override {}
};

} // namespace blumo
