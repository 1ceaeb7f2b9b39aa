// Another X client: prints what the desktop's clipboard holds as plain text, in UTF-8, and exits.
#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QTimer::singleShot(0, &app, [] {
        const QByteArray text = QGuiApplication::clipboard()->text(QClipboard::Clipboard).toUtf8();
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    return app.exec();
}
