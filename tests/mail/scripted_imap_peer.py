#!/usr/bin/env python3
"""A scripted IMAP server over TLS on loopback, for what Dovecot will not do.

    scripted_imap_peer.py MODE

prints {"port": N, "caFile": PATH} and serves connections one after another
until standard input ends. After each connection it prints
{"received": [lines the client sent], "connection": N}, N counting the
connections from 0. Modes:

    bye           greets with an untagged BYE and closes
    drop          greets, then closes as soon as the client sends a line
    stall         greets, then never answers
    huge-literal  signs in and examines, then announces a 100 MB literal
    no-exists     an EXAMINE reply without EXISTS; LOGOUT answered BAD
    listen        greets, then answers every command OK (records what came:
                  a command with literals as one text, CR LF after each
                  literal's marker; a "{n}" literal is invited with "+")
    literal-plus  as listen, with LITERAL+ listed in the LOGIN reply
    silent-tcp    accepts the TCP connection and never starts TLS
    flood         a hostile mailbox: SEARCH finds UIDs 1-4; the FETCH of them
                  brings unsolicited 48 MB messages for other UIDs, UID 1
                  three times, UID 2 as a body over 64 MiB, UID 3 behind six
                  40 MB literals in its own response, and UID 4 as a genuine
                  message of about 60 MiB; HEADER fetches get UID 2's header
    trickle       answers UID FETCH with one byte every 50 ms, for good
    chatter       answers UID FETCH with "* OK still here", for good
    search-flood  answers UID SEARCH with three lines of 600 UIDs each
    empty-search  answers UID SEARCH with one UID, then 1,000 empty "* SEARCH"
    ahead         lists ESEARCH once signed in, and answers LOGIN, the first
                  UID SEARCH and the first UID FETCH only once the command
                  after each has come too, as a server a long way off would
                  see a client that does not wait: the first search finds
                  UIDs 1-25 (three groups), the second none; a client that
                  waits for each answer gets nothing and the connection is
                  closed after 20 seconds

These serve connections side by side, numbered as they come, and their
search finds UIDs 1-80 (eight groups), every message fetched whole, each
with one PDF attachment named statement.pdf of its own bytes. So that the
second connection is open, and has taken its groups, before the first has
taken them all, the first connection's first UID FETCH is answered only once
a second connection has sent one too (or has ended), and its second UID
FETCH only once the second has sent its whole answer to that one (or has
ended, or its client has not read from it for two seconds):

    pair-order        UIDs 1-200, and the second connection sends the end of
                      its first UID FETCH only after the messages of its
                      second, as Dovecot may
    pair-late         UIDs 1-200, the first connection's second UID FETCH
                      answered at once, and the second connection's first
                      one only once the first connection's client has asked
                      for its thirteenth group (or two seconds after its
                      twelfth, for a client that waits for this answer
                      first): the client has had the first's later group
                      before the second's earlier one
    pair-big          the second connection's messages carry a 12 MiB PDF
                      named big.pdf, the same bytes in each (16 MiB each)
    pair-big-cut      pair-big, and the first connection breaks at its third
                      UID FETCH, while the second's client holds its messages
    pair-huge-second  the second connection announces its first message as a
                      literal of 1 GiB, then sends nothing more
    pair-huge-first   the first connection does the same for UID 71
    second-cut        the second connection breaks after sending the first
                      message it was asked for
    second-refused    the second connection's LOGIN is refused
    second-bye        the second connection is greeted with an untagged BYE

and without waiting for one another:

    one-order         pair-order's mailbox (UIDs 1-200), for one connection
    pair-silent       a second connection is taken and never greeted
    pair-last         UIDs 1-70 (seven groups), the first connection's first
                      UID FETCH answered once the second has sent one, and
                      the second's answered a second after the first has
                      answered the one for UID 60 (or has ended): by then its
                      client has been given all of the first's groups
    silent-second     the same with UIDs 1-5 (one group)

When standard input ends, every mode prints {"accepted": N}, the number of
connections it took.
"""

import base64
import json
import os
import re
import time
import shutil
import socket
import ssl
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dovecot_fixture import make_certificates  # noqa: E402


