/*
 * Loads the bundled faces into Qt's font database and remembers in one process-wide flag whether
 * the wanted family resolves, which uiFont then reads on each call.
 */
#include "creature/Fonts.h"

#include "common/DataFiles.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>

#include <cmath>

namespace blumo {

namespace {

const QString family = QStringLiteral("Host Grotesk");

bool& available()
{
    static bool flag = false;
    return flag;
}

QFont::Weight qtWeight(FontWeight weight)
{
    return weight == FontWeight::medium ? QFont::Medium : QFont::Normal;
}

} // namespace

void registerFonts()
{
    registerFonts(dataFile(QStringLiteral("fonts")));
}

void registerFonts(const QString& folder)
{
    // An empty path would make QDir list the working directory. The probe below still runs, so an
    // installed copy counts.
    if (!folder.isEmpty()) {
        const QDir dir(folder);
        for (const QString& name : dir.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name))
            QFontDatabase::addApplicationFont(dir.filePath(name));
    }
    QFont probe(family);
    probe.setPixelSize(12);
    // QFontInfo reports the family actually matched, which differs when Qt substitutes another.
    available() = QFontInfo(probe).family() == family;
}

bool fontsAvailable()
{
    return available();
}

QFont uiFont(double size, FontWeight weight)
{
    QFont font = fontsAvailable() ? QFont(family) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Qt rejects pixel sizes below 1.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setWeight(qtWeight(weight));
    return font;
}

} // namespace blumo
