#pragma once

#include "jar/Store.h"

namespace blumo {

class Clock;
class Scheduler;
class Settings;

// The jar on this computer: the SQLite store in the app folder, mirrored to the user's own
// server when "cloud.url" names one (jarBackend chooses), recordings measured with FFmpeg. The
// services given outlive the store.
// `busyMilliseconds`: how long a save waits for another program's hold on the file; the
// companion's main thread must never wait long, a command may.
Store::Services linuxStoreServices(Settings& settings, Clock& clock, Scheduler& scheduler, int busyMilliseconds = 100);

} // namespace blumo
