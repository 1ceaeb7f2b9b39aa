// Tells blumo which application and window are in front, over the session bus: GNOME Shell lets
// no other program know. Names only (the application's id, its window class and the window's
// title), never what a window shows.
/* exported init */
const { Gio, GLib, Shell } = imports.gi;

