#!/usr/bin/env python3
"""A loopback HTTPS server for the HTTP agent and sign-in tests.

    https_fake.py STATE_DIR [--plain] [--cert-name NAME]

Makes a throwaway CA (STATE_DIR/ca.pem) and a certificate for NAME
(default: localhost and 127.0.0.1), listens on a free port of 127.0.0.1,
writes the port to STATE_DIR/port once it accepts connections, and appends
every request as one JSON line to STATE_DIR/requests.jsonl. Runs until it
is terminated.

Besides a few plain routes for the agent, it serves a fake of the Microsoft
identity platform under /idp: the device authorization endpoint
(/idp/devicecode) and the token endpoint (/idp/token), with replies shaped
like the documented ones. What a reply holds is chosen by the client id,
the device code or the refresh token sent, so a test picks its case by the
value it sends.
"""
import base64
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

LOG_LOCK = threading.Lock()
POLLS = {}  # device code -> number of polls seen, for the flows that change over time


def make_certificates(folder, name):
    def run(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)

    ca_key, ca, key, csr, cert, ext = (os.path.join(folder, f) for f in
                                       ("ca.key", "ca.pem", "server.key", "server.csr", "server.pem", "ext.cnf"))
    run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", ca_key, "-out", ca, "-days", "2", "-subj", "/CN=Test loopback CA")
    run("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", key, "-out", csr, "-subj", f"/CN={name}")
    alt = "DNS:localhost,IP:127.0.0.1" if name == "localhost" else f"DNS:{name}"
    with open(ext, "w") as f:
        f.write(f"subjectAltName={alt}\nbasicConstraints=CA:FALSE\n")
    run("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
        "-out", cert, "-days", "2", "-extfile", ext)
    return cert, key


TRACE = ("\r\nTrace ID: 0d2c6a8e-1f3b-4c55-9a77-2b1d0c9e8f00\r\nCorrelation ID: "
         "5e4f3a2b-1c0d-4e9f-8a7b-6c5d4e3f2a1b\r\nTimestamp: 2026-01-02 03:04:05Z")


def error_reply(code, description, status=400):
    return status, {"error": code, "error_description": description + TRACE, "error_codes": [70000],
                    "trace_id": "0d2c6a8e", "correlation_id": "5e4f3a2b"}


def id_token(claims):
    def segment(data):
        return base64.urlsafe_b64encode(json.dumps(data).encode()).decode().rstrip("=")
    return f"{segment({'alg': 'RS256', 'typ': 'JWT'})}.{segment(claims)}.c2lnbmF0dXJl"


def device_code_reply(form):
    client = form.get("client_id", "")
    if client == "unknown-app":
        return error_reply("invalid_client", "AADSTS700016: Application with identifier 'unknown-app' was not found.")
    if client == "html-app":
        return 500, "<html><body><h1>Service unavailable</h1></body></html>"
    if client == "odd-numbers-app":
        return 200, {"user_code": "ODD-NUMBERS", "device_code": "dc-odd", "verification_uri": 17,
                     "interval": 5.0, "message": "no expires_in here"}
    return 200, {"user_code": "QWER-TYUI", "device_code": "dc-flow-" + client,
                 "verification_uri": "https://127.0.0.1/devicelogin", "expires_in": 900, "interval": 1,
                 "message": "To sign in, use a web browser to open the page and enter the code QWER-TYUI."}


SIGNED_IN = {"access_token": "at-device-unused", "refresh_token": "rt-issued-6c1f0e2a9b",
             "token_type": "Bearer", "expires_in": 3599, "scope": "IMAP.AccessAsUser.All"}


def device_poll_reply(code):
    POLLS[code] = POLLS.get(code, 0) + 1
    if code.startswith("dc-flow-"):  # pending, then slow down, then approved
        if POLLS[code] == 1:
            return error_reply("authorization_pending", "AADSTS70016: OAuth 2.0 device flow error. Authorization is pending.")
        if POLLS[code] == 2:
            return error_reply("slow_down", "AADSTS70016: Poll more slowly.")
        return 200, dict(SIGNED_IN, id_token=id_token({"email": "ada@example.test", "preferred_username": "ada"}))
    fixed = {
        "dc-expired": error_reply("expired_token", "AADSTS70020: The provided value for the input parameter 'device_code' is not valid. This device code has expired."),
        "dc-declined": error_reply("authorization_declined", "AADSTS70000: The user declined."),
        "dc-bad": error_reply("bad_verification_code", "AADSTS70019: Verification code expired."),
        "dc-no-refresh": (200, {"access_token": "at-only", "token_type": "Bearer"}),
        "dc-username": (200, dict(SIGNED_IN, id_token=id_token({"email": "", "preferred_username": "grace@example.test"}))),
        "dc-no-id": (200, SIGNED_IN),
    }
    return fixed.get(code, error_reply("invalid_grant", "AADSTS70000: The device code is unknown."))


