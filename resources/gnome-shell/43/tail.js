
function init() {
    return new ShellContext();
}
