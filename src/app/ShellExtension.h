#pragma once

#include <QString>

namespace blumo::shellExtension {

// blumo's GNOME Shell extension, which tells blumo the window in front. It comes in two forms:
// GNOME Shell loads scripts of its own module system up to GNOME 44 and ES modules from GNOME 45.
inline const QString uuid = QStringLiteral("blumo-context@app.blumo");

// The GNOME Shell release that `gnome-shell --version` answered ("GNOME Shell 43.9" is 43); 0
// when the answer names none.
int shellRelease(const QString& versionAnswer);

// The form a GNOME Shell release loads, named by the first release that loads it ("43", "45"),
// as the data folder keeps them: gnome-shell/<form>/<uuid>/. Empty for a release older than the
// extension or unknown (0).
QString formFor(int release);

// Whether an extension's metadata.json lists the release among the shells it runs on.
bool runsOn(const QByteArray& metadata, int release);

// The form's files copied into the folder, over an earlier copy. False when one cannot be read or
// written.
bool copyForm(const QString& formFolder, const QString& extensionFolder);

} // namespace blumo::shellExtension
