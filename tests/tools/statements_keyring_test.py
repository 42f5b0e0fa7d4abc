#!/usr/bin/env python3
"""Statements end to end: build/invoke-command --lines on a fresh HOME with
the session's real Secret Service. A sender with a saved statement-file
password gets three files added by hand (a protected PDF, a plain one and a
damaged one); update_data, stored_statements, statement_overview and
export_csv then show what became of them, and a second update_data changes
nothing."""
import os, shutil, sys, tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bank_plugin import write_bank_parser  # noqa: E402
from lines_session import Checks, Lines, home_env, require_session_bus  # noqa: E402

invoke, fixtures = sys.argv[1], sys.argv[2]
require_session_bus()

home = tempfile.mkdtemp(prefix="kz-statements-")
app = Lines(invoke, home_env(home))
call = app.call

check = Checks()

plugins, statements = f"{home}/Plugins", f"{home}/Statements"
os.makedirs(plugins)
write_bank_parser(plugins)
with open(f"{plugins}/bank-rule.yaml", "w") as f:
    f.write("""name: Example Bank rules
rules:
  - {kind: income, type: active, category: Salary, match: {description: SALARY}}
  - {kind: expense, type: essential, category: Power, match: {description: POWER}}
""")
kind, _ = call("save_settings", {"settings": {"pluginsDir": plugins, "databasePath": f"{statements}/transactions.sqlite"}})
check("save_settings", kind == "ok")

account = {"id": "", "label": "Personal", "email": "me@example.org", "imapHost": "imap.example.org", "imapPort": 993,
           "username": "me", "mailbox": "INBOX", "savePath": statements, "enabled": True, "senders": []}
kind, saved = call("save_account", {"req": {"account": account, "password": "imap secret"}})
account_id = saved["id"]
kind, sender = call("save_sender", {"accountId": account_id, "filePassword": "userr5",
                                    "sender": {"id": "", "address": "statements@bank.example",
                                               "institution": "Example Bank", "parserPlugin": "bank-parser.yaml"}})
check("save_sender keeps the statement password", kind == "ok" and sender["hasFilePassword"] is True)

def add(month, fixture):
    return call("add_statements", {"accountId": account_id, "senderId": sender["id"], "month": month,
                                   "paths": [f"{fixtures}/{fixture}"]})

kind, protected = add("2024-01", "aes-256-r5.pdf")
check("the protected PDF opens with the saved password",
      kind == "ok" and protected["summary"]["parsed"] == 1 and protected["summary"]["rows"] == 4)
kind, plain = add("2024-02", "statement.pdf")
check("the plain PDF is read", kind == "ok" and plain["summary"]["parsed"] == 1)
kind, damaged = add("2024-03", "truncated.pdf")
check("the damaged PDF is reported", kind == "ok" and len(damaged["summary"]["errors"]) == 1)
failures_file = f"{statements}/read-failures.yaml"
with open(failures_file) as f:
    failed_text = f.read()
check("read-failures.yaml names it", "Example Bank/2024-03/Personal - Example Bank - truncated.pdf" in failed_text)

kind, update = call("update_data", {"from": "2024-01", "to": "2024-03"})
check("update_data finds both stored", kind == "ok" and update[0]["summary"]["alreadyParsed"] == 2
      and update[0]["summary"]["parsed"] == 0)

# The protected file is the plain one encrypted: one statement, filed again
# in February's folder, so the later copy is read in its place and its rows
# are stored once.
kind, stored = call("stored_statements")
check("stored_statements lists the statement once, from the later copy",
      kind == "ok" and len(stored) == 1 and stored[0]["fileName"].endswith(" - statement.pdf"))

kind, overview = call("statement_overview")
# A month's file row where it has one: February's file holds January's rows,
# so February's own statement shows missing beside it.
status = {}
for r in overview:
    if r["month"] not in status or r["fileName"] is not None:
        status[r["month"]] = r["status"]
check("the overview shows replaced, read, failed and missing",
      kind == "ok" and status.get("2024-01") == "replaced" and status.get("2024-02") == "read"
      and status.get("2024-03") == "failed" and status.get("2024-04") == "missing")

def export():
    kind, count = call("export_csv", {"outPath": f"{home}/export.csv"})
    with open(f"{home}/export.csv") as f:
        return kind, count, f.read()

kind, count, csv = export()
check("export_csv writes every row with its category",
      kind == "ok" and count == 4 and "Salary" in csv and "Power" in csv)

kind, again = call("update_data", {"from": None, "to": None})
check("a second update_data stores nothing", kind == "ok" and again[0]["summary"]["parsed"] == 0)
check("and keeps every row's identity", export()[2] == csv)
with open(failures_file) as f:
    check("and leaves read-failures.yaml as it was", f.read() == failed_text)

app.close()
shutil.rmtree(home, ignore_errors=True)
check.finish()
