#!/usr/bin/env python3
"""Kills the test build with SIGKILL while it saves and imports, many times
over, and checks after each kill that nothing it acknowledged was lost.

    bench/kill_loop.py [build folder, default build] [kills, default 300] [days, default 0]

With `days`, the data folder starts with that many days of a steady user's
history (tests/desktop/write_history_store.cpp, built by
bench/history_writer.sh), so the saves and imports are those of a
user with years of records.

Each round starts build/src/vemora-test --serve on the same data folder,
asks once for the whole snapshot frame as a page does (with years of history
the first command after a start pays for the first whole frame and the first
save; this one is not counted) and, from its answer until a kill at a random
moment (0.2 to 2 s later; every fourth round, the import rounds, later still
where imports take longer, see below):
- records care with a unique event id ("kl_<round>_<n>") in a loop;
- merges a backup file in a loop (a pre-import copy and a whole save each
  time), each import a file of its own: the backup exported at the start
  with its event ids made that import's own ("bk_<round>_<import>_<n>"), so
  that every import adds events no earlier one did;
- moves the scripted clock on, so the monitor's deferred saves run too.
After the kill, the store file must read as JSON and hold every event whose
confirm_care was answered 200 and every event of every import whose
import_commit was answered 200, in this round or any earlier one (imports
merge, so they never take one away), and the pre-import copy it names
(lastBackupPath) must be on disk. An acknowledged care record or import
with an event missing is lost; it is reported once and not looked for
again. No temporary copy may be left in backups/ once the next round has
started, and no store file may have been set aside as unreadable
(mora-vi.corrupt-*). It counts the kills that landed while an import_commit
was being answered.

An import round's window is at least twice the slowest import answered so
far, and doubles after an import round in which no import was answered, so
that with years of history (where one import takes seconds) some imports
still finish before a kill.

This is a measurement, not a test: it prints what it saw and exits 1, saying
why ("FAILED: ..."), when anything acknowledged was lost, a file did not
read, or nothing at all, no care record or no import was acknowledged.
"""

import http.client
import json
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "build")
KILLS = int(sys.argv[2]) if len(sys.argv) > 2 else 300
DAYS = int(sys.argv[3]) if len(sys.argv) > 3 else 0
PROGRAM = os.path.join(BUILD, "src", "vemora-test")


