"""HTTP(S) front of the local service: the three roles on their own ports
(plain and TLS each), the control interface, scripted replies and file
faults, and the command that starts everything."""

import argparse
import json
import os
import shutil
import signal
import socket
import ssl
import sys
import tempfile
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from . import settings, tls
from .service import Request, Service

HOST = "127.0.0.1"
ROLES = ("api", "pages", "catalogue")
MAX_BODY = 16 * 1024 * 1024
MAX_PAUSE = 600.0  # longest delay or stall a script may ask for, in seconds


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def __init__(self, role, scheme, app, ssl_ctx=None):
        self.role, self.scheme, self.app, self.ssl_ctx = role, scheme, app, ssl_ctx
        super().__init__((HOST, 0), Handler)

    @property
    def base(self):
        return "%s://%s:%d" % (self.scheme, HOST, self.server_address[1])

    def finish_request(self, request, client_address):
        # The TLS handshake runs here, on the connection's own thread, so a
        # silent client cannot hold up the accepting loop.
        if self.ssl_ctx is None:
            return super().finish_request(request, client_address)
        request.settimeout(30)
        try:
            conn = self.ssl_ctx.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return None
        try:
            self.RequestHandlerClass(conn, client_address, self)
        finally:
            try:
                conn.close()
            except OSError:
                pass
        return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "FoliokaLocal/1.0"
    timeout = 30

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        self._handle()

    do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = do_OPTIONS = do_GET

    def _read_body(self):
        length = self.headers.get("Content-Length")
        if length is None:
            return b""
        try:
            n = int(length)
        except ValueError:
            n = -1
        if n < 0 or n > MAX_BODY:
            self.close_connection = True
            return b""
        return self.rfile.read(n)

    def _handle(self):
        body = self._read_body()
        app = self.server.app
        if self.server.role == "control":
            return self._control(app, body)
        req = Request(self.server.role, self.server.scheme, self.command, self.path,
                      self.headers.items(), body)
        status, data, ctype, extra, entry = app.service.handle(req)
        script = app.service.take_script(self.server.role, req.path)
        if script is not None:
            app.service.annotate(entry, script=script)
        self._reply(status, data, ctype, extra, script or {}, app.stop)

    def _reply(self, status, data, ctype, extra, s, stop):
        if s.get("delay"):
            stop.wait(min(float(s["delay"]), MAX_PAUSE))
        if s.get("drop"):
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        if "location" in s:
            status = 302
            extra = dict(extra, Location=s["location"])
        if "status" in s:
            status = int(s["status"])
        if "body" in s:
            b = s["body"]
            if isinstance(b, str):
                data, ctype = b.encode("utf-8"), s.get("content_type", "text/plain; charset=utf-8")
            else:
                data = json.dumps(b, ensure_ascii=False).encode("utf-8")
                ctype = "application/json; charset=utf-8"
        length = int(s.get("content_length", len(data)))
        faulty = any(k in s for k in ("drop_after", "stall", "trickle_bytes", "content_length"))
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(length))
        for k, v in dict(extra, **s.get("headers", {})).items():
            self.send_header(k, v)
        if faulty or length != len(data):
            self.close_connection = True
            self.send_header("Connection", "close")
        self.end_headers()
        if self.command == "HEAD":
            return
        limit = min(int(s.get("drop_after", len(data))), len(data))
        if "content_length" in s and length < limit:
            limit = length
        stall_at = int(s.get("stall_after", 0)) if "stall" in s else None
        step = int(s.get("trickle_bytes", 0)) or 65536
        pause = float(s.get("trickle_interval", 0.05)) if "trickle_bytes" in s else 0.0
        pos = 0
        try:
            while not stop.is_set():
                if stall_at is not None and stall_at <= pos:
                    self.wfile.flush()
                    stop.wait(min(float(s["stall"]), MAX_PAUSE))
                    stall_at = None
                if pos >= limit:
                    break
                end = min(limit, pos + step)
                if stall_at is not None:
                    end = min(end, stall_at)
                self.wfile.write(data[pos:end])
                self.wfile.flush()
                pos = end
                if pause and pos < limit:
                    stop.wait(min(pause, MAX_PAUSE))
        except OSError:
            self.close_connection = True
            return
        if limit < len(data):
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    # ---- control interface ----------------------------------------------
    def _control(self, app, body):
        url = urllib.parse.urlsplit(self.path)
        q = dict(urllib.parse.parse_qsl(url.query))
        try:
            arg = json.loads(body.decode("utf-8")) if body.strip() else {}
            status, reply = app.control(self.command, url.path, q, arg)
        except (ValueError, KeyError, TypeError) as e:
            status, reply = 400, {"error": str(e)}
        data = json.dumps(reply, ensure_ascii=False).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


