#!/usr/bin/env python3
"""Kill -9 at random moments: import_backup runs through build/invoke-command
and is killed over many trials, half of them late, where the import moves
the data folder's items. After every kill the next start (one more call of
invoke-command) must find the data folder whole: config.yaml, Plugins and
Statements exactly as before the import or exactly as an uninterrupted
import leaves them, no staging folder or journal left in .backups, and, when
the import stands, its safety folder holding what was there before. Some
trials run a second import beside the killed one. Where flock answers
ENOLCK (tests/tools/no_flock_shim.cpp, as a network folder may), an import
still runs, and a swap that a killed import left half done is put back by the
next start, or, while the pid of its journal runs, left and told.

    import_kill_test.py INVOKE NO_FLOCK_SHIM [TRIALS]"""
import hashlib, json, os, random, shutil, signal, subprocess, sys, time

from invoke_trials import check, finish, private_home, runner, write

invoke = sys.argv[1]
no_flock_shim = sys.argv[2]
trials = int(sys.argv[3]) if len(sys.argv) > 3 else 20
random.seed(os.environ.get("KZ_KILL_SEED", str(time.time())))

home, env = private_home("kz-import-kill-")
run = runner(invoke, env)


def tree(folder, skip=(".backups",)):
    """Every file below `folder` (links as such) with a digest of its bytes."""
    out = {}
    for root, dirs, files in os.walk(folder):
        dirs[:] = [d for d in dirs if os.path.relpath(os.path.join(root, d), folder) not in skip]
        for name in files + [d for d in dirs if os.path.islink(os.path.join(root, d))]:
            path = os.path.join(root, name)
            key = os.path.relpath(path, folder)
            if os.path.islink(path):
                out[key] = "link " + os.readlink(path)
            else:
                with open(path, "rb") as f:
                    out[key] = hashlib.sha256(f.read()).hexdigest()
    return out


data = run("app_folder_info", {})["folder"]
statements = f"{data}/Statements"
# The folder the backup is made of: a plugin and many statement files, so the
# import takes long enough to be killed inside it.
write(f"{data}/config.yaml", json.dumps({"accounts": [], "settings": {"kvrFolder": "/srv/from-backup"}}).encode())
write(f"{data}/Plugins/bank-parser.yaml", b"name: Bank\n")
for n in range(400):
    write(f"{statements}/Bank/{2000 + n // 12:04}-{n % 12 + 1:02}/s{n}.pdf", random.randbytes(40_000))
backup = f"{home}/backup.zip"
run("export_backup", {"dest": backup, "includeStatements": True, "passphrase": None})

# What the import replaces: other files, some under the same names.
shutil.rmtree(f"{data}/Plugins")
shutil.rmtree(statements)
write(f"{data}/config.yaml", json.dumps({"accounts": [], "settings": {"kvrFolder": "/srv/before"}}).encode())
write(f"{data}/Plugins/mine-parser.yaml", b"name: Mine\n")
write(f"{statements}/Bank/2000-01/s0.pdf", b"the user's own")
write(f"{statements}/Other/2024-01/kept.csv", b"a,b\n")
pristine = f"{home}/pristine"
shutil.copytree(data, pristine, symlinks=True)
before = tree(data)


def reset():
    shutil.rmtree(data)
    shutil.copytree(pristine, data, symlinks=True)


start = time.monotonic()
result = run("import_backup", {"path": backup, "passphrase": None})
seconds = time.monotonic() - start
after = tree(data)
check("the uninterrupted import changes the folder", after != before)
check("and keeps what was there in its safety folder", tree(result["backup"]) == before)

