#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace blumo::test {

// Points XDG_DATA_HOME and XDG_CONFIG_HOME at a fresh temporary folder for one test, so the app
// folder, run log and settings file never touch the real home; restores them afterwards.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return dir_.path(); }
    QString dataHome() const { return dir_.path() + QStringLiteral("/data"); }
    QString configHome() const { return dir_.path() + QStringLiteral("/config"); }

private:
    QTemporaryDir dir_;
    QByteArray oldData_;
    QByteArray oldConfig_;
    bool hadData_;
    bool hadConfig_;
};

} // namespace blumo::test
