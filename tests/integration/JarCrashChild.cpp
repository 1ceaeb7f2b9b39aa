// Keeps adding and updating ideas in the jar in the given folder, printing one line per write
// once the write has returned: "A <id> <words>" or "U <id> <words>". Runs until it is killed.
#include "support/LocalJar.h"

#include <QCoreApplication>

#include <cstdio>

using namespace blumo;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    test::LocalJar jar(QString::fromLocal8Bit(argv[1]));
    test::FakeClock& clock = jar.clock;
    std::unique_ptr<Store> store = Store::open(jar.services());
    if (!store)
        return 1;
    std::fputs("ready\n", stdout);
    std::fflush(stdout);

    MacIdea previous;
    for (qint64 n = 0;; ++n) {
        MacIdea idea;
        idea.id = QUuid::createUuid();
        idea.words = QStringLiteral("words %1").arg(n);
        idea.title = QStringLiteral("idea %1").arg(n);
        idea.createdAt = clock.now();
        clock.advance(1);
        store->add(idea);
        std::printf("A %s %s\n", qPrintable(idea.id.toString(QUuid::WithoutBraces)), qPrintable(idea.words));
        std::fflush(stdout);
        if (n % 2 == 1) {
            const QString words = previous.words + QStringLiteral(" again");
            store->update(previous.id, [&](MacIdea& i) { i.words = words; });
            std::printf("U %s %s\n", qPrintable(previous.id.toString(QUuid::WithoutBraces)), qPrintable(words));
            std::fflush(stdout);
        }
        previous = idea;
    }
}
