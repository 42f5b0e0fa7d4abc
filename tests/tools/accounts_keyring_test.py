#!/usr/bin/env python3
"""Accounts and senders end to end: build/invoke-command --lines on a fresh
HOME against the session's real Secret Service (scripts/test runs the tests
inside a private D-Bus session with a throwaway gnome-keyring). secret-tool
checks what the keyring holds, independently of our code."""
import os, subprocess, sys, tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lines_session import Checks, Lines, home_env, require_session_bus  # noqa: E402

invoke = sys.argv[1]
require_session_bus()

home = tempfile.mkdtemp(prefix="kz-accounts-")
app = Lines(invoke, home_env(home))
call = app.call

def lookup(service, user):
    r = subprocess.run(["secret-tool", "lookup", "service", service, "username", user], capture_output=True, text=True)
    return r.stdout if r.returncode == 0 else None

check = Checks()

account = {"id": "", "providerId": "custom", "label": "Bank mail", "email": "me@example.org", "imapHost": "imap.example.org",
           "imapPort": 993, "username": "me", "mailbox": "INBOX", "savePath": f"{home}/Statements", "enabled": True,
           "senders": [], "signIn": "password"}
kind, saved = call("save_account", {"req": {"account": account, "password": "imap secret"}})
check("save_account answers the account", kind == "ok" and len(saved["id"]) == 36)
account_id = saved["id"]
check("the password is in the keyring", lookup("kavero-automation", f"imap:{account_id}") == "imap secret")

kind, sender = call("save_sender", {"accountId": account_id, "filePassword": "pdf secret",
                                    "sender": {"id": "", "address": "statements@bank.example", "institution": "Bank"}})
check("save_sender answers the sender", kind == "ok" and sender["hasFilePassword"] is True)
statement_user = f"statement:{account_id}:{sender['id']}"
check("the statement password is in the keyring", lookup("kavero-automation", statement_user) == "pdf secret")

kind, listed = call("list_accounts", {})
check("list_accounts shows the account and its sender", kind == "ok" and len(listed) == 1 and listed[0]["senders"][0]["id"] == sender["id"])
config = open(f"{home}/Documents/Kavero Zederarevo/config.yaml" if os.path.isdir(f"{home}/Documents") else f"{home}/Kavero Zederarevo/config.yaml").read()
check("config.yaml holds no secret", "imap secret" not in config and "pdf secret" not in config)

kind, refused = call("save_sender", {"accountId": account_id, "sender": {"id": "", "address": "x\r\nA1 LOGOUT@bank.example", "institution": "X"}})
check("an address with a line break is refused", kind == "error" and "can't be in an email address" in refused)

kind, deleted = call("delete_account", {"id": account_id})
check("delete_account answers null", kind == "ok" and deleted is None)
check("no secret is left", lookup("kavero-automation", f"imap:{account_id}") is None and lookup("kavero-automation", statement_user) is None
      and lookup("kvr-automation", f"imap:{account_id}") is None)
kind, listed = call("list_accounts", {})
check("no account is left", kind == "ok" and listed == [])

app.close()
check.finish()
