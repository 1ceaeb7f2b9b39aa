#pragma once

#include "jar/Store.h"

namespace blumo {

class Clock;
class Scheduler;
class Settings;

// The jar on this computer: the SQLite store in the app folder, mirrored to the user's own
// server when "cloud.url" names one (jarBackend chooses), recordings measured with FFmpeg. The
// services given outlive the store.
Store::Services linuxStoreServices(Settings& settings, Clock& clock, Scheduler& scheduler);

} // namespace blumo
