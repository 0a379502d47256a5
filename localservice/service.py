"""The service's behaviour: strict checking of every call, its replies, and
the state behind them (tokens, nonces, QR scenes, orders, scripted replies,
files and the request record). Transport-free: server.py feeds it requests."""

import copy
import json
import re
import secrets
import threading
import time
import urllib.parse

from . import account, catalogue, crypto, files, partner

SECONDS_1601_TO_1970 = 11644473600
LOCAL_OFFSET_LIMIT = 14 * 3600  # widest local-time offset from UTC

# Reply codes of refused requests (the "code" member; HTTP status stays 200).
OK = 1
REFUSED = 0
LOGIN_EXPIRED = 100014
QR_WAITING = 100006
BAD_FORM = 10001
BAD_TIMESTAMP = 10002
BAD_ECHOSTR = 10003
BAD_DRIVERCODE = 10004
BAD_API_TOKEN = 10005
BAD_PARAMS = 10006
NO_PARTNER_TOKEN = 10007

HEX32 = re.compile(r"[0-9a-f]{32}\Z")
DIGITS = re.compile(r"[0-9]+\Z")

DEFAULT_CONFIG = {
    # user information returned by every login; access_token and the times are added per login
    "user": {
        "username": "kd13800000000", "nickname": "本地用户", "mobile": "13800000000",
        "type": 1, "uuid": "9b1f2c3d4e5f60718293a4b5c6d7e8f9", "package": 3, "vip": 1,
        # null: 30 days before and 335 days after the moment of the login
        "package_starttime": None, "package_endtime": None,
    },
    "qr_wait_polls": 2,          # wxlogin answers 100006 this many times per scene, then logs in
    "qr_expire_seconds": 120,
    "pay_statuses": ["NOTPAY", "SUCCESS"],  # orderstatus answers per order, the last one repeats
    "permission": "VALID",
    "sms_code": "123456",        # the verification code that register and resetpasswd accept
    "allowance": {"user_count": 0, "can_use_count": 10},
    "upgrade": {"major_ver": 0, "minor_ver": 0, "desc": "本地测试版本", "force": 0, "bits": 32,
                "file": "KDQvrsWorkSetup.exe", "size": 262144, "path": ""},
    "document_size": 49152,
    # per document id (text): "title" and/or "url" to answer authDownload with
    # instead of "文档<id>" and the service's own doc-<id>.docx
    "documents": {},
    "timestamp_window": 600,     # seconds a timestamp may differ from the server clock
    "token_lifetime": 300,       # seconds an API token stays usable (once)
    "access_lifetime": 7200,
}

ORDERS = [
    {"id": 101, "ordersn": "KD202612010001", "packageid": 3, "number": 1, "use_number": 1,
     "package_name": "月度会员", "price": 30, "original_price": 45, "special_price": 25,
     "discount": 0.8, "discount2": 0.9, "auth_driver": 1, "auth_time": 30,
     "content": "30天无限下载", "total": 1, "use_status": "USING", "order_status": 1},
    {"id": 102, "ordersn": "KD202612050002", "packageid": 4, "number": 1, "use_number": 0,
     "package_name": "年度会员", "price": 198, "original_price": 360, "special_price": 168,
     "discount": 0.6, "discount2": 0.7, "auth_driver": 0, "auth_time": 365,
     "content": "365天无限下载", "total": 1, "use_status": "NOTACTIVE", "order_status": 1},
    {"id": 103, "ordersn": "KD202612100003", "packageid": 3, "number": 1, "use_number": 0,
     "package_name": "月度会员", "price": 30, "original_price": 45, "special_price": 25,
     "discount": 0.8, "discount2": 0.9, "auth_driver": 0, "auth_time": 30,
     "content": "待支付", "total": 1, "use_status": "INVALID", "order_status": 0},
]
DRIVERS = [
    {"ordersn": "KD202612010001", "package_name": "月度会员", "package_starttime": 1764547200,
     "package_endtime": 1767139200, "driver_uuid": "0f1e2d3c4b5a69788796a5b4c3d2e1f0",
     "status": "VALID"},
    {"ordersn": "KD202612050002", "package_name": "年度会员", "package_starttime": 0,
     "package_endtime": 0, "driver_uuid": "", "status": "UNBOUND"},
]


