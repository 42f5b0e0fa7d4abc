#!/usr/bin/env python3
"""A loopback plugin library for the library tests.

    catalogue_server.py ROOT

Serves the files under ROOT over plain http on a free port of 127.0.0.1
(loopback http is what the HTTP agent allows besides https), writes the port
to ROOT/../port once it accepts connections, and appends every request path,
as sent (still percent-encoded), to ROOT/../requests.log. A missing file is a
404. Runs until it is terminated.
"""
import http.server
import os
import sys
import threading
import urllib.parse

ROOT = os.path.abspath(sys.argv[1])
STATE = os.path.dirname(ROOT)
LOCK = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        with LOCK, open(os.path.join(STATE, "requests.log"), "a") as log:
            log.write(self.path + "\n")
        local = os.path.normpath(os.path.join(ROOT, urllib.parse.unquote(self.path.lstrip("/"))))
        if not local.startswith(ROOT + os.sep) or not os.path.isfile(local):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(local, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(os.path.join(STATE, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(STATE, "port.tmp"), os.path.join(STATE, "port"))
server.serve_forever()
