/*
 * Opens a Store on a real SQLite file in a temporary home, with the clock, scheduler, settings and
 * account supplied by LocalJar. Tests go through openStore() and reopen(), which build the
 * services afresh each time, so the durations and failure flags set on the fixture take effect
 * without further wiring.
 */
#pragma once

#include "common/AppFolder.h"
#include "jar/Store.h"
#include "platform/sqlite/SqliteRecovery.h"
#include "platform/sqlite/SqliteStore.h"

#include "fakes/FaultyContainer.h"
#include "support/LocalJar.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace blumo::test {

// A jar in a temporary home, on a real SQLite file, with time, settings and the cloud account
// under the test's hand. The store file's container is wrapped so a test can make it fail.
class JarFixture : public ::testing::Test {
protected:
    Store::Services services()
    {
        Store::Services s = jar.services();
        s.open = [this](const persist::Schema& schema, const QString& file,
                        const std::optional<QString>& cloud) -> std::unique_ptr<persist::Container> {
            // Only an open that asks for the cloud fails; one without it still succeeds, so a test
            // can watch the jar do without.
            if (cloud && cloudFails)
                return nullptr;
            auto inner = openMendingDamage(schema, file, nullptr, SqliteStore::mainThreadBusyMilliseconds);
            if (!inner)
                return nullptr;
            auto faulty = std::make_unique<FaultyContainer>(std::move(inner));
            // A plain pointer for setting faults. The container itself goes to the caller, so the
            // pointer is good only while that container lives.
            container = faulty.get();
            return faulty;
        };
        // Looked up by file name without its folder; a recording not listed lasts 0 seconds.
        s.audioDuration = [this](const QString& file) { return durations.value(QFileInfo(file).fileName(), 0.0); };
        return s;
    }

    Store& openStore()
    {
        // The new store is opened before the old one is dropped by the assignment, which is why
        // reopen() resets first.
        store = Store::open(services());
        EXPECT_TRUE(store);
        return *store;
    }

    // Drops the store and opens the same file again, as a new start of the program would.
    Store& reopen()
    {
        store.reset();
        return openStore();
    }

    MacIdea typed(const QString& words, const QDateTime& at)
    {
        MacIdea idea;
        idea.id = QUuid::createUuid();
        idea.title = words.toLower();
        idea.words = words;
        idea.createdAt = at;
        return idea;
    }

    QString recording(const QString& name, const QByteArray& bytes)
    {
        const QString path = recordingsFolder() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QStringList runLogLines() const
    {
        QFile file(appFolder() + QStringLiteral("/run.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool logged(const QString& message) const
    {
        // Compares the end of each line after a space, so whatever precedes the message is
        // ignored.
        for (const QString& line : runLogLines())
            if (line.endsWith(QLatin1Char(' ') + message))
                return true;
        return false;
    }

    // Declared before jar, whose initialiser already asks for appFolder().
    TempHome home;
    LocalJar jar{appFolder(), FakeClock().now()};
    FakeClock& clock = jar.clock;
    ManualScheduler& scheduler = jar.scheduler;
    FakeSettings& settings = jar.settings;
    FakeCloudAccount& account = jar.account;
    QHash<QString, double> durations;
    bool cloudFails = false;
    FaultyContainer* container = nullptr;
    // Declared last and so destroyed first, while the services and the members its callbacks read
    // still exist.
    std::unique_ptr<Store> store;
};

} // namespace blumo::test
