#!/usr/bin/env bash
# scripts/deps with stand-ins first on its PATH: dpkg-query answers for every
# package, apt-get and sudo only write their words to a log, so nothing is
# ever installed and no root is needed. --dry-run, before the groups, after
# them or among them, asks apt only for its simulation; without it the
# script would install (which shows the stand-ins see an install).
set -euo pipefail

deps=$(realpath "${1:?usage: deps_test.sh path/to/scripts/deps}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
# Nothing is installed, unless DEPS_TEST_INSTALLED is set.
cat >"$work/bin/dpkg-query" <<'TOOL'
#!/bin/sh
[ -n "${DEPS_TEST_INSTALLED:-}" ] && printf 'install ok installed'
TOOL
for tool in apt-get sudo; do
  printf '#!/bin/sh\necho "%s $*" >>"$DEPS_TEST_LOG"\n' "$tool" >"$work/bin/$tool"
done
# There is an npm (the script only asks whether there is one).
printf '#!/bin/sh\nexit 1\n' >"$work/bin/npm"
chmod +x "$work/bin/"*

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Runs scripts/deps with the given words; leaves its status in $status, and
# its output and the stand-ins' log in $work.
run() {
  : >"$work/log"
  status=0
  DEPS_TEST_LOG="$work/log" PATH="$work/bin:$PATH" "$deps" "$@" >"$work/out" 2>"$work/err" || status=$?
}

# Without --dry-run the script installs: the stand-ins see apt-get install.
run build test
[ "$status" -eq 0 ] || fail "build test: status $status: $(cat "$work/err")"
grep -q 'apt-get install -y' "$work/log" || fail "build test: no install reached the stand-ins: $(cat "$work/log")"

# Every place of --dry-run gives the same simulation of the same packages,
# and nothing else reaches apt-get or sudo.
expected=
for line in "--dry-run build test" "build test --dry-run" "build --dry-run test"; do
  read -ra words <<<"$line"
  run "${words[@]}"
  [ "$status" -eq 0 ] || { fail "$line: status $status: $(cat "$work/err")"; continue; }
  log=$(cat "$work/log")
  case "$log" in
    "apt-get install -s --no-install-recommends "*) ;;
    *) fail "$line: apt-get was asked for more than its simulation: $log" ;;
  esac
  [ "$(wc -l <"$work/log")" -eq 1 ] || fail "$line: more than one call: $log"
  for package in g++ xvfb; do
    [[ " $log " == *" $package "* ]] || fail "$line: $package not asked for: $log"
  done
  grep -q '^missing: ' "$work/out" || fail "$line: no list of what is missing: $(cat "$work/out")"
  if [ -z "$expected" ]; then expected=$log; else
    [ "$log" = "$expected" ] || fail "$line: asked for other packages than --dry-run first: $log"
  fi
done

# The build group alone, named or not.
for line in "--dry-run" "build --dry-run"; do
  read -ra words <<<"$line"
  run "${words[@]}"
  [ "$status" -eq 0 ] || fail "$line: status $status: $(cat "$work/err")"
  log=$(cat "$work/log")
  [[ "$log" == "apt-get install -s "* && " $log " == *" g++ "* && " $log " != *" xvfb "* ]] ||
    fail "$line: not the build group's simulation: $log"
done

# Everything installed: nothing to simulate.
DEPS_TEST_INSTALLED=1 run build test --dry-run
[ "$status" -eq 0 ] && [ "$(cat "$work/out")" = "nothing to install" ] && [ ! -s "$work/log" ] ||
  fail "all installed: status $status, out $(cat "$work/out"), log $(cat "$work/log")"

# A word that is no group stops it before anything is asked.
run build --bogus --dry-run
[ "$status" -eq 2 ] || fail "build --bogus --dry-run: status $status"
[ ! -s "$work/log" ] || fail "build --bogus --dry-run: reached apt-get or sudo: $(cat "$work/log")"
grep -q -- "--bogus" "$work/err" || fail "build --bogus --dry-run: the error does not name the word: $(cat "$work/err")"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "scripts/deps: all cases pass"
