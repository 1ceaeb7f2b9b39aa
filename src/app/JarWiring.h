#pragma once

#include "jar/Store.h"

namespace blumo {

class Clock;
class Scheduler;
class Settings;

// The jar on this computer: the SQLite store in the app folder, recordings measured with FFmpeg,
// and the account of a jar no server mirrors yet. The services given outlive the store.
Store::Services linuxStoreServices(Settings& settings, Clock& clock, Scheduler& scheduler);

} // namespace blumo
