/*
 * Draws one frame of the creature to a PNG, or the symbolic status icon to an SVG. drawCommand
 * takes its options first, then turns down leftovers, then checks each value, and draws only once
 * all are good, so wrong usage never touches the output file. Both pictures are finished in memory
 * and go out through writeOutput. The exit code is 2 for wrong usage, 1 when the picture cannot be
 * made or written, and 0 otherwise.
 */
#include "app/DrawCommand.h"

#include "common/DurableFile.h"
#include "creature/CreatureDrawing.h"
#include "creature/Palette.h"
#include "creature/StatusImage.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace blumo::cli {

namespace {

const char* drawUsage =
    "usage: blumo draw --motion M --t SECONDS [--tone T] [--size N] [--level L] [--mirrored] [--glow] "
    "[--dark] --out FILE.png\n       blumo draw --status --out FILE.svg";

std::optional<double> number(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double v = text->toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Returns the exit code, so that a caller can report and leave in one statement.
int usageError(const QString& what)
{
    err(QStringLiteral("draw: %1; %2").arg(what, QString::fromLatin1(drawUsage)));
    return 2;
}

// Writes the whole picture or reports why not: a full disk must not leave a file that looks
// written. A regular file is replaced whole; anything else (a pipe, /dev/stdout) is written to.
QString writeOutput(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    // A path that does not exist yet is treated as a regular file. errno is read right after the
    // failed call, before other calls can change it.
    if (!info.exists() || info.isFile())
        return writeFileDurably(path, bytes) ? QString() : QString::fromLocal8Bit(std::strerror(errno));
    QFile file(path);
    // A short write counts as a failure, and flush() brings out errors that QFile's buffer would
    // otherwise hold back until close().
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        return file.errorString();
    file.close();
    // close() returns nothing, so a failure there shows only in error().
    return file.error() == QFileDevice::NoError ? QString() : file.errorString();
}

} // namespace

int drawCommand(Arguments args)
{
    // The status item's symbolic icon, which the package installs in the icon theme.
    if (args.flag(QStringLiteral("--status"))) {
        const std::optional<QString> out = args.value(QStringLiteral("--out"));
        // Only --out goes with --status: given `--status --size 64`, the leftover --size is turned
        // down as unexpected.
        if (!args.rest().isEmpty())
            return usageError(QStringLiteral("unexpected \"%1\"").arg(args.rest().first()));
        if (!out || out->isEmpty())
            return usageError(QStringLiteral("--out names the SVG file to write"));
        if (const QString problem = writeOutput(*out, statusSymbolicSvg()); !problem.isEmpty()) {
            err(QStringLiteral("draw: cannot write %1: %2").arg(*out, problem));
            return 1;
        }
        return 0;
    }
    const std::optional<QString> motionText = args.value(QStringLiteral("--motion"));
    const std::optional<QString> tText = args.value(QStringLiteral("--t"));
    const std::optional<QString> toneText = args.value(QStringLiteral("--tone"));
    const std::optional<QString> sizeText = args.value(QStringLiteral("--size"));
    const std::optional<QString> levelText = args.value(QStringLiteral("--level"));
    const std::optional<QString> out = args.value(QStringLiteral("--out"));
    CreatureLook look;
    look.margin = panelMargin;
    look.mirrored = args.flag(QStringLiteral("--mirrored"));
    look.glow = args.flag(QStringLiteral("--glow"));
    const bool dark = args.flag(QStringLiteral("--dark"));
    // Comes after every option has been taken, since only then is what remains unknown. A
    // misspelled option is therefore named before a missing --motion is.
    if (!args.rest().isEmpty())
        return usageError(QStringLiteral("unexpected \"%1\"").arg(args.rest().first()));

    // A missing motion and an unknown one both end as an empty value and share one message.
    const std::optional<Motion> motion = motionText ? motionFromString(*motionText) : std::nullopt;
    if (!motion)
        return usageError(QStringLiteral("--motion is one of rest, dent, stretch, land, lean, knead"));
    const std::optional<double> t = number(tText);
    if (!t || *t < 0)
        return usageError(QStringLiteral("--t is the seconds since the motion started"));
    if (toneText) {
        const std::optional<Tone> tone = toneFromString(*toneText);
        if (!tone)
            return usageError(QStringLiteral("--tone is one of cherry, orange, lemon, mint, sky, iris, berry"));
        look.tone = *tone;
    }
    // The default holds only when --size is absent; text that is not a number is an error. 170.5
    // fails the floor() test, and the bounds keep the casts to int below exact.
    const std::optional<double> size = sizeText ? number(sizeText) : 170.0;
    if (!size || *size < 8 || *size > 4096 || *size != std::floor(*size))
        return usageError(QStringLiteral("--size is a whole number of pixels from 8 to 4096"));
    // Only finiteness is checked: 1.5 passes and goes on to frameParams unclamped.
    const std::optional<double> level = levelText ? number(levelText) : 0.0;
    if (!level)
        return usageError(QStringLiteral("--level is a number, nominally 0 to 1"));
    if (!out || out->isEmpty())
        return usageError(QStringLiteral("--out names the PNG file to write"));

    const QSize pixels(static_cast<int>(*size), static_cast<int>(*size));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // On a dark desktop the creature sits on the dark paper; otherwise it is shown as the panel
    // shows it, on nothing.
    image.fill(dark ? ui::paper.resolve(Appearance::dark) : QColor(Qt::transparent));
    // Time counts from the motion's start at 0, so --t 0.25 gives the frame a quarter of a second
    // in.
    drawCreature(image, look, frameParams(*motion, 0, *t, *level, false));

    // Encoded in memory first, so that a failing encoder leaves an existing output file as it was.
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    QImageWriter writer(&png, "png");
    if (!writer.write(image)) {
        err(QStringLiteral("draw: cannot make the picture: %1").arg(writer.errorString()));
        return 1;
    }
    if (const QString problem = writeOutput(*out, png.data()); !problem.isEmpty()) {
        err(QStringLiteral("draw: cannot write %1: %2").arg(*out, problem));
        return 1;
    }
    return 0;
}

} // namespace blumo::cli
