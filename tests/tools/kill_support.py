"""What the kill -9 tests share: a fresh HOME for build/invoke-command, one
call of a command, and checks that are counted rather than stopping the run."""
import json, os, subprocess, sys, tempfile


class Session:
    def __init__(self, invoke, prefix):
        self.invoke = invoke
        self.home = tempfile.mkdtemp(prefix=prefix)
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=f"{self.home}/.config",
                        XDG_DATA_HOME=f"{self.home}/.local/share")
        self.failures = []

    def check(self, what, ok):
        if not ok:
            print("FAIL " + what)
            self.failures.append(what)
        return ok

    def run(self, name, args):
        done = subprocess.run([self.invoke, name, json.dumps(args)], env=self.env, capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"{name} failed: {done.stdout} {done.stderr}")
        return json.loads(done.stdout)