class App:
    """Every listener, the shared service state and the control commands."""

    def __init__(self, param_key, work_dir, partner_secret=None):
        self.stop = threading.Event()
        self.service = Service(param_key, partner_secret)
        self.ca_file, cert, key = tls.make_certificates(work_dir)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        self.servers = []
        self.info = {}
        for role in ROLES:
            plain, secure = Server(role, "http", self), Server(role, "https", self, ctx)
            self.servers += [plain, secure]
            self.info[role] = {"http": plain.base, "https": secure.base}
            self.service.bases[(role, "http")] = plain.base
            self.service.bases[(role, "https")] = secure.base
        control = Server("control", "http", self)
        self.servers.append(control)
        self.info["control"] = control.base
        self.info["ca_file"] = self.ca_file
        self.info["pid"] = os.getpid()
        self.threads = []

    def start(self):
        for s in self.servers:
            t = threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.05},
                                 daemon=True)
            t.start()
            self.threads.append(t)

    def close(self):
        self.stop.set()
        # Every listener looks at its stop request once per poll interval:
        # they are asked at once, so the service ends within one interval
        # instead of one per listener.
        stoppers = [threading.Thread(target=s.shutdown) for s in self.servers]
        for t in stoppers:
            t.start()
        for t in stoppers:
            t.join()
        for s in self.servers:
            s.server_close()

    def control(self, method, path, q, arg):
        svc = self.service
        if method == "GET" and path == "/info":
            return 200, self.info
        if method == "GET" and path == "/requests":
            return 200, {"requests": svc.requests(int(q.get("since", 0)), q.get("path"),
                                                  q.get("role"))}
        if method != "POST":
            return 404, {"error": "no such control address"}
        if path == "/requests/clear":
            svc.clear_requests()
            return 200, {"ok": True}
        if path == "/reset":
            svc.reset()
            return 200, {"ok": True}
        if path == "/script":
            for s in arg if isinstance(arg, list) else [arg]:
                svc.add_script(s)
            return 200, {"ok": True}
        if path == "/config":
            return 200, {"config": svc.configure(arg)}
        if path == "/files":
            size = svc.add_file(arg["name"], size=arg.get("size"),
                                data=arg["text"].encode("utf-8") if "text" in arg else None)
            return 200, {"url": {r: self.info[r]["https"] + "/files/" +
                                 urllib.parse.quote(arg["name"]) for r in ROLES}, "size": size}
        if path == "/login":
            return 200, {"access_token": svc.issue_access_token()}
        if path == "/partner-token":
            try:
                return 200, {"token": svc.issue_partner_token(str(arg.get("account", "kd-user")))}
            except ValueError as e:
                return 400, {"error": str(e)}
        if path == "/logout":
            return 200, {"expired": svc.expire_access_tokens(arg.get("token"))}
        return 404, {"error": "no such control address"}


def _watch_parent(app, parent, deadline):
    while not app.stop.wait(0.5):
        if os.getppid() != parent or (deadline and time.monotonic() > deadline):
            app.stop.set()


def main(argv=None):
    parent = os.getppid()  # taken first, before the parent has any chance to go away
    p = argparse.ArgumentParser(prog="python3 -m localservice",
                                description="Local stand-in of the document service.")
    p.add_argument("--deploy", help="deploy.ini to read the parameter key from")
    p.add_argument("--tls", action="store_true",
                   help="point the written deploy.ini at the https listeners")
    p.add_argument("--ready-file", help="also write the start line to this file")
    p.add_argument("--write-deploy", metavar="PATH",
                   help="write a deploy.ini variant whose hosts are this service")
    p.add_argument("--work-dir", help="folder for the certificates (default: a temporary one)")
    p.add_argument("--max-seconds", type=float, default=0, help="stop after this long")
    a = p.parse_args(argv)

    deploy = settings.resolve_deploy(a.deploy)
    try:
        key = settings.read_param_key(deploy)
        partner_secret = settings.read_partner_secret(deploy)
    except (OSError, ValueError) as e:
        print("localservice: %s" % e, file=sys.stderr)
        return 2
    own_dir = a.work_dir is None
    work = tempfile.mkdtemp(prefix="localservice-") if own_dir else a.work_dir
    os.makedirs(work, exist_ok=True)
    app = App(key, work, partner_secret)
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: app.stop.set())
    app.start()
    info = dict(app.info, deploy=None)
    if a.write_deploy:
        scheme = "https" if a.tls else "http"
        settings.write_variant(deploy, a.write_deploy,
                               {r: app.info[r][scheme] for r in ROLES}, app.ca_file)
        info["deploy"] = os.path.abspath(a.write_deploy)
    line = json.dumps(info)
    if a.ready_file:
        tmp = a.ready_file + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(line + "\n")
        os.replace(tmp, a.ready_file)
    print(line, flush=True)
    deadline = time.monotonic() + a.max_seconds if a.max_seconds > 0 else None
    watcher = threading.Thread(target=_watch_parent, args=(app, parent, deadline),
                               daemon=True)
    watcher.start()
    while not app.stop.wait(0.5):
        pass
    app.close()
    if own_dir:
        shutil.rmtree(work, ignore_errors=True)
    return 0
