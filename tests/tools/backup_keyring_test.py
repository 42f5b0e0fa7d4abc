#!/usr/bin/env python3
"""Backups end to end: build/invoke-command --lines exports an application
folder (configuration, a plugin, a statement, a WAL database and two saved
passwords in the session's real Secret Service) with a passphrase, the
passwords are then cleared from the keyring, and a second process on a fresh
HOME imports the backup. The restored folder must give the same setup:
config (folders moved to the new home), plugins, database rows and keyring
entries. secret-tool and python's sqlite3 and zipfile check the results
independently of our code."""
import glob, os, sqlite3, subprocess, sys, tempfile, zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lines_session import Checks, Lines, home_env, require_session_bus  # noqa: E402

invoke = sys.argv[1]
require_session_bus()

check = Checks()

def App(home):
    return Lines(invoke, home_env(home))

def lookup(user):
    r = subprocess.run(["secret-tool", "lookup", "service", "kavero-automation", "username", user], capture_output=True, text=True)
    return r.stdout if r.returncode == 0 else None

def clear(user):
    subprocess.run(["secret-tool", "clear", "service", "kavero-automation", "username", user], check=True)

def data_folder(home):
    found = glob.glob(f"{home}/**/config.yaml", recursive=True)
    return os.path.dirname(found[0]) if found else None

# The first home: an account with a password, a sender with a file password.
home1 = tempfile.mkdtemp(prefix="kz-backup-a-")
first = App(home1)
kind, folder_info = first.call("app_folder_info")
data1 = folder_info["folder"]
account = {"id": "", "providerId": "custom", "label": "Bank mail", "email": "me@example.org", "imapHost": "imap.example.org",
           "imapPort": 993, "username": "me", "mailbox": "INBOX", "savePath": f"{data1}/Statements", "enabled": True,
           "senders": [], "signIn": "password"}
kind, saved = first.call("save_account", {"req": {"account": account, "password": "imap: secret #1"}})
account_id = saved["id"]
kind, sender = first.call("save_sender", {"accountId": account_id, "filePassword": " pdf secret ",
                                          "sender": {"id": "", "address": "statements@bank.example", "institution": "Bank"}})
imap_user, statement_user = f"imap:{account_id}", f"statement:{account_id}:{sender['id']}"
os.makedirs(f"{data1}/Plugins", exist_ok=True)
with open(f"{data1}/Plugins/bank-parser.yaml", "w") as f:
    f.write("name: Example Bank\n")
os.makedirs(f"{data1}/Statements/Bank/2024-03", exist_ok=True)
with open(f"{data1}/Statements/Bank/2024-03/statement.pdf", "wb") as f:
    f.write(b"%PDF-1.4 statement")
# The rows stay in the WAL file alone: their writer is gone without closing
# the database, as a killed run leaves it. (While another program has it
# open, the program's own opening waits and is refused.)
subprocess.run([sys.executable, "-c", """import os, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("PRAGMA journal_mode=WAL")
db.execute("PRAGMA wal_autocheckpoint=0")
db.execute("CREATE TABLE IF NOT EXISTS probe(v TEXT)")
db.executemany("INSERT INTO probe VALUES (?)", [(f"row {i}",) for i in range(30)])
db.commit()
os._exit(0)""", f"{data1}/Statements/transactions.sqlite"], check=True)
check("the rows are left in the WAL file", os.path.getsize(f"{data1}/Statements/transactions.sqlite-wal") > 0)

backup = f"{home1}/out/backup.zip"
os.makedirs(os.path.dirname(backup))
kind, exported = first.call("export_backup", {"dest": backup, "includeStatements": True, "passphrase": "a long passphrase"})
check("export_backup answers its figures", kind == "ok" and exported["passwords"] == 2 and exported["files"] >= 3)
kind, short = first.call("export_backup", {"dest": backup, "includeStatements": False, "passphrase": "short"})
check("a short passphrase is refused", kind == "error" and short == "Use a passphrase of at least 8 characters.")
first.close()
z = zipfile.ZipFile(backup)
check("python reads every entry", z.testzip() is None)
names = z.namelist()
check("the layout", names[:2] == ["manifest.yaml", "config.yaml"] and names[-1] == "passwords.yaml"
      and "Plugins/bank-parser.yaml" in names and "Statements/transactions.sqlite" in names
      and not any(n.endswith("-wal") or n.endswith("-shm") for n in names))
check("no secret in the clear", not any(s in z.read(n) for n in names for s in (b"imap: secret", b"pdf secret")))
check("unzip -t agrees", subprocess.run(["unzip", "-tq", backup], capture_output=True).returncode == 0)

clear(imap_user)
clear(statement_user)
check("the keyring entries are gone before the import", lookup(imap_user) is None and lookup(statement_user) is None)

# The second home: a fresh start, then the import.
home2 = tempfile.mkdtemp(prefix="kz-backup-b-")
second = App(home2)
kind, manifest = second.call("inspect_backup", {"path": backup})
check("inspect_backup shows the manifest", kind == "ok" and manifest["includesPasswords"] and manifest["sourceFolder"] == data1)
kind, refused = second.call("import_backup", {"path": backup, "passphrase": "a long passphrase "})
check("a wrong passphrase is refused", kind == "error" and refused == "Wrong passphrase: the passwords couldn't be unlocked.")
kind, imported = second.call("import_backup", {"path": backup, "passphrase": "a long passphrase"})
check(f"import_backup answers {imported}", kind == "ok" and imported["passwords"] == 2 and imported["files"] == exported["files"] + 1)
kind, accounts = second.call("list_accounts")
data2 = data_folder(home2)
check("the account is back, its folder moved to the new home",
      kind == "ok" and accounts[0]["id"] == account_id and accounts[0]["savePath"] == f"{data2}/Statements")
check("the keyring holds the passwords again", lookup(imap_user) == "imap: secret #1" and lookup(statement_user) == " pdf secret ")
check("the plugin is back", open(f"{data2}/Plugins/bank-parser.yaml").read() == "name: Example Bank\n")
rows = sqlite3.connect(f"{data2}/Statements/transactions.sqlite").execute("select count(*) from probe").fetchone()[0]
check("the database rows are back", rows == 30)
kind, info = second.call("app_folder_info")
check("app_folder_info counts the restored statement", kind == "ok" and info["years"][0]["year"] == "2024" and info["oldestMonth"] == "2024-03")
second.close()
clear(imap_user)
clear(statement_user)
check.finish()
