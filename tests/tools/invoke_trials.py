"""What the kill tests that drive build/invoke-command share: a private home
for the start-up it runs, calls that must succeed, files written with their
folders, and checks collected rather than stopping at the first."""
import json, os, shutil, subprocess, sys, tempfile

failures = []


def private_home(prefix):
    home = tempfile.mkdtemp(prefix=prefix)
    return home, dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share")


def check(what, ok):
    if not ok:
        print("FAIL " + what)
        failures.append(what)
    return ok


def runner(invoke, env):
    """A call of one command that must answer a result, parsed; with
    parse=False the result (a large one, say) is only required, not kept."""
    def run(name, args, parse=True):
        out = subprocess.PIPE if parse else subprocess.DEVNULL
        done = subprocess.run([invoke, name, json.dumps(args)], env=env, stdout=out, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            sys.exit(f"{name} failed: {done.stdout or ''} {done.stderr}")
        return json.loads(done.stdout) if parse else None
    return run


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)


def finish(home):
    """Removes the private home and ends the script: failed if a check failed."""
    shutil.rmtree(home, ignore_errors=True)
    if failures:
        sys.exit(f"{len(failures)} check(s) failed")
    print("ok")
