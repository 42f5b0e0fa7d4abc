#!/usr/bin/env python3
"""Kavero's folder end to end: build/invoke-command --lines on a fresh HOME.
A CSV statement is added and classified, kvr_export writes a temporary
Kavero folder whose CSV files (read by python's csv module) hold exactly the
staged rows; then a page edit through kvr_write, a refused stale edit, and a
restore of the edit's backup through restore_kvr_backup."""
import csv, os, sys, tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lines_session import Checks, Lines, home_env, require_session_bus  # noqa: E402

invoke = sys.argv[1]
require_session_bus()

home = tempfile.mkdtemp(prefix="kz-kvr-")
app = Lines(invoke, home_env(home))
call = app.call

check = Checks()

def read_csv(path):
    with open(path, newline="", encoding="utf-8-sig") as f:
        return [r for r in csv.reader(f) if r]

plugins, statements, kavero = f"{home}/Plugins", f"{home}/Statements", f"{home}/Kavero data"
os.makedirs(plugins)
os.makedirs(kavero)
with open(f"{plugins}/bank-parser.yaml", "w") as f:
    f.write("""name: Example Bank CSV
fileTypes: [csv]
dateFormats: ['%Y-%m-%d']
table:
  columns: {date: Date, description: Description, amount: Amount}
""")
with open(f"{plugins}/bank-rule.yaml", "w") as f:
    f.write("""name: Example Bank rules
rules:
  - {kind: income, type: active, category: Salary, match: {description: SALARY}}
  - {kind: expense, type: essential, category: Groceries, match: {description: GROCER}}
""")
statement = f"{home}/january.csv"
with open(statement, "w") as f:
    f.write('Date,Description,Amount\n2024-01-03,"GROCER, HIGH ST",-42.10\n'
            '2024-01-25,SALARY ACME,2500.00\n2024-01-28,GROCER MARKET,-0.30\n')

check("save_settings", call("save_settings", {"settings": {
    "pluginsDir": plugins, "databasePath": f"{statements}/transactions.sqlite"}})[0] == "ok")
check("set_kvr_folder", call("set_kvr_folder", {"folder": kavero})[0] == "ok")
account = {"id": "", "label": "Personal", "email": "me@example.org", "imapHost": "imap.example.org", "imapPort": 993,
           "username": "me", "mailbox": "INBOX", "savePath": statements, "enabled": True, "senders": []}
kind, saved = call("save_account", {"req": {"account": account, "password": "imap secret"}})
check("save_account", kind == "ok")
kind, sender = call("save_sender", {"accountId": saved["id"], "filePassword": None, "sender": {
    "id": "", "address": "statements@bank.example", "institution": "Example Bank", "parserPlugin": "bank-parser.yaml"}})
check("save_sender", kind == "ok")
kind, added = call("add_statements", {"accountId": saved["id"], "senderId": sender["id"], "month": "2024-01",
                                      "paths": [statement]})
check("add_statements reads the statement", kind == "ok" and added["summary"]["parsed"] == 1)
kind, _ = call("update_data", {"from": "2024-01", "to": "2024-01"})
check("update_data", kind == "ok")

staged = {}
for table in ("networth", "income", "expense"):
    kind, rows = call("data_rows", {"table": table})
    staged[table] = rows if kind == "ok" else []
check("data_rows holds the classified rows", len(staged["income"]) == 1 and len(staged["expense"]) == 2)

kind, preview = call("kvr_export", {"write": False})
check("a preview writes nothing", kind == "ok" and preview["newDataSet"] and os.listdir(kavero) == [])
kind, result = call("kvr_export", {"write": True})
check("kvr_export writes", kind == "ok" and result["historyError"] is None, )
suffix = result["suffix"]

def amount_text(value):
    text = f"{round(value * 100) / 100:.2f}".rstrip("0").rstrip(".")
    return text

for table, rows in staged.items():
    path = f"{kavero}/{table}{suffix}.csv"
    records = read_csv(path)
    expected = [[str(r["id"]), r["type"], r["category"], r["description"], amount_text(r["amount"]), r["monthYear"]]
                + (["1" if r["isEmergencyFund"] else "0", r["goal"] or ""] if table == "networth" else [])
                for r in rows]
    check(f"{table}{suffix}.csv holds the staged rows", records[1:] == expected)
check("money is written to the cent", {r[4].lstrip("-") for r in read_csv(f"{kavero}/expense{suffix}.csv")[1:]}
      == {"0.3", "42.1"})

kind, info = call("export_info")
check("export_info lists the export", kind == "ok" and len(info["history"]) == 1
      and info["history"][0]["months"] == ["2024-01"] and info["history"][0]["changes"] == 3)

kind, data_set = call("kvr_files")
check("kvr_files reads the data set", kind == "ok" and data_set["suffix"] == suffix
      and set(data_set["files"]) == {"networth", "income", "expense"})
income = data_set["files"]["income"]
edited_rows = income["rows"] + [["1", "Passive Income", "Rent", "Flat", "900", "2024-01"]]
kind, written = call("kvr_write", {"suffix": suffix, "writes": [
    {"base": "income", "header": income["header"], "rows": edited_rows, "expectedHash": income["hash"]}]})
check("kvr_write writes the edit behind a backup", kind == "ok" and written["backup"] is not None
      and written["files"]["files"]["income"]["rows"] == edited_rows)
kind, stale = call("kvr_write", {"suffix": suffix, "writes": [
    {"base": "income", "header": income["header"], "rows": [], "expectedHash": income["hash"]}]})
check("a stale edit is refused", kind == "error" and "changed since it was loaded" in stale)
check("the refused edit changed nothing", read_csv(f"{kavero}/income{suffix}.csv")[1:] == edited_rows)

kind, safety = call("restore_kvr_backup", {"backup": written["backup"]})
check("restore_kvr_backup puts the edit's backup back", kind == "ok" and safety.endswith(" before restore")
      and read_csv(f"{kavero}/income{suffix}.csv") == [income["header"]] + income["rows"])
kind, refused = call("restore_kvr_backup", {"backup": f"{kavero}/.kavero-automation-backups/../"})
check("a path out of the backups is refused", kind == "error" and refused == "not one of this folder's Kavero backups")
kind, info = call("export_info")
check("export_info lists the backups newest first", kind == "ok" and info["backups"][0] == safety)

app.close()
check.finish()