def tag_of(line):
    return line.split(" ", 1)[0]


def flood_message(uid, attachment=b""):
    """A message from the watched sender with one PDF attachment."""
    data = attachment or b"%PDF-1.4\n% flood " + str(uid).encode() + b"\n%%EOF\n"
    body = base64.encodebytes(data).replace(b"\n", b"\r\n")
    return (b"From: Bank <statements@bank.example>\r\n"
            b"Date: Thu, 15 Jan 2026 09:30:00 +0000\r\n"
            b"Subject: Flood " + str(uid).encode() + b"\r\n"
            b"MIME-Version: 1.0\r\n"
            b"Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
            b"--b\r\nContent-Type: text/plain\r\n\r\nhello\r\n"
            b"--b\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n"
            b"Content-Disposition: attachment; filename=\"flood-" + str(uid).encode() + b".pdf\"\r\n\r\n"
            + body + b"--b--\r\n")


def serve_flood_fetch(conn, tag):
    def literal(prefix, data, suffix=b")"):
        conn.sendall(prefix + b" {" + str(len(data)).encode() + b"}\r\n")
        conn.sendall(data)
        conn.sendall(suffix + b"\r\n")

    junk = b"x" * 48_000_000
    for uid in range(100, 108):
        literal(f"* {uid} FETCH (UID {uid} BODY[]".encode(), junk)
    for _ in range(3):
        literal(b"* 1 FETCH (UID 1 BODY[]", flood_message(1))
    conn.sendall(b"* 2 FETCH (UID 2 BODY[] {" + str((64 << 20) + 1).encode() + b"}\r\n")
    chunk = b"y" * (1 << 20)
    for _ in range(64):
        conn.sendall(chunk)
    conn.sendall(b"y)\r\n")
    piece = b"z" * 40_000_000
    conn.sendall(b"* 3 FETCH (UID 3")
    for _ in range(6):
        conn.sendall(b" X-JUNK {" + str(len(piece)).encode() + b"}\r\n")
        conn.sendall(piece)
    literal(b" BODY[]", flood_message(3))
    big = b"%PDF-1.4\n" + bytes(range(256)) * (44 * 4096) + b"\n%%EOF\n"
    literal(b"* 4 FETCH (UID 4 BODY[]", flood_message(4, big))
    conn.sendall(f"{tag} OK done\r\n".encode())


def flood_header():
    return flood_message(2).split(b"\r\n\r\n", 1)[0] + b"\r\n\r\n"


def answer_ahead(tag, cmd, send, conn, state):
    """The "ahead" mode's answer to one command."""
    verb = cmd.partition(" ")[2].split(" ", 1)[0].upper()
    if verb == "LOGIN":
        send(f"{tag} OK [CAPABILITY IMAP4rev1 ESEARCH] signed in")
        return
    if verb == "EXAMINE":
        send("* 25 EXISTS")
    elif verb == "UID" and "SEARCH RETURN (ALL)" in cmd:
        state["searches"] += 1
        send(f'* ESEARCH (TAG "{tag}") UID' + (" ALL 1:20,21,22:25" if state["searches"] == 1 else ""))
    elif verb == "UID" and "SEARCH" in cmd:
        state["searches"] += 1
        send("* SEARCH " + " ".join(str(n) for n in range(1, 26)) if state["searches"] == 1 else "* SEARCH")
    elif verb == "UID" and "FETCH" in cmd:
        uids = [int(n) for n in cmd.split(" ")[3].split(",")]
        for uid in uids:
            data = flood_message(uid)
            conn.sendall(f"* {uid} FETCH (UID {uid} BODY[] {{{len(data)}}}\r\n".encode() + data + b")\r\n")
    elif verb == "LOGOUT":
        send("* BYE bye")
    send(f"{tag} OK done")


