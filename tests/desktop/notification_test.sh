#!/usr/bin/env bash
# A desktop notification never holds up the event loop, on a private display
# and session bus:
#
#   xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- \
#     tests/desktop/notification_test.sh build/src/vemora
#
# With no tray, a start from the menu opens the main window; its first close
# sends one notice saying where the companion went.
# 1. Beside a stand-in notification service (tests/fixtures/notification_daemon)
#    that takes each notice and never answers: once it has taken that notice,
#    the window is unmapped and a command through the test control is
#    answered within 2 s; preview_notification is answered within 2 s, and
#    so is a command after it. The preview leaves only after the first
#    notice was given up on, and each unanswered notice gives one log line.
# 2. Beside one that answers: the close notice and two previews arrive in
#    the order sent, with the program's name, its tray image and its desktop
#    entry, and nothing is logged as failed.
# 3. With no service at all: each notice gives one log line naming the
#    missing service, and preview_notification still answers null.
# 4. Beside one that refuses each notice with over a megabyte of text, lines
#    made to look like the program's own and terminal escapes among it:
#    each refusal gives one log line, the service's text quoted on it in at
#    most 300 bytes with its controls escaped.
#
# Every wait is on a line appearing, a page's content or the X server's
# answer, bounded by a deadline.
set -euo pipefail

program=$(realpath "${1:?usage: notification_test.sh path/to/vemora}")
build=$(dirname "$(dirname "$program")")
here=$(cd "$(dirname "$0")" && pwd)
fixture=$here/../fixtures/snapshot_small_store.json
# shellcheck source=tests/desktop/desktop_session.sh
source "$here/desktop_session.sh"

# Nothing leaves for a real statistics or update service.
export MORA_VI_TELEMETRY=off VEMORA_UPDATE_MANIFEST_URL=
export VEMORA_DESKTOP_TRACE=1
# The web process's sandbox needs user namespaces, which containers often
# lack; the pages are our own.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1

closed_notice="Vemora 还在后台，到点会提醒你。从应用菜单再次打开就能回来；想完全退出，可在 设置 → 关于 里退出。"
preview_notice="这是一条预览通知，不会产生关怀记录。"
failed_line="[tova] 系统通知发送失败: "
# What "at once" allows a free event loop on a busy machine; a loop held by
# the notification service waits far longer.
prompt_limit=2

lines_with() { grep -cF -- "$1" "$log" || true; }

# Waits until the stand-in has taken `count` notices with the body $1.
wait_for_notice() {
  local body=$1 count=$2 deadline=$((SECONDS + wait_limit))
  while (($(notifications_with_body "$body") < count)); do
    ((SECONDS < deadline)) || fail "the stand-in has not taken notice $count of: $body ($(cat "$notification_daemon_out"))"
    sleep 0.05
  done
}

# True while $1 (an $EPOCHREALTIME) is less than `prompt_limit` ago.
within_prompt_limit() { awk -v a="$1" -v b="$EPOCHREALTIME" -v l="$prompt_limit" 'BEGIN { exit !(b - a < l) }'; }

