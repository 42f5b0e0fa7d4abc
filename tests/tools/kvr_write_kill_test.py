#!/usr/bin/env python3
"""Kill -9 at random moments: a kvr_write that moves rows from the networth
table to the income table runs through build/invoke-command and is killed
over many trials. After every kill the next command that opens the folder
(kvr_files) finds the two tables both as before or both as written, never one
of each, and nothing of the write is left beside them.

    kvr_write_kill_test.py INVOKE [TRIALS]"""
import hashlib, json, os, random, signal, subprocess, sys, time

from invoke_trials import check, finish, private_home, runner

invoke = sys.argv[1]
trials = int(sys.argv[2]) if len(sys.argv) > 2 else 20
ROWS, MOVED = 30000, 5000
random.seed(os.environ.get("KZ_KILL_SEED", str(time.time())))

home, env = private_home("kz-kvr-kill-")
run = runner(invoke, env)
kavero = f"{home}/Kavero data"
os.makedirs(kavero)


def csv_text(header, rows):
    return "".join(",".join(r) + "\n" for r in [header] + rows)


header = ["id", "type", "category", "description", "amount", "monthYear"]
networth_header = header + ["isEmergencyFund", "goal"]
networth = [[str(8000000000000000 + i), "Asset", "Savings", f"Account {i}", f"{i}.25", "2024-01", "0", ""]
            for i in range(ROWS)]
income = [[str(8000000000100000 + i), "Active", "Salary", f"Pay {i}", f"{i}.5", "2024-01"] for i in range(ROWS)]
old = (csv_text(networth_header, networth), csv_text(header, income))
# The write moves the last rows of networth over to income.
moved = [[r[0], "Passive", "Interest", r[3], r[4], r[5]] for r in networth[-MOVED:]]
new = (csv_text(networth_header, networth[:-MOVED]), csv_text(header, income + moved))
sha = lambda text: hashlib.sha256(text.encode()).hexdigest()
line = "kvr_write " + json.dumps({"suffix": "_x", "writes": [
    {"base": "networth", "header": networth_header, "rows": networth[:-MOVED], "expectedHash": sha(old[0])},
    {"base": "income", "header": header, "rows": income + moved, "expectedHash": sha(old[1])},
]}) + "\n"


def tables():
    result = []
    for name in ("networth_x.csv", "income_x.csv"):
        with open(f"{kavero}/{name}") as f:
            result.append(f.read())
    return tuple(result)


def reset():
    for name, text in zip(("networth_x.csv", "income_x.csv"), old):
        with open(f"{kavero}/{name}", "w") as f:
            f.write(text)


def renaming():
    return os.path.exists(f"{kavero}/.kavero-automation-journal.json")


def start():
    proc = subprocess.Popen([invoke, "--lines"], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    proc.stdin.write(line)
    proc.stdin.flush()
    return proc


run("set_kvr_folder", {"folder": kavero})
reset()
began = time.monotonic()
proc = start()
answer = proc.stdout.readline()
seconds = time.monotonic() - began
proc.stdin.close()
proc.wait()
check("the uninterrupted write answers ok", answer.startswith("ok "))
check("and writes both tables", tables() == new)

killed = mixed = journaled = 0
for trial in range(trials):
    reset()
    proc = start()
    if trial % 2 == 0:
        time.sleep(random.uniform(0.0, seconds * 1.1))
    else:
        # Aimed at the short stretch that matters: the renames, which begin
        # once the journal beside the tables names them.
        deadline = time.monotonic() + seconds * 2
        while time.monotonic() < deadline and not renaming():
            time.sleep(0.0002)
        time.sleep(random.uniform(0.0, 0.015))
    proc.send_signal(signal.SIGKILL)
    killed += proc.wait() == -signal.SIGKILL
    # What the kill left, before anything repairs it.
    left = set(os.listdir(kavero)) - {"networth_x.csv", "income_x.csv", ".kavero-automation-backups"}
    mixed += tables() not in (old, new)
    journaled += ".kavero-automation-journal.json" in left
    files = run("kvr_files", {})
    now = tables()
    check(f"trial {trial}: both tables as before or both as written", now in (old, new))
    check(f"trial {trial}: kvr_files shows the same tables",
          [files["files"][t]["hash"] for t in ("networth", "income")] == [sha(t) for t in now])
    rest = sorted(set(os.listdir(kavero)) - {"networth_x.csv", "income_x.csv", ".kavero-automation-backups"})
    check(f"trial {trial}: nothing of the write is left beside the tables (was: {sorted(left)}, now: {rest})",
          not rest)
print(f"kvr_write: {trials} trials, {killed} killed while running, {journaled} while the set was being renamed, "
      f"{mixed} of those with the tables mixed until the next command ({seconds:.2f} s a run)")

finish(home)
