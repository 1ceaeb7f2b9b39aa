#pragma once

#include "platform/Scheduler.h"
#include "platform/Settings.h"
#include "views/IdeaServices.h"

#include <QWidget>

namespace blumo {

class BlumoModel;
class JarView;
class ToastRow;

namespace settings {
// Where the jar window was and how big, as the window system last had it (Qt's saved geometry,
// base64); absent until the window has been shown once.
inline const SettingKey<QString> jarWindowGeometry{"jarWindow.geometry", {}};
} // namespace settings

// The jar's own window, made once by the application and kept: closing it only hides it, so its
// search, open idea and mode are there the next time. It comes back where the user left it,
// across runs too.
class JarWindow : public QWidget {
    Q_OBJECT
public:
    JarWindow(IdeaServices ideas, Settings& settings, Scheduler& scheduler, QWidget* parent = nullptr);
    ~JarWindow() override;

    static constexpr QSize firstSize{520, 640};
    // A move or a resize is written once it has been still this long.
    static constexpr double saveDelay = 0.5;

    // Shows the window (centred on the screen the first time ever), brings it in front of the
    // other windows and gives it the keyboard.
    void showAndRaise();

    JarView& view() const { return *view_; }

    // From now on the model's toasts of what the user did here (let go, a fix of the texts) show
    // over the bottom of the window, with their undo, instead of beside the blumo.
    void showToastsOf(BlumoModel& model);
    // The toast over the window; nullptr before showToastsOf.
    ToastRow* toast() const { return toast_; }
    static constexpr int toastWidth = 380;
    static constexpr int toastMargin = 18;

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void placeFirstTime();
    void saveSoon();
    void save();
    void placeToast();

    Settings& settings_;
    Scheduler& scheduler_;
    JarView* view_;
    ToastRow* toast_ = nullptr;
    Task pendingSave_;
    bool placed_ = false;
};

} // namespace blumo
