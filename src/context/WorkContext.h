#pragma once

#include <QString>

namespace blumo {

// What the user is working on: the front application and the cleaned title of its window.
struct WorkContext {
    // Display name; the identifier when the application has no name.
    QString app;
    // The identifier as reported (case kept).
    QString bundleID;
    // Cleaned title; empty when it cannot be read or there is none.
    QString window;

    friend bool operator==(const WorkContext&, const WorkContext&) = default;
};

// "app: …  bundle: …  window: …" as `blumo context` prints it.
QString describe(const WorkContext& context);

} // namespace blumo
