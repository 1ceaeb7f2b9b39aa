#pragma once

// Stand-ins for the desktop services blumo asks for the window in front on KDE Plasma and GNOME,
// serving their D-Bus interfaces on a private bus.

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QFile>
#include <QObject>
#include <QRegularExpression>

namespace blumo::test {

// KWin's scripting service: it takes blumo's script, and on start "runs" it by calling back the
// bus name written in it, as KWin's script would, whenever the test activates a window.
class FakeKWin : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Scripting")

public:
    explicit FakeKWin(QDBusConnection bus) : bus_(std::move(bus)) {}

    // Never answer: a KWin that hangs.
    bool silent = false;
    QString scriptText;
    QString callBack;

    void activate(const QString& resourceClass, const QString& desktopFile, const QString& caption, const QString& pid)
    {
        QDBusMessage m =
            QDBusMessage::createMethodCall(callBack, QStringLiteral("/app/blumo/KWinContext"),
                                           QStringLiteral("app.blumo.KWinContext"), QStringLiteral("windowChanged"));
        m << resourceClass << desktopFile << caption << pid;
        bus_.send(m);
    }

public slots:
    Q_SCRIPTABLE int loadScript(const QString& path, const QString&)
    {
        if (silent) {
            setDelayedReply(true);
            return 0;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        scriptText = QString::fromUtf8(file.readAll());
        callBack = QRegularExpression(QStringLiteral("var service = \"([^\"]+)\"")).match(scriptText).captured(1);
        return 7;
    }
    Q_SCRIPTABLE bool unloadScript(const QString&)
    {
        if (silent)
            setDelayedReply(true);
        return false;
    }
    Q_SCRIPTABLE void start()
    {
        if (silent)
            setDelayedReply(true);
    }

private:
    QDBusConnection bus_;
};

// blumo's GNOME Shell extension, as GNOME Shell serves it.
class FakeShellExtension : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.blumo.ShellContext1")
    Q_PROPERTY(uint Version READ version)

public:
    explicit FakeShellExtension(uint version = 1) : version_(version) {}
    uint version() const { return version_; }

    QString appId = QStringLiteral("org.gnome.TextEditor");
    QString wmClass = QStringLiteral("gnome-text-editor");
    QString title = QStringLiteral("shopping list");

    void focus(const QString& newAppId, const QString& newClass, const QString& newTitle)
    {
        appId = newAppId;
        wmClass = newClass;
        title = newTitle;
        emit FocusChanged(appId, wmClass, title, 4242);
    }

public slots:
    Q_SCRIPTABLE QString FocusedWindow(QString& outClass, QString& outTitle, uint& pid)
    {
        outClass = wmClass;
        outTitle = title;
        pid = 4242;
        return appId;
    }

signals:
    Q_SCRIPTABLE void FocusChanged(const QString& appId, const QString& wmClass, const QString& title, uint pid);

private:
    uint version_;
};

} // namespace blumo::test
