// Time from the release of the companion key to onTap, on a real X display: XTEST presses and
// releases right Control, the key source reads XInput raw events, the hot key decides.
//   bench_key_latency [TAPS]      (run under scripts/test-desktop start x11)
#include "input/Hotkey.h"
#include "platform/qt/QtClock.h"
#include "platform/qt/QtScheduler.h"
#include "platform/x11/X11Keys.h"

#include "support/MicrophoneFeed.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace blumo;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int taps = argc > 1 ? std::atoi(argv[1]) : 50;
    Display* typist = XOpenDisplay(nullptr);
    if (!typist) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const KeyCode controlR = XKeysymToKeycode(typist, XK_Control_R);

    X11Keys keys(QStringLiteral("Control_R"));
    QtScheduler scheduler;
    QtClock clock;
    Hotkey hotkey(keys, keys, scheduler, clock);
    QElapsedTimer sinceRelease;
    std::vector<double> latencies;
    int tapped = 0;
    hotkey.onTap = [&] {
        latencies.push_back(double(sinceRelease.nsecsElapsed()) / 1e6);
        ++tapped;
    };
    if (!hotkey.start()) {
        std::fprintf(stderr, "keys cannot be watched: %s\n", qPrintable(keys.problem()));
        return 1;
    }
    for (int i = 0; i < taps; ++i) {
        XTestFakeKeyEvent(typist, controlR, True, CurrentTime);
        XFlush(typist);
        // Released once the hot key has the press: any press shorter than a hold is a tap, and
        // the road from its release to onTap is the same however short it was.
        if (!test::waitUntil([&] { return hotkey.isDown(); }, 2000)) {
            std::fprintf(stderr, "press %d never arrived\n", i);
            return 1;
        }
        const int before = tapped;
        sinceRelease.start();
        XTestFakeKeyEvent(typist, controlR, False, CurrentTime);
        XFlush(typist);
        if (!test::waitUntil([&] { return tapped > before; }, 2000)) {
            std::fprintf(stderr, "tap %d never arrived\n", i);
            return 1;
        }
    }
    XCloseDisplay(typist);
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) { return latencies[size_t(q * double(latencies.size() - 1))]; };
    std::printf("key release to onTap over %zu taps: median %.2f ms, 90th %.2f ms, max %.2f ms\n", latencies.size(),
                at(0.5), at(0.9), latencies.back());
    return 0;
}
