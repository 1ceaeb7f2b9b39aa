const BUS_NAME = 'app.blumo.ShellContext';
const OBJECT_PATH = '/app/blumo/ShellContext';
const VERSION = 1;
// Titles are cut here: a program may set a title of any length.
const MAX_TEXT = 4096;

const INTERFACE = `<node>
  <interface name="app.blumo.ShellContext1">
    <method name="FocusedWindow">
      <arg type="s" direction="out" name="appId"/>
      <arg type="s" direction="out" name="wmClass"/>
      <arg type="s" direction="out" name="title"/>
      <arg type="u" direction="out" name="pid"/>
    </method>
    <signal name="FocusChanged">
      <arg type="s" name="appId"/>
      <arg type="s" name="wmClass"/>
      <arg type="s" name="title"/>
      <arg type="u" name="pid"/>
    </signal>
    <property name="Version" type="u" access="read"/>
  </interface>
</node>`;

function bounded(text) {
    text = text || '';
    return text.length > MAX_TEXT ? text.slice(0, MAX_TEXT) : text;
}

class ShellContext {
    constructor() {
        this._window = null;
        this._titleId = 0;
    }

    get Version() {
        return VERSION;
    }

    FocusedWindow() {
        return this._describe(this._window);
    }

    _describe(window) {
        if (!window)
            return ['', '', '', 0];
        // A window of no installed application gets an application made up for it ("window:3"):
        // its id names nothing, so the window's class says who it is.
        const app = Shell.WindowTracker.get_default().get_window_app(window);
        const appId = app && !app.is_window_backed() ? app.get_id() : '';
        const pid = window.get_pid();
        return [bounded(appId), bounded(window.get_wm_class()), bounded(window.get_title()), pid > 0 ? pid : 0];
    }

    _emit() {
        this._dbus.emit_signal('FocusChanged', new GLib.Variant('(sssu)', this._describe(this._window)));
    }

    _unfollow() {
        if (this._window && this._titleId) {
            try {
                this._window.disconnect(this._titleId);
            } catch (e) {
                // the window is already gone, and its signals with it
            }
        }
        this._window = null;
        this._titleId = 0;
    }

    _follow() {
        this._unfollow();
        this._window = global.display.focus_window;
        if (this._window)
            this._titleId = this._window.connect('notify::title', () => this._emit());
        this._emit();
    }

    enable() {
        this._dbus = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
        this._dbus.export(Gio.DBus.session, OBJECT_PATH);
        this._nameId = Gio.bus_own_name(Gio.BusType.SESSION, BUS_NAME, Gio.BusNameOwnerFlags.NONE, null, null, null);
        this._focusId = global.display.connect('notify::focus-window', () => this._follow());
        this._follow();
    }

    disable() {
        global.display.disconnect(this._focusId);
        this._unfollow();
        Gio.bus_unown_name(this._nameId);
        this._dbus.unexport();
        this._dbus = null;
    }
}
