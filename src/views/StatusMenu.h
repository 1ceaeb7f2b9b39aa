#pragma once

#include "input/CompanionKey.h"
#include "jar/CloudStatus.h"
#include "model/Phase.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;

namespace blumo {

// Menu titles are title-cased by one rule: every word's first letter upper-cased, except the
// small words after the first and words that already have a capital; a word in brackets
// capitalises inside them.
QString menuTitle(const QString& text);

// What the menu shows, read afresh each time it opens.
struct MenuState {
    qsizetype offers = 0;
    bool creatureVisible = true;
    // Where the ideas are kept (the user's own server), or why they are not copied there.
    QString storeLine = cloudStatusText(std::nullopt);
    bool mayReadWindowTitles = true;
    Home home = Home::rightEdge;
    // The companion key, as "hotkey.key" names it.
    QString keyName = companionKeySetting.fallback;
    // Why the companion key does nothing, when it does nothing.
    std::optional<QString> keyProblem;
    // Why the desktop cannot tell the window in front, shown as a line of its own.
    std::optional<QString> windowNamesProblem;
    // The speech engine in use ("speech: whisper base.en"), shown as it is; none hides the line.
    std::optional<QString> speechEngine = std::nullopt;
    // Offers to fetch a better speech engine.
    bool offerBetterSpeech = false;
};

// What the menu's items do; the application supplies them. An unset command does nothing.
struct MenuCommands {
    std::function<void()> sayIdea;
    std::function<void()> writeIdea;
    std::function<void()> ideasForThis;
    std::function<void()> openJar;
    std::function<void(Home)> moveHome;
    std::function<void()> toggleHidden;
    std::function<void()> openSees;
    std::function<void()> allowWindowNames;
    std::function<void()> getBetterSpeech;
    std::function<void()> quit;
};

// Every command of the companion in one menu, rebuilt just before it opens so its titles and
// check marks follow the state. The same menu serves the tray icon and, where the desktop has
// no tray, a right click on the creature.
class StatusMenu : public QObject {
    Q_OBJECT
public:
    StatusMenu(std::function<MenuState()> state, MenuCommands commands, QObject* parent = nullptr);
    ~StatusMenu() override;

    QMenu* menu() const { return menu_.get(); }

    // Empties the menu and fills it from the current state (done on every opening).
    void rebuild();
    // The home items' command: a home's name moves the blumo there; anything else does nothing.
    void moveHome(const QVariant& homeName);

    // "ideas for this window", "1 idea for this window", "2 ideas for this window".
    static QString offersText(qsizetype offers);
    // The line shown when the companion key is dead, followed by the reason.
    static QString deadKeyText(const QString& problem);

private:
    QAction* add(QMenu* menu, const QString& title, const std::function<void()>& command);

    std::function<MenuState()> state_;
    MenuCommands commands_;
    std::unique_ptr<QMenu> menu_;
    QPointer<QMenu> homes_;
};

} // namespace blumo
