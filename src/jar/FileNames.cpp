#include "jar/FileNames.h"

namespace blumo {

bool isBareFileName(const QString& name)
{
    constexpr qsizetype longestName = 255; // bytes, as the file system counts them
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/'))
        && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1String("..")) && !name.contains(QChar(0))
        && name.toUtf8().size() <= longestName;
}

} // namespace blumo