# Sends a command through the test control and fails unless its answer,
# left in `answer`, is in the log within `prompt_limit` seconds.
answered_promptly() {
  local name=$1 args=$2 before asked
  before=$(lines_with "desktop: ipc $name => ")
  asked=$EPOCHREALTIME
  control "ipc $name $args"
  until (($(lines_with "desktop: ipc $name => ") > before)); do
    within_prompt_limit "$asked" || fail "$name was not answered within $prompt_limit s"
    sleep 0.02
  done
  answer=$(grep -F "desktop: ipc $name => " "$log" | sed -n "$((before + 1))p")
  answer=${answer#*"desktop: ipc $name => "}
}

# The map state the X server gives the main window ("IsViewable",
# "IsUnMapped", ...): the program's window of the main window's size.
main_window_state() {
  local id
  id=$(xwininfo -root -tree | awk '/"Vemora": \("com\.moravi\.desktop"/ && / 1[0-9][0-9][0-9]x[0-9]+\+/ { print $1; exit }')
  [[ -n "$id" ]] || { echo none; return; }
  xwininfo -id "$id" | awk -F': *' '/Map State/ { print $2 }'
}

# Fails unless the main window is unmapped within `prompt_limit` seconds of
# $1 (an $EPOCHREALTIME).
unmapped_promptly() {
  local since=$1 state
  while state=$(main_window_state) && [[ "$state" != IsUnMapped ]]; do
    within_prompt_limit "$since" || fail "the closed main window is still $state after $prompt_limit s"
    sleep 0.02
  done
}

# The program started from the menu on a fresh data folder with onboarding
# done and no tray, beside the stand-in service started with the options
# after the case's name $1 ("none": no service), until its main window's
# page is loaded and on screen.
start_without_tray() {
  local name=$1
  shift
  echo "--- $name" >&2
  use_home "$work/${name// /-}"
  node -e 'const fs = require("fs"); const d = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
    d.onboardingDone = true; d.settings.ai.enabled = false; d.runtime.paused = true;
    d.travel.active = null; d.travel.settings.desktopReceipt = false;
    fs.writeFileSync(process.argv[2], JSON.stringify(d));' \
    "$fixture" "$XDG_DATA_HOME/com.moravi.desktop/mora-vi.json"
  : >"$log"
  if [[ "${1:-}" != none ]]; then
    start_notification_daemon "$build" "$@" || fail "$name: the stand-in notification service did not start"
  fi
  "$program" 2>"$log" &
  pid=$!
  wait_for "desktop: tray host missing"
  wait_for "desktop: page main loaded"
  [[ "$(main_window_state)" == IsViewable ]] || fail "$name: the main window is not on screen"
}

# 1. A service that never answers.
start_without_tray "a service that never answers" --never-answer
control "close main"
wait_for_notice "$closed_notice" 1
# The program now waits for the service's answer, which never comes.
taken=$EPOCHREALTIME
answered_promptly get_snapshot '{}'
[[ "$answer" == '{"ok":{'* ]] || fail "get_snapshot answered $answer"
unmapped_promptly "$taken"
answered_promptly preview_notification '{}'
[[ "$answer" == '{"ok":null}' ]] || fail "preview_notification answered $answer"
answered_promptly get_snapshot '{}'
# One at a time: the preview goes once the close notice was given up on.
wait_for_notice "$preview_notice" 1
(($(lines_with "$failed_line") >= 1)) || fail "the preview was sent before the close notice was given up on"
wait_for "$failed_line" 2
kill "$pid"
end_program
(($(lines_with "$failed_line") == 2)) || fail "the two unanswered notices were not logged once each"
stop_notification_daemon

# 2. A service that answers.
start_without_tray "a service that answers"
control "close main"
wait_for_notice "$closed_notice" 1
control "ipc preview_notification {}"
control "ipc preview_notification {}"
wait_for_notice "$preview_notice" 2
mapfile -t taken_notices < <(grep '^notify ' "$notification_daemon_out")
((${#taken_notices[@]} == 3)) || fail "the stand-in took ${#taken_notices[@]} notices, not 3: $(cat "$notification_daemon_out")"
icons=$(grep -F "desktop: tray icon " "$log" | sed 's/^.*desktop: tray icon //')
for i in 0 1 2; do
  IFS=$'\t' read -r summary body app icon entry <<<"${taken_notices[$i]#notify }"
  expected_body=$preview_notice
  ((i > 0)) || expected_body=$closed_notice
  [[ "$summary|$body" == "Vemora|$expected_body" ]] || fail "notice $((i + 1)) was: $summary | $body"
  [[ "$app|$entry" == "Vemora|com.moravi.desktop" ]] || fail "notice $((i + 1)) came from $app ($entry)"
  [[ -n "$icon" ]] && grep -qxF -- "$icon" <<<"$icons" || fail "notice $((i + 1)) has the icon '$icon', not the tray's image"
done
(($(lines_with "$failed_line") == 0)) || fail "a notice the service answered was logged as failed"
kill "$pid"
end_program
stop_notification_daemon

# 3. No service.
start_without_tray "no service" none
control "close main"
wait_for "$failed_line"
answered_promptly preview_notification '{}'
[[ "$answer" == '{"ok":null}' ]] || fail "preview_notification answered $answer without a service"
wait_for "$failed_line" 2
grep -F -- "$failed_line" "$log" | grep -qF "org.freedesktop.Notifications" ||
  fail "the log does not name the missing service"
kill "$pid"
end_program
(($(lines_with "$failed_line") == 2)) || fail "the two notices without a service were not logged once each"

# 4. A service that refuses at length.
start_without_tray "a service that refuses at length" --refuse-at-length
control "close main"
wait_for_notice "$closed_notice" 1
answered_promptly preview_notification '{}'
wait_for_notice "$preview_notice" 1
wait_for "$failed_line" 2
kill "$pid"
end_program
stop_notification_daemon
(($(lines_with "$failed_line") == 2)) || fail "the two refused notices were not logged once each"
! grep -q '^\[tova\] forged' "$log" || fail "the service's text forged a log line"
! grep -q $'\e' "$log" || fail "a terminal escape from the service reached the log"
while IFS= read -r line; do
  said=${line#*"$failed_line"}
  [[ "$said" == '"'*'…"' ]] || fail "the refusal is not quoted and cut short: ${said:0:400}"
  (($(printf '%s' "$said" | wc -c) <= 300)) || fail "the refusal takes more than 300 bytes of the log: ${said:0:400}"
  [[ "$said" == *'\n[tova] forged line\x1b]0;retitled\x07'* ]] || fail "the refusal's controls are not escaped: ${said:0:400}"
done < <(grep -F -- "$failed_line" "$log")
echo "notification test passed"
