#!/usr/bin/env python3
"""Statement fetch end to end: build/invoke-command --lines on a fresh HOME
with the session's real Secret Service, against the test Dovecot. An account
and a sender are saved (the password goes to the keyring), fetch_statements
downloads the sender's statements with its fetch-progress events, a second
fetch saves nothing new, and update_data reads what was fetched."""
import json, os, shutil, subprocess, sys, tempfile

invoke, fixtures = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mail"))
from dovecot_fixture import Dovecot  # noqa: E402
import mail_samples  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bank_plugin import write_bank_parser  # noqa: E402
from lines_session import Checks, home_env, require_session_bus  # noqa: E402

require_session_bus()

with open(f"{fixtures}/statement.pdf", "rb") as f:
    statement = f.read()
bank = "Example Bank <statements@bank.example>"
mailbox = [
    (mail_samples.message("statement", bank, date="Mon, 05 Feb 2024 09:00:00 +0000",
                          parts=[("application/pdf", "statement.pdf", None, statement)]),
     mail_samples.arrival(2024, 2, 5)),
    (mail_samples.message("no-files", bank, date="Tue, 06 Feb 2024 09:00:00 +0000"), mail_samples.arrival(2024, 2, 6)),
]

check = Checks()

with Dovecot(mailboxes={"kz": {"Bank": mailbox}}) as server:
    home = tempfile.mkdtemp(prefix="kz-fetch-")
    env = home_env(home, SSL_CERT_FILE=server.ca_file)
    proc = subprocess.Popen([invoke, "--lines"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True)

    def call(name, args=None):
        """The answer, and the events printed before it."""
        proc.stdin.write(f"{name} {json.dumps(args or {})}\n")
        proc.stdin.flush()
        events = []
        while True:
            kind, _, body = proc.stdout.readline().rstrip("\n").partition(" ")
            if kind != "event":
                return kind, json.loads(body), events
            event, _, payload = body.partition(" ")
            events.append((event, json.loads(payload)))

    plugins, statements = f"{home}/Plugins", f"{home}/Statements"
    os.makedirs(plugins)
    write_bank_parser(plugins)
    kind, _, _ = call("save_settings", {"settings": {"pluginsDir": plugins,
                                                     "databasePath": f"{statements}/transactions.sqlite"}})
    check("save_settings", kind == "ok")
    account = {"id": "", "label": "Personal", "email": "kz@example.org", "imapHost": server.host,
               "imapPort": server.port, "username": "kz", "mailbox": "Bank", "savePath": statements,
               "enabled": True, "senders": []}
    kind, saved, _ = call("save_account", {"req": {"account": account, "password": server.users["kz"]}})
    check("save_account", kind == "ok")
    account_id = saved["id"]
    kind, sender, _ = call("save_sender", {"accountId": account_id, "filePassword": None,
                                           "sender": {"id": "", "address": "statements@bank.example",
                                                      "institution": "Example Bank",
                                                      "parserPlugin": "bank-parser.yaml"}})
    check("save_sender", kind == "ok")

    request = {"req": {"accountId": account_id, "from": "2024-02-01", "to": "2024-02-29"}}
    kind, result, events = call("fetch_statements", request)
    check("fetch_statements answers", kind == "ok")
    messages = [p["message"] for name, p in events if name == "fetch-progress"]
    check("its events come as they happen", messages == [
        f"Connecting to {server.host}…", "Searching for emails from statements@bank.example…",
        "Downloading emails 1–2 of 2…", "Done"])
    check("it counts both messages, one without files",
          kind == "ok" and result["emailsFound"] == 2 and result["emailsWithoutFiles"] == 1)
    files = result["files"] if kind == "ok" else []
    check("the statement is saved under the institution and month",
          len(files) == 1 and files[0]["save"] == "saved"
          and files[0]["path"] == f"{statements}/Example Bank/2024-02/Personal - Example Bank - statement.pdf")
    check("February is present", kind == "ok" and result["missing"] == [])

    kind, again, _ = call("fetch_statements", request)
    check("a second fetch saves nothing new",
          kind == "ok" and [f["save"] for f in again["files"]] == ["alreadySaved"])

    kind, wrong, _ = call("fetch_statements", {"req": {"accountId": account_id, "from": "2024-03-01",
                                                       "to": "2024-02-01"}})
    check("dates the wrong way round", kind == "error" and wrong == "The start date is after the end date")
    kind, unknown, _ = call("fetch_statements", {"req": {"accountId": "nope", "from": "2024-02-01",
                                                         "to": "2024-02-01"}})
    check("an unknown account", kind == "error" and unknown == "Email account not found")

    kind, update, _ = call("update_data", {"from": "2024-02", "to": "2024-02"})
    check("update_data reads the fetched statement",
          kind == "ok" and update[0]["summary"]["parsed"] == 1 and update[0]["summary"]["rows"] > 0)

    proc.stdin.close()
    proc.wait()
    flags = server.flags("kz", "Bank")
    check("the messages stay unread", all("\\Seen" not in f for f in flags.values()))
    shutil.rmtree(home, ignore_errors=True)

check.finish()
