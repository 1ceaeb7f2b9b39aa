#include "app/Cli.h"

#include <QLoggingCategory>

#include <cstdlib>

int main(int argc, char** argv)
{
    // Qt Multimedia's default GStreamer backend needs plugins a desktop may lack.
    setenv("QT_MEDIA_BACKEND", "ffmpeg", 0);
    // Qt's FFmpeg media backend prints its own debugging lines (">>>> listing codecs") on
    // standard error when it starts; a user's QT_LOGGING_RULES still turns them on.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    return blumo::cli::run(argc, argv);
}
