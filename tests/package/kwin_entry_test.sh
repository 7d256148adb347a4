#!/usr/bin/env bash
# The installed program under KDE Plasma's compositor, on a private session
# bus (run it under dbus-run-session):
#
#   dbus-run-session -- tests/package/kwin_entry_test.sh PREFIX
#
# PREFIX holds an install (`cmake --install build --prefix PREFIX`). KWin,
# on its virtual backend, offers its window list only to a program whose
# desktop entry asks for it and names it; the installed entry does, so the
# installed program says it reads the focused window from it. Every wait is
# bounded by a deadline.
set -euo pipefail

prefix=$(realpath "${1:?usage: kwin_entry_test.sh PREFIX}")
if ! kwin=$(command -v kwin_wayland); then
  echo "FAIL: kwin_wayland is not installed (scripts/deps test installs it)" >&2
  exit 1
fi

work=$(mktemp -d)
chmod 700 "$work"
kwin_pid=
app_pid=
cleanup() {
  for pid in $app_pid $kwin_pid; do
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- program log ---" >&2
  cat "$work/app.err" >&2 || true
  exit 1
}

# KWin loads its own platform plug-in only into the kwin_wayland that PATH
# finds; a copy also leaves the package's file capability behind, which a
# container may refuse to start.
mkdir -p "$work/bin" "$work/data" "$work/config" "$work/cache"
cp "$kwin" "$work/bin/kwin_wayland"
env -u WAYLAND_DISPLAY -u DISPLAY -u KWIN_WAYLAND_NO_PERMISSION_CHECKS PATH="$work/bin:$PATH" \
  XDG_RUNTIME_DIR="$work" HOME="$work" XDG_DATA_HOME="$work/data" XDG_DATA_DIRS="$prefix/share:/usr/share" \
  XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
  "$work/bin/kwin_wayland" --virtual --socket wayland-vemora --no-lockscreen --no-global-shortcuts \
  --no-kactivities >"$work/kwin.log" 2>&1 &
kwin_pid=$!
for _ in $(seq 1 200); do
  [[ -S "$work/wayland-vemora" ]] && break
  kill -0 "$kwin_pid" 2>/dev/null || { cat "$work/kwin.log" >&2; fail "kwin_wayland ended"; }
  sleep 0.1
done
[[ -S "$work/wayland-vemora" ]] || fail "kwin_wayland opened no socket"

env -u DISPLAY XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-vemora XDG_RUNTIME_DIR="$work" HOME="$work" \
  XDG_DATA_HOME="$work/app-data" XDG_CONFIG_HOME="$work/app-config" XDG_CACHE_HOME="$work/app-cache" \
  MORA_VI_TELEMETRY=off VEMORA_UPDATE_MANIFEST_URL= \
  "$prefix/bin/vemora" --serve >"$work/app.out" 2>"$work/app.err" &
app_pid=$!
for _ in $(seq 1 200); do
  grep -qF "[tova] focused window from KWin's window management" "$work/app.err" && break
  kill -0 "$app_pid" 2>/dev/null || fail "the installed program ended"
  sleep 0.1
done
grep -qF "[tova] focused window from KWin's window management" "$work/app.err" ||
  fail "KWin did not give the installed program its window list"
echo "kwin entry test passed"