def serve_ahead(conn, line, send):
    """Holds the first LOGIN, UID SEARCH and UID FETCH until the next command
    has come: the client must have sent it without waiting."""
    state = {"searches": 0}
    held = set()
    conn.settimeout(20)
    while True:
        cmd = line()
        if cmd is None:
            return
        kind = next((k for k in ("LOGIN", "UID SEARCH", "UID FETCH") if k in cmd.upper()), None)
        pending = [cmd]
        if kind and kind not in held:
            held.add(kind)
            follower = line()
            if follower is None:
                return
            pending.append(follower)
        for c in pending:
            tag = c.split(" ", 1)[0]
            answer_ahead(tag, c, send, conn, state)
            if "LOGOUT" in c.upper():
                return


HELD = ("pair-order", "pair-late", "pair-big", "pair-big-cut", "pair-huge-second", "pair-huge-first", "second-cut", "second-refused",
        "second-bye")
SIDE_BY_SIDE = HELD + ("one-order", "pair-silent", "silent-second", "pair-last")
SILENT_SECOND = ("pair-silent", "silent-second")
HUGE = 1 << 30


class Pair:
    """What either connection of a held mode waits for of the other."""

    def __init__(self):
        self.fetched = threading.Event()   # a second connection sent a UID FETCH, or ended
        self.answered = threading.Event()  # ... sent its whole first answer, or ended
        self.lock = threading.Lock()
        self.sending_since = None          # when the second's last piece began to go out
        self.twelfth = threading.Event()     # the first connection's twelfth UID FETCH came, or it ended
        self.thirteenth = threading.Event()  # ... its thirteenth
        self.first_done = threading.Event()  # ... it answered the fetch of UID 60, or ended

    def ended(self):
        self.fetched.set()
        self.answered.set()

    def first_ended(self):
        self.twelfth.set()
        self.thirteenth.set()
        self.first_done.set()

    def first_asked(self, fetches):
        if fetches == 12:
            self.twelfth.set()
        if fetches == 13:
            self.thirteenth.set()

    def wait_first_ahead(self):
        """Until the first connection's client asked for its thirteenth
        group, or two seconds after its twelfth."""
        if self.twelfth.wait(60):
            self.thirteenth.wait(2)

    def wait_answered(self):
        """Until the second answered, or its client has left a piece of it
        unread for two seconds (a client that holds what it takes back)."""
        deadline = time.monotonic() + 60
        while not self.answered.wait(0.1) and time.monotonic() < deadline:
            with self.lock:
                if self.sending_since is not None and time.monotonic() - self.sending_since > 2:
                    return

    def send(self, conn, data):
        for at in range(0, len(data), 1 << 16):
            with self.lock:
                self.sending_since = time.monotonic()
            conn.sendall(data[at:at + (1 << 16)])
        with self.lock:
            self.sending_since = None


PAIR = Pair()
BIG_PDF = b"%PDF-1.4\n" + bytes(range(256)) * (48 * 1024) + b"\n%%EOF\n"


def side_by_side_message(mode, number, uid):
    if mode in ("pair-big", "pair-big-cut") and number > 0:
        return flood_message(uid, BIG_PDF).replace(f"flood-{uid}.pdf".encode(), b"big.pdf")
    pdf = b"%PDF-1.4\n% one of its own " + str(uid).encode() + b"\n%%EOF\n"
    return flood_message(uid, pdf).replace(f"flood-{uid}.pdf".encode(), b"statement.pdf")


def serve_side_by_side_fetch(mode, number, cmd, tag, send, conn, state):
    """False when the connection is to end."""
    fetches = state["fetches"]
    if (mode in HELD or mode == "pair-last") and number == 0 and fetches == 1:
        PAIR.fetched.wait(60)
    if mode == "pair-big-cut" and number == 0 and fetches == 3:
        return False
    if mode in HELD and mode != "pair-late" and number == 0 and fetches == 2:
        PAIR.wait_answered()
    if mode == "pair-late" and number == 0:
        PAIR.first_asked(fetches)
    if number > 0:
        PAIR.fetched.set()
    if mode == "pair-late" and number > 0 and fetches == 1:
        PAIR.wait_first_ahead()
    if mode == "pair-last" and number > 0:
        PAIR.first_done.wait(60)
        time.sleep(1)
    for uid in fetched_uids(cmd):
        huge = (mode == "pair-huge-second" and number > 0) or (mode == "pair-huge-first" and uid == 71)
        if huge:
            conn.sendall(f"* {uid} FETCH (UID {uid} BODY[] {{{HUGE}}}\r\n".encode())
            if number > 0:
                PAIR.answered.set()
            return False
        message = side_by_side_message(mode, number, uid)
        PAIR.send(conn, f"* {uid} FETCH (UID {uid} BODY[] {{{len(message)}}}\r\n".encode() + message + b")\r\n")
        if number > 0 and mode == "second-cut":
            return False
    if number > 0 and mode == "pair-order" and fetches == 1:
        state["unended"].append(tag)
        return True
    for earlier in state["unended"]:
        send(f"{earlier} OK done")
    state["unended"].clear()
    send(f"{tag} OK done")
    if number > 0:
        PAIR.answered.set()
    if number == 0 and 60 in fetched_uids(cmd):
        PAIR.first_done.set()
    return True


