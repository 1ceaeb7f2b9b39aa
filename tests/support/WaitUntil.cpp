#include "support/WaitUntil.h"

#include <QEventLoop>
#include <QTimer>

namespace blumo::test {

bool waitUntil(const std::function<bool()>& done, int ms)
{
    if (done())
        return true;
    // A real event loop, so that waiting costs no CPU of its own (benchmarks measure it).
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

} // namespace blumo::test
