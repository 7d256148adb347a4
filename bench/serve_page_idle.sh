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
# VEMORA_BENCH_TAPS_PAIR=1 (with VEMORA_BENCH_TAPS=N) runs only the taps, on a
# fresh and a five-year program side by side, a round on each in turn, so
# both meet the same load; VEMORA_BENCH_DAYS then names the two sizes.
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
if [[ "${VEMORA_BENCH_TAPS_PAIR:-}" == 1 ]]; then
  read -r -a pair <<<"${VEMORA_BENCH_DAYS:-0 1825}"
  [[ ${#pair[@]} -eq 2 ]] || { echo "VEMORA_BENCH_TAPS_PAIR takes two sizes of history" >&2; exit 2; }
  for days in "${pair[@]}"; do "$work/write_history_store" "$work/store-$days.json" "$days"; done
  node "$root/bench/serve_page_idle.mjs" "$program" "$work/store-${pair[0]}.json,$work/store-${pair[1]}.json" \
    "${pair[0]}d,${pair[1]}d" 0 0
  echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
  exit 0
fi
for days in ${VEMORA_BENCH_DAYS:-0 365 1825}; do
  "$work/write_history_store" "$work/store-$days.json" "$days"
  node "$root/bench/serve_page_idle.mjs" "$program" "$work/store-$days.json" "${days}d" "$idle" "$trace" "$out"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
