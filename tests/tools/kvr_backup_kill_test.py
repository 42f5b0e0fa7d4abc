#!/usr/bin/env python3
"""Kill -9 while a backup of Kavero's tables is being made: the backup a
kvr_write takes first (the same as kvr_export's) and the safety copy of
restore_kvr_backup, each run through build/invoke-command and killed over
many trials. After every kill, export_info lists only whole backups (every
table, all as they were at one moment), and once the next backup is made no
temporary of a copy is left in the backups folder; a backup cut short is
gone once the folder is opened again.

    kvr_backup_kill_test.py INVOKE [TRIALS]"""
import hashlib, json, os, random, signal, subprocess, sys, time

from invoke_trials import check, finish, private_home, runner

invoke = sys.argv[1]
trials = int(sys.argv[2]) if len(sys.argv) > 2 else 20
ROWS = 40000
random.seed(os.environ.get("KZ_KILL_SEED", str(time.time())))

home, env = private_home("kz-kvr-backup-kill-")
run = runner(invoke, env)
kavero = f"{home}/Kavero data"
backups = f"{kavero}/.kavero-automation-backups"
os.makedirs(kavero)

header = ["id", "type", "category", "description", "amount", "monthYear"]
TABLES = ("networth", "income", "expense", "planned")


def table_text(base, version):
    rows = [[str(8000000000000000 + i), "Active", "Salary", f"{base} {version} {i}", f"{i}.5", "2024-01"]
            for i in range(ROWS)]
    return "".join(",".join(r) + "\n" for r in [header] + rows)


# Two whole sets of the tables: the one before the write and the one after.
old = {f"{t}_x.csv": table_text(t, "old") for t in TABLES}
new = {f"{t}_x.csv": table_text(t, "new") for t in TABLES}
sha = lambda text: hashlib.sha256(text.encode()).hexdigest()
write_line = "kvr_write " + json.dumps({"suffix": "_x", "writes": [
    {"base": "income", "header": header, "rows": [r.split(",") for r in new["income_x.csv"].splitlines()[1:]],
     "expectedHash": sha(old["income_x.csv"])}]}) + "\n"


def put(tables):
    for name, text in tables.items():
        with open(f"{kavero}/{name}", "w") as f:
            f.write(text)


def contents(folder):
    result = {}
    for name in os.listdir(folder):
        with open(f"{folder}/{name}") as f:
            result[name] = f.read()
    return result


def folders():
    return set(os.listdir(backups)) if os.path.isdir(backups) else set()


def signature(folder):
    """What each file of a folder is as a file: a rewrite, a rename or a
    removal changes it."""
    return sorted((e.name, e.inode(), e.stat().st_size, e.stat().st_mtime_ns) for e in os.scandir(folder))


# The listed backups already found whole, by the signature they had then: one
# is read again only once its files have changed, so the trials do not read
# every earlier backup again.
found_whole = {}


def holds_one_set(folder):
    now = signature(folder)
    if found_whole.get(folder) == now:
        return True
    whole = contents(folder) in (old, new)
    if whole:
        found_whole[folder] = now
    return whole


def start(line):
    proc = subprocess.Popen([invoke, "--lines"], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    proc.stdin.write(line)
    proc.stdin.flush()
    return proc


def timed(line):
    began = time.monotonic()
    proc = start(line)
    answer = proc.stdout.readline()
    seconds = time.monotonic() - began
    proc.stdin.close()
    proc.wait()
    return answer, seconds


run("set_kvr_folder", {"folder": kavero})
# A whole backup of the old set, the one the restores put back.
put(old)
answer, write_seconds = timed(write_line)
check("the uninterrupted write answers ok", answer.startswith("ok "))
(whole,) = folders()
check("its backup holds every table as it was", contents(f"{backups}/{whole}") == old)
restore_line = "restore_kvr_backup " + json.dumps({"backup": f"{backups}/{whole}"}) + "\n"
put(new)
answer, restore_seconds = timed(restore_line)
check("the uninterrupted restore answers ok", answer.startswith("ok "))

sets = {"write": (old, write_line, write_seconds), "restore": (new, restore_line, restore_seconds)}
killed = {"write": 0, "restore": 0}
cut = {"write": 0, "restore": 0}
for trial in range(trials):
    kind = ("write", "restore")[trial % 2]
    tables, line, seconds = sets[kind]
    put(tables)
    before = folders()
    proc = start(line)
    if trial % 4 < 2:
        time.sleep(random.uniform(0.0, seconds * 1.1))
    else:
        # Aimed at the copying, which begins once the new folder is there.
        deadline = time.monotonic() + seconds * 2
        while time.monotonic() < deadline and folders() == before:
            time.sleep(0.0002)
        time.sleep(random.uniform(0.0, 0.02))
    proc.send_signal(signal.SIGKILL)
    killed[kind] += proc.wait() == -signal.SIGKILL
    made = folders() - before
    cut[kind] += any(name.startswith(".unfinished-") or contents(f"{backups}/{name}") != tables for name in made)
    # A restore cut short in its renames is put back by the next command that opens the folder, and a backup
    # cut short is removed.
    run("kvr_files", {}, parse=False)
    unfinished = [name for name in folders() if name.startswith(".unfinished-")]
    check(f"trial {trial} ({kind}): the next opening removes the backups cut short (left: {unfinished})",
          not unfinished)
    info = run("export_info", {})
    for listed in info["backups"]:
        name = os.path.basename(listed)
        check(f"trial {trial} ({kind}): listed backup {name} holds one whole set of the tables",
              holds_one_set(listed))

# One more backup sweeps what the kills left.
put(old)
answer, _ = timed(write_line)
check("a write after the kills answers ok", answer.startswith("ok "))
left = [f"{folder}/{name}" for folder in folders() for name in os.listdir(f"{backups}/{folder}")
        if ".tmp-" in name]
check(f"no temporary is left in the backups folder (was: {left})", not left)
print(f"backups: {trials} trials, killed while running {killed}, of those with a backup cut short {cut}")

finish(home)
