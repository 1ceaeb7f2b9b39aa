// The real blumo on the test desktop, driven as a user would: keys typed with xte while an xterm
// has the focus, speech fed into the pipe microphone, windows found with xdotool. Screenshots of
// each state go to $BLUMO_TEST_ARTIFACTS (default: test-artifacts in the build folder).
#include "app/Placement.h"
#include "support/MicrophoneFeed.h"

#include <QDir>
#include <QSet>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace blumo;
using namespace blumo::test;

namespace {

QString run(const QString& program, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
            int ms = 15000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished(2000);
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void xte(const QStringList& commands)
{
    run(QStringLiteral("xte"), commands);
}

// The first visible window with exactly this name; 0 when none shows within ms.
quint64 visibleWindow(const QString& name, int ms = 5000)
{
    quint64 id = 0;
    waitUntil([&] {
        const QStringList ids = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                QStringLiteral("--name"), QLatin1Char('^') + name + QLatin1Char('$')})
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        id = ids.isEmpty() ? 0 : ids.first().toULongLong();
        return id != 0;
    }, ms);
    return id;
}

QRect geometry(quint64 window)
{
    const QString shell = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
    QHash<QString, int> v;
    for (const QString& line : shell.split(QLatin1Char('\n'))) {
        const QStringList kv = line.split(QLatin1Char('='));
        if (kv.size() == 2)
            v[kv[0]] = kv[1].toInt();
    }
    return {v.value(QStringLiteral("X")), v.value(QStringLiteral("Y")), v.value(QStringLiteral("WIDTH")), v.value(QStringLiteral("HEIGHT"))};
}

quint64 activeWindow()
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).toULongLong();
}

// The root window's size and the work area the window manager leaves, as placement sees them.
placement::Screen screen(double& height)
{
    const QString root = run(QStringLiteral("xwininfo"), {QStringLiteral("-root")});
    const auto number = [&](const char* label) {
        const QRegularExpressionMatch m = QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s+(\\d+)")).match(root);
        return m.captured(1).toDouble();
    };
    const double width = number("Width");
    height = number("Height");
    QRectF area(0, 0, width, height);
    const QString work = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("=\\s*(\\d+), (\\d+), (\\d+), (\\d+)")).match(work);
    if (m.hasMatch())
        area = QRectF(m.captured(1).toDouble(), height - m.captured(2).toDouble() - m.captured(4).toDouble(),
                      m.captured(3).toDouble(), m.captured(4).toDouble());
    return {{0, 0, width, height}, area};
}

class CompanionTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || MicrophoneFeed::fifo().isEmpty())
            GTEST_SKIP() << "no test desktop: run under scripts/test-desktop";
        ASSERT_TRUE(home.isValid());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        artifacts = qEnvironmentVariable("BLUMO_TEST_ARTIFACTS", QStringLiteral(BLUMO_TEST_ARTIFACTS));
        QDir().mkpath(artifacts);

        xterm.start(QStringLiteral("xterm"), {QStringLiteral("-T"), QStringLiteral("notes"), QStringLiteral("-geometry"),
                                              QStringLiteral("100x40+40+40"), QStringLiteral("-e"), QStringLiteral("sleep 600")});
        terminal = visibleWindow(QStringLiteral("notes"), 10000);
        ASSERT_NE(terminal, 0u);
        run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(terminal)});

        if (startsAtOnce)
            startBlumo();
    }

    void startBlumo()
    {
        blumo.setProcessEnvironment(env);
        blumo.setProcessChannelMode(QProcess::ForwardedChannels);
        blumo.start(QStringLiteral(BLUMO_BINARY), {});
        ASSERT_TRUE(blumo.waitForStarted(5000));
    }

    // Another terminal with this title comes to the front.
    quint64 frontTerminal(const QString& title)
    {
        others.push_back(std::make_unique<QProcess>());
        QProcess* t = others.back().get();
        t->start(QStringLiteral("xterm"), {QStringLiteral("-T"), title, QStringLiteral("-geometry"), QStringLiteral("80x20+60+60"),
                                           QStringLiteral("-e"), QStringLiteral("sleep 600")});
        const quint64 id = visibleWindow(title, 10000);
        run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(id)});
        return id;
    }

    void TearDown() override
    {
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
        run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), artifacts + QLatin1Char('/') + name + QStringLiteral(".png")});
    }

    QJsonArray jar()
    {
        return QJsonDocument::fromJson(run(QStringLiteral(BLUMO_BINARY), {QStringLiteral("jar"), QStringLiteral("list"), QStringLiteral("--json")}, env).toUtf8())
            .array();
    }

    bool jarHolds(const std::function<bool(const QJsonArray&)>& test, int ms)
    {
        return waitUntil([&] { return test(jar()); }, ms);
    }

    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString artifacts;
    QProcess xterm;
    QProcess blumo;
    std::vector<std::unique_ptr<QProcess>> others;
    quint64 terminal = 0;
    bool startsAtOnce = true;
};

