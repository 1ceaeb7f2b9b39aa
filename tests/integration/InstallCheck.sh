#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and uses what was installed as a user would:
# the desktop file and icons, the program finding its installed data (not the build tree's),
# autostart on and off; and, when scripts/package has made a Debian package in this build,
# what that package depends on and holds.
#   InstallCheck.sh BUILD_DIR VERSION APP_ID
set -euo pipefail
# Output is read whole before it is searched: grep -q stops reading at the first match, and blumo
# reports a write to a closed pipe as the failure it is.

build=$1 version=$2 id=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# A space in the prefix: every path below must survive it.
prefix="$tmp/installed prefix"
export XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data"
unset BLUMO_DATA_DIR

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "-- $*"; }

# The width and height a PNG's header gives.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'; }

step "GIVEN the build installed into a temporary prefix"
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "cmake --install"; }
bin="$prefix/bin/blumo"
[ -x "$bin" ] || fail "no bin/blumo"
for f in share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/blumo/sounds/blumo-pop.wav share/blumo/embedding-en/model.json share/blumo/embedding-en/vocab.json; do
  [ -s "$prefix/$f" ] || fail "$f was not installed"
done

step "THEN the desktop file, its icons and the AppStream description are valid"
desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop file"
grep -qx "Icon=$id" "$prefix/share/applications/$id.desktop" || fail "the desktop file names another icon"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >"$tmp/appstream.log" \
    || { cat "$tmp/appstream.log"; fail "metainfo"; }
fi
for size in 16 32 48 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
  [ -s "$icon" ] || fail "no ${size}x${size} icon"
  [ "$(png_size "$icon")" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $(png_size "$icon")"
done
# The tray's symbolic icon, which a panel that reads the icon theme recolours.
symbolic="$prefix/share/icons/hicolor/scalable/apps/$id-symbolic.svg"
[ -s "$symbolic" ] || fail "no symbolic tray icon"
grep -q '<svg ' "$symbolic" && grep -q 'fill="currentColor"' "$symbolic" || fail "the symbolic icon is not a recolourable SVG"

step "WHEN the installed blumo runs THEN it reads the installed data"
[ "$("$bin" --version)" = "blumo $version" ] || fail "--version says $("$bin" --version)"
grep -q "autostart \[on|off\]" <<<"$("$bin" --help)" || fail "--help does not name autostart"
"$bin" jar add "a budget trip to lisbon in the spring" >/dev/null
sees() { "$bin" sees --app XTerm --bundle xterm --window "planning the budget trip" --json; }
grep -q '"summary": "meaning [1-9]' <<<"$(sees)" || { sees; fail "no meaning score: the installed embedding was not used"; }
# With the installed model gone the meaning must go too: the build tree's copy is never a stand-in.
mv "$prefix/share/blumo/embedding-en" "$tmp/embedding-en"
grep -q '"summary": "meaning 0' <<<"$(sees)" || { sees; fail "the installed program found a model outside its install"; }
mv "$tmp/embedding-en" "$prefix/share/blumo/embedding-en"

step "THEN the program starts without the libraries it needs only to record, play or transcribe"
for m in ffmpeg qtmedia pocketsphinx whisper; do
  [ -s "$prefix/lib/blumo/libblumo-$m.so" ] || fail "lib/blumo/libblumo-$m.so was not installed"
done
if linked=$(ldd "$bin" | grep -Ei 'libav|libswresample|Multimedia|pocketsphinx|sphinxbase'); then
  fail "the program is linked against what it should load on first use: $linked"
fi

step "WHEN the installed blumo transcribes THEN it loads its installed modules"
sound="$prefix/share/blumo/sounds/blumo-pop.wav"
transcribe() { "$bin" transcribe "$sound" --json 2>/dev/null || true; }
heard=$(transcribe)
grep -q '"attempts":\[{' <<<"$heard" || fail "no transcription attempt: $heard"
if grep -q '"error"' <<<"$heard"; then fail "the installed modules were not used: $heard"; fi
# Without its modules the program still starts and says why it cannot hear.
mv "$prefix/lib/blumo" "$tmp/modules"
[ "$("$bin" --version)" = "blumo $version" ] || fail "the program needs its modules to start"
heard=$(transcribe)
grep -q 'cannot be loaded' <<<"$heard" || fail "a missing module is not named: $heard"
mv "$tmp/modules" "$prefix/lib/blumo"

step "WHEN autostart is turned on and off THEN the entry starts this program and goes away"
entry="$XDG_CONFIG_HOME/autostart/$id.desktop"
grep -q '^off' <<<"$("$bin" autostart)" || fail "autostart is on before anything turned it on"
program=$(realpath "$bin")
[ "$("$bin" autostart on)" = "on: $program starts when you log in" ] || fail "autostart on"
desktop-file-validate "$entry" || fail "the autostart entry is not a valid desktop file"
grep -qxF "Exec=\"$program\"" "$entry" || fail "the autostart entry does not start $program: $(grep Exec "$entry")"
grep -q '^on' <<<"$("$bin" autostart)" || fail "autostart does not say on"
grep -q '^off' <<<"$("$bin" autostart off)" || fail "autostart off"
[ ! -e "$entry" ] || fail "autostart off left $entry"
# A program under a path full of characters that a shell or the Exec line would take apart.
odd="$tmp/odd \"dir\" \$HOME \`x\` 100%; a\\b"
mkdir -p "$odd"
cp "$bin" "$odd/blumo"
"$odd/blumo" autostart on >/dev/null
desktop-file-validate "$entry" || fail "the autostart entry for an odd path is not valid"
[ "$("$odd/blumo" autostart)" = "on: $(realpath "$odd/blumo") starts when you log in" ] || fail "odd path read back"
"$odd/blumo" autostart off >/dev/null

deb=$(ls "$build"/package/blumo_"$version"_*.deb 2>/dev/null | head -n 1 || true)
if ! command -v dpkg-deb >/dev/null || [ -z "$deb" ]; then
  echo "-- no Debian package in $build/package (scripts/package makes one): its checks are skipped"
  exit 0
fi
step "GIVEN the Debian package $deb THEN it depends on the Debian runtime packages and holds the install"
[ "$(dpkg-deb -f "$deb" Package)" = blumo ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for p in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libsqlite3-0 libpq5 libpocketsphinx3 \
         libavcodec59 libx11-6 pocketsphinx-en-us libqt6multimedia6 libpulse0; do
  grep -Eq "(^|, )$p( |,|$)" <<<"$depends" || fail "Depends lacks $p"
done
dpkg-deb -c "$deb" | awk '{ print $6 }' >"$tmp/contents"
for f in ./usr/bin/blumo ./usr/lib/blumo/libblumo-ffmpeg.so ./usr/lib/blumo/libblumo-qtmedia.so \
         ./usr/lib/blumo/libblumo-pocketsphinx.so ./usr/lib/blumo/libblumo-whisper.so ./usr/share/applications/$id.desktop \
         ./usr/share/icons/hicolor/256x256/apps/$id.png ./usr/share/icons/hicolor/scalable/apps/$id-symbolic.svg \
         ./usr/share/blumo/embedding-en/model.json \
         ./usr/share/blumo/sounds/blumo-pop.wav ./usr/share/doc/blumo/copyright; do
  grep -qxF "$f" "$tmp/contents" || fail "the package lacks $f"
done
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/blumo/copyright | grep -qx "License: Expat" \
  || fail "the package's copyright file does not give the MIT (Expat) licence"
echo "-- all checks passed"
