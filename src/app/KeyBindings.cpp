/*
 * Checks the strings that go into a desktop's settings and builds the text that binds the
 * companion key. The three checks only answer yes or no, so a caller has to run them before it
 * passes a key or path to swayLines() or hyprlandLines(), which insert their arguments as given.
 * withBlock() then merges those lines into a whole config text in memory; reading and writing
 * files is left to the caller.
 */
#include "app/KeyBindings.h"

#include <QRegularExpression>

namespace blumo::keyBindings {

bool isPlainPath(const QString& path)
{
    // The pattern wants an absolute path, and the second test refuses a /../ step, which the
    // allowed dots and slashes would let through.
    static const QRegularExpression plain(QStringLiteral("^/[A-Za-z0-9_./+-]{1,1024}$"));
    return plain.match(path).hasMatch() && !path.contains(QLatin1String("/../"));
}

bool isKeyName(const QString& key)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{0,31}$"));
    return name.match(key).hasMatch();
}

bool isAccelerator(const QString& accelerator)
{
    static const QRegularExpression accel(QStringLiteral("^(<[A-Za-z]{1,16}>){0,4}[A-Za-z0-9_]{1,32}$"));
    return accel.match(accelerator).hasMatch();
}

QString swayLines(const QString& key, const QString& blumo)
{
    // The two-argument arg() fills both places in one pass, so a percent sign in one value is not
    // taken for a place mark.
    return QStringLiteral("bindsym %1 exec %2 key press\nbindsym --release %1 exec %2 key release\n").arg(key, blumo);
}

QString hyprlandLines(const QString& key, const QString& blumo)
{
    // Hyprland counts a modifier key's own modifier as held when it comes up.
    QString mod;
    // A prefix is enough: Control_R gives "bindr = CTRL, Control_R", while Menu matches none and
    // leaves the modifier empty.
    if (key.startsWith(QLatin1String("Control")))
        mod = QStringLiteral("CTRL");
    else if (key.startsWith(QLatin1String("Super")))
        mod = QStringLiteral("SUPER");
    else if (key.startsWith(QLatin1String("Alt")))
        mod = QStringLiteral("ALT");
    return QStringLiteral("bind = , %1, exec, %2 key press\nbindr = %3, %1, exec, %2 key release\n")
        .arg(key, blumo, mod);
}

QString withBlock(const QString& config, const QString& lines)
{
    const QString block = blockBegin + QLatin1Char('\n') + lines + blockEnd + QLatin1Char('\n');
    const qsizetype begin = config.indexOf(blockBegin);
    // The end mark is looked for only after the begin mark; if either is missing, the block is
    // appended.
    const qsizetype end = begin < 0 ? -1 : config.indexOf(blockEnd, begin);
    if (begin >= 0 && end >= 0) {
        // The newline after the old block goes with it, since the new block brings its own;
        // running setup again therefore adds no blank lines.
        qsizetype after = end + blockEnd.size();
        if (after < config.size() && config[after] == QLatin1Char('\n'))
            ++after;
        return config.left(begin) + block + config.mid(after);
    }
    QString result = config;
    if (!result.isEmpty() && !result.endsWith(QLatin1Char('\n')))
        result += QLatin1Char('\n');
    // One blank line sets the block off from what the user wrote; an empty config starts with the
    // block itself.
    if (!result.isEmpty())
        result += QLatin1Char('\n');
    return result + block;
}

} // namespace blumo::keyBindings
