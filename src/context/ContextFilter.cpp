#include "context/ContextFilter.h"

#include "common/BuildConfig.h"

#include <QStringList>

#include <array>

namespace blumo::contextFilter {

namespace {

// Tested in this order against the lower-cased identifier: the password managers and key tools
// we have always skipped, blumo itself, then the Linux password tools (KeePassXC and KeePass,
// the desktop's passwords-and-keys tool, KWallet).
const QStringList& skippedFragments()
{
    static const QStringList list{
        QStringLiteral("1password"),
        QStringLiteral("bitwarden"),
        QStringLiteral("lastpass"),
        QStringLiteral("dashlane"),
        QStringLiteral("keychain"),
        QStringLiteral("com.apple.passwords"),
        QString::fromUtf8(build::appID).toLower(),
        QStringLiteral("keepass"),
        QStringLiteral("seahorse"),
        QStringLiteral("kwalletmanager"),
    };
    return list;
}

constexpr std::array<const char*, 2> privateFragments{"private browsing", "incognito"};

// Space, one character, space; applied in this order.
const std::array<QString, 4>& separators()
{
    static const std::array<QString, 4> list{QStringLiteral(" \u2014 "), QStringLiteral(" \u2013 "),
                                             QStringLiteral(" - "), QStringLiteral(" | ")};
    return list;
}

constexpr std::array<const char*, 7> fixedNoise{"edited", "google chrome", "safari", "google docs",
                                                "notion", "figma",         "slack"};

constexpr std::array<const char*, 8> extensions{".md", ".txt", ".docx", ".pages", ".key", ".pdf", ".swift", ".fig"};

QString trimSpacesAndTabs(const QString& s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(s[begin]))
        ++begin;
    while (end > begin && blank(s[end - 1]))
        --end;
    return s.mid(begin, end - begin);
}

bool isNoise(const QString& piece, const QString& appLower)
{
    const QString p = trimSpacesAndTabs(piece.toLower());
    if (p == appLower)
        return true;
    for (const char* noise : fixedNoise)
        if (p == QLatin1String(noise))
            return true;
    return false;
}

} // namespace

bool isSkippedApp(const QString& bundleID)
{
    const QString id = bundleID.toLower();
    for (const QString& fragment : skippedFragments())
        if (id.contains(fragment))
            return true;
    return false;
}

bool isPrivateWindow(const QString& cleanedTitle)
{
    const QString t = cleanedTitle.toLower();
    for (const char* fragment : privateFragments)
        if (t.contains(QLatin1String(fragment)))
            return true;
    return false;
}

QString cleanTitle(const QString& title, const QString& app)
{
    const QString appLower = app.toLower();
    QString result = title;
    for (const QString& separator : separators()) {
        const QStringList pieces = result.split(separator, Qt::KeepEmptyParts);
        if (pieces.size() < 2)
            continue;
        QString kept;
        bool anyKept = false;
        for (const QString& piece : pieces) {
            if (!isNoise(piece, appLower)) {
                kept = piece;
                anyKept = true;
                break;
            }
        }
        result = anyKept ? kept : pieces.first();
    }
    for (const char* extension : extensions) {
        const QLatin1String ext(extension);
        if (result.toLower().endsWith(ext))
            result.chop(ext.size());
    }
    return result.trimmed();
}

QString boundedTitle(const QString& raw)
{
    if (raw.size() <= maxRawTitleLength)
        return raw;
    qsizetype cut = maxRawTitleLength;
    if (raw[cut - 1].isHighSurrogate())
        --cut;
    return raw.left(cut);
}

} // namespace blumo::contextFilter
