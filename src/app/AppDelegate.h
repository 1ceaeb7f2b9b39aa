#pragma once

#include "app/FloatingPanel.h"
#include "app/Placement.h"
#include "context/ContextWatcher.h"
#include "input/Hotkey.h"
#include "jar/CloudStatus.h"
#include "model/BlumoModel.h"
#include "platform/Scheduler.h"
#include "views/CardHost.h"
#include "views/SquishyHost.h"
#include "views/StatusItem.h"
#include "views/StatusMenu.h"

#include <QObject>
#include <QPalette>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QVariantAnimation;

namespace blumo {

class Accessibility;
class Clock;
class DesktopLook;
class FloatingWindows;
class RecorderReadings;
class Settings;
class Workspace;

// Owns the companion for the life of the process: the model, the work-context watcher, the
// companion key, the two floating panels and what is opened on demand; lays out the creature and
// its card on every change of the model, and carries out the menu's commands.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    // The screen as placement sees it, and the primary screen's height that turns placement's
    // coordinates into widget ones.
    struct Desk {
        placement::Screen screen;
        double primaryHeight = 0;
    };

    struct Services {
        Settings& settings;
        Clock& clock;
        Scheduler& scheduler;
        Workspace& workspace;
        Accessibility& accessibility;
        FloatingWindows& floating;
        KeySource& keys;
        EscapeHotKey& escapeKey;
        IdeaJar& jar;
        VoiceRecorder& recorder;
        Transcriber& transcriber;
        CompanionFeedback& feedback;
        OfferSource& offers;
        const RecorderReadings& readings;
        // What the for-this and jar cards reach besides the model.
        IdeaServices ideas;
        // The menu's line of where the ideas are kept: on the user's own server, or why not.
        std::function<QString()> storeLine = [] { return cloudStatusText(std::nullopt); };
        // The screen the creature lives on; the primary screen unless a test says otherwise.
        std::function<Desk()> desk = primaryDesk;
        // Moves ease over 0.35 s; tests place at once.
        bool animate = true;
        // The desktop's colour scheme and animation setting, followed live; none: the theme's
        // palette and full motion.
        DesktopLook* look = nullptr;
    };

    static constexpr double placeSeconds = 0.35;
    static constexpr double hiddenSeconds = 3600;
    static constexpr QSize creaturePanelSize{170, 170};
    // How long the launch waits for the creature's first frame before it goes on.
    static constexpr int creatureShowMs = 300;
    static constexpr QSize cardPanelSize{300, 120};
    // How deep the layouts inside a card nest, at most.
    static constexpr int settleLevels = 8;

    explicit AppDelegate(Services services, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The launch, in its fixed order. Called once, with the event loop about to run.
    void launch();

    // Layout.
    void layoutCard();
    void placeCreature(bool animated);
    void setHome(Home home);
    void dragCreature(QPointF globalPoint);
    void dropCreature();
    void toggleHidden();
    // A second start of the program asked for the creature: shown again if it was hidden, and
    // landing where it lives either way.
    void showCreature();

    // The menu's commands.
    void sayIdea();
    void writeIdea();
    void ideasForThis();
    void moveHome(const QString& home);
    void allowWindowNames();
    void openJar();
    void openSees();
    void quit();

    // Where the creature panel belongs now, in placement's coordinates.
    QRectF creatureFrame() const;
    bool creatureVisible() const;
    bool isDragging() const { return dragOffset_.has_value(); }

    BlumoModel& model() { return model_; }
    ContextWatcher& watcher() { return watcher_; }
    Hotkey& hotkey() { return hotkey_; }
    FloatingPanel* squishy() const { return squishy_; }
    FloatingPanel* card() const { return card_; }
    CardHost* cardHost() const { return cardHost_; }
    SquishyHost* squishyHost() const { return squishyHost_; }

    StatusItem* status() const { return status_; }
    // What the menu shows when it opens.
    MenuState menuState() const;

    // Open the jar and test windows; set by the program before the launch (the windows are made
    // on first use and then reused).
    std::function<void()> showJarWindow;
    std::function<void()> showSeesWindow;
    std::function<void()> onQuit;
    // Why this desktop cannot tell blumo the window in front, for the menu; empty when it can.
    std::function<QString()> windowNamesProblem;
    // The speech engine's line for the menu; whether a better one is offered, and its fetch.
    std::function<QString()> speechEngine;
    std::function<bool()> betterSpeechOffered;
    std::function<void()> getBetterSpeech;

    static Desk primaryDesk();
    // The screen that holds the point (the centre of the window the user works in); the primary
    // one when none does or no point is known.
    static Desk deskAt(std::optional<QPoint> point);
    // Phases in which Escape is taken from every application.
    static bool takesEscape(Phase phase);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The parts launch() makes.
    void makeCreaturePanel();
    void makeCardPanel();
    void makeStatusItem();
    void startHotkey();

    void moveCreature(QPoint topLeft, bool animated);
    QRectF creatureFrameOn(const Desk& desk) const;
    void placeCreatureOn(const Desk& desk, bool animated);
    void followLook();
    void followScreen();

    Services s_;
    BlumoModel model_;
    ContextWatcher watcher_;
    Hotkey hotkey_;
    QPointer<FloatingPanel> squishy_;
    QPointer<FloatingPanel> card_;
    QPointer<CardHost> cardHost_;
    QPointer<SquishyHost> squishyHost_;
    QPointer<StatusItem> status_;
    std::optional<QPointF> dragOffset_;
    Task hiddenUntil_;
    QPointer<QVariantAnimation> placing_;
    bool launched_ = false;
    QPalette themePalette_;
    // The screen the creature was last placed for.
    QRectF shownOn_;
    // Why the companion key is dead; empty while it works.
    QString keyProblem_;
    // The card panel's size as the last layout gave it: a card that grows by itself afterwards is
    // placed again.
    QSize cardSize_;
    bool relayoutPosted_ = false;
    // While the companion key's tap or hold is being handled: the X server's time of it.
    quint32 keyTime_ = 0;
};

} // namespace blumo
