#pragma once

#include <QString>

namespace blumo::contextFilter {

// Password managers, the desktop's password and key tools, and blumo itself: never looked at.
bool isSkippedApp(const QString& bundleID);
// Private browser windows, judged on the cleaned title.
bool isPrivateWindow(const QString& cleanedTitle);
// The name of the thing being worked on: application names, "edited" markers and known file
// extensions cut away. app is the application's display name as it will be reported.
QString cleanTitle(const QString& title, const QString& app);

// Raw titles are cut to this many characters before cleaning, so a huge title costs no more
// than a long one. Never cuts inside a surrogate pair.
inline constexpr qsizetype maxRawTitleLength = 4096;
QString boundedTitle(const QString& raw);

} // namespace blumo::contextFilter
