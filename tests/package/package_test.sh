#!/usr/bin/env bash
# The program as a Linux desktop receives it, from a configured build folder:
#
#   tests/package/package_test.sh build
#
# 1. The AppStream metainfo and (in 3.) the desktop entry as installed pass
#    their validators; the metainfo names the project's licence. The build
#    is installed (`cmake --install`) to a prefix in a scratch home, before
#    the package is made.
# 2. `cpack -G DEB` packs the install rules; the package's fields and its
#    files are checked with dpkg-deb: among them the copyright file, read as
#    Debian's machine-readable format (tests/package/check_copyright.py),
#    and maintainer scripts that leave ldconfig alone (the web views'
#    module is private to the program).
# 3. The package is unpacked into a scratch folder (dpkg -x: the machine's
#    package database is never changed) and the unpacked program's loopback
#    shell starts, answers a command and quits.
# 4. The install rules' entry names the installed program, and KWin gives
#    that program its window list (tests/package/kwin_entry_test.sh).
# 5. The README's lines for removing that install and what the program
#    wrote, run as written in the scratch home after cpack rewrote the build
#    folder's install_manifest.txt: the install list empties the prefix and
#    nothing outside it changes.
# 6. The updater's end-to-end test takes this very package from a local
#    manifest to the installer hand-off.
#
# Every wait is bounded by a deadline.
set -euo pipefail

build=$(realpath "${1:?usage: package_test.sh path/to/build}")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
app_id=com.moravi.desktop

work=$(mktemp -d)
pid=
# cpack and `cmake --install` below write the build folder's
# install_manifest.txt; the one a user's own install left is put back.
manifest=$build/install_manifest.txt
[[ -f "$manifest" ]] && cp -p "$manifest" "$work/install_manifest.kept"
cleanup() {
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  if [[ -f "$work/install_manifest.kept" ]]; then
    cp -p "$work/install_manifest.kept" "$manifest"
  else
    rm -f "$manifest"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# 1.
appstreamcli validate --no-net "$source_dir/packaging/$app_id.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log" >&2; fail "the metainfo does not validate"; }
grep -qF '<project_license>MIT</project_license>' "$source_dir/packaging/$app_id.metainfo.xml" ||
  fail "the metainfo does not name the MIT licence"

home=$work/home
prefix=$home/.local
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }

# 2.
(cd "$build" && cpack -G DEB -B "$work/pack" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack could not make the package"; }
shopt -s nullglob
debs=("$work"/pack/vemora_*.deb)
shopt -u nullglob
[[ ${#debs[@]} -eq 1 ]] || fail "expected one vemora_*.deb, found ${#debs[@]}"
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == vemora ]] || fail "Package is '$(field Package)'"
version=$(sed -n 's/.*kAppVersion = "\([^"]*\)".*/\1/p' "$source_dir/src/base/identity.h")
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', the program says '$version'"
[[ $(field Architecture) == "$(dpkg --print-architecture)" ]] || fail "Architecture is '$(field Architecture)'"
depends=$(field Depends)
# Computed from the linked libraries, and named because nothing links them.
for want in libgtk-3-0 libwebkit2gtk-4.1-0 libcurl4 gstreamer1.0-plugins-good gstreamer1.0-libav \
  fonts-noto-color-emoji fonts-noto-cjk xdg-utils; do
  [[ ",$depends," == *[,\ ]"$want"[\ ,\(]* ]] || fail "Depends lacks $want: $depends"
done
# Linked, so named by dpkg-shlibdeps alone.
[[ $(grep -o 'libx11-6' <<<"$depends" | wc -l) -eq 1 ]] || fail "Depends names libx11-6 other than once: $depends"

# GNOME's tray extension depends on GNOME Shell: suggested, never pulled in.
[[ ",$(field Suggests)," == *[,\ ]gnome-shell-extension-appindicator[\ ,\(]* ]] ||
  fail "Suggests lacks gnome-shell-extension-appindicator: $(field Suggests)"
for strong in Depends Recommends; do
  [[ $(field "$strong") != *gnome-shell* ]] || fail "$strong names GNOME Shell: $(field "$strong")"
done

dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/contents"
for want in /usr/bin/vemora /usr/lib/vemora/libvemora_web.so \
  "/usr/share/applications/$app_id.desktop" "/usr/share/metainfo/$app_id.metainfo.xml" \
  "/usr/share/icons/hicolor/scalable/apps/$app_id.svg"; do
  grep -qxF "$want" "$work/contents" || fail "the package lacks $want"
done
for size in 16 24 32 48 64 128 256 512; do
  grep -qxF "/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png" "$work/contents" ||
    fail "the package lacks the ${size}x${size} icon"
done
if grep -E 'vemora-test|_tests$|_bench$|/include/|install_manifest' "$work/contents"; then
  fail "the package carries test or build files"
fi

grep -qxF /usr/share/doc/vemora/copyright "$work/contents" || fail "the package lacks /usr/share/doc/vemora/copyright"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/vemora/copyright >"$work/copyright"
# The project, the place data and what the web interface bundles.
"$source_dir/tests/package/check_copyright.py" "$work/copyright" '*=Expat' \
  data/travel/cities.json=CC-BY-4.0 data/travel/places.mvpoi=CC-BY-4.0 \
  'web/node_modules/react/*=Expat' 'web/node_modules/react-dom/*=Expat' 'web/node_modules/scheduler/*=Expat' ||
  fail "the copyright file is not a complete machine-readable copyright file"

dpkg-deb -e "$deb" "$work/control"
for member in "$work"/control/*; do
  if grep -qw ldconfig "$member"; then
    fail "the package's $(basename "$member") runs ldconfig: $(grep -w ldconfig "$member")"
  fi
done

# 3.
dpkg -x "$deb" "$work/root"
entry=$work/root/usr/share/applications/$app_id.desktop
desktop-file-validate "$entry" || fail "the desktop entry does not validate"
grep -qxF 'Exec=/usr/bin/vemora' "$entry" || fail "the entry does not name /usr/bin/vemora: $(grep ^Exec= "$entry")"
mkdir -p "$home/data" "$home/config" "$home/cache"
env -i PATH=/usr/bin:/bin HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  XDG_CACHE_HOME="$home/cache" MORA_VI_TELEMETRY=off VEMORA_UPDATE_MANIFEST_URL= \
  "$work/root/usr/bin/vemora" --serve >"$work/out" 2>"$work/err" &
pid=$!
line=
for _ in $(seq 1 200); do
  line=$(head -n 1 "$work/out")
  [[ -n "$line" ]] && break
  kill -0 "$pid" 2>/dev/null || { cat "$work/err" >&2; fail "the unpacked program ended before serving"; }
  sleep 0.1
done
[[ $line =~ ^serving\ (http://127\.0\.0\.1:[0-9]+)/index\.html\?token=([0-9a-f]+)$ ]] ||
  { cat "$work/err" >&2; fail "the unpacked program printed '$line'"; }
base=${BASH_REMATCH[1]}
token=${BASH_REMATCH[2]}
call() {
  curl -sS --max-time 10 -X POST -H "X-Tova-Token: $token" -H 'Content-Type: application/json' \
    --data '{}' -o "$work/reply" -w '%{http_code}' "$base/ipc/$1"
}
[[ $(call get_snapshot) == 200 ]] || fail "get_snapshot answered $(cat "$work/reply")"
grep -q '"now"' "$work/reply" || fail "get_snapshot's reply is not a snapshot"
curl -sS --max-time 10 -o /dev/null "$base/index.html?token=$token" || fail "the page is not served"
call quit_app >/dev/null || true
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then fail "the unpacked program did not quit"; fi
wait "$pid" || fail "the unpacked program quit with status $?"
pid=

# 4. The install rules' own entry names the installed program, which KDE
#    Plasma's compositor then gives its window list.
grep -qxF "Exec=$prefix/bin/vemora" "$prefix/share/applications/$app_id.desktop" ||
  fail "the installed entry does not name the installed program"
dbus-run-session -- "$source_dir/tests/package/kwin_entry_test.sh" "$prefix" ||
  fail "the installed entry did not open KWin's window list"

# 5. The README's lines, each found once and run only when every path it
#    names lies in the home.
readme_line() {
  local found
  found=$(grep -oE "$1" "$source_dir/README.md") || fail "the README has no line like: $1"
  [[ $(wc -l <<<"$found") -eq 1 ]] || fail "the README has more than one line like: $1"
  printf '%s\n' "$found"
}
removal=$(readme_line "^ *xargs -d '\\\\n' rm -f -- < ~/[^ ]+$")
removal=${removal#"${removal%%[! ]*}"}
list=$prefix/lib/vemora/install_manifest.txt
[[ $removal == *" < ~/.local/lib/vemora/install_manifest.txt" ]] || fail "the README removes through another list: $removal"
[[ -f "$list" ]] || fail "the install left no list in $list"
# The list is what the prefix holds, and nothing else.
find "$prefix" ! -type d | sort >"$work/in-prefix"
sort "$list" >"$work/listed"
diff "$work/listed" "$work/in-prefix" >"$work/list.diff" ||
  { cat "$work/list.diff" >&2; fail "the install list is not what the prefix holds (< listed, > installed)"; }
# cpack (in 2.) wrote the build folder's list last, with the package's paths.
grep -qxF /usr/bin/vemora "$build/install_manifest.txt" || fail "cpack did not write the build folder's list"
mkdir "$work/snap"
outside() {
  find "$work" "$build" \( -path "$prefix" -o -path "$work/snap" \) -prune -o ! -type d -printf '%p %s %T@\n' | sort
}
outside >"$work/snap/before"
(cd "$source_dir" && HOME=$home bash -c "$removal") || fail "the README's removal failed: $removal"
if [[ -n $(find "$prefix" ! -type d) ]]; then
  fail "the README's removal left files in the prefix: $(find "$prefix" ! -type d)"
fi
outside >"$work/snap/after"
diff "$work/snap/before" "$work/snap/after" >&2 || fail "the README's removal touched files outside the prefix"

# What the program wrote, with no autostart entry among it.
# shellcheck disable=SC2016 # the backquotes are the README's own
forget=$(readme_line '`rm -rf -- [^`]+`')
forget=${forget//\`/}
for path in ${forget#rm -rf -- }; do
  # shellcheck disable=SC2088 # the README's "~/", as written
  [[ $path == "~/"* ]] || fail "the README's line for what the program wrote names $path"
done
mkdir -p "$home/.local/share/$app_id" "$home/.cache/$app_id" "$home/.config/autostart"
touch "$home/.local/share/$app_id/mora-vi.json" "$home/.cache/$app_id/kept"
(cd "$home" && HOME=$home bash -c "$forget") || fail "the README's line for what the program wrote failed: $forget"
[[ ! -e "$home/.local/share/$app_id" && ! -e "$home/.cache/$app_id" ]] || fail "'$forget' left the program's folders"
[[ -d "$home/.config/autostart" ]] || fail "'$forget' removed the autostart folder"

# 6.
VEMORA_PACKAGE_DEB="$deb" "$build/tests/e2e_tests" --gtest_filter='UpdateE2e.OwnPackage*' --gtest_brief=1 ||
  fail "the updater did not take the package to the installer"
echo "package test passed: $(basename "$deb"), $(wc -l <"$work/contents") entries"