class Refusal(Exception):
    def __init__(self, code, msg, failure=True):
        super().__init__(msg)
        self.code, self.msg, self.failure = code, msg, failure


class Call:
    """How one service address is called: role, method, form fields, header."""

    def __init__(self, name, role, path, *, envelope=False, token=False, channel=False,
                 local_time=False, params=None, fields=(), optional=(), header=None,
                 method="POST"):
        self.name, self.role, self.path, self.method = name, role, path, method
        self.envelope, self.token, self.channel = envelope, token, channel
        self.local_time, self.params, self.header = local_time, params, header
        self.fields, self.optional = tuple(fields), tuple(optional)

    def allowed_fields(self):
        if not self.envelope:
            return set(self.fields) | set(self.optional)
        keys = {"timestamp", "echostr", "drivercode"}
        keys |= {"token"} if self.token else set()
        keys |= {"channel"} if self.channel else set()
        keys |= {"params"} if self.params is not None else set()
        return keys

    def required_fields(self):
        if not self.envelope:
            return set(self.fields)
        return self.allowed_fields() - {"channel"}


ACCESS, PARTNER = "access-token", "vantortoken"
CALLS = [
    Call("token", "api", "/api/v1/token", envelope=True),
    Call("register", "api", "/api/v1/user/register", envelope=True, token=True, channel=True,
         params=("username", "password", "valifcode")),
    Call("wxqrcode", "api", "/api/v1/user/wxqrcode", envelope=True, token=True, channel=True,
         local_time=True),
    Call("access_token", "api", "/api/v1/user/access_token", envelope=True, token=True,
         channel=True, params=("access_token",), header=ACCESS),
    Call("resetpasswd", "api", "/api/v1/user/resetpasswd", envelope=True, token=True,
         channel=True, params=("username", "password", "valifcode")),
    Call("smscode", "api", "/api/v1/smscode", envelope=True, token=True, channel=True,
         params=("mobile", "event")),
    Call("pay_qrcode", "api", "/api/v1/pay/qrcode", envelope=True, token=True, channel=True,
         params=("packageid", "number"), header=ACCESS),
    Call("ordersn_qrcode", "api", "/api/v1/pay/ordersnQrcode", envelope=True, token=True,
         channel=True, params=("ordersn",), header=ACCESS),
    Call("permission", "api", "/api/v1/user/permission", envelope=True, channel=True,
         header=ACCESS),
    Call("usable", "api", "/api/v1/user/usable", envelope=True, params=("page", "pagesize"),
         header=ACCESS),
    Call("bind_driver", "api", "/api/v1/user/bindDriver", envelope=True, token=True,
         channel=True, params=("id",), header=ACCESS),
    Call("orders", "api", "/api/v1/user/orders", envelope=True, params=("page", "pagesize"),
         header=ACCESS),
    Call("package_drivers", "api", "/api/v1/user/packagedrivers", envelope=True,
         params=("page", "pagesize"), header=ACCESS),
    Call("wxlogin", "api", "/api/v1/user/wxlogin", envelope=True, local_time=True,
         params=("scene_str",)),
    Call("order_status", "api", "/api/v1/pay/orderstatus", envelope=True, params=("ordersn",),
         header=ACCESS),
    Call("vantor_login", "pages", "/user/vantorlogin.html", fields=("_ajax",),
         optional=("channel",), header=PARTNER),
    Call("upgrade", "pages", "/api/v1/upgrade", fields=("bit",), optional=("channel",)),
    Call("refresh", "pages", "/user/accesstoken/refresh", fields=("_ajax",), header=ACCESS),
    Call("down_info", "pages", "/user/downinfo.html", fields=("_ajax", "type", "fileid"),
         header=ACCESS),
    Call("down_suc", "pages", "/user/downsuc.html",
         fields=("status", "_ajax", "type", "fileid", "filename"), header=ACCESS),
    Call("auth_token", "catalogue", "/index/exe/authToken", method="GET"),
    Call("auth_download", "catalogue", "/index/exe/authDownload", fields=("token", "id")),
]
CALLS_BY_PATH = {c.path: c for c in CALLS}

