#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Starting blumo when the user logs in: one desktop entry in the user's autostart folder, named
// after the app's identifier, that runs one blumo program by its absolute path. The entry is the
// whole state; nothing else remembers whether autostart is on.
namespace blumo::autostart {

// $XDG_CONFIG_HOME/autostart/<app identifier>.desktop
QString entryPath();

// The entry's text for `program`; nothing when the path cannot be written into an entry safely
// (not absolute, or holding a control character such as a line break).
std::optional<QByteArray> entryFor(const QString& program);

// The program an entry starts, read back from its Exec line; nothing when there is no usable
// Exec line or the entry is switched off (Hidden, or GNOME's enabled flag set to false).
std::optional<QString> programIn(const QByteArray& entry);

// The program the user's entry starts; nothing when autostart is off.
std::optional<QString> current();

// Writes the entry for `program` atomically, making the folder when missing. False on failure,
// leaving any earlier entry as it was.
bool turnOn(const QString& program);
// Removes the entry. True when no entry is left.
bool turnOff();

} // namespace blumo::autostart
