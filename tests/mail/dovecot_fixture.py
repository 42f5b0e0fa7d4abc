#!/usr/bin/env python3
"""A throwaway Dovecot IMAP server on a free loopback port, for tests.

As a module:

    with Dovecot() as server:          # the sample mailboxes of mail_samples.py
        server.host, server.port, server.ca_file, server.users

As a program it starts the server, prints one line of JSON (host, port,
caFile, otherCaFile, users, tokens, maildir, log) and keeps running until
standard input ends or it gets SIGTERM/SIGINT. While it runs it answers lines
on standard input, one JSON line each:

    flags USER MAILBOX     -> {"uid": ["\\Seen", ...], ...} read with imaplib
    quit                   -> stops

`dovecot_fixture.py --flags DESCRIPTION USER MAILBOX` answers the same for a
server started elsewhere, given the JSON line it printed.

TLS comes from a CA made for this run (caFile); otherCaFile is a second CA
that signed nothing the server uses, for tests of an untrusted chain. The
certificate is for "localhost" only. XOAUTH2 goes through Dovecot's oauth2
passdb, which asks a small token checker on loopback; the tokens of `tokens`
are the valid ones.

Dovecot will not run its login and mail processes as root: as root the
packages' own users serve (dovenull for login, dovecot for mail, which then
owns the Maildir); as anyone else every process runs as the current user.
"""

import base64
import grp
import http.server
import imaplib
import json
import os
import pwd
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import mail_samples  # noqa: E402

# Quotes, a backslash and a blank: LOGIN must quote and escape them.
DEFAULT_USERS = {"kz": 'Pa"ss\\word 1', "second": "plain-password"}
DEFAULT_TOKENS = {"good-token-kz": "kz"}


def mutf7(name):
    """The modified UTF-7 form of a mailbox name (RFC 3501 5.1.3)."""
    out, pending = [], []

    def flush():
        if pending:
            raw = "".join(pending).encode("utf-16-be")

            out.append("&" + base64.b64encode(raw).decode().rstrip("=").replace("/", ",") + "-")
            pending.clear()

    for ch in name:
        if 0x20 <= ord(ch) <= 0x7E:
            flush()
            out.append("&-" if ch == "&" else ch)
        else:
            pending.append(ch)
    flush()
    return "".join(out)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_certificates(folder):
    """A CA, a certificate for localhost signed by it, and an unrelated CA."""
    def run(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       cwd=folder)

    for ca in ("ca", "other-ca"):
        run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
            "-subj", f"/CN=kz test {ca}",
            "-keyout", f"{ca}.key", "-out", f"{ca}.pem")
    run("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=localhost",
        "-keyout", "server.key",
        "-out", "server.csr")
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
        "-days", "2", "-extfile", "server.ext", "-out", "server.pem")
    return os.path.join(folder, "ca.pem"), os.path.join(folder, "other-ca.pem")


