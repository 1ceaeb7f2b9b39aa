#pragma once

#include "jar/Store.h"

#include <memory>
#include <vector>

namespace blumo {

class CloudAccount;
class Clock;
class Scheduler;
class Settings;

// The jar on this computer: the SQLite store in the app folder, mirrored to the user's own
// server when "cloud.url" names one (jarBackend chooses), recordings measured with FFmpeg.
// A command's composition root makes one and keeps it for as long as the store it opens lives:
// it owns the cloud accounts the stores' services point at. The services given outlive it.
class LinuxJar {
public:
    // `busyMilliseconds`: how long a save waits for another program's hold on the file; the
    // companion's main thread must never wait long, a command may.
    LinuxJar(Settings& settings, Clock& clock, Scheduler& scheduler, int busyMilliseconds = 100);
    ~LinuxJar();
    LinuxJar(const LinuxJar&) = delete;
    LinuxJar& operator=(const LinuxJar&) = delete;

    // Services for one store, with a cloud account of their own that this object keeps.
    Store::Services services();
    std::unique_ptr<Store> open() { return Store::open(services()); }

private:
    Settings& settings_;
    Clock& clock_;
    Scheduler& scheduler_;
    int busyMilliseconds_;
    std::vector<std::unique_ptr<CloudAccount>> accounts_;
};

} // namespace blumo
