#!/usr/bin/env python3
"""A scripted IMAP server over TLS on loopback, for what Dovecot will not do.

    scripted_imap_peer.py MODE

prints {"port": N, "caFile": PATH} and serves connections one after another
until standard input ends. After each connection it prints
{"received": [lines the client sent]}. Modes:

    bye           greets with an untagged BYE and closes
    drop          greets, then closes as soon as the client sends a line
    stall         greets, then never answers
    huge-literal  signs in and examines, then announces a 100 MB literal
    no-exists     an EXAMINE reply without EXISTS; LOGOUT answered BAD
    listen        greets, then answers every command OK (records what came)
    silent-tcp    accepts the TCP connection and never starts TLS
"""

import json
import os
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


def serve(mode, conn):
    received = []
    reader = conn.makefile("rb")

    def send(text):
        conn.sendall(text.encode() + b"\r\n")

    def line():
        raw = reader.readline()
        if not raw:
            return None
        text = raw.decode(errors="replace").rstrip("\r\n")
        received.append(text)
        return text

    try:
        if mode == "bye":
            send("* BYE not today")
            return received
        send("* OK scripted peer ready")
        if mode == "stall":
            while line() is not None:
                pass
            return received
        while True:
            cmd = line()
            if cmd is None or mode == "drop":
                return received
            tag, _, rest = cmd.partition(" ")
            verb = rest.split(" ", 1)[0].upper()
            if verb == "EXAMINE":
                if mode != "no-exists":
                    send("* 1 EXISTS")
                send(f"{tag} OK [READ-ONLY] done")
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
    except (OSError, ssl.SSLError):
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

    def accept_loop():
        while True:
            try:
                raw, _ = listener.accept()
            except OSError:
                return
            if mode == "silent-tcp":
                # Accepts and never starts TLS: the handshake waits.
                held.append(raw)
                continue
            try:
                with context.wrap_socket(raw, server_side=True) as conn:
                    received = serve(mode, conn)
            except (OSError, ssl.SSLError):
                received = []
            print(json.dumps({"received": received}), flush=True)

    threading.Thread(target=accept_loop, daemon=True).start()
    sys.stdin.read()
    listener.close()


if __name__ == "__main__":
    main()