class TokenChecker:
    """The introspection endpoint Dovecot's oauth2 passdb asks (POST token=...)."""

    def __init__(self, tokens):
        tokens = dict(tokens)

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                form = urllib.parse.parse_qs(self.rfile.read(length).decode())
                token = (form.get("token") or [""])[0]
                user = tokens.get(token)
                body = json.dumps({"active": True, "username": user} if user else {"active": False}).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/introspect"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Dovecot:
    def __init__(self, mailboxes=None, users=None, tokens=None):
        """`mailboxes`: {user: {mailbox: [(message bytes, arrival datetime), ...]}}; by
        default the sample mailboxes of mail_samples for the user "kz"."""
        self.users = dict(users or DEFAULT_USERS)
        self.tokens = dict(tokens or DEFAULT_TOKENS)
        self.mailboxes = mailboxes if mailboxes is not None else {"kz": mail_samples.sample_mailboxes()}
        self.host = "localhost"
        self.port = None
        self.process = None
        self.folder = None
        self.checker = None
        self._counter = 0

    # -- lifecycle ---------------------------------------------------------

    def start(self):
        self.folder = tempfile.mkdtemp(prefix="kz-dovecot-")
        try:
            self._start()
        except BaseException:
            self.stop()
            raise
        return self

    def _start(self):
        root = os.geteuid() == 0
        if root:
            # The unprivileged processes must reach their files below it.
            os.chmod(self.folder, 0o755)
            mail = pwd.getpwnam("dovecot")
            self.mail_uid, self.mail_gid = mail.pw_uid, mail.pw_gid
            login_user, internal_user = "dovenull", "dovecot"
        else:
            self.mail_uid, self.mail_gid = os.geteuid(), os.getegid()
            login_user = internal_user = pwd.getpwuid(self.mail_uid).pw_name
        internal_group = grp.getgrgid(self.mail_gid).gr_name if not root else "dovecot"

        self.ca_file, self.other_ca_file = make_certificates(self.folder)
        self.checker = TokenChecker(self.tokens)
        self.maildir_root = os.path.join(self.folder, "mail")
        os.makedirs(self.maildir_root)
        for user in self.users:
            self._maildir(user, "INBOX")
        for user, boxes in self.mailboxes.items():
            for box, messages in boxes.items():
                self._maildir(user, box)
                for data, arrival in messages:
                    self.add_message(user, box, data, arrival)
        if root:
            for dirpath, dirnames, filenames in os.walk(self.maildir_root):
                for name in [dirpath] + [os.path.join(dirpath, n) for n in filenames]:
                    os.chown(name, self.mail_uid, self.mail_gid)

        passwd = os.path.join(self.folder, "users")
        with open(passwd, "w") as f:
            for user, password in self.users.items():
                f.write(f"{user}:{{PLAIN}}{password}::::::\n")
        os.chmod(passwd, 0o644)
        oauth = os.path.join(self.folder, "oauth2.conf")
        with open(oauth, "w") as f:
            f.write(f"introspection_mode = post\nintrospection_url = {self.checker.url}\n"
                    "username_attribute = username\nactive_attribute = active\nactive_value = true\n"
                    "force_introspection = yes\n")
        os.chmod(oauth, 0o644)

        self.port = free_port()
        run = os.path.join(self.folder, "run")
        os.makedirs(run)
        self.log = os.path.join(self.folder, "dovecot.log")
        conf = os.path.join(self.folder, "dovecot.conf")
        with open(conf, "w") as f:
            f.write(f"""
protocols = imap
listen = 127.0.0.1
base_dir = {run}
state_dir = {run}/state
instance_name = kz-test-{self.port}
log_path = {self.log}
default_login_user = {login_user}
default_internal_user = {internal_user}
default_internal_group = {internal_group}
first_valid_uid = 1
first_valid_gid = 1
ssl = required
ssl_cert = <{self.folder}/server.pem
ssl_key = <{self.folder}/server.key
auth_mechanisms = plain login xoauth2
disable_plaintext_auth = yes
auth_failure_delay = 0
mail_location = maildir:{self.maildir_root}/%u
passdb {{
  driver = passwd-file
  mechanisms = plain login
  args = scheme=PLAIN {passwd}
}}
passdb {{
  driver = oauth2
  mechanisms = xoauth2
  args = {oauth}
}}
userdb {{
  driver = static
  args = uid={self.mail_uid} gid={self.mail_gid} home={self.maildir_root}/%u
}}
service imap-login {{
  inet_listener imap {{
    port = 0
  }}
  inet_listener imaps {{
    port = {self.port}
    ssl = yes
  }}
}}
service anvil {{
  chroot =
}}
service imap-login {{
  chroot =
}}
service auth {{
  unix_listener auth-userdb {{
    user = {internal_user}
  }}
}}
""")
        os.makedirs(os.path.join(run, "state"))
        if root:
            os.chown(run, 0, 0)
        self.process = subprocess.Popen(["dovecot", "-F", "-c", conf], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 30
        while True:
            if self.process.poll() is not None:
                raise RuntimeError("dovecot stopped: " + self.process.stderr.read().decode(errors="replace")
                                   + self._log_tail())
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    break
            except OSError:
                if time.monotonic() > deadline:
                    raise RuntimeError("dovecot did not listen" + self._log_tail())
                time.sleep(0.05)

    def _log_tail(self):
        try:
            with open(self.log) as f:
                return "\n" + f.read()[-4000:]
        except OSError:
            return ""

    def stop(self):
        if self.process is not None:
            if self.process.poll() is None:
                os.kill(self.process.pid, signal.SIGTERM)
                try:
                    self.process.wait(timeout=15)
                except subprocess.TimeoutExpired:
                    os.kill(self.process.pid, signal.SIGKILL)
                    self.process.wait()
            self.process = None
        if self.checker is not None:
            self.checker.close()
            self.checker = None
        if self.folder is not None:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # -- mailboxes ----------------------------------------------------------

    def _maildir(self, user, mailbox):
        base = os.path.join(self.maildir_root, user)
        if mailbox != "INBOX":
            base = os.path.join(base, "." + mutf7(mailbox))
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(base, sub), exist_ok=True)
        return base

    def add_message(self, user, mailbox, data, arrival, flags=""):
        """Files one message; its arrival date (IMAP's INTERNALDATE, which SINCE
        and BEFORE compare) is the file's time."""
        base = self._maildir(user, mailbox)
        self._counter += 1
        name = f"{int(arrival.timestamp())}.M{self._counter}P{os.getpid()}.kz:2,{flags}"
        path = os.path.join(base, "cur", name)
        with open(path, "wb") as f:
            f.write(data)
        stamp = arrival.timestamp()
        os.utime(path, (stamp, stamp))
        if os.geteuid() == 0 and self.process is not None:
            os.chown(path, self.mail_uid, self.mail_gid)
        return path

    # -- a second client ------------------------------------------------------

    def flags(self, user, mailbox):
        """Every message's flags by UID, read with imaplib (EXAMINE: read-only)."""
        context = ssl.create_default_context(cafile=self.ca_file)
        with imaplib.IMAP4_SSL(self.host, self.port, ssl_context=context) as client:
            client.login(user, self.users[user])
            status, _ = client.select(imaplib_quote(mutf7(mailbox)), readonly=True)
            if status != "OK":
                raise RuntimeError(f"no mailbox {mailbox}")
            status, data = client.uid("FETCH", "1:*", "(FLAGS)")
            out = {}
            for item in data:
                if not item:
                    continue
                text = item.decode() if isinstance(item, bytes) else item[0].decode()
                uid = text.split("UID ")[1].split()[0].rstrip(")")
                flags = text.split("FLAGS (")[1].split(")")[0].split()
                out[uid] = flags
            client.logout()
            return out

    def description(self):
        return {"host": self.host, "port": self.port, "caFile": self.ca_file,
                "otherCaFile": self.other_ca_file, "users": self.users, "tokens": self.tokens,
                "maildir": self.maildir_root, "log": self.log, "pid": self.process.pid}


