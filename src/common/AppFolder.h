#pragma once

#include <QString>

namespace blumo {

// The app folder: $XDG_DATA_HOME/Blumo (~/.local/share/Blumo). Every call also creates the
// recordings folder inside it, with any missing parents; a failure to create it is ignored.
QString appFolder();
// The folder of one audio file per spoken idea.
QString recordingsFolder();
// The folder an earlier version of the app kept its ideas file in.
QString legacyAppFolder();
// $XDG_CONFIG_HOME/blumo, where the settings file lives.
QString configFolder();
// $XDG_CONFIG_HOME/autostart, where the session looks for programs to start at login.
QString autostartFolder();

} // namespace blumo