class OfferRoadTest : public CompanionTest {
protected:
    OfferRoadTest() { startsAtOnce = false; }
};

TEST_F(CompanionTest, GIVEN_the_real_blumo_THEN_it_floats_says_writes_and_keeps_ideas_while_the_terminal_keeps_the_focus)
{
    const quint64 creature = visibleWindow(QStringLiteral("blumo"), 15000);
    ASSERT_NE(creature, 0u) << "the creature never showed";
    waitUntil([] { return false; }, 500); // the first-use hint settles
    screenshot(QStringLiteral("1-resting"));

    double height = 0;
    const placement::Screen s = screen(height);
    const QRectF resting = placement::creatureFrame(Home::rightEdge, Phase::resting, false, s);
    EXPECT_EQ(geometry(creature), placement::toWidget(resting, height));
    EXPECT_TRUE(run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(creature), QStringLiteral("_NET_WM_STATE")})
                    .contains(QStringLiteral("_NET_WM_STATE_ABOVE")));
    EXPECT_EQ(activeWindow(), terminal);

    // A second start hands over to the first and leaves.
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(BLUMO_BINARY), {});
    EXPECT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(blumo.state(), QProcess::Running);

    // Tap, speak, tap.
    xte({QStringLiteral("keydown Control_R"), QStringLiteral("usleep 80000"), QStringLiteral("keyup Control_R")});
    const quint64 listening = visibleWindow(QStringLiteral("blumo card"), 10000);
    ASSERT_NE(listening, 0u) << "no listening card";
    ASSERT_TRUE(MicrophoneFeed::feed(MicrophoneFeed::silence(0.2) + MicrophoneFeed::speech(QStringLiteral("call the garden shop")), 1.0));
    const QRectF grown = placement::creatureFrame(Home::rightEdge, Phase::listening, false, s);
    EXPECT_EQ(geometry(creature).topLeft(), placement::toWidget(grown, height).topLeft());
    const QRect card = geometry(listening);
    const QRectF body = placement::bodyFrame(grown, Phase::listening);
    EXPECT_EQ(card.right() + 1, qRound(body.left() + 12)); // beside the body, overlapping it by 12
    EXPECT_EQ(activeWindow(), terminal);
    screenshot(QStringLiteral("2-listening"));
    xte({QStringLiteral("keydown Control_R"), QStringLiteral("usleep 80000"), QStringLiteral("keyup Control_R")});
    EXPECT_TRUE(jarHolds([](const QJsonArray& ideas) { return ideas.size() == 1; }, 5000)) << "the spoken idea is not in the jar";
    screenshot(QStringLiteral("3-kept"));
    // Its words follow from speech recognition on this computer (a short phrase of synthetic
    // speech is not always heard word for word), and a title made of them.
    EXPECT_TRUE(jarHolds([](const QJsonArray& ideas) {
        const QJsonObject idea = ideas.isEmpty() ? QJsonObject() : ideas.first().toObject();
        return !idea.value(QStringLiteral("words")).toString().isEmpty()
            && !idea.value(QStringLiteral("title")).toString().startsWith(QStringLiteral("writing it down"));
    }, 60000)) << "no words: " << jar().first().toObject().value(QStringLiteral("words")).toString().toStdString();

    // Hold, type, Return.
    xte({QStringLiteral("keydown Control_R"), QStringLiteral("usleep 700000"), QStringLiteral("keyup Control_R")});
    const quint64 writing = visibleWindow(QStringLiteral("blumo card"), 5000);
    ASSERT_NE(writing, 0u) << "no write card";
    EXPECT_TRUE(waitUntil([&] { return activeWindow() == writing; }, 3000)) << "the write card has no focus";
    xte({QStringLiteral("str paint the fence blue")});
    waitUntil([] { return false; }, 300);
    screenshot(QStringLiteral("4-writing"));
    xte({QStringLiteral("key Return")});
    EXPECT_TRUE(jarHolds([](const QJsonArray& ideas) {
        return std::any_of(ideas.begin(), ideas.end(), [](const QJsonValue& v) {
            return v.toObject().value(QStringLiteral("words")).toString().contains(QStringLiteral("paint the fence blue"))
                || v.toObject().value(QStringLiteral("title")).toString().contains(QStringLiteral("paint the fence blue"));
        });
    }, 5000)) << "the typed idea is not in the jar";
    screenshot(QStringLiteral("5-typed"));

    // Escape while writing closes the card.
    xte({QStringLiteral("keydown Control_R"), QStringLiteral("usleep 700000"), QStringLiteral("keyup Control_R")});
    ASSERT_TRUE(waitUntil([&] { return visibleWindow(QStringLiteral("blumo card"), 0) != 0 && activeWindow() != terminal; }, 5000));
    const QRect writeCard = geometry(visibleWindow(QStringLiteral("blumo card")));
    xte({QStringLiteral("key Escape")});
    // The card may stay for a bubble (the ideas said in this window are offered back), never the
    // write card; the terminal has the keys again.
    EXPECT_TRUE(waitUntil([&] {
        const quint64 card = visibleWindow(QStringLiteral("blumo card"), 0);
        return card == 0 || geometry(card).height() < writeCard.height() / 2;
    }, 5000)) << "Escape left the write card open";
    EXPECT_TRUE(waitUntil([&] { return activeWindow() == terminal; }, 5000));
    screenshot(QStringLiteral("6-closed"));
    EXPECT_EQ(jar().size(), 2);

    blumo.terminate();
    EXPECT_TRUE(blumo.waitForFinished(5000));
}