PAGES = {
    ("pages", "/user/center.html"): "用户中心",
    ("pages", "/user/orders.html"): "我的订单",
    ("pages", "/package.html"): "开通会员",
    ("pages", "/user/detail.html"): "用户资料",
    ("catalogue", "/"): "精品办公文档素材平台",
    ("catalogue", "/exelist/1-0-0-0-0-0.html"): "文档列表",
}


class Request:
    """One received request as the transport hands it over."""

    def __init__(self, role, scheme, method, target, headers, body):
        self.role, self.scheme, self.method = role, scheme, method
        split = urllib.parse.urlsplit(target)
        self.path, self.query = split.path, split.query
        self.headers = list(headers)  # [(name, value)]
        self.body = body
        self.form = None
        self.params = None
        self.failures = []  # [(code, reason)]

    def header(self, name):
        for k, v in self.headers:
            if k.lower() == name:
                return v
        return None

    def fail(self, code, reason):
        self.failures.append((code, reason))


def decode_value(raw):
    """URL-decodes one form key or value (form rules: "+" is a blank);
    UTF-8 when valid, else the GB18030 reading of the bytes."""
    data = urllib.parse.unquote_to_bytes(raw.replace("+", " "))
    for enc in ("utf-8", "gb18030"):
        try:
            return data.decode(enc)
        except UnicodeDecodeError:
            pass
    return data.decode("latin-1")


def parse_form(req):
    """Reads the body as sorted "key=value&" pairs; every deviation is a failure."""
    try:
        text = req.body.decode("ascii")
    except UnicodeDecodeError:
        req.fail(BAD_FORM, "body holds bytes that are not URL-encoded")
        text = req.body.decode("latin-1")
    form = {}
    if not text:
        req.form = form
        return form
    if not text.endswith("&"):
        req.fail(BAD_FORM, "body does not end with '&'")
    else:
        text = text[:-1]
    prev = None
    for part in text.split("&"):
        if "=" not in part:
            req.fail(BAD_FORM, "pair %r has no '='" % part)
            continue
        k, v = part.split("=", 1)
        key, value = decode_value(k), decode_value(v)
        if not key:
            req.fail(BAD_FORM, "pair with an empty key")
        if not v:
            req.fail(BAD_FORM, "field %r has an empty value (empty pairs are left out)" % key)
        if key in form:
            req.fail(BAD_FORM, "field %r appears twice" % key)
        kb = key.encode("utf-8")
        if prev is not None and kb < prev:
            req.fail(BAD_FORM, "fields not sorted by key: %r after %r"
                     % (key, prev.decode("utf-8")))
        prev = kb
        form.setdefault(key, value)
    req.form = form
    return form


