// A small program that hosts the status item as the companion does, for the tray test: its
// "quit blumo" ends the event loop and the program exits 0.
#include "views/StatusItem.h"

#include <QApplication>

using namespace blumo;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    MenuCommands commands;
    commands.quit = [] { QCoreApplication::quit(); };
    StatusItem item([] { return MenuState{}; }, commands);
    return app.exec();
}
