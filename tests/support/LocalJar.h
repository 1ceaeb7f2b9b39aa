/*
 * Bundles what a Store needs to run on a real database in controlled surroundings. services()
 * hands out the addresses of the fakes held here, so a test can steer them while the store runs,
 * and this object must outlive every store made from it.
 */
#pragma once

#include "jar/Store.h"
#include "platform/sqlite/SqliteStore.h"

#include "fakes/FakeClock.h"
#include "fakes/FakeCloudAccount.h"
#include "fakes/FakeSettings.h"
#include "fakes/ManualScheduler.h"

namespace blumo::test {

// A jar on a real SQLite file in `folder`, with time, settings and the cloud account faked.
struct LocalJar {
    explicit LocalJar(QString folder, QDateTime start = QDateTime::currentDateTimeUtc())
        : clock(std::move(start)), folder(std::move(folder))
    {
    }

    Store::Services services()
    {
        Store::Services s;
        s.settings = &settings;
        s.clock = &clock;
        s.scheduler = &scheduler;
        s.account = &account;
        s.open = [](const persist::Schema& schema, const QString& file, const std::optional<QString>&) {
            return std::unique_ptr<persist::Container>(SqliteStore::open(schema, file));
        };
        s.folder = folder;
        s.legacyFolder = folder + QStringLiteral(" for Mac");
        s.cloudContainer = QStringLiteral("blumo");
        return s;
    }

    FakeClock clock;
    // Takes the address of the clock, which is declared above it and therefore built first.
    ManualScheduler scheduler{&clock};
    FakeSettings settings;
    FakeCloudAccount account;
    QString folder;
};

} // namespace blumo::test
