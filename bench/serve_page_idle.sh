#!/usr/bin/env bash
# The loopback shell's idle costs at three sizes of history: runs
# bench/serve_page_idle.mjs (the bytes a page is sent per second with nothing
# changing, the back end's processor time per idle minute and its PSS with the
# home page shown, and the renderer main thread's busy time per 10 s on every
# page, from Chromium's trace) on stores of a steady user's history of 0, 365
# and 1,825 days (bench/realistic_history.h), each on a fresh data folder:
#
#   bench/serve_page_idle.sh [build folder, default build] [idle seconds, default 60] [trace seconds, default 10] [out dir]
#
# Run it under `taskset -c 2-7` on a shared machine; it prints the load
# average before and after, since the figures move with what else runs.
# With an out dir it keeps each page's screenshot and trace there.
# VEMORA_BENCH_DAYS="0 365" picks the sizes of history, VEMORA_BENCH_PAGES
# ="home diary" the pages, VEMORA_BENCH_SETTLE the seconds a page is left
# before its trace (4 by default), and 0 idle seconds skips the idle home page.
#
# This is a measurement, not a test: it fails only when the program does not
# come up.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
idle=${2:-60}
trace=${3:-10}
out=${4:-}
program=$build/src/vemora
[[ -x "$program" ]] || { echo "no program at $program" >&2; exit 1; }
[[ -z "$out" ]] || mkdir -p "$out"

# shellcheck source=bench/desktop_common.sh
source "$root/bench/desktop_common.sh"

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for days in ${VEMORA_BENCH_DAYS:-0 365 1825}; do
  "$work/write_history_store" "$work/store-$days.json" "$days"
  node "$root/bench/serve_page_idle.mjs" "$program" "$work/store-$days.json" "${days}d" "$idle" "$trace" "$out"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
