"""Python access to the local service: start and stop it, drive its control
interface, and make correctly formed service calls (for tests)."""

import json
import os
import queue
import secrets
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
import urllib.request

from . import crypto

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SECONDS_1601_TO_1970 = 11644473600


class LocalService:
    """Runs the service as a child process for the life of a with-block."""

    def __init__(self, deploy=None, extra_args=(), max_seconds=600, start_timeout=30):
        self.args = [sys.executable, "-m", "localservice", "--max-seconds", str(max_seconds)]
        if deploy:
            self.args += ["--deploy", deploy]
        self.args += list(extra_args)
        self.start_timeout = start_timeout
        self.proc = None
        self.info = None
        self.control = None

    def start(self):
        self.proc = subprocess.Popen(self.args, cwd=REPO_ROOT, stdout=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL, text=True)
        lines = queue.Queue()
        threading.Thread(target=lambda: lines.put(self.proc.stdout.readline()),
                         daemon=True).start()
        try:
            line = lines.get(timeout=self.start_timeout)
        except queue.Empty:
            line = ""
        if not line:
            self.stop()
            raise RuntimeError("the local service did not start")
        self.info = json.loads(line)
        self.control = Control(self.info["control"])
        return self

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc is not None and self.proc.stdout:
            self.proc.stdout.close()
        return self.proc.returncode if self.proc else None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def ssl_context(self):
        """A verifying client context that trusts the service's own CA."""
        return ssl.create_default_context(cafile=self.info["ca_file"])


class Control:
    """The control interface (HTTP JSON) at base."""

    def __init__(self, base, timeout=30):
        self.base, self.timeout = base.rstrip("/"), timeout

    def _call(self, method, path, arg=None):
        data = None if arg is None else json.dumps(arg).encode("utf-8")
        req = urllib.request.Request(self.base + path, data=data, method=method)
        with urllib.request.urlopen(req, timeout=self.timeout) as r:
            return json.loads(r.read().decode("utf-8"))

    def info(self):
        return self._call("GET", "/info")

    def requests(self, path=None, role=None, since=0):
        q = {k: v for k, v in (("path", path), ("role", role), ("since", since)) if v}
        return self._call("GET", "/requests?" + urllib.parse.urlencode(q))["requests"]

    def clear_requests(self):
        self._call("POST", "/requests/clear", {})

    def reset(self):
        self._call("POST", "/reset", {})

    def script(self, path, **reply):
        """Scripts the next reply(ies) at path; see README for the fields."""
        self._call("POST", "/script", dict(reply, path=path))

    def config(self, **changes):
        return self._call("POST", "/config", changes)["config"]

    def add_file(self, name, size=None, text=None):
        arg = {"name": name}
        if text is not None:
            arg["text"] = text
        else:
            arg["size"] = size
        return self._call("POST", "/files", arg)

    def login(self):
        return self._call("POST", "/login", {})["access_token"]

    def partner_token(self, account="kd-user"):
        return self._call("POST", "/partner-token", {"account": account})["token"]

    def logout(self, token=None):
        return self._call("POST", "/logout", {"token": token} if token else {})["expired"]


def form_body(pairs):
    """The service's form body: pairs sorted by key (byte order, stable),
    empty values left out, keys and values URL-encoded, each pair ending
    with "&"."""
    items = sorted(((str(k), str(v)) for k, v in pairs), key=lambda kv: kv[0].encode("utf-8"))
    return "".join("%s=%s&" % (urllib.parse.quote(k, safe=""), urllib.parse.quote(v, safe=""))
                   for k, v in items if v).encode("ascii")


def new_nonce():
    return secrets.token_hex(16)


def local_seconds_1601(now=None):
    now = time.time() if now is None else now
    return int(now + time.localtime(now).tm_gmtoff + SECONDS_1601_TO_1970)


class Caller:
    """Makes correctly formed calls to a running service, as the program does."""

    def __init__(self, info, key, scheme="https", drivercode=None, channel="default"):
        self.info, self.key, self.scheme = info, key, scheme
        self.drivercode = drivercode or secrets.token_hex(16)
        self.channel = channel
        self.ctx = ssl.create_default_context(cafile=info["ca_file"])

    def url(self, role, path):
        return self.info[role][self.scheme] + path

    def send(self, role, path, body=None, headers=None, method=None):
        """Returns (status, reply object or raw bytes)."""
        req = urllib.request.Request(self.url(role, path), data=body, method=method,
                                     headers=headers or {})
        try:
            with urllib.request.urlopen(req, timeout=30, context=self.ctx) as r:
                status, data = r.status, r.read()
        except urllib.error.HTTPError as e:
            status, data = e.code, e.read()
        try:
            return status, json.loads(data.decode("utf-8"))
        except ValueError:
            return status, data

    def envelope(self, local_time=False):
        ts = local_seconds_1601() if local_time else int(time.time())
        return {"timestamp": str(ts), "echostr": new_nonce(), "drivercode": self.drivercode}

    def fetch_token(self):
        status, reply = self.send("api", "/api/v1/token", form_body(self.envelope().items()))
        return reply["data"]["token"]

    def api(self, path, params=None, token=False, channel=False, local_time=False,
            access=None, iv=None):
        """One enveloped call; params (dict) are encrypted into "params"."""
        fields = self.envelope(local_time)
        if token:
            fields["token"] = self.fetch_token()
        if channel:
            fields["channel"] = self.channel
        if params is not None:
            text = json.dumps(params, ensure_ascii=False, separators=(",", ":"), sort_keys=True)
            fields["params"] = crypto.encrypt(text, self.key, iv or os.urandom(16))
        headers = {"access-token": access} if access is not None else None
        return self.send("api", path, form_body(fields.items()), headers)

    def plain(self, role, path, fields, headers=None):
        return self.send(role, path, form_body(fields.items()), headers)