class Service:
    def __init__(self, param_key, partner_secret=None):
        self.key = param_key
        self.partner_secret = partner_secret
        self.lock = threading.Lock()
        self.bases = {}  # (role, scheme) -> base address, filled by the server
        self.reset()

    # ---- state -------------------------------------------------------------
    def reset(self):
        with getattr(self, "lock", threading.Lock()):
            self.config = copy.deepcopy(DEFAULT_CONFIG)
            self.records = []
            self.seq = 0
            self.scripts = []
            self.nonces = set()
            self.api_tokens = {}     # token -> {"drivercode", "issued", "used"}
            self.access_tokens = {}  # token -> expiry (seconds since 1970)
            self.scenes = {}         # scene_str -> {"polls", "done", "issued"}
            self.pay_orders = {o["ordersn"]: {"polls": 0} for o in ORDERS}
            self.down_tokens = {}    # token -> {"fileid", "used"}
            self.allowance_used = None
            self.files = {}
            self._default_files()

    def _default_files(self):
        self.files["wxqrcode.png"] = files.png("wxqrcode")
        self.files["payqr.png"] = files.png("payqr")
        self.files["avatar.png"] = files.png("avatar", side=16, scale=8)
        self.files["sample.docx"] = files.content("sample.docx", 65536)
        self._upgrade_package(force=True)

    def _upgrade_package(self, force):
        """The package file: the bytes of the local file "path" names (a
        stand-in installer), else deterministic content of "size" bytes."""
        up = self.config["upgrade"]
        if up.get("path"):
            with open(up["path"], "rb") as f:
                self.files[up["file"]] = f.read()
        elif force or up["file"] not in self.files or len(self.files[up["file"]]) != int(up["size"]):
            self.files[up["file"]] = files.content(up["file"], int(up["size"]))

    def configure(self, changes):
        with self.lock:
            for k, v in changes.items():
                if k not in self.config:
                    raise ValueError("unknown setting %r" % k)
                if isinstance(self.config[k], dict) and isinstance(v, dict):
                    self.config[k].update(v)
                else:
                    self.config[k] = v
            self._upgrade_package(force=False)
            return copy.deepcopy(self.config)

    def add_file(self, name, size=None, data=None):
        with self.lock:
            self.files[name] = data if data is not None else files.content(name, int(size))
            return len(self.files[name])

    def file(self, name):
        with self.lock:
            return self.files.get(name)

    def issue_access_token(self):
        with self.lock:
            return self._new_access_token()

    def _new_access_token(self):
        token = "at" + secrets.token_hex(20)
        self.access_tokens[token] = time.time() + self.config["access_lifetime"]
        return token

    def expire_access_tokens(self, token=None):
        with self.lock:
            if token is None:
                n = len(self.access_tokens)
                self.access_tokens.clear()
                return n
            return 1 if self.access_tokens.pop(token, None) is not None else 0

    def add_script(self, script):
        if not isinstance(script, dict) or not isinstance(script.get("path"), str):
            raise ValueError("a script needs a path")
        with self.lock:
            s = dict(script)
            s.setdefault("count", 1)
            self.scripts.append(s)

    def take_script(self, role, path):
        with self.lock:
            for s in self.scripts:
                if s["path"] == path and s.get("role", role) == role and s["count"] != 0:
                    if s["count"] > 0:
                        s["count"] -= 1
                    return {k: v for k, v in s.items() if k != "count"}
        return None

    def requests(self, since=0, path=None, role=None):
        with self.lock:
            return [copy.deepcopy(r) for r in self.records
                    if r["seq"] > since and (path is None or r["path"] == path)
                    and (role is None or r["role"] == role)]

    def clear_requests(self):
        with self.lock:
            self.records = []

    def annotate(self, entry, **items):
        with self.lock:
            entry.update(items)

    # ---- dispatch ----------------------------------------------------------
    def handle(self, req):
        """Returns (status, body bytes, content type, extra headers, record entry)."""
        status, body, ctype, extra, reply = self._route(req)
        with self.lock:
            self.seq += 1
            entry = {
                "seq": self.seq, "time": time.time(), "role": req.role, "scheme": req.scheme,
                "method": req.method, "path": req.path, "query": req.query,
                "headers": [[k, v] for k, v in req.headers],
                "body": req.body.decode("utf-8", "replace"),
                "form": req.form, "params": req.params,
                "call": CALLS_BY_PATH[req.path].name if req.path in CALLS_BY_PATH else None,
                "failures": [r for _, r in req.failures], "status": status, "reply": reply,
            }
            self.records.append(entry)
        return status, body, ctype, extra, entry

    def _route(self, req):
        call = CALLS_BY_PATH.get(req.path)
        if call is not None and call.role == req.role:
            if req.method != call.method:
                req.fail(405, "%s must be called with %s" % (req.path, call.method))
                return self._json(405, {"code": 405, "msg": "method not allowed", "data": {}})
            reply = self._call(call, req)
            return self._json(200, reply)
        if req.path.startswith("/files/") and req.method in ("GET", "HEAD"):
            name = urllib.parse.unquote(req.path[len("/files/"):])
            data = self.file(name)
            if data is None:
                req.fail(404, "no file %r" % name)
                return 404, b"not found\n", "text/plain", {}, None
            return 200, data, "application/octet-stream", {}, None
        if req.role in ("catalogue", "pages") and req.path == "/bridge/report" \
                and req.method == "GET":
            return 204, b"", "text/plain", {}, None
        if req.role == "pages" and req.path in account.ACCOUNT_PATHS \
                and req.method in ("GET", "HEAD"):
            # Per-user pages: never kept by the browser's cache.
            return 200, self._account_page(req), "text/html; charset=utf-8", \
                {"Cache-Control": "no-store"}, None
        page = PAGES.get((req.role, req.path))
        body = None
        if req.role == "catalogue" and req.path.startswith("/exelist/") \
                and req.path.endswith(".html"):
            page, body = "文档列表", catalogue.list_body()
        doc_id = catalogue.document_id(req.path) if req.role == "catalogue" else None
        if catalogue.document_title(doc_id):
            page, body = catalogue.document_title(doc_id), catalogue.document_body(doc_id)
        if page is not None and req.method in ("GET", "HEAD"):
            return 200, self._page(page, req, body), "text/html; charset=utf-8", {}, None
        why = ("%s is served by the %s role" % (req.path, call.role)) if call else \
            "no such address"
        req.fail(404, why)
        return self._json(404, {"code": 404, "msg": why, "data": {}})

    def _json(self, status, reply):
        body = json.dumps(reply, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
        return status, body, "application/json; charset=utf-8", {}, reply

    def _account_page(self, req):
        token = req.header(ACCESS)
        with self.lock:
            known = bool(token) and self.access_tokens.get(token, 0) > time.time()
            user = dict(self.config["user"]) if known else None
        return account.page(req.path, user, self._base(req, "pages"), ORDERS).encode("utf-8")

    def _page(self, title, req, body=None):
        token = req.header(ACCESS)
        with self.lock:
            known = bool(token) and self.access_tokens.get(token, 0) > time.time()
            user = self.config["user"]["nickname"] if known else None
        # Without a token the page cannot tell whether anyone is signed in
        # (the main browser sends none): it names the user only when it knows.
        who = ("<p class=\"user\">%s</p>" % user) if user else ""
        if body is not None:
            return catalogue.page(title, who, req.path, body).encode("utf-8")
        return ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%s</title></head>"
                "<body><h1>%s</h1>%s<p class=\"path\">%s</p></body></html>\n"
                % (title, title, who, req.path)).encode("utf-8")

    # ---- checks ------------------------------------------------------------
    def _call(self, call, req):
        now = time.time()
        with self.lock:
            if call.method == "POST":
                form = parse_form(req)
                self._check_fields(call, req, form)
                if call.envelope:
                    self._check_envelope(call, req, form, now)
            if call.header:
                self._check_header(call, req, now)
            if req.failures:
                code, reason = req.failures[0]
                return {"code": code, "msg": reason, "time": int(now), "data": {}}
            try:
                data = getattr(self, "_do_" + call.name)(req, req.form or {}, req.params or {}, now)
            except Refusal as r:
                if r.failure:
                    req.fail(r.code, r.msg)
                return {"code": r.code, "msg": r.msg, "time": int(now), "data": {}}
        code = True if call.name == "auth_download" else OK
        return {"code": code, "msg": "ok", "time": int(now), "data": data}

    def _check_fields(self, call, req, form):
        for k in sorted(call.required_fields() - set(form)):
            req.fail(BAD_FORM, "field %r is missing" % k)
        for k in sorted(set(form) - call.allowed_fields()):
            req.fail(BAD_FORM, "field %r is not expected by %s" % (k, call.path))
        if "_ajax" in form and form["_ajax"] != "1":
            req.fail(BAD_FORM, "field '_ajax' must be 1")

    def _check_envelope(self, call, req, form, now):
        ts = form.get("timestamp")
        if ts is not None:
            if not DIGITS.match(ts):
                req.fail(BAD_TIMESTAMP, "timestamp %r is not a decimal number" % ts)
            else:
                window = self.config["timestamp_window"]
                value = int(ts)
                if call.local_time:
                    diff = value - SECONDS_1601_TO_1970 - now
                    window += LOCAL_OFFSET_LIMIT
                    kind = "local seconds since 1601"
                else:
                    diff = value - now
                    kind = "seconds since 1970"
                if abs(diff) > window:
                    req.fail(BAD_TIMESTAMP, "timestamp %s is not plausible as %s" % (ts, kind))
        es = form.get("echostr")
        if es is not None:
            if not HEX32.match(es):
                req.fail(BAD_ECHOSTR, "echostr is not 32 lower-case hex digits")
            elif es in self.nonces:
                req.fail(BAD_ECHOSTR, "echostr %s was used before" % es)
            else:
                self.nonces.add(es)
        dc = form.get("drivercode")
        if dc is not None and not HEX32.match(dc):
            req.fail(BAD_DRIVERCODE, "drivercode is not 32 lower-case hex digits")
        tk = form.get("token")
        if call.token and tk is not None:
            t = self.api_tokens.get(tk)
            if t is None:
                req.fail(BAD_API_TOKEN, "token was not issued by /api/v1/token")
            elif t["used"]:
                req.fail(BAD_API_TOKEN, "token was used before")
            else:
                t["used"] = True
                if now - t["issued"] > self.config["token_lifetime"]:
                    req.fail(BAD_API_TOKEN, "token has expired")
                elif dc is not None and t["drivercode"] != dc:
                    req.fail(BAD_API_TOKEN, "token was issued to another drivercode")
        if call.params is not None and "params" in form:
            try:
                p = crypto.decode_params(form["params"], self.key)
            except crypto.ParamsError as e:
                req.fail(BAD_PARAMS, str(e))
            else:
                req.params = p
                for k in call.params:
                    if k not in p:
                        req.fail(BAD_PARAMS, "params member %r is missing" % k)
                for k in sorted(set(p) - set(call.params)):
                    req.fail(BAD_PARAMS, "params member %r is not expected" % k)

    def _check_header(self, call, req, now):
        value = req.header(call.header)
        if call.header == PARTNER:
            if not value:
                req.fail(NO_PARTNER_TOKEN, "header vantortoken is missing or empty")
            return
        if value is None:
            req.fail(LOGIN_EXPIRED, "header access-token is missing")
        elif not value:
            req.fail(LOGIN_EXPIRED, "header access-token is empty")
        elif self.access_tokens.get(value, 0) <= now:
            req.fail(LOGIN_EXPIRED, "access-token is unknown or expired")

    # ---- replies -----------------------------------------------------------
    def _base(self, req, role="catalogue"):
        return self.bases.get((role, req.scheme), "")

    def _user_info(self, req, now, token=None):
        token = token or self._new_access_token()
        u = dict(self.config["user"])
        u.update({"access_token": token, "avatar": self._base(req) + "/files/avatar.png",
                  "expires_in": self.config["access_lifetime"],
                  "expiretime": int(self.access_tokens[token])})
        if u["package_starttime"] is None:
            u["package_starttime"] = int(now) - 30 * 86400
        if u["package_endtime"] is None:
            u["package_endtime"] = int(now) + 335 * 86400
        return u

    @staticmethod
    def _number(p, key, low=0):
        v = p.get(key, "")
        if not DIGITS.match(v) or int(v) < low:
            raise Refusal(REFUSED, "%s must be a whole number from %d" % (key, low))
        return int(v)

    def _check_code(self, p):
        if p["valifcode"] != self.config["sms_code"]:
            raise Refusal(REFUSED, "验证码错误")
        if not p["username"] or not p["password"]:
            raise Refusal(REFUSED, "username and password must not be empty")

    def _do_token(self, req, form, p, now):
        token = "tk" + secrets.token_hex(16)
        self.api_tokens[token] = {"drivercode": form["drivercode"], "issued": now, "used": False}
        return {"token": token, "expires_in": self.config["token_lifetime"]}

    def _do_register(self, req, form, p, now):
        self._check_code(p)
        return self._user_info(req, now)

    def _do_resetpasswd(self, req, form, p, now):
        self._check_code(p)
        return {}

    def _do_smscode(self, req, form, p, now):
        if not DIGITS.match(p["mobile"]):
            raise Refusal(REFUSED, "mobile must be digits")
        if p["event"] not in ("register", "changepwd", "resetpwd", ""):
            raise Refusal(REFUSED, "unknown event %r" % p["event"])
        return {}

    def _do_wxqrcode(self, req, form, p, now):
        scene = "qrs" + secrets.token_hex(12)
        self.scenes[scene] = {"polls": 0, "done": False, "issued": now}
        return {"expire_seconds": self.config["qr_expire_seconds"], "scene_str": scene,
                "url": self._base(req) + "/files/wxqrcode.png"}

    def _do_wxlogin(self, req, form, p, now):
        s = self.scenes.get(p["scene_str"])
        if s is None:
            raise Refusal(REFUSED, "unknown scene_str")
        if s["done"]:
            raise Refusal(REFUSED, "二维码已失效")
        if now - s["issued"] > self.config["qr_expire_seconds"]:
            raise Refusal(REFUSED, "二维码已过期")
        s["polls"] += 1
        if s["polls"] <= self.config["qr_wait_polls"]:
            raise Refusal(QR_WAITING, "等待扫码", failure=False)
        s["done"] = True
        return self._user_info(req, now)

    def _do_access_token(self, req, form, p, now):
        if p["access_token"] != req.header(ACCESS):
            raise Refusal(REFUSED, "params access_token differs from the header")
        return self._user_info(req, now, token=p["access_token"])

    def _do_vantor_login(self, req, form, p, now):
        if partner.verify_token(self.partner_secret, req.header(PARTNER)) is None:
            raise Refusal(REFUSED, "vantortoken is not a partner token")
        return self._user_info(req, now)

    def issue_partner_token(self, account):
        if not self.partner_secret:
            raise ValueError("no partner token secret in the settings file")
        return partner.make_token(self.partner_secret, account, time.time())

    def _do_refresh(self, req, form, p, now):
        return self._user_info(req, now)

    def _do_pay_qrcode(self, req, form, p, now):
        self._number(p, "packageid", 1)
        self._number(p, "number", 1)
        sn = "KD%s%04d" % (time.strftime("%Y%m%d%H%M%S", time.gmtime(now)), len(self.pay_orders))
        self.pay_orders[sn] = {"polls": 0}
        return {"ordersn": sn, "url": self._base(req) + "/files/payqr.png",
                "expire": int(now) + 600, "isSpecial": 0, "price": "30.00", "auth_driver": 1,
                "auth_time": 30}

    def _do_ordersn_qrcode(self, req, form, p, now):
        if p["ordersn"] not in self.pay_orders:
            raise Refusal(REFUSED, "unknown ordersn")
        return {"expire": int(now) + 600, "price": "30.00", "auth_driver": 1, "auth_time": 30,
                "qrcode": self._base(req) + "/files/payqr.png", "paytype": "wechatpay"}

    def _do_order_status(self, req, form, p, now):
        o = self.pay_orders.get(p["ordersn"])
        if o is None:
            raise Refusal(REFUSED, "unknown ordersn")
        seq = self.config["pay_statuses"] or ["NOTPAY"]
        status = seq[min(o["polls"], len(seq) - 1)]
        o["polls"] += 1
        return {"ordersn": p["ordersn"], "pay_status": status}

    def _do_permission(self, req, form, p, now):
        return {"use_status": self.config["permission"], "echostr": form["echostr"]}

    def _page_of(self, p, entries):
        page = self._number(p, "page")
        size = self._number(p, "pagesize", 1)
        first = max(page - 1, 0) * size
        data = {"page": page, "pagesize": size, "total": len(entries)}
        for i, e in enumerate(entries[first:first + size]):
            for k, v in e.items():
                data["list[%d][%s]" % (i, k)] = v
        return data

    def _do_orders(self, req, form, p, now):
        return self._page_of(p, ORDERS)

    def _do_usable(self, req, form, p, now):
        return self._page_of(p, [o for o in ORDERS if o["use_status"] in ("USING", "NOTACTIVE")])

    def _do_package_drivers(self, req, form, p, now):
        return self._page_of(p, DRIVERS)

    def _do_bind_driver(self, req, form, p, now):
        usable = {str(o["id"]): o for o in ORDERS if o["use_status"] in ("USING", "NOTACTIVE")}
        o = usable.get(p["id"])
        if o is None:
            raise Refusal(REFUSED, "package %r cannot be bound" % p["id"])
        return {"id": o["id"], "auth_driver": o["auth_driver"] + 1}

    def _do_upgrade(self, req, form, p, now):
        if form["bit"] != "32":
            raise Refusal(REFUSED, "bit must be 32")
        up = self.config["upgrade"]
        data = {k: up[k] for k in ("major_ver", "minor_ver", "desc", "force", "bits")}
        data["url"] = self._base(req) + "/files/" + urllib.parse.quote(up["file"])
        data["md5"] = files.md5_hex(self.files[up["file"]])
        return data

    def _allowance(self):
        a = dict(self.config["allowance"])
        if self.allowance_used is not None:
            a["user_count"] = self.allowance_used
        return a

    def _do_down_info(self, req, form, p, now):
        if form["type"] not in ("1", "2"):
            raise Refusal(REFUSED, "type must be 1 or 2")
        self._number(form, "fileid", 1)
        token = "dt" + secrets.token_hex(12)
        self.down_tokens[token] = {"fileid": form["fileid"], "used": False}
        a = self._allowance()
        return {"user_count": a["user_count"], "can_use_count": a["can_use_count"],
                "down_token": token}

    def _do_down_suc(self, req, form, p, now):
        if form["type"] not in ("1", "2"):
            raise Refusal(REFUSED, "type must be 1 or 2")
        self._number(form, "fileid", 1)
        self._number(form, "status")
        if form["type"] == "1" and form["status"] == "1":
            self.allowance_used = self._allowance()["user_count"] + 1
        return {}

    def _do_auth_download(self, req, form, p, now):
        t = self.down_tokens.get(form["token"])
        if t is None:
            raise Refusal(REFUSED, "down token was not issued")
        if t["used"]:
            raise Refusal(REFUSED, "down token was used before")
        if t["fileid"] != form["id"]:
            raise Refusal(REFUSED, "down token was issued for file %s" % t["fileid"])
        t["used"] = True
        base = self._base(req)
        doc = self.config["documents"].get(form["id"], {})
        url = doc.get("url")
        if url is None:
            name = "doc-%s.docx" % form["id"]
            if name not in self.files:
                self.files[name] = files.content(name, int(self.config["document_size"]))
            url = base + "/files/" + name
        return {"id": int(form["id"]), "file": url,
                "title": doc.get("title", "文档%s" % form["id"]),
                "thumb": base + "/files/avatar.png"}

    def _do_auth_token(self, req, form, p, now):
        return {"token": "au" + secrets.token_hex(16)}
