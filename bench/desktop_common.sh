# Sourced by the desktop benchmarks after they set `root` and `build`: a
# private work folder removed on exit (with the program under test, `pid`,
# ended first), the history writer built into it as
# "$work/write_history_store", and `tree_pids`, a process and those below it.

work=$(mktemp -d)
pid=
cleanup() {
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The program and every process below it.
tree_pids() {
  ps -e -o pid=,ppid= | awk -v root="$1" '
    { parent[$1] = $2; all[NR] = $1 }
    END {
      keep[root] = 1; changed = 1
      while (changed) { changed = 0
        for (i in all) { p = all[i]; if (!(p in keep) && (parent[p] in keep)) { keep[p] = 1; changed = 1 } } }
      for (p in keep) print p
    }'
}

echo "building the history writer..." >&2
g++ -std=c++23 -O1 -I"$root/src" -I"$root/bench" "$root/tests/desktop/write_history_store.cpp" \
  "$build/src/libvemora_core.a" "$build/src/libvemora_store.a" "$build/src/libvemora_platform.a" \
  "$build/src/libvemora_base.a" $(pkg-config --libs cpp-httplib libutf8proc libzstd) -lcrypto -lpthread \
  -o "$work/write_history_store"
