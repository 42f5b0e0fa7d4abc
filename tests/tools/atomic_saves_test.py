#!/usr/bin/env python3
"""config.yaml under two processes and under kill -9, through
build/invoke-command on a fresh HOME. Two processes save settings at once
while this script keeps reading the file: every save succeeds and the file is
always whole. A second start in the very moment after a save created its
temporary file, or just before the save locks it, leaves that file to its
writer. Then a process is killed part way through a stream of saves, again
and again: the next start-up loads the file and sweeps the temporary files
that dead writers left (one is planted so that the sweep is always seen),
while a live writer's temporary file stays.

    atomic_saves_test.py INVOKE CREATE_PAUSE_SHIM"""
import fcntl, glob, json, os, random, select, signal, subprocess, sys, tempfile, threading, time

invoke = sys.argv[1]
pause_shim = sys.argv[2]
home = tempfile.mkdtemp(prefix="kz-saves-")
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share")

failures = []
def check(what, ok):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)

def settings(process, i):
    # A long text makes each file big enough for a torn write to show.
    return {"settings": {"pluginsDir": f"{home}/Plugins-{process}-{i}-" + "x" * 3000,
                         "databasePath": f"{home}/Statements/transactions.sqlite"}}

def start():
    return subprocess.Popen([invoke, "--lines"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True)

def one_call(name, args):
    r = subprocess.run([invoke, name, json.dumps(args)], capture_output=True, text=True, env=env)
    return r.returncode, r.stdout

# The first save creates config.yaml; find where start-up put it.
rc, _ = one_call("save_settings", settings("first", 0))
check("a first save succeeds", rc == 0)
found = glob.glob(f"{home}/**/config.yaml", recursive=True)
check("config.yaml is written", len(found) == 1)
config = found[0]
folder = os.path.dirname(config)

def whole(text):
    # The settings' last key closes a complete file.
    lines = text.rstrip("\n").split("\n")
    return text.startswith("accounts:") and text.endswith("\n") and lines[-1].strip().startswith("autoExportAfterSync:")

# Two writers at once, one reader.
stop = threading.Event()
torn = []
def reader():
    while not stop.is_set():
        try:
            with open(config) as f:
                text = f.read()
        except FileNotFoundError:
            torn.append("missing")
            continue
        if not whole(text):
            torn.append(text[:80])
reading = threading.Thread(target=reader)
reading.start()

answers = {}
def writer(name):
    proc = start()
    count = 150
    for i in range(count):
        proc.stdin.write(f"save_settings {json.dumps(settings(name, i))}\n")
    proc.stdin.close()
    answers[name] = [line.partition(" ")[0] for line in proc.stdout]
    proc.wait()
writers = [threading.Thread(target=writer, args=(n,)) for n in ("a", "b")]
for w in writers:
    w.start()
for w in writers:
    w.join()
stop.set()
reading.join()
check("every save of both processes succeeds",
      all(answers.get(n) == ["ok"] * 150 for n in ("a", "b")))
check("a reader never sees config.yaml missing, empty or torn", not torn)
check("no temporary file is left", not any(".tmp-" in n for n in os.listdir(folder)))

# A second start in the moment between the creation of a save's temporary
# and its writer's next step, and in the moment just before the writer locks
# it, whatever the file is named by then (tests/tools/create_pause_shim.cpp
# holds the writer there): its sweep of the folder must leave the live
# writer's file, and the save goes through.
fifos = tempfile.mkdtemp(prefix="kz-pause-")
paused_fifo, resume_fifo = f"{fifos}/paused", f"{fifos}/resume"
os.mkfifo(paused_fifo)
os.mkfifo(resume_fifo)
# Open both ways here, neither FIFO makes the writer's open wait; a read
# waits only for the other side's byte.
paused = os.open(paused_fifo, os.O_RDWR)
resume = os.open(resume_fifo, os.O_RDWR)
for moment, what in (("create", "right after creating its temporary file"),
                     ("lock", "right before locking its temporary file")):
    pause_env = dict(env, LD_PRELOAD=pause_shim, KZ_PAUSE_AT=moment,
                     KZ_PAUSE_MATCH=os.path.basename(config) + ".tmp-",
                     KZ_PAUSE_FIFO=paused_fifo, KZ_RESUME_FIFO=resume_fifo)
    saver = subprocess.Popen([invoke, "save_settings", json.dumps(settings(moment, 0))], env=pause_env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    # A save that ends without stopping there shows at once, by its output's end.
    ready, _, _ = select.select([paused, saver.stdout], [], [], 120)  # a bound for a hung program, not a timing
    check(f"the save stops {what}", paused in ready)
    if paused in ready:
        os.read(paused, 1)
        rc, _ = one_call("list_accounts", {})
        check(f"a second start in the moment {what} loads config.yaml", rc == 0)
    os.write(resume, b"r")
    said = saver.communicate(timeout=120)[0]
    check(f"the save held {what} succeeds: {said.strip()}", saver.returncode == 0)
    with open(config) as f:
        text = f.read()
    check(f"config.yaml is the save's held {what}", whole(text) and settings(moment, 0)["settings"]["pluginsDir"] in text)
    check(f"no temporary file of the save held {what} is left", not any(".tmp-" in n for n in os.listdir(folder)))
    # A resume byte that a save which never stopped left unread.
    if paused not in ready:
        os.read(resume, 1)
os.close(paused)
os.close(resume)

# Killed while saving.
random.seed(20)
for run in range(12):
    proc = start()
    def feed():
        try:
            for i in range(400):
                proc.stdin.write(f"save_settings {json.dumps(settings('killed', i))}\n")
                proc.stdin.flush()
        except (BrokenPipeError, OSError, ValueError):
            pass
    feeding = threading.Thread(target=feed)
    feeding.start()
    time.sleep(random.uniform(0.05, 0.5))
    proc.send_signal(signal.SIGKILL)
    proc.wait()
    feeding.join()
    planted = f"{config}.tmp-{proc.pid}-00000000000000{run:02x}"
    with open(planted, "w") as f:
        f.write("accounts: [")
    # A writer still at work holds the lock on its temporary; one whose pid
    # another process now has, but whose lock is free, is no writer's.
    live = f"{config}.tmp-{os.getpid()}-00000000000000{run:02x}"
    live_writer = open(live, "w")
    live_writer.write("accounts: [")
    live_writer.flush()
    fcntl.flock(live_writer, fcntl.LOCK_EX)
    reused = f"{config}.tmp-{os.getppid()}-00000000000000{run:02x}"
    with open(reused, "w") as f:
        f.write("accounts: [")
    rc, out = one_call("list_accounts", {})
    check(f"run {run}: start-up after the kill loads config.yaml", rc == 0 and out.strip() == "[]")
    with open(config) as f:
        check(f"run {run}: config.yaml is whole", whole(f.read()))
    left = [n for n in os.listdir(folder) if f".tmp-{proc.pid}-" in n]
    check(f"run {run}: the dead writer's temporary files are swept", left == [])
    check(f"run {run}: a live writer's temporary file stays", os.path.exists(live))
    check(f"run {run}: a temporary whose pid was reused is swept", not os.path.exists(reused))
    live_writer.close()
    os.remove(live)

if failures:
    sys.exit(f"{len(failures)} check(s) failed")
