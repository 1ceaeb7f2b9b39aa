/*
 * Saves both XDG variables before overwriting them for the whole process, and undoes that on
 * destruction.
 */
#include "support/TempHome.h"

namespace blumo::test {

TempHome::TempHome()
    : oldData_(qgetenv("XDG_DATA_HOME")), oldConfig_(qgetenv("XDG_CONFIG_HOME")),
      hadData_(qEnvironmentVariableIsSet("XDG_DATA_HOME")), hadConfig_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
{
    qputenv("XDG_DATA_HOME", dataHome().toUtf8());
    qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
}

TempHome::~TempHome()
{
    // qgetenv returns an empty array for unset and empty variables alike, so the flag decides.
    if (hadData_)
        qputenv("XDG_DATA_HOME", oldData_);
    else
        qunsetenv("XDG_DATA_HOME");
    if (hadConfig_)
        qputenv("XDG_CONFIG_HOME", oldConfig_);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

} // namespace blumo::test
