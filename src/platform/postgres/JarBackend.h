#pragma once

#include "platform/CloudAccount.h"
#include "platform/PersistentStore.h"
#include "platform/postgres/PgMirror.h"

#include <memory>

namespace blumo {

class Scheduler;
class Settings;

// Where the jar lives, as "cloud.url" says: the one place that chooses the backend.
//  - unset: this computer's file alone, and no account;
//  - a usable server address: the file mirrored to that server, and its account;
//  - anything else: the "cannot open with the cloud" case (the jar falls back to the file
//    alone and says why), and an account check that fails.
struct JarBackend {
    persist::Opener open;
    std::unique_ptr<CloudAccount> account;
};

JarBackend jarBackend(const Settings& settings, Scheduler& scheduler, MirrorOptions options = MirrorOptions());

// The server "cloud.url" names, as the user may read it (host, port and database); empty when
// none is set or the address cannot be used.
QString serverName(const Settings& settings);

} // namespace blumo
