#include "app/Cli.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    // Qt Multimedia's default GStreamer backend needs plugins a desktop may lack.
    setenv("QT_MEDIA_BACKEND", "ffmpeg", 0);
    return blumo::cli::run(argc, argv);
}
