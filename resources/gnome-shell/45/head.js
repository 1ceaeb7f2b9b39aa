// Tells blumo which application and window are in front, over the session bus: GNOME Shell lets
// no other program know. Names only (the application's id, its window class and the window's
// title), never what a window shows.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Shell from 'gi://Shell';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