TEST_F(OfferRoadTest, GIVEN_ideas_about_a_trip_WHEN_matching_windows_come_to_the_front_THEN_they_are_offered_three_times_a_day_and_one_is_used)
{
    run(QStringLiteral(BLUMO_BINARY), {QStringLiteral("jar"), QStringLiteral("add"), QStringLiteral("pack light for the budget trip to lisbon")}, env);
    run(QStringLiteral(BLUMO_BINARY), {QStringLiteral("jar"), QStringLiteral("add"), QStringLiteral("book the budget trip to lisbon")}, env);
    ASSERT_EQ(jar().size(), 2);
    startBlumo();
    const quint64 creature = visibleWindow(QStringLiteral("blumo"), 15000);
    ASSERT_NE(creature, 0u);

    double height = 0;
    const placement::Screen s = screen(height);
    const int restingX = placement::toWidget(placement::creatureFrame(Home::rightEdge, Phase::resting, false, s), height).x();
    const int busyX = placement::toWidget(placement::creatureFrame(Home::rightEdge, Phase::resting, true, s), height).x();
    const auto settlesAt = [&](int x, int ms) { return waitUntil([&] { return geometry(creature).x() == x; }, ms); };
    EXPECT_TRUE(settlesAt(restingX, 3000));

    // A window about the trip: the blumo leans out and tags its idea.
    frontTerminal(QStringLiteral("budget trip lisbon monday"));
    ASSERT_TRUE(settlesAt(busyX, 5000)) << "the idea was not offered";
    const quint64 tag = visibleWindow(QStringLiteral("blumo card"), 3000);
    ASSERT_NE(tag, 0u);
    const int tagHeight = geometry(tag).height();
    screenshot(QStringLiteral("offer-1-tag"));

    // A click on the blumo opens the for-this card.
    const QRect c = geometry(creature);
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(c.x() + 85), QString::number(c.y() + 125),
                                    QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(waitUntil([&] {
        const quint64 card = visibleWindow(QStringLiteral("blumo card"), 0);
        return card && geometry(card).height() > tagHeight * 2;
    }, 5000)) << "no for-this card";
    screenshot(QStringLiteral("offer-2-for-this"));

    // "i used it" sits right of "again later", the one dark button of the card: find that row
    // in a picture of the card, then press the button beside it. The idea is made.
    const quint64 forThis = visibleWindow(QStringLiteral("blumo card"));
    const QRect card = geometry(forThis);
    QProcess shot;
    shot.start(QStringLiteral("import"), {QStringLiteral("-window"), QString::number(forThis), QStringLiteral("png:-")});
    shot.waitForFinished(10000);
    const QImage picture = QImage::fromData(shot.readAllStandardOutput(), "PNG");
    ASSERT_FALSE(picture.isNull());
    // Down a line through the button's plain left end (its label starts further right): past
    // the clear margin, onto the paper, and the first dark run taller than a line of text is the
    // button.
    int top = -1, bottom = -1;
    bool onPaper = false;
    int runStart = -1;
    for (int y = 0; y < picture.height() && top < 0; ++y) {
        const int gray = qGray(picture.pixel(picture.width() / 8, y));
        if (gray > 200) {
            onPaper = true;
            if (runStart >= 0 && y - runStart > 30) {
                top = runStart;
                bottom = y - 1;
            }
            runStart = -1;
        } else if (gray < 80 && onPaper && runStart < 0) {
            runStart = y;
        }
    }
    ASSERT_GE(top, 0) << "no dark button on the card";
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(card.x() + card.width() * 3 / 4),
                                    QString::number(card.y() + (top + bottom) / 2)});
    waitUntil([] { return false; }, 300); // hovered first, as a hand would
    run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(jarHolds([](const QJsonArray& ideas) {
        return std::count_if(ideas.begin(), ideas.end(), [](const QJsonValue& v) { return !v.toObject().value(QStringLiteral("usedAt")).isNull(); }) == 1;
    }, 5000)) << "no idea was made";
    screenshot(QStringLiteral("offer-3-used"));
    xte({QStringLiteral("key Escape")});
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("10"), QStringLiteral("10")});

    // Two more windows are offered the idea; the fourth of the day is not. In between, the
    // first terminal (nothing fits it) takes the offers back.
    const QStringList days {QStringLiteral("tuesday"), QStringLiteral("wednesday"), QStringLiteral("thursday")};
    for (int day = 2; day <= 4; ++day) {
        run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(terminal)});
        ASSERT_TRUE(settlesAt(restingX, 5000)) << "the offers stayed on an unrelated window";
        frontTerminal(QStringLiteral("budget trip lisbon ") + days[day - 2]);
        if (day < 4) {
            EXPECT_TRUE(settlesAt(busyX, 5000)) << "window " << day << " was offered nothing";
        } else {
            waitUntil([] { return false; }, 2000);
            EXPECT_TRUE(settlesAt(restingX, 3000)) << "a fourth offer today";
        }
    }
    screenshot(QStringLiteral("offer-4-limit"));
}