def fetched_uids(cmd):
    """The UIDs a "UID FETCH set ..." command names."""
    uids = []
    for part in cmd.split(" ")[3].split(","):
        first, _, last = part.partition(":")
        uids.extend(range(int(first), int(last or first) + 1))
    return uids


def serve_side_by_side(mode, number, cmd, tag, verb, send, conn, state):
    """The side-by-side modes' answer to one command: False when the
    connection is to end."""
    if verb == "LOGIN" and number > 0 and mode == "second-refused":
        send(f"{tag} NO [LIMIT] too many connections")
    elif verb == "EXAMINE":
        send("* 200 EXISTS")
        send(f"{tag} OK [READ-ONLY] done")
    elif verb == "UID" and "SEARCH" in cmd:
        last = {"silent-second": 5, "pair-order": 200, "pair-late": 200, "one-order": 200, "pair-last": 70}.get(mode, 80)
        send("* SEARCH " + " ".join(str(n) for n in range(1, last + 1)))
        send(f"{tag} OK done")
    elif verb == "UID" and "FETCH" in cmd:
        return serve_side_by_side_fetch(mode, number, cmd, tag, send, conn, state)
    elif verb == "LOGOUT":
        send("* BYE bye")
        send(f"{tag} OK done")
        return False
    else:
        send(f"{tag} OK done")
    return True


