#pragma once

#include <QString>

namespace blumo {

// The full path of a data file shipped with blumo (model, fonts, sounds), relative to the data
// folder: the build tree's when running from it, else the installed one. Empty when absent.
// BLUMO_DATA_DIR overrides both.
QString dataFile(const QString& relativePath);

} // namespace blumo