def refresh_reply(token):
    if token == "rt-revoked":
        return error_reply("invalid_grant", "AADSTS700082: The refresh token has expired due to inactivity.")
    if token == "rt-consent":
        return error_reply("interaction_required", "AADSTS65001: The user has not consented.")
    if token == "rt-trace-only":
        return 400, {"error": "invalid_grant", "error_description": " Trace ID: 0d2c"}
    if token == "rt-unavailable":
        return error_reply("temporarily_unavailable", "AADSTS90033: A transient error has occurred.", 503)
    if token == "rt-html":
        return 502, "<html><body>Bad gateway</body></html>"
    if token == "rt-empty":
        return 200, {"error": ""}
    if token == "rt-slow":
        time.sleep(10)
    # "rt-for:TOKEN" is renewed into the access token TOKEN, for a mail server that knows it.
    access = token[len("rt-for:"):] if token.startswith("rt-for:") else "at-" + token
    reply = {"token_type": "Bearer", "expires_in": 3599, "access_token": access}
    reply["refresh_token"] = "rt-rotated" if token.startswith("rt-rotate") else token
    return 200, reply


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, body):
        entry = {"method": self.command, "path": self.path, "headers": dict(self.headers.items()),
                 "body": body.decode("utf-8", "replace")}
        with LOG_LOCK, open(os.path.join(self.server.state_dir, "requests.jsonl"), "a") as f:
            f.write(json.dumps(entry) + "\n")
        return entry

    def reply(self, status, body, headers=()):
        data = body if isinstance(body, bytes) else (
            body.encode() if isinstance(body, str) else json.dumps(body).encode())
        kind = "text/html" if isinstance(body, str) else "application/json"
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        self.route(b"")

    def do_POST(self):
        self.route(self.rfile.read(int(self.headers.get("Content-Length", "0"))))

    def route(self, body):
        entry = self.record(body)
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        form = dict(urllib.parse.parse_qsl(body.decode(), keep_blank_values=True)) if body else {}
        here = f"https://127.0.0.1:{self.server.server_port}"
        if url.path == "/json":
            return self.reply(200, {"ok": True})
        if url.path == "/echo":
            return self.reply(200, entry)
        if url.path == "/status":
            return self.reply(int(query["code"]), {"error": "refused", "code": int(query["code"])})
        if url.path == "/redirect":
            return self.reply(302, b"", [("Location", query.get("to", here + "/json"))])
        if url.path == "/big":
            return self.reply(200, b"x" * int(query["n"]))
        if url.path == "/big-unsized":  # no length announced: only reading tells the size
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"y" * int(query["n"]))
            self.close_connection = True
            return
        if url.path == "/cut":  # promises more than it sends
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"only a part")
            self.wfile.flush()
            self.close_connection = True
            return
        if url.path == "/slow":
            time.sleep(10)
            return self.reply(200, {"late": True})
        if url.path == "/submit":  # the plugin library's submission endpoint, by case
            return self.reply(*submit_reply(query.get("case", "")))
        if url.path == "/idp/devicecode":
            return self.reply(*device_code_reply(form))
        if url.path == "/idp/token":
            if form.get("grant_type") == "refresh_token":
                return self.reply(*refresh_reply(form.get("refresh_token", "")))
            return self.reply(*device_poll_reply(form.get("device_code", "")))
        return self.reply(404, "<html><body>Not found</body></html>")


def submit_reply(case):
    # A review link must be https on the endpoint's own host (127.0.0.1 here).
    review = {"url": "https://127.0.0.1/library/pull/7", "number": 7}
    replies = {
        "ok": (200, review),
        "javascript": (200, {"url": "javascript:alert(1)", "number": 7}),
        "file": (200, {"url": "file:///etc/passwd", "number": 7}),
        "elsewhere": (200, {"url": "https://code.example/library/pull/7", "number": 7}),
        "plain-http": (200, {"url": "http://127.0.0.1/library/pull/7", "number": 7}),
        "twice": (200, b'{"url":"https://127.0.0.1/library/pull/7","url":"javascript:alert(1)","number":7}'),
        "error": (200, {"error": "A plugin with this path is already in review"}),
        "error-500": (500, {"error": "A plugin with this path is already in review"}),
        "html-500": (500, "<html><body>Internal error</body></html>"),
        "conflict": (409, review),
        "big": (200, b"{" + b" " * (1024 * 1024 + 10) + b"}"),
    }
    return replies.get(case, (404, "<html><body>Not found</body></html>"))


def main():
    state_dir = sys.argv[1]
    plain = "--plain" in sys.argv
    name = sys.argv[sys.argv.index("--cert-name") + 1] if "--cert-name" in sys.argv else "localhost"
    os.makedirs(state_dir, exist_ok=True)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.state_dir = state_dir
    if not plain:
        cert, key = make_certificates(state_dir, name)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    port_file = os.path.join(state_dir, "port")
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_port))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
