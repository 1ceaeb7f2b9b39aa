/*
 * Drives an X11 desktop through command line tools run as child processes, and turns what they
 * print into window ids, points, rectangles and words. Text on screen is found by a chain: grab
 * crops the root window to a window's geometry, readWords prepares the picture for tesseract,
 * findPhrase matches neighbouring words, and waitForPhrase repeats this until the phrase shows or
 * time runs out. Nothing is remembered between calls, so an answer holds only for the moment it
 * was asked. A tool that fails mostly shows as empty output, which the parsers turn into 0, an
 * empty list or an empty rectangle.
 */
#include "Desktop.h"

#include "MicrophoneFeed.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

namespace blumo::test {

// The map is taken by value, so the key forced in here stays out of the caller's copy, though it
// overrides a value the caller gave for it. Dotted keys stay flat names in the JSON object. A
// folder that could not be made shows up as a failed open.
bool writeSettings(const QString& configHome, QVariantMap settings)
{
    settings.insert(QStringLiteral("context.windowNames"), true);
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(settings)).toJson();
    QDir().mkpath(configHome + QStringLiteral("/blumo"));
    QFile file(configHome + QStringLiteral("/blumo/settings.json"));
    return file.open(QIODevice::WriteOnly) && file.write(json) == json.size();
}

