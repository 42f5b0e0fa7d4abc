#!/usr/bin/env python3
"""Kill -9 at random moments: update_data and apply_rules run through
build/invoke-command and are killed over many trials. After every kill the
database passes PRAGMA integrity_check, no half-written backup is listed,
and one more run completes with the same stored and classified rows as an
uninterrupted run.

    kill_test.py INVOKE [UPDATE_TRIALS] [APPLY_TRIALS]"""
import glob, json, os, random, shutil, signal, sqlite3, subprocess, sys, time

from invoke_trials import check, finish, private_home, runner, write

invoke = sys.argv[1]
update_trials = int(sys.argv[2]) if len(sys.argv) > 2 else 14
apply_trials = int(sys.argv[3]) if len(sys.argv) > 3 else 10
FILES, ROWS = 240, 30
random.seed(os.environ.get("KZ_KILL_SEED", str(time.time())))

home, env = private_home("kz-kill-")
run = runner(invoke, env)
plugins, statements = f"{home}/Plugins", f"{home}/Statements"
database = f"{statements}/transactions.sqlite"


def rules(category):
    write(f"{plugins}/kill-rule.yaml", f"""name: Kill test rules
rules:
  - {{kind: income, type: active, category: Salary, match: {{description: SALARY}}}}
  - {{kind: expense, type: essential, category: {category}, match: {{description: GROCER}}}}
  - {{kind: asset, category: Savings, match: {{description: BALANCE}}}}
  - {{kind: expense, type: non-essential, category: Other, match: {{direction: out}}}}
""")


# The setup: settings through the command, one account with one CSV sender.
run("save_settings", {"settings": {"pluginsDir": plugins, "databasePath": database}})
config = next(p for p in glob.glob(f"{home}/**/config.yaml", recursive=True))
write(f"{plugins}/kill-parser.yaml", """name: Kill test bank
fileTypes: [csv]
table:
  columns: {date: Date, description: Description, amount: Amount}
""")
rules("Groceries")
sender = {"id": "s1", "address": "bank@example.com", "institution": "Bank", "hasFilePassword": False,
          "parserPlugin": "kill-parser.yaml"}
account = {"id": "a1", "label": "Me", "email": "me@example.com", "imapHost": "imap.example.com", "imapPort": 993,
           "username": "me", "mailbox": "INBOX", "savePath": statements, "enabled": True, "senders": [sender]}
write(config, json.dumps({"accounts": [account],
                          "settings": {"pluginsDir": plugins, "databasePath": database}}))
for n in range(FILES):
    month = f"{2000 + n // 12:04}-{n % 12 + 1:02}"
    lines = ["Date,Description,Amount"]
    for i in range(ROWS):
        what = "SALARY ACME" if i % 10 == 0 else "GROCER HIGH ST" if i % 3 == 0 else "CARD SHOP"
        sign = "" if i % 10 == 0 else "-"
        lines.append(f"{month}-{i % 28 + 1:02},{what} {n}-{i},{sign}{i + 1}.{n % 100:02}")
    write(f"{statements}/Bank/{month}/Me - Bank - {month}.csv", "\n".join(lines) + "\n")


def reset(from_copy=None):
    for path in glob.glob(f"{database}*") + glob.glob(f"{statements}/read-failures.yaml"):
        os.remove(path)
    shutil.rmtree(f"{statements}/.db-backups", ignore_errors=True)
    if from_copy:
        shutil.copyfile(from_copy, database)


def state():
    """Everything that a finished run decides, in a fixed order."""
    db = sqlite3.connect(database)
    try:
        return {
            "statements": db.execute("SELECT file_hash, plugin FROM statements ORDER BY 1").fetchall(),
            "rows": db.execute("SELECT uuid, kind, type, category, subcategory, rule FROM transactions "
                               "ORDER BY uuid").fetchall(),
            "income": db.execute("SELECT * FROM income ORDER BY id").fetchall(),
            "expenses": db.execute("SELECT * FROM expenses ORDER BY id").fetchall(),
            "networth": db.execute("SELECT * FROM networth ORDER BY id").fetchall(),
        }
    finally:
        db.close()


def integrity(path, read_only=True):
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True) if read_only else sqlite3.connect(path)
    try:
        return db.execute("PRAGMA integrity_check").fetchone()[0]
    finally:
        db.close()


def timed(name, args):
    start = time.monotonic()
    run(name, args)
    return time.monotonic() - start


def kill_during(name, args, longest):
    proc = subprocess.Popen([invoke, name, json.dumps(args)], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    time.sleep(random.uniform(0.02, longest))
    proc.send_signal(signal.SIGKILL)
    return proc.wait() == -signal.SIGKILL


update = {"from": None, "to": None}
reset()
update_seconds = timed("update_data", update)
finished = state()
check("the uninterrupted run stores every row", len(finished["rows"]) == FILES * ROWS)
unclassified = [r for r in finished["rows"] if r[1] is None]
check("and classifies every row", not unclassified)
shutil.copyfile(database, f"{home}/complete.sqlite")

killed = 0
for trial in range(update_trials):
    reset()
    killed += kill_during("update_data", update, update_seconds * 1.1)
    if os.path.exists(database):
        check(f"update_data trial {trial}: integrity", integrity(database, False) == "ok")
    run("update_data", update)
    check(f"update_data trial {trial}: the next run ends as an uninterrupted one", state() == finished)
print(f"update_data: {update_trials} trials, {killed} killed while running ({update_seconds:.2f} s a run)")

rules("Food")
reset(f"{home}/complete.sqlite")
apply_seconds = timed("apply_rules", {})
applied = state()
check("apply_rules changes the classification", applied != finished)
killed = 0
for trial in range(apply_trials):
    reset(f"{home}/complete.sqlite")
    killed += kill_during("apply_rules", {}, apply_seconds * 1.1)
    check(f"apply_rules trial {trial}: integrity", integrity(database, False) == "ok")
    listed = run("list_db_backups", {})
    for backup in listed:
        whole = integrity(backup["path"]) == "ok"
        check(f"apply_rules trial {trial}: listed backup {os.path.basename(backup['path'])} is whole", whole)
        if whole:
            db = sqlite3.connect(f"file:{backup['path']}?mode=ro", uri=True)
            count = db.execute("SELECT COUNT(*) FROM transactions").fetchone()[0]
            db.close()
            check(f"apply_rules trial {trial}: listed backup holds every row", count == FILES * ROWS)
    now = state()
    check(f"apply_rules trial {trial}: all of the run or none of it", now in (finished, applied))
    run("apply_rules", {})
    check(f"apply_rules trial {trial}: the next run ends as an uninterrupted one", state() == applied)
print(f"apply_rules: {apply_trials} trials, {killed} killed while running ({apply_seconds:.2f} s a run)")

finish(home)