def serve(mode, conn, number=0):
    received = []
    reader = conn.makefile("rb")

    def send(text):
        conn.sendall(text.encode() + b"\r\n")

    def line():
        raw = reader.readline()
        while raw:
            marker = re.search(rb"\{(\d+)(\+?)\}\r\n$", raw)
            if not marker:
                break
            if not marker.group(2):
                send("+ go ahead")
            literal = reader.read(int(marker.group(1)))
            rest = reader.readline()
            if len(literal) < int(marker.group(1)) or not rest:
                return None
            raw += literal + rest
        if not raw:
            return None
        text = raw.decode(errors="replace").rstrip("\r\n")
        received.append(text)
        return text

    try:
        if mode == "bye" or (mode == "second-bye" and number > 0):
            send("* BYE not today")
            return received
        if mode in SILENT_SECOND and number > 0:
            while line() is not None:
                pass
            return received
        send("* OK scripted peer ready")
        if mode == "ahead":
            serve_ahead(conn, line, send)
            return received
        if mode == "stall":
            while line() is not None:
                pass
            return received
        state = {"fetches": 0, "unended": []}
        while True:
            cmd = line()
            if cmd is None or mode == "drop":
                return received
            tag, _, rest = cmd.partition(" ")
            verb = rest.split(" ", 1)[0].upper()
            if mode in SIDE_BY_SIDE:
                state["fetches"] += verb == "UID" and "FETCH" in cmd
                if not serve_side_by_side(mode, number, cmd, tag, verb, send, conn, state):
                    # A literal announced and never sent: the client is
                    # left reading it until it goes.
                    while mode.startswith("pair-huge") and line() is not None:
                        pass
                    return received
            elif verb == "LOGIN" and mode == "literal-plus":
                send(f"{tag} OK [CAPABILITY IMAP4rev1 LITERAL+] signed in")
            elif verb == "EXAMINE":
                if mode != "no-exists":
                    send("* 1 EXISTS")
                send(f"{tag} OK [READ-ONLY] done")
            elif verb == "UID" and mode == "flood" and "SEARCH" in cmd:
                send("* SEARCH 1 2 3 4")
                send(f"{tag} OK done")
            elif verb == "UID" and mode == "flood" and "HEADER" in cmd:
                header = flood_header()
                conn.sendall(b"* 2 FETCH (UID 2 BODY[HEADER] {" + str(len(header)).encode() + b"}\r\n"
                             + header + b")\r\n")
                send(f"{tag} OK done")
            elif verb == "UID" and mode == "flood":
                serve_flood_fetch(conn, tag)
            elif verb == "UID" and mode == "cut-off" and "SEARCH" in cmd:
                send("* SEARCH " + " ".join(str(n) for n in range(1, 16)))
                send(f"{tag} OK done")
            elif verb == "UID" and mode == "cut-off":
                # The first group arrives whole; the connection breaks after
                # the first message of the second.
                first = int(re.search(r"FETCH (\d+)", cmd).group(1))
                for uid in range(first, min(first + 10, 16) if first == 1 else first + 1):
                    message = flood_message(uid)
                    conn.sendall(f"* {uid} FETCH (UID {uid} BODY[] {{{len(message)}}}\r\n".encode() + message
                                 + b")\r\n")
                if first != 1:
                    return received
                send(f"{tag} OK done")
            elif verb == "UID" and mode == "trickle":
                send("* 1 FETCH (UID 1 BODY[] {100000}")
                while True:
                    conn.sendall(b"t")
                    time.sleep(0.05)
            elif verb == "UID" and mode == "chatter":
                while True:
                    send("* OK still here")
            elif verb == "UID" and mode == "search-flood":
                for first in (1, 601, 1201):
                    send("* SEARCH " + " ".join(str(n) for n in range(first, first + 600)))
                send(f"{tag} OK done")
            elif verb == "UID" and mode == "empty-search":
                send("* SEARCH 7")
                for _ in range(1000):
                    send("* SEARCH")
                send(f"{tag} OK done")
            elif verb == "UID" and mode == "huge-literal":
                send("* 1 FETCH (UID 1 BODY[] {100000000}")
                conn.sendall(b"x" * 65536)
                return received
            elif verb == "LOGOUT":
                if mode == "no-exists":
                    send(f"{tag} BAD not now")
                else:
                    send("* BYE bye")
                    send(f"{tag} OK done")
                return received
            else:
                send(f"{tag} OK done")
    except (OSError, ssl.SSLError, socket.timeout):
        return received


def main():
    mode = sys.argv[1]
    folder = tempfile.mkdtemp(prefix="kz-peer-")
    try:
        run(mode, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def run(mode, folder):
    ca_file, _ = make_certificates(folder)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(json.dumps({"port": listener.getsockname()[1], "caFile": ca_file}), flush=True)
    held = []
    printing = threading.Lock()

    def serve_one(raw, number):
        try:
            with context.wrap_socket(raw, server_side=True) as conn:
                received = serve(mode, conn, number)
        except (OSError, ssl.SSLError):
            received = []
        if number > 0:
            PAIR.ended()
        else:
            PAIR.first_ended()
        with printing:
            print(json.dumps({"received": received, "connection": number}), flush=True)

    accepted = [0]

    def accept_loop():
        while True:
            try:
                raw, _ = listener.accept()
            except OSError:
                return
            with printing:
                accepted[0] += 1
            if mode == "silent-tcp":
                # Accepts and never starts TLS: the handshake waits.
                held.append(raw)
                continue
            number = accepted[0] - 1
            if mode in SIDE_BY_SIDE:
                threading.Thread(target=serve_one, args=(raw, number), daemon=True).start()
            else:
                serve_one(raw, number)

    threading.Thread(target=accept_loop, daemon=True).start()
    sys.stdin.read()
    listener.close()
    with printing:
        print(json.dumps({"accepted": accepted[0]}), flush=True)


if __name__ == "__main__":
    main()
