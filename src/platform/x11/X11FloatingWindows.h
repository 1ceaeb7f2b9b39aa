#pragma once

#include "platform/FloatingWindows.h"

#include <QString>

#include <memory>

namespace blumo {

// EWMH states on our panels: sticky (every workspace), above, skipped by the taskbar and the
// pager, on every desktop number. Set on the unmapped window and asked of the window manager
// once mapped, as EWMH asks for each case.
class X11FloatingWindows : public FloatingWindows {
public:
    explicit X11FloatingWindows(const QString& display = {});
    ~X11FloatingWindows() override;
    void makeFloating(quintptr window) override;
    // An input shape (the X Shape extension's): the window's picture stays as drawn.
    void setInputArea(quintptr window, const QList<QRect>& area) override;
    // _NET_ACTIVE_WINDOW, read and asked for as EWMH says.
    quintptr activeWindow() override;
    void activate(quintptr window, quint32 userTime) override;
    QRect frameOf(quintptr window) override;

private:
    struct Panels;
    std::unique_ptr<Panels> x_;
};

} // namespace blumo
