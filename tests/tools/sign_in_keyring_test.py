#!/usr/bin/env python3
"""The Microsoft sign-in end to end: build/invoke-command --sign-in-root
against the loopback fake of the identity platform (tests/mail/https_fake.py,
its CA trusted through SSL_CERT_FILE), on a fresh HOME, with the session's
real Secret Service (scripts/test provides a throwaway gnome-keyring), then
test_connection with a saved sign-in against the test Dovecot. The
refresh token must land in the keyring and nowhere else: not in the data
root, not in any output but the finished poll's answer."""
import contextlib, json, os, subprocess, sys, tempfile, time

invoke, fake = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lines_session import Checks, home_env, require_session_bus  # noqa: E402
require_session_bus()

sys.path.insert(0, os.path.dirname(os.path.abspath(fake)))
from dovecot_fixture import Dovecot  # noqa: E402

home = tempfile.mkdtemp(prefix="kz-sign-in-")
state = os.path.join(home, "fake")
server = subprocess.Popen([sys.executable, fake, state])
with contextlib.ExitStack() as stack:
    stack.callback(server.wait, timeout=10)
    stack.callback(server.terminate)  # by its process id, whatever happens below
    mail = stack.enter_context(Dovecot())
    deadline = time.time() + 20
    while not os.path.exists(os.path.join(state, "port")) and time.time() < deadline:
        time.sleep(0.05)
    port = int(open(os.path.join(state, "port")).read())
    # One trust file for both peers: the identity fake and the mail server.
    trusted = os.path.join(home, "trusted.pem")
    with open(trusted, "w") as f:
        f.write(open(os.path.join(state, "ca.pem")).read() + open(mail.ca_file).read())
    root = f"https://127.0.0.1:{port}/idp"
    data_home = os.path.join(home, "user")
    env = home_env(data_home, SSL_CERT_FILE=trusted)
    os.makedirs(data_home)

    check = Checks()

    TOKEN = "rt-issued-6c1f0e2a9b"
    outputs = []  # everything the tool printed, but the finished poll's answer

    single = subprocess.run([invoke, "--sign-in-root", root, "microsoft_sign_in_start", '{"clientId":"  "}'],
                            capture_output=True, text=True, env=env)
    outputs += [single.stdout, single.stderr]
    started = json.loads(single.stdout) if single.returncode == 0 else {}
    check("a single call starts a sign-in", started.get("userCode") == "QWER-TYUI"
          and started.get("deviceCode", "").startswith("dc-flow-") and list(started) ==
          ["userCode", "verificationUri", "deviceCode", "interval", "expiresIn"])

    refused = subprocess.run([invoke, "--sign-in-root", "http://example.com/idp", "--lines"],
                             capture_output=True, text=True, env=env, input="")
    check("a plain http root elsewhere is refused", refused.returncode == 64)

    proc = subprocess.Popen([invoke, "--sign-in-root", root, "--lines"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)

    def call(name, args, secret_answer=False):
        proc.stdin.write(f"{name} {json.dumps(args)}\n")
        proc.stdin.flush()
        line = proc.stdout.readline()
        if not secret_answer:
            outputs.append(line)
        kind, _, body = line.rstrip("\n").partition(" ")
        return kind, json.loads(body)

    kind, info = call("microsoft_sign_in_start", {"clientId": "kz-e2e-app"})
    check("microsoft_sign_in_start answers the device code", kind == "ok" and info["deviceCode"] == "dc-flow-kz-e2e-app")
    polls = []
    for _ in range(5):
        kind, poll = call("microsoft_sign_in_poll", {"clientId": "kz-e2e-app", "deviceCode": info["deviceCode"]},
                          secret_answer=True)
        polls.append(poll)
        if kind != "ok" or poll["status"] == "done":
            break
        outputs.append(json.dumps(poll))
    check("the polls wait, then finish", [p.get("status") for p in polls] == ["pending", "pending", "done"])
    check("the finished poll holds the refresh token and the address",
          polls[-1] == {"status": "done", "refreshToken": TOKEN, "email": "ada@example.test"})

    kind, expired = call("microsoft_sign_in_poll", {"clientId": "", "deviceCode": "dc-expired"})
    check("an expired code is answered as such", kind == "error" and expired == "The code expired. Click Sign in with Microsoft again.")

    account = {"id": "", "providerId": "outlook", "label": "Outlook", "email": "ada@example.test",
               "imapHost": "outlook.office365.com", "imapPort": 993, "username": "ada@example.test",
               "mailbox": "INBOX", "savePath": f"{data_home}/Statements", "enabled": True, "senders": [],
               "signIn": "microsoft", "microsoftClientId": "kz-e2e-app"}
    kind, saved = call("save_account", {"req": {"account": account, "password": TOKEN}})
    check("the signed-in account is saved", kind == "ok")
    lookup = subprocess.run(["secret-tool", "lookup", "service", "kavero-automation", "username", f"imap:{saved['id']}"],
                            capture_output=True, text=True)
    check("the refresh token is in the keyring", lookup.stdout == TOKEN)

    # The fetch's road: a saved refresh token renewed into an access token the mail server accepts.
    mailbox = dict(account, imapHost=f" {mail.host} ", imapPort=mail.port, username="kz", microsoftClientId="")
    renewable = "rt-for:" + next(t for t, user in mail.tokens.items() if user == "kz")
    kind, mail_account = call("save_account", {"req": {"account": mailbox, "password": renewable}})
    kind, count = call("test_connection", {"account": mail_account})
    check("test_connection signs in with XOAUTH2 and counts the inbox", kind == "ok" and count == 3)
    elsewhere = dict(mail_account, imapHost="127.0.0.1")
    kind, refused = call("test_connection", {"account": elsewhere})
    check("the saved sign-in is not sent to another server",
          kind == "error" and refused == "Sign in with Microsoft again to test this server")

    kind, _ = call("delete_account", {"id": saved["id"]})
    kind, _ = call("delete_account", {"id": mail_account["id"]})
    proc.stdin.close()
    outputs.append(proc.stderr.read())
    proc.wait(timeout=30)

    leaked = [p for p in outputs if TOKEN in p]
    check("no other output carries the refresh token", not leaked)
    stored = []
    for folder, _, files in os.walk(data_home):
        for f in files:
            with open(os.path.join(folder, f), "rb") as fh:
                if TOKEN.encode() in fh.read():
                    stored.append(os.path.join(folder, f))
    check("no file of the data root holds the refresh token", not stored)
check.finish()
