#!/usr/bin/env bash
# The test control's answers and the trace lines share stderr; an answer is
# never cut by a line another thread writes meanwhile, on a private display
# and session bus:
#
#   xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- \
#     tests/desktop/whole_answer_test.sh build/src/vemora
#
# With five years of a steady user's history (tests/write_history_store,
# built with the tests) and the stand-in tray, the whole snapshot is asked
# for through the test control several times, each answer megabytes written
# by the command thread, while tray clicks keep the event loop writing its
# trace lines. Every answer is one line of JSON, a snapshot with its
# records, and tray lines were written before and after each.
#
# Every wait is on a line appearing, bounded by a deadline.
set -euo pipefail

program=$(realpath "${1:?usage: whole_answer_test.sh path/to/vemora}")
build=$(dirname "$(dirname "$program")")
here=$(cd "$(dirname "$0")" && pwd)
# Five years' store loads and answers in seconds, longer on a busy machine.
wait_limit=120
# shellcheck source=tests/desktop/desktop_session.sh
source "$here/desktop_session.sh"

# Nothing leaves for a real statistics or update service.
export MORA_VI_TELEMETRY=off VEMORA_UPDATE_MANIFEST_URL=
export VEMORA_DESKTOP_TRACE=1

days=1826
rounds=4
click="[tova] desktop: tray no-such-item: no such item"

clicker=
stop_clicking() {
  if [[ -n "$clicker" ]]; then
    kill "$clicker" 2>/dev/null || true
    wait "$clicker" 2>/dev/null || true
  fi
  clicker=
}
trap 'stop_clicking; cleanup' EXIT

use_home "$work/home"
"$build/tests/write_history_store" "$XDG_DATA_HOME/com.moravi.desktop/mora-vi.json" "$days" ||
  fail "the history store was not written"
start_tray_watcher "$build" || fail "the stand-in tray did not start"
: >"$log"
"$program" 2>"$log" &
pid=$!
wait_for "desktop: tray host present"

# Clicks on an item the menu does not have: the event loop writes a trace
# line for each and nothing else happens.
(
  while :; do
    printf 'tray no-such-item\n%.0s' {1..20} >"$VEMORA_DESKTOP_CONTROL"
    sleep 0.001
  done
) &
clicker=$!
wait_for "$click"
for ((round = 1; round <= rounds; round++)); do
  control "ipc get_snapshot {}"
  wait_for "desktop: ipc get_snapshot => " "$round"
done
# And at least one more after the last answer.
wait_for "$click" $(($(grep -cF -- "$click" "$log") + 1))
stop_clicking
kill "$pid"
end_program

cut=$(node - "$log" "$rounds" "$click" <<'SCRIPT'
const [file, rounds, click] = [process.argv[2], Number(process.argv[3]), process.argv[4]];
const lines = require("fs").readFileSync(file, "utf8").split("\n");
const marker = "[tova] desktop: ipc get_snapshot => ";
const answers = [];
lines.forEach((line, at) => {
  if (line.includes(marker)) answers.push(at);
});
const problems = [];
if (answers.length !== rounds) problems.push(`${answers.length} answers, not ${rounds}`);
// The clicks went on through every answer: some before each, some after.
const bounds = [-1, ...answers, lines.length];
for (let i = 1; i < bounds.length; i++) {
  if (!lines.slice(bounds[i - 1] + 1, bounds[i]).includes(click))
    problems.push(`no tray line between lines ${bounds[i - 1] + 1} and ${bounds[i] + 1}`);
}
for (const at of answers) {
  const line = lines[at];
  if (!line.startsWith(marker)) {
    problems.push(`line ${at + 1} starts with something else: ${line.slice(0, 80)}`);
    continue;
  }
  try {
    const answer = JSON.parse(line.slice(marker.length));
    if (!Array.isArray(answer.ok?.events) || answer.ok.events.length === 0)
      problems.push(`line ${at + 1}: no snapshot with its records`);
  } catch (e) {
    problems.push(`line ${at + 1}, ${line.length} bytes: ${e.message}`);
  }
}
console.error(`answers of ${answers.map((at) => lines[at].length).join(", ")} bytes`);
console.log(problems.join("\n"));
SCRIPT
)
[[ -z "$cut" ]] || { log=; fail "an answer was cut: $cut"; }
echo "whole answer test passed"