class App:
    def __init__(self, home):
        env = dict(os.environ, XDG_DATA_HOME=home, MORA_VI_TELEMETRY="off", TZ="UTC")
        self.proc = subprocess.Popen([PROGRAM, "--serve"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     env=env, start_new_session=True)
        line = self.proc.stdout.readline().decode().strip()
        if not line.startswith("serving http://127.0.0.1:"):
            self.kill()
            raise RuntimeError("the program did not start: " + line)
        address = line.split(" ", 1)[1]
        self.port = int(address.split(":")[2].split("/")[0])
        self.token = address.split("token=")[1].split("#")[0]

    def post(self, path, body, timeout=30):
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=json.dumps(body).encode(),
                                         headers={"X-Tova-Token": self.token, "Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as res:
                return res.status, res.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()
        except (urllib.error.URLError, http.client.HTTPException, ConnectionError, TimeoutError, OSError):
            # Cut off by the kill: not acknowledged.
            return None, b""

    def wait_ready(self):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            status, _ = self.post("/test/probe", {})
            if status == 200:
                return
            time.sleep(0.02)
        raise RuntimeError("the program did not come up")

    def kill(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
        self.proc.wait()
        self.proc.stdout.close()


def store_of(home):
    with open(os.path.join(home, "com.moravi.desktop", "mora-vi.json"), "rb") as f:
        return json.load(f)


# How many events each import brings: the imports of a short round at a
# fresh start are many, and every one of them stays in the store.
BACKUP_EVENTS = 4


def make_backup(home, path):
    """Exports the fresh store with a few events of its own ("bk_<n>"), the
    pattern of every backup merged."""
    app = App(home)
    try:
        app.wait_ready()
        for n in range(BACKUP_EVENTS):
            app.post("/ipc/confirm_care", {"types": ["water"], "eventId": f"bk_{n}"})
        app.post("/shell/dialog", {"path": path})
        status, body = app.post("/ipc/export_data", {})
        if status != 200:
            raise RuntimeError("export failed: " + body.decode())
    finally:
        app.kill()


def write_import(pattern, path, tag):
    """Writes the backup `pattern` to `path` with every "bk_<n>" (its events,
    their rewards and diary lines) renamed "bk_<tag>_<n>"; returns the ids of
    its events."""
    text = re.sub(r'bk_(\d+)(?=[":])', lambda m: f"bk_{tag}_{m.group(1)}", pattern)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return frozenset(f"bk_{tag}_{n}" for n in range(BACKUP_EVENTS))


def seed_history(home, days):
    """Writes `days` of history into the data folder with the desktop benchmarks' writer."""
    store = os.path.join(home, "com.moravi.desktop", "mora-vi.json")
    # The writer is built into the run's own work folder, beside the data.
    writer = os.path.join(os.path.dirname(home), "write_history_store")
    script = 'source "$root/bench/history_writer.sh" && build_history_writer "$1"'
    subprocess.run(["bash", "-c", script, "build", writer], check=True,
                   env=dict(os.environ, root=ROOT, build=BUILD))
    os.makedirs(os.path.dirname(store), exist_ok=True)
    subprocess.run([writer, store, str(days)], check=True, env=dict(os.environ, TZ="UTC"))


def set_aside_files(home):
    folder = os.path.join(home, "com.moravi.desktop")
    if not os.path.isdir(folder):
        return 0
    return sum(1 for n in os.listdir(folder) if n.startswith("mora-vi.corrupt-"))


def main():
    if not os.access(PROGRAM, os.X_OK):
        sys.exit(f"no {PROGRAM}: build the vemora-test target first")
    work = tempfile.mkdtemp(prefix="vemora-kill-loop-")
    home = os.path.join(work, "data")
    backup = os.path.join(work, "backup.json")
    make_backup(os.path.join(work, "source"), backup)
    with open(backup, encoding="utf-8") as f:
        pattern = f.read()
    to_import = os.path.join(work, "import.json")
    if DAYS > 0:
        seed_history(home, DAYS)

    # Everything answered 200 is counted as it is answered; what is looked
    # for after each kill is what has not been found lost yet.
    care_acknowledged = 0
    imports = 0
    awaited_care = set()
    awaited_imports = []  # (round, event ids) of each acknowledged import
    lost_care = 0
    lost_imports = 0
    killed_in_import = 0
    lost_copies = 0
    lost = []
    unreadable = 0
    stale_left = 0
    rng = random.Random(20261214)
    # Seconds from the first answer to the kill, at most: 2 s, and in an
    # import round whatever it takes for imports to finish before some kills.
    window = 2.0
    import_window = window
    slowest_import = 0.0
    import_rounds = 0
    started = time.monotonic()
    for round_no in range(KILLS):
        import_round = round_no % 4 == 3
        app = App(home)
        try:
            app.wait_ready()
            status, body = app.post("/ipc/get_snapshot_frame", {}, timeout=120)
            if status != 200:
                raise RuntimeError(f"the first snapshot frame was not answered: {status} {body[:200]!r}")
            backups = os.path.join(home, "com.moravi.desktop", "backups")
            if os.path.isdir(backups):
                stale_left += sum(1 for n in os.listdir(backups) if n.endswith(".json.tmp"))
            stop = threading.Event()
            answered = []
            answered_imports = []
            importing_now = threading.Event()

            def care():
                n = 0
                while not stop.is_set():
                    event_id = f"kl_{round_no}_{n}"
                    n += 1
                    status, _ = app.post("/ipc/confirm_care", {"types": ["water"], "eventId": event_id})
                    if status == 200:
                        answered.append(event_id)

            def importing():
                nonlocal slowest_import
                n = 0
                while not stop.is_set():
                    began = time.monotonic()
                    own_events = write_import(pattern, to_import, f"{round_no}_{n}")
                    n += 1
                    app.post("/shell/dialog", {"path": to_import})
                    status, _ = app.post("/ipc/import_preview", {})
                    if status != 200:
                        continue
                    importing_now.set()
                    status, _ = app.post("/ipc/import_commit", {"mode": "merge", "conflictMode": "keepLocal"})
                    if status is not None:
                        importing_now.clear()
                    if status == 200:
                        answered_imports.append(own_events)
                        slowest_import = max(slowest_import, time.monotonic() - began)

            def clock():
                while not stop.is_set():
                    app.post("/test/clock", {"advanceMs": 5000})

            threads = [threading.Thread(target=f) for f in (care, importing, clock)]
            for t in threads:
                t.start()
            time.sleep(rng.uniform(0.2, import_window if import_round else window))
            in_import = importing_now.is_set()
            app.kill()
            if in_import:
                killed_in_import += 1
            stop.set()
            for t in threads:
                t.join()
        finally:
            app.kill()
        care_acknowledged += len(answered)
        awaited_care.update(answered)
        imports += len(answered_imports)
        awaited_imports.extend((round_no, events) for events in answered_imports)
        if import_round:
            import_rounds += 1
            if not answered_imports:
                import_window = min(import_window * 2, 120.0)
        import_window = max(import_window, 2 * slowest_import)

        try:
            data = store_of(home)
        except (OSError, ValueError):
            unreadable += 1
            continue
        on_disk = {e.get("id") for e in data.get("events", [])}
        missing = awaited_care - on_disk
        if missing:
            lost.append((round_no, f"{len(missing)} care records", sorted(missing)[:5]))
            lost_care += len(missing)
            awaited_care -= missing
        gone = [(answered_in, events) for answered_in, events in awaited_imports if not events <= on_disk]
        if gone:
            lost.append((round_no, f"{len(gone)} imports (answered in rounds "
                         f"{sorted({answered_in for answered_in, _ in gone})[:5]})",
                         sorted(set().union(*(events - on_disk for _, events in gone)))[:5]))
            lost_imports += len(gone)
            awaited_imports = [(answered_in, events) for answered_in, events in awaited_imports
                               if events <= on_disk]
        path = data.get("lastBackupPath")
        if path and not os.path.isfile(path):
            lost.append((round_no, "the pre-import copy the store names", [path]))
            lost_copies += 1
        # Between rounds nothing runs: the copies the store does not name go,
        # so a long run does not fill the disk.
        backups = os.path.join(home, "com.moravi.desktop", "backups")
        if os.path.isdir(backups):
            for name in os.listdir(backups):
                copy = os.path.join(backups, name)
                if name.startswith("pre-import-") and name.endswith(".json") and copy != path:
                    os.remove(copy)

    set_aside = set_aside_files(home)
    print(f"{KILLS} kills in {time.monotonic() - started:.0f} s ({DAYS} days of history): "
          f"{killed_in_import} inside an import, {care_acknowledged} acknowledged care records "
          f"({lost_care} lost), {imports} acknowledged imports ({lost_imports} lost), "
          f"{lost_copies} named pre-import copies missing, {unreadable} unreadable store files, "
          f"{set_aside} stores set aside, {stale_left} temporary copies found at a start, "
          f"{len(lost)} rounds with losses; slowest import {slowest_import:.1f} s, "
          f"import rounds' window {import_window:.1f} s ({import_rounds} import rounds)")
    for round_no, what, examples in lost[:10]:
        print(f"  after round {round_no}: lost {what}, e.g. {examples}")
    subprocess.run(["rm", "-rf", work], check=False)
    failures = []
    if lost_care:
        failures.append(f"{lost_care} of {care_acknowledged} acknowledged care records were lost")
    if lost_imports:
        failures.append(f"{lost_imports} of {imports} acknowledged imports were lost "
                        "(their events are missing from the store file)")
    if lost_copies:
        failures.append(f"{lost_copies} times the pre-import copy the store names was missing")
    if unreadable:
        failures.append(f"{unreadable} store files did not read")
    if set_aside:
        failures.append(f"{set_aside} store files were set aside as unreadable")
    # A run whose kills all came before anything was acknowledged shows
    # nothing; say so rather than pass.
    if care_acknowledged == 0 and imports == 0:
        failures.append(f"nothing was acknowledged in {KILLS} rounds: the kills came too early to show anything")
    elif imports == 0:
        failures.append("no import was acknowledged: no kill could have fallen inside one")
    elif care_acknowledged == 0:
        failures.append("no care record was acknowledged: no kill could have fallen after one")
    for why in failures:
        print(f"FAILED: {why}", file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
