#pragma once

#include <QString>

namespace blumo::modules {

// The folder the program's modules are in: the build tree's for a program of the build tree,
// else next to the program as installed (<prefix>/bin/blumo and <prefix>/lib/blumo), else the
// install's own.
QString folder();

// The table the module `name` (libblumo-<name>.so) hands out, loaded the first time it is asked
// for and kept for the life of the process: what it made may be in use until the very end. Null
// when it cannot be loaded; the reason is in the run log and in problem(). Any thread.
const void* entryOf(const char* name);
// Why the module cannot be loaded; empty when it was, or was never asked for.
QString problem(const char* name);

// The typed table of a module: Table::name says which.
template <typename Table>
const Table* load()
{
    return static_cast<const Table*>(entryOf(Table::name));
}

} // namespace blumo::modules