def imaplib_quote(name):
    return '"' + name.replace("\\", "\\\\").replace('"', '\\"') + '"'


def flags_of_running(description, user, mailbox):
    server = Dovecot(users=description["users"])
    server.host, server.port, server.ca_file = description["host"], description["port"], description["caFile"]
    return server.flags(user, mailbox)


def main():
    if len(sys.argv) >= 5 and sys.argv[1] == "--flags":
        print(json.dumps(flags_of_running(json.loads(sys.argv[2]), sys.argv[3], " ".join(sys.argv[4:]))))
        return
    server = Dovecot()
    stopping = threading.Event()

    def on_signal(*_):
        stopping.set()
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, on_signal)
    try:
        server.start()
        print(json.dumps(server.description()), flush=True)
        for line in sys.stdin:
            words = line.split()
            if not words:
                continue
            if words[0] == "quit":
                break
            if words[0] == "flags" and len(words) >= 3:
                try:
                    print(json.dumps(server.flags(words[1], " ".join(words[2:]))), flush=True)
                except Exception as e:  # the test sees the failure as an answer
                    print(json.dumps({"error": str(e)}), flush=True)
            else:
                print(json.dumps({"error": "unknown request"}), flush=True)
    except KeyboardInterrupt:
        pass
    finally:
        server.stop()


if __name__ == "__main__":
    main()