// Blocks until the program ends. The exit code and standard error are dropped, so callers judge
// success by the text alone.
QString run(const QString& program, const QStringList& args, const QProcessEnvironment& env, int ms)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(ms)) {
        p.kill();
        // Reaps the killed process before p is destroyed; what it printed until then is still
        // returned.
        p.waitForFinished(2000);
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool xte(const QStringList& commands)
{
    QProcess p;
    p.start(QStringLiteral("xte"), commands);
    if (!waitUntil([&] { return p.state() == QProcess::NotRunning; }, 20000)) {
        p.kill();
        p.waitForFinished(2000);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QStringList keyPress(const QString& key, int heldMs)
{
    // xte counts in microseconds: 80 ms becomes "usleep 80000". Widening before the multiplication
    // keeps a long hold from overflowing int.
    return {QStringLiteral("keydown ") + key, QStringLiteral("usleep %1").arg(qint64(heldMs) * 1000),
            QStringLiteral("keyup ") + key};
}

namespace {

// A word as it is compared: lower case, without the punctuation around it.
QString bare(QString word)
{
    // Strips the ends only, and keeps apostrophes: "(Don’t!)" becomes "don't". A word of pure
    // punctuation becomes empty, which callers skip.
    static const QRegularExpression around(QStringLiteral("^[^\\w']+|[^\\w']+$"));
    return word.toLower().replace(QChar(0x2019), QLatin1Char('\'')).remove(around);
}

QList<quint64> ids(const QString& listing)
{
    QList<quint64> list;
    for (const QString& id : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        list.append(id.toULongLong());
    return list;
}

} // namespace

QList<quint64> visibleWindows(const QString& name)
{
    // xdotool takes the name as a regular expression, hence the escaping; without the anchors,
    // "Notes" would also find "Notes settings".
    return ids(run(QStringLiteral("xdotool"),
                   {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                    QLatin1Char('^') + QRegularExpression::escape(name) + QLatin1Char('$')}));
}

quint64 visibleWindow(const QString& name, int ms)
{
    quint64 id = 0;
    waitUntil(
        [&] {
            const QList<quint64> all = visibleWindows(name);
            // 0 stands for no window, so a wait that runs out returns the 0 left by its last
            // attempt.
            id = all.isEmpty() ? 0 : all.first();
            return id != 0;
        },
        ms);
    return id;
}

QList<quint64> windowsOf(qint64 pid)
{
    return ids(run(
        QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)}));
}

quint64 embeddedWindow(qint64 pid)
{
    for (const quint64 id : windowsOf(pid)) {
        const QString tree =
            run(QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"), QString::number(id)});
        // The dot stops at the line end, so only the parent's own line is captured. A window that
        // closed since it was listed has no such line and is passed over.
        const QRegularExpressionMatch parent = QRegularExpression(QStringLiteral("Parent window id: (.*)")).match(tree);
        if (parent.hasMatch() && !parent.captured(1).contains(QStringLiteral("(the root window)")))
            return id;
    }
    return 0;
}

namespace {

// What xdotool prints with --shell: NAME=number lines.
QHash<QString, int> xdotoolShell(const QStringList& args)
{
    QHash<QString, int> v;
    for (const QString& line : run(QStringLiteral("xdotool"), args).split(QLatin1Char('\n'))) {
        const QStringList kv = line.split(QLatin1Char('='));
        // "X=640" becomes v["X"] = 640; lines without exactly one equals sign are ignored.
        if (kv.size() == 2)
            v[kv[0]] = kv[1].toInt();
    }
    return v;
}

// Where the X server has the pointer.
QPoint pointer()
{
    const QHash<QString, int> v = xdotoolShell({QStringLiteral("getmouselocation"), QStringLiteral("--shell")});
    // A failed query gives (-1, -1), so it can't be mistaken for a pointer resting at (0, 0).
    return {v.value(QStringLiteral("X"), -1), v.value(QStringLiteral("Y"), -1)};
}

} // namespace

QRect geometry(quint64 window)
{
    // Values that are missing become 0, so a window that is gone gives an empty rectangle, which
    // grab checks for.
    const QHash<QString, int> v =
        xdotoolShell({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
    return {v.value(QStringLiteral("X")), v.value(QStringLiteral("Y")), v.value(QStringLiteral("WIDTH")),
            v.value(QStringLiteral("HEIGHT"))};
}

quint64 activeWindow()
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).toULongLong();
}

void activate(quint64 window)
{
    // With --sync xdotool returns once the window is active; run's default time limit bounds that
    // wait.
    run(QStringLiteral("xdotool"),
        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)});
}

void click(QPoint at, int button)
{
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    // Hovered first: the click comes once the X server has the pointer over the point.
    waitUntil([&] { return pointer() == at; }, 3000);
    // Sent even when the wait above ran out, and then it lands wherever the pointer is.
    run(QStringLiteral("xdotool"), {QStringLiteral("click"), QString::number(button)});
}

QImage grab(quint64 window)
{
    // Cut from the whole screen, so that a translucent window shows over what is behind it.
    const QRect g = geometry(window);
    if (g.isEmpty())
        return {};
    // Not done through run, which would decode the PNG bytes as UTF-8 and trim them.
    QProcess shot;
    shot.start(QStringLiteral("import"),
               {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
                QStringLiteral("%1x%2+%3+%4").arg(g.width()).arg(g.height()).arg(g.x()).arg(g.y()),
                QStringLiteral("+repage"), QStringLiteral("png:-")});
    shot.waitForFinished(10000);
    // Output that is not a readable PNG gives a null image, for which readWords returns no words.
    return QImage::fromData(shot.readAllStandardOutput(), "PNG");
}

QList<Word> readWords(const QImage& picture, Layout layout)
{
    if (picture.isNull())
        return {};
    // Tesseract reads best large and with strong contrast: the picture is tripled in grey and its
    // levels stretched, so that light paper becomes white while grey writing on it, the softer
    // labels of a card, stays dark with smooth edges.
    constexpr int scale = 3;
    QImage page = picture.convertToFormat(QImage::Format_Grayscale8)
                      .scaled(picture.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Maps 25 to 0 and 191 to 255; a grey of 108 becomes 83 * 255 / 166 = 127. The sum is done in
    // int and clamped before the cast, as values outside the range would otherwise wrap around.
    constexpr int black = 25, white = 191;
    for (int y = 0; y < page.height(); ++y) {
        uchar* line = page.scanLine(y);
        for (int x = 0; x < page.width(); ++x)
            line[x] = uchar(std::clamp((line[x] - black) * 255 / (white - black), 0, 255));
    }
    // A white border: writing that touches the edge of the page is not read.
    constexpr int border = 30;
    // A picture of 100x40 is 300x120 when tripled and 360x180 with the border.
    QImage framed(page.size() + QSize(2 * border, 2 * border), QImage::Format_Grayscale8);
    framed.fill(255);
    // Copied row by row, since QImage may pad its rows.
    for (int y = 0; y < page.height(); ++y)
        std::copy_n(page.constScanLine(y), page.width(), framed.scanLine(y + border) + border);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("page.png"));
    if (!framed.save(file))
        return {};
    // Page mode 11 looks for sparse text, 6 takes the page as one uniform block.
    const QString mode = layout == Layout::sparse ? QStringLiteral("11") : QStringLiteral("6");
    const QString tsv = run(QStringLiteral("tesseract"),
                            {file, QStringLiteral("stdout"), QStringLiteral("--psm"), mode, QStringLiteral("tsv")},
                            QProcessEnvironment::systemEnvironment(), 30000);
    QList<Word> words;
    for (const QString& line : tsv.split(QLatin1Char('\n'))) {
        // Rows of level 5 are single words; the heading and the rows for pages, blocks and lines
        // fail the test below.
        const QStringList f = line.split(QLatin1Char('\t'));
        // level page block paragraph line word left top width height confidence text
        if (f.size() < 12 || f[0] != QLatin1String("5"))
            continue;
        const QString text = bare(f[11]);
        // An empty entry between two words would break findPhrase's run of neighbours.
        if (text.isEmpty())
            continue;
        // Takes the border and the scale back out: a left edge of 330 becomes (330 - 30) / 3 =
        // 100, while a width of 90 has only the scale to lose and becomes 30.
        words.append({text,
                      QRect((f[6].toInt() - border) / scale, (f[7].toInt() - border) / scale, f[8].toInt() / scale,
                            f[9].toInt() / scale)});
    }
    return words;
}

QString readText(const QList<Word>& words)
{
    QStringList all;
    for (const Word& w : words)
        all.append(w.text);
    return all.join(QLatin1Char(' '));
}

std::optional<QRect> findPhrase(const QList<Word>& words, const QString& phrase)
{
    QStringList wanted;
    for (const QString& w : phrase.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (const QString b = bare(w); !b.isEmpty())
            wanted.append(b);
    // An empty list would otherwise match at the first position with an empty box.
    if (wanted.isEmpty())
        return std::nullopt;
    // The bound keeps i + k inside the list. Looking for "the menu" in "open the the menu", the
    // try at 1 fails on its second word and the one at 2 succeeds, its box started afresh.
    for (qsizetype i = 0; i + wanted.size() <= words.size(); ++i) {
        QRect box;
        qsizetype k = 0;
        while (k < wanted.size() && words[i + k].text == wanted[k])
            box |= words[i + k++].box;
        if (k == wanted.size())
            return box;
    }
    return std::nullopt;
}

std::optional<QRect> waitForPhrase(quint64 window, const QString& phrase, int ms, QString* seen)
{
    std::optional<QRect> found;
    waitUntil(
        [&] {
            const QImage picture = grab(window);
            // Both layouts read the same picture, the second only when the first lacks the phrase.
            // After a failure seen therefore holds the block reading.
            for (const Layout layout : {Layout::sparse, Layout::block}) {
                const QList<Word> words = readWords(picture, layout);
                if (seen)
                    *seen = readText(words);
                // The assignment is intended: a reading without the phrase resets found to empty.
                if ((found = findPhrase(words, phrase)))
                    return true;
            }
            return false;
        },
        ms);
    if (found) {
        // From picture to screen coordinates: a box at (20, 10) in a window at (100, 50) moves to
        // (120, 60), ready for click. The window must not have moved since the picture was taken.
        found->translate(geometry(window).topLeft());
    } else if (const QString folder = qEnvironmentVariable("BLUMO_TEST_ARTIFACTS"); !folder.isEmpty()) {
        // What could not be read is kept for whoever reads the failure.
        QString name = phrase;
        // Keeps slashes and spaces out of the file name: "Save & quit" becomes "Save-quit".
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
        grab(window).save(folder + QStringLiteral("/unread-") + name + QStringLiteral(".png"));
    }
    return found;
}

} // namespace blumo::test
