# shellcheck shell=bash
# Sourced by the desktop tests: the private session bus has no notification
# service, so a test that looks at the program's desktop notifications runs
# the stand-in one (tests/fixtures/notification_daemon, built with the
# tests).
#
#   start_notification_daemon BUILD_FOLDER [--never-answer]
#
# starts it (with --never-answer, one that takes each notification and never
# answers) and waits until it owns the service's name; its pid is in
# `notification_daemon_pid`, its output (one
# "notify <summary>\t<body>\t<app name>\t<icon>\t<desktop entry>" line for
# each notification) in the file `notification_daemon_out`;
# `stop_notification_daemon` ends it and waits for it.

# shellcheck source=tests/desktop/stand_in.sh
source "$(dirname "${BASH_SOURCE[0]}")/stand_in.sh"

# Set through start_stand_in, which is given their names.
# shellcheck disable=SC2034
notification_daemon_pid=
notification_daemon_out=

start_notification_daemon() {
  start_stand_in notification_daemon_pid notification_daemon_out "stand-in notification service" \
    "$1/tests/fixtures/notification_daemon/notification_daemon" "${@:2}"
}

stop_notification_daemon() { stop_stand_in notification_daemon_pid notification_daemon_out; }

# How many notifications with this body the stand-in has taken so far.
notifications_with_body() {
  grep -c -F -- "$(printf '\t%s\t' "$1")" "$notification_daemon_out" || true
}
