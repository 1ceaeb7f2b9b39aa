
export default class BlumoContextExtension extends Extension {
    enable() {
        this._context = new ShellContext();
        this._context.enable();
    }

    disable() {
        this._context.disable();
        this._context = null;
    }
}