// The ids of the ideas in a jar listing.
QSet<QString> ids(const QJsonArray& ideas)
{
    QSet<QString> set;
    for (const QJsonValue& v : ideas)
        set.insert(v.toObject().value(QStringLiteral("id")).toString());
    return set;
}

class MirroredCompanionTest : public CompanionTest {
protected:
    MirroredCompanionTest() { startsAtOnce = false; }

    // Says a few words with the companion key and returns the new idea's id (empty if none).
    QString sayIdea(const QString& words)
    {
        const QSet<QString> before = ids(jar());
        xte({QStringLiteral("keydown Control_R"), QStringLiteral("usleep 80000"), QStringLiteral("keyup Control_R")});
        if (!visibleWindow(QStringLiteral("blumo card"), 10000))
            return {};
        MicrophoneFeed::feed(MicrophoneFeed::silence(0.2) + MicrophoneFeed::speech(words), 1.0);
        xte({QStringLiteral("keydown Control_R"), QStringLiteral("usleep 80000"), QStringLiteral("keyup Control_R")});
        QString id;
        waitUntil([&] {
            const QSet<QString> added = ids(jar()) - before;
            id = added.isEmpty() ? QString() : *added.begin();
            return !id.isEmpty();
        }, 5000);
        return id;
    }
};

