/*
 * Works out the desktop's geometry, then gives each test a terminal in front and a blumo process
 * under a temporary home. SetUp fills one environment, and both the running blumo and the
 * command-line calls that list the jar get it, so they work on the same data. The helpers look for
 * windows by title or process, read their text and click on it, mostly by waiting until a deadline
 * rather than at fixed moments. Tests that must prepare settings or ideas first clear a flag in
 * their constructor and call the start themselves. TearDown stops every process that was started.
 */
#pragma once

// The fixture of the tests that drive the real blumo on the test desktop: a terminal with the
// keyboard, blumo started with a home of its own, and what a user sees read off the screen.
#include "app/Placement.h"
#include "fakes/FakeLookPortal.h"
#include "support/Desktop.h"
#include "support/DisplayWatch.h"
#include "support/MicrophoneFeed.h"
#include "support/PrivateBus.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace blumo::test {

// The root window's size and the work area the window manager leaves, as placement sees them.
inline placement::Screen screen(double& height)
{
    const QString root = run(QStringLiteral("xwininfo"), {QStringLiteral("-root")});
    const auto number = [&](const char* label) {
        // A label that is not found captures an empty string, which turns into 0. The match is
        // case-sensitive, so "Width" does not pick up a "Border width" line.
        const QRegularExpressionMatch m =
            QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s+(\\d+)")).match(root);
        return m.captured(1).toDouble();
    };
    const double width = number("Width");
    height = number("Height");
    // Without a readable _NET_WORKAREA the whole root window counts as the work area.
    QRectF area(0, 0, width, height);
    const QString work = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("=\\s*(\\d+), (\\d+), (\\d+), (\\d+)")).match(work);
    // X counts y from the top, placement from the bottom, so the area's lower edge becomes its y.
    // With a height of 1080 and a work area of 0, 30, 1920, 1000, y is 1080 - 30 - 1000 = 50. Only
    // the first four numbers are read, which are those of the first desktop.
    if (m.hasMatch())
        area = QRectF(m.captured(1).toDouble(), height - m.captured(2).toDouble() - m.captured(4).toDouble(),
                      m.captured(3).toDouble(), m.captured(4).toDouble());
    return {{0, 0, width, height}, area};
}

// The transparent margin round every card, where its shadow is drawn.
constexpr int cardShadow = 18;

class CompanionTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here leaves out the test body too, but TearDown still runs, so it has to cope
        // with processes that never started.
        if (qEnvironmentVariableIsEmpty("DISPLAY") || MicrophoneFeed::fifo().isEmpty())
            GTEST_SKIP() << "no test desktop: run under scripts/test-desktop";
        ASSERT_TRUE(home.isValid());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        ASSERT_TRUE(writeSettings(env.value(QStringLiteral("XDG_CONFIG_HOME"))));
        artifacts = qEnvironmentVariable("BLUMO_TEST_ARTIFACTS", QStringLiteral(BLUMO_TEST_ARTIFACTS));
        QDir().mkpath(artifacts);
        // This changes the test's own process only: env was copied from it when the fixture was
        // constructed.
        qputenv("BLUMO_TEST_ARTIFACTS", artifacts.toUtf8()); // the driver keeps what it could not read there

        xterm.start(QStringLiteral("xterm"),
                    {QStringLiteral("-T"), QStringLiteral("notes"), QStringLiteral("-geometry"),
                     QStringLiteral("100x40+40+40"), QStringLiteral("-e"), QStringLiteral("sleep 600")});
        terminal = visibleWindow(QStringLiteral("notes"), 10000);
        ASSERT_NE(terminal, 0u);
        run(QStringLiteral("xdotool"),
            {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(terminal)});

        // Subclass constructors run before SetUp, so a flag cleared there is already in effect
        // here.
        if (startsAtOnce)
            startBlumo();
    }

    void startBlumo()
    {
        blumo.setProcessEnvironment(env);
        blumo.setProcessChannelMode(QProcess::ForwardedChannels);
        blumo.start(QStringLiteral(BLUMO_BINARY), {});
        // A fatal assertion leaves only this function. Called from SetUp it keeps the test body
        // from running; called from a test, the test goes on after it.
        ASSERT_TRUE(blumo.waitForStarted(5000));
    }

    // Another terminal with this title comes to the front.
    quint64 frontTerminal(const QString& title)
    {
        // QProcess can be neither copied nor moved, so the vector holds pointers; t stays valid
        // when the vector grows.
        others.push_back(std::make_unique<QProcess>());
        QProcess* t = others.back().get();
        t->start(QStringLiteral("xterm"),
                 {QStringLiteral("-T"), title, QStringLiteral("-geometry"), QStringLiteral("80x20+60+60"),
                  QStringLiteral("-e"), QStringLiteral("sleep 600")});
        const quint64 id = visibleWindow(title, 10000);
        run(QStringLiteral("xdotool"),
            {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(id)});
        return id;
    }

    void TearDown() override
    {
        // blumo is first asked to quit and gets five seconds to do so before it is killed.
        if (blumo.state() != QProcess::NotRunning) {
            blumo.terminate();
            if (!blumo.waitForFinished(5000))
                blumo.kill();
            blumo.waitForFinished(2000);
        }
        xterm.kill();
        xterm.waitForFinished(2000);
        for (const auto& t : others) {
            t->kill();
            t->waitForFinished(2000);
        }
    }

    void screenshot(const QString& name)
    {
        run(QStringLiteral("import"),
            {QStringLiteral("-window"), QStringLiteral("root"),
             artifacts + QLatin1Char('/') + name + QStringLiteral(".png")});
    }

    // The card shows the phrase within ms.
    void expectCardSays(const QString& phrase, int ms = 4000)
    {
        QString seen;
        // Both waits get ms, so a failure can take about twice that long. Without a card the
        // phrase is not looked for and the message shows no text.
        const quint64 card = visibleWindow(QStringLiteral("blumo card"), ms);
        EXPECT_TRUE(card && waitForPhrase(card, phrase, ms, &seen))
            << "the card does not say \"" << phrase.toStdString() << "\"; it reads: " << seen.toStdString();
    }

    QJsonArray jar()
    {
        // Output that is no JSON array gives an empty list, just as an empty jar does.
        return QJsonDocument::fromJson(run(QStringLiteral(BLUMO_BINARY),
                                           {QStringLiteral("jar"), QStringLiteral("list"), QStringLiteral("--json")},
                                           env)
                                           .toUtf8())
            .array();
    }

    // Each check runs the listing again, so test sees the jar as it is at that moment.
    bool jarHolds(const std::function<bool(const QJsonArray&)>& test, int ms)
    {
        return waitUntil([&] { return test(jar()); }, ms);
    }

    // Opens the jar window from the status item's menu in the tray; 0, with the failure said,
    // when it does not open.
    quint64 openJarFromTray(quint64 creature)
    {
        quint64 icon = 0;
        if (!waitUntil([&] { return (icon = embeddedWindow(blumo.processId())) != 0; }, 10000)) {
            // ADD_FAILURE rather than an ASSERT, which cannot be used in a function that returns a
            // value.
            ADD_FAILURE() << "no icon in the tray";
            return 0;
        }
        // The menu is recognised as a window blumo did not have before the click, so this list
        // must be taken first.
        const QList<quint64> before = windowsOf(blumo.processId());
        click(geometry(icon).center());
        quint64 menu = 0;
        const bool opened = waitUntil(
            [&] {
                for (const quint64 w : windowsOf(blumo.processId()))
                    if (!before.contains(w))
                        menu = w;
                return menu != 0;
            },
            5000);
        if (!opened) {
            ADD_FAILURE() << "the icon opened no menu";
            return 0;
        }
        QString seen;
        const std::optional<QRect> openJar = waitForPhrase(menu, QStringLiteral("open the jar"), 4000, &seen);
        if (!openJar) {
            ADD_FAILURE() << "no \"open the jar\" in the menu: " << seen.toStdString();
            return 0;
        }
        click(openJar->center());
        quint64 jarWindow = 0;
        const bool shown = waitUntil(
            [&] {
                // The creature's window also answers to this title, so the caller passes its id to
                // have it left out.
                for (const quint64 w : visibleWindows(QStringLiteral("blumo")))
                    if (w != creature)
                        jarWindow = w;
                return jarWindow != 0;
            },
            5000);
        if (!shown)
            ADD_FAILURE() << "no jar window";
        return jarWindow;
    }

    // Declared before the processes, so it is destroyed, and the folder removed, after them.
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString artifacts;
    QProcess xterm;
    QProcess blumo;
    std::vector<std::unique_ptr<QProcess>> others;
    quint64 terminal = 0;
    bool startsAtOnce = true;
};

} // namespace blumo::test
