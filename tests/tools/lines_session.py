"""What the end-to-end scripts that drive build/invoke-command --lines share:
the skip when there is no D-Bus session for the keyring, a private home, one
long-running process answering a command a line, and checks collected rather
than stopping at the first."""
import json, os, subprocess, sys, tempfile


def require_session_bus():
    """Skips the script (or fails it, under KZ_REQUIRE_KEYRING) outside a
    D-Bus session: the keyring lives there."""
    if os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        return
    if os.environ.get("KZ_REQUIRE_KEYRING"):
        sys.exit("no D-Bus session for the keyring")
    print("skipped: no D-Bus session (run through scripts/test)")
    sys.exit(0)


def home_env(home, **extra):
    """The environment of a start-up whose every folder lies below `home`."""
    return dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share", **extra)


def new_home(prefix):
    return tempfile.mkdtemp(prefix=prefix)


class Lines:
    """invoke-command --lines: a command and its JSON arguments a line in,
    "ok <json>" or "error <json>" a line out."""

    def __init__(self, invoke, env):
        self.proc = subprocess.Popen([invoke, "--lines"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True)

    def call(self, name, args=None):
        self.proc.stdin.write(f"{name} {json.dumps(args or {})}\n")
        self.proc.stdin.flush()
        kind, _, body = self.proc.stdout.readline().rstrip("\n").partition(" ")
        return kind, json.loads(body)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


class Checks:
    """Prints each check and keeps the failed ones; `finish` ends the script."""

    def __init__(self):
        self.failures = []

    def __call__(self, what, ok):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            self.failures.append(what)
        return ok

    def finish(self):
        sys.exit(f"{len(self.failures)} check(s) failed" if self.failures else 0)