TEST_F(MirroredCompanionTest, GIVEN_a_jar_mirrored_to_a_server_THEN_undo_of_kept_removes_the_idea_and_its_recording_and_a_kept_one_reaches_another_jar)
{
    const QString server = qEnvironmentVariable("BLUMO_TEST_PG_URL");
    if (server.isEmpty())
        GTEST_SKIP() << "no test server: run under scripts/test-desktop start postgres";
    const QByteArray settings = QJsonDocument(QJsonObject {{QStringLiteral("cloud.url"), server}}).toJson();
    const auto writeSettings = [&](const QString& config) {
        QDir().mkpath(config + QStringLiteral("/blumo"));
        QFile file(config + QStringLiteral("/blumo/settings.json"));
        return file.open(QIODevice::WriteOnly) && file.write(settings) == settings.size();
    };
    ASSERT_TRUE(writeSettings(env.value(QStringLiteral("XDG_CONFIG_HOME"))));
    startBlumo();
    ASSERT_NE(visibleWindow(QStringLiteral("blumo"), 15000), 0u);
    const QString recordings = env.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/Blumo/Recordings");

    // Kept, then undone from the toast: the idea and its recording are gone.
    const QString undone = sayIdea(QStringLiteral("water the tomatoes"));
    ASSERT_FALSE(undone.isEmpty()) << "the spoken idea is not in the jar";
    QString recording;
    for (const QJsonValue& v : jar())
        if (v.toObject().value(QStringLiteral("id")).toString() == undone)
            recording = recordings + QLatin1Char('/') + v.toObject().value(QStringLiteral("audioFile")).toString();
    ASSERT_TRUE(QFile::exists(recording)) << recording.toStdString();
    const quint64 toast = visibleWindow(QStringLiteral("blumo card"), 3000);
    ASSERT_NE(toast, 0u);
    screenshot(QStringLiteral("mirror-1-kept"));
    // "undo" is the right-most ink on the toast's middle line.
    const QRect card = geometry(toast);
    QProcess shot;
    shot.start(QStringLiteral("import"), {QStringLiteral("-window"), QString::number(toast), QStringLiteral("png:-")});
    shot.waitForFinished(10000);
    const QImage picture = QImage::fromData(shot.readAllStandardOutput(), "PNG");
    ASSERT_FALSE(picture.isNull());
    // Ink counts only with paper on both sides (the clear margin around the bubble is dark too).
    int paper = -1, ink = -1, pending = -1;
    for (int x = 0; x < picture.width(); ++x) {
        const int gray = qGray(picture.pixel(x, picture.height() / 2));
        if (gray > 200) {
            if (pending >= 0)
                ink = pending;
            pending = -1;
            paper = x;
        } else if (gray < 170 && paper >= 0) {
            pending = x;
        }
    }
    ASSERT_GT(ink, 0) << "no undo on the toast";
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(card.x() + ink - 12), QString::number(card.y() + card.height() / 2)});
    waitUntil([] { return false; }, 300);
    run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(jarHolds([&](const QJsonArray& ideas) { return !ids(ideas).contains(undone); }, 5000)) << "undo left the idea";
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(recording); }, 5000)) << "undo left the recording";
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("10"), QStringLiteral("10")});

    // Kept for good: another computer's jar on the same server gets it.
    const QString kept = sayIdea(QStringLiteral("call the garden shop"));
    ASSERT_FALSE(kept.isEmpty());
    QTemporaryDir otherHome;
    QProcessEnvironment other = env;
    other.insert(QStringLiteral("XDG_DATA_HOME"), otherHome.path() + QStringLiteral("/data"));
    other.insert(QStringLiteral("XDG_CONFIG_HOME"), otherHome.path() + QStringLiteral("/config"));
    ASSERT_TRUE(writeSettings(otherHome.path() + QStringLiteral("/config")));
    EXPECT_TRUE(waitUntil([&] {
        run(QStringLiteral(BLUMO_BINARY), {QStringLiteral("cloud"), QStringLiteral("sync")}, other, 30000);
        const QJsonArray there = QJsonDocument::fromJson(
            run(QStringLiteral(BLUMO_BINARY), {QStringLiteral("jar"), QStringLiteral("list"), QStringLiteral("--json")}, other).toUtf8()).array();
        return ids(there).contains(kept) && !ids(there).contains(undone);
    }, 20000)) << "the other jar never got the idea";
    screenshot(QStringLiteral("mirror-2-kept"));
}

} // namespace
