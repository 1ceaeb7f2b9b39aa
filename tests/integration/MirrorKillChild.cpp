// One computer's companion for the mirror's random test, in a process of its own so the test
// can kill it in the middle of its work: opens the jar in FOLDER mirrored to SCHEMA on the
// server at URL, adds COUNT ideas, printing "A <id>" once each add has returned kept and "done"
// after the last, and lets the mirror export until it is killed.
#include "support/MirroredJar.h"

#include <QCoreApplication>

#include <cstdio>

using namespace blumo;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5)
        return 2;
    const QStringList args = app.arguments();
    test::LocalJar jar(args[1]);
    jar.settings.setValue(QStringLiteral("cloud.url"), args[2]);
    JarBackend backend;
    std::unique_ptr<Store> store = test::openMirrored(jar, args[3], backend);
    if (!store)
        return 1;
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    const int count = args[4].toInt();
    for (int n = 0; n < count; ++n) {
        MacIdea idea;
        idea.id = QUuid::createUuid();
        idea.words = QStringLiteral("Said before the kill, %1.").arg(n);
        idea.title = idea.words.toLower();
        idea.createdAt = jar.clock.now();
        if (store->add(idea)) {
            std::printf("A %s\n", qPrintable(idea.id.toString(QUuid::WithoutBraces)));
            std::fflush(stdout);
        }
        QCoreApplication::processEvents();
    }
    // An add the jar could not write at once (its file busy a moment) is kept and retried, but
    // not reported: the test must not wait for it.
    std::fputs("done\n", stdout);
    std::fflush(stdout);
    return app.exec();
}
