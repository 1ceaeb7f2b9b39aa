#pragma once

namespace blumo {

// Why a recording could not begin. Each has its own words for the user: the fix differs.
enum class RecordingTrouble {
    none,
    // No microphone: no input device, or only a speaker's monitor.
    noMicrophone,
    // The input is there but muted in the sound server.
    muted,
    // The input is there and not muted, but another program holds it, or it refused to start.
    busy,
    // The microphone was fine; the file for the take could not be made.
    noFile,
};

} // namespace blumo