killed = undone = stood = 0
for trial in range(trials):
    reset()
    proc = subprocess.Popen([invoke, "import_backup", json.dumps({"path": backup, "passphrase": None})], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Every third trial a second copy of the program imports at the same
    # time: its start must leave the running import alone, and its import
    # either runs on its own or is refused while the other one runs.
    beside = None
    if trial % 3 == 2:
        beside = subprocess.Popen([invoke, "import_backup", json.dumps({"path": backup, "passphrase": None})],
                                  env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    late = trial % 2 == 1
    time.sleep(random.uniform(0.6 * seconds, 1.1 * seconds) if late else random.uniform(0.01, seconds))
    proc.send_signal(signal.SIGKILL)
    killed += proc.wait() == -signal.SIGKILL
    beside_done = False
    if beside:
        said = beside.communicate()[0]
        beside_done = beside.returncode == 0
        check(f"trial {trial}: the import beside it completed or was refused as under way: {said}",
              beside_done or "under way" in said)
    # The next start recovers; then the folder is looked at.
    run("app_folder_info", {})
    now = tree(data)
    ok = check(f"trial {trial}: the folder is as before the import or as after it", now in (before, after))
    if ok and now == before:
        undone += 1
    if ok and now == after:
        stood += 1
    left = sorted(os.listdir(f"{data}/.backups")) if os.path.isdir(f"{data}/.backups") else []
    check(f"trial {trial}: no staging folder or journal is left: {left}",
          not any(n.startswith(".restore-") or n.startswith(".import-journal") for n in left))
    # What an undo took out of the data folder is kept beside the safety
    # folders: only the backup's own files, as the import placed them.
    kept = [n for n in left if n.endswith("-undone")]
    safety = [n for n in left if not n.startswith(".") and n not in kept]
    for n in kept:
        check(f"trial {trial}: {n} holds only the backup's files",
              all(after.get(k) == v for k, v in tree(f"{data}/.backups/{n}").items()))
    if now == after and beside_done:
        # Both imports may have run, one after the other: the earlier safety
        # folder holds what was there, a later one what the first import left.
        check(f"trial {trial}: the first safety folder holds what was there: {left}", 1 <= len(safety) <= 2 and
              tree(f"{data}/.backups/{safety[0]}") == before and
              all(tree(f"{data}/.backups/{n}") == after for n in safety[1:]))
    elif now == after:
        check(f"trial {trial}: one safety folder holds what was there: {left}", len(safety) == 1 and
              tree(f"{data}/.backups/{safety[0]}") == before)
    elif now == before:
        check(f"trial {trial}: no safety folder holds anything", all(not tree(f"{data}/.backups/{n}") for n in safety))

# Where the file system refuses locks.
no_locks = dict(env, LD_PRELOAD=no_flock_shim)


def start_without_locks():
    done = subprocess.run([invoke, "app_folder_info", "{}"], env=no_locks, capture_output=True, text=True)
    check(f"a start without locks succeeds: {done.stderr}", done.returncode == 0)
    return done.stderr


reset()
shutil.rmtree(f"{data}/.backups", ignore_errors=True)
done = subprocess.run([invoke, "import_backup", json.dumps({"path": backup, "passphrase": None})], env=no_locks,
                      capture_output=True, text=True)
check(f"without locks an import runs: {done.stdout}", done.returncode == 0 and tree(data) == after)


def half_swap(pid):
    """The folder as an import of `pid` leaves it when killed between its
    moves: the originals in its safety folder, the staged copies not yet
    placed."""
    reset()
    shutil.rmtree(f"{data}/.backups", ignore_errors=True)
    backups, staging, safety = f"{data}/.backups", f".restore-{pid}-a1b2c3", "20260101_000000"
    write(f"{backups}/{staging}/config.yaml", b"accounts: []\n")
    write(f"{backups}/{staging}/Plugins/bank-parser.yaml", b"name: Bank\n")
    os.makedirs(f"{backups}/{safety}")
    names = ["config.yaml", "Plugins"]

    def items(folder):
        return [{"name": n, "device": os.lstat(f"{folder}/{n}").st_dev, "inode": os.lstat(f"{folder}/{n}").st_ino}
                for n in names]
    journal = {"pid": pid, "staging": staging, "safety": safety, "moved": names, "placed": names,
               "movedItems": items(data), "placedItems": items(f"{backups}/{staging}")}
    for n in names:
        os.rename(f"{data}/{n}", f"{backups}/{safety}/{n}")
    write(f"{backups}/.import-journal.yaml", json.dumps(journal))


# A journal whose pid runs (this script's) may be a live import's: left as
# it is, and the start says so.
half_swap(os.getpid())
said = start_without_locks()
check(f"a half swap of a running pid is left: {said}", not os.path.exists(f"{data}/config.yaml"))
check(f"and the start tells what was left: {said}", "may still run" in said and f"process {os.getpid()}" in said)
# A journal whose pid no process has: undone.
half_swap(2147483646)  # above any pid_max
said = start_without_locks()
check(f"a killed import's half swap is undone without locks: {said}", tree(data) == before)
check(f"and the start says so: {said}", "an interrupted backup import was undone" in said)
left = sorted(os.listdir(f"{data}/.backups"))
check(f"no staging folder or journal is left without locks: {left}",
      not any(n.startswith(".restore-") or n.startswith(".import-journal") for n in left))

print(f"import_backup: {trials} trials, {killed} killed while running, {undone} undone, {stood} completed "
      f"({seconds:.2f} s a run)")

finish(home)
