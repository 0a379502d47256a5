import hashlib
import json
import os
import tempfile
import time
import unittest
import urllib.request

from localservice import crypto, files, partner
from localservice.client import form_body, local_seconds_1601, new_nonce
from localservice.tests.support import ServiceTest

USER_KEYS = {"username", "nickname", "mobile", "type", "uuid", "avatar", "access_token",
             "expiretime", "expires_in", "package", "package_endtime", "package_starttime",
             "vip"}
UNPAID = "KD202612100003"  # an order of the service's list still waiting for payment


class WireFormatTest(ServiceTest):
    def test_every_call_in_its_wire_format_is_accepted(self):
        c, ctl = self.caller, self.control
        ctl.config(qr_wait_polls=0)
        access = ctl.login()
        scene = c.api("/api/v1/user/wxqrcode", token=True, channel=True,
                      local_time=True)[1]["data"]["scene_str"]
        down = c.plain("pages", "/user/downinfo.html", {"_ajax": 1, "type": 1, "fileid": 77},
                       {"access-token": access})[1]["data"]["down_token"]
        api = [
            ("/api/v1/user/register", dict(params={"username": "13800000001", "password": "p",
                                                   "valifcode": "123456"},
                                           token=True, channel=True), USER_KEYS),
            ("/api/v1/user/wxqrcode", dict(token=True, channel=True, local_time=True),
             {"expire_seconds", "scene_str", "url"}),
            ("/api/v1/user/access_token", dict(params={"access_token": access}, token=True,
                                               channel=True, access=access), USER_KEYS),
            ("/api/v1/user/resetpasswd", dict(params={"username": "13800000001",
                                                      "password": "q", "valifcode": "123456"},
                                              token=True, channel=True), set()),
            ("/api/v1/smscode", dict(params={"mobile": "13800000001", "event": ""},
                                     token=True, channel=True), set()),
            ("/api/v1/pay/qrcode", dict(params={"packageid": "3", "number": "1"}, token=True,
                                        channel=True, access=access),
             {"ordersn", "url", "expire", "isSpecial", "price", "auth_driver", "auth_time"}),
            ("/api/v1/pay/ordersnQrcode", dict(params={"ordersn": UNPAID}, token=True,
                                               channel=True, access=access),
             {"expire", "price", "auth_driver", "auth_time", "qrcode", "paytype"}),
            ("/api/v1/user/permission", dict(channel=True, access=access),
             {"use_status", "echostr"}),
            ("/api/v1/user/usable", dict(params={"page": "0", "pagesize": "6"}, access=access),
             {"pagesize", "list[0][id]", "list[1][id]"}),
            ("/api/v1/user/bindDriver", dict(params={"id": "102"}, token=True, channel=True,
                                             access=access), set()),
            ("/api/v1/user/orders", dict(params={"page": "1", "pagesize": "6"}, access=access),
             {"pagesize", "list[2][use_status]", "list[2][order_status]"}),
            ("/api/v1/user/packagedrivers", dict(params={"page": "1", "pagesize": "6"},
                                                 access=access),
             {"pagesize", "list[0][ordersn]", "list[0][status]", "list[0][driver_uuid]"}),
            ("/api/v1/user/wxlogin", dict(params={"scene_str": scene}, local_time=True),
             USER_KEYS),
            ("/api/v1/pay/orderstatus", dict(params={"ordersn": UNPAID}, access=access),
             {"pay_status"}),
        ]
        for path, kw, keys in api:
            with self.subTest(path):
                status, reply = c.api(path, **kw)
                self.assertEqual((status, reply["code"]), (200, 1), reply)
                self.assertTrue(keys <= set(reply["data"]), reply["data"])
                rec = self.last(path)
                self.assertEqual(rec["failures"], [])
                self.assertEqual(rec["params"], kw.get("params"))

        odd_name = "年报 a&b=c+d%.docx"
        plain = [
            ("pages", "/user/vantorlogin.html", {"_ajax": 1, "channel": "default"},
             {"vantortoken": self.control.partner_token("kd-tester")}, USER_KEYS),
            ("pages", "/api/v1/upgrade", {"channel": "default", "bit": 32}, None,
             {"major_ver", "minor_ver", "url", "md5", "desc", "force", "bits"}),
            ("pages", "/user/accesstoken/refresh", {"_ajax": 1}, {"access-token": access},
             USER_KEYS),
            ("pages", "/user/downinfo.html", {"_ajax": 1, "type": 2, "fileid": 78},
             {"access-token": access}, {"user_count", "can_use_count", "down_token"}),
            ("pages", "/user/downsuc.html", {"status": 1, "_ajax": 1, "type": 1, "fileid": 77,
                                             "filename": odd_name}, {"access-token": access},
             set()),
            ("catalogue", "/index/exe/authDownload", {"token": down, "id": 77}, None,
             {"id", "file", "title", "thumb"}),
        ]
        for role, path, fields, headers, keys in plain:
            with self.subTest(path):
                status, reply = c.plain(role, path, fields, headers)
                self.assertEqual(status, 200)
                self.assertIn(reply["code"], (1, True), reply)
                self.assertTrue(keys <= set(reply["data"]), reply["data"])
                rec = self.last(path)
                self.assertEqual(rec["failures"], [])
                self.assertEqual(rec["form"], {k: str(v) for k, v in fields.items()})
        # The document address answer carries "code" as the boolean true.
        self.assertIs(self.last("/index/exe/authDownload")["reply"]["code"], True)

        status, reply = c.send("catalogue", "/index/exe/authToken?t=1&sign=ab", method="GET")
        self.assertEqual((status, reply["code"]), (200, 1))
        self.assertTrue(reply["data"]["token"])

    def test_plain_http_listener_serves_the_same_calls(self):
        c = self.caller
        c.scheme = "http"
        status, reply = c.api("/api/v1/user/wxqrcode", token=True, channel=True,
                              local_time=True)
        self.assertEqual((status, reply["code"]), (200, 1))
        self.assertTrue(reply["data"]["url"].startswith(self.service.info["catalogue"]["http"]))


class StrictChecksTest(ServiceTest):
    def orders_fields(self, access_params=None, **change):
        fields = self.caller.envelope()
        params = access_params if access_params is not None else {"page": "1", "pagesize": "6"}
        fields["params"] = crypto.encrypt(json.dumps(params, separators=(",", ":")), self.key,
                                          os.urandom(16))
        fields.update(change)
        return {k: v for k, v in fields.items() if v is not None}

    def post(self, role, path, body, headers=None):
        return self.caller.send(role, path, body, headers)

    def test_malformed_requests_are_refused_and_recorded(self):
        access = self.control.login()
        hdr = {"access-token": access}
        orders = "/api/v1/user/orders"
        iv = os.urandom(16)

        def raw(fields):  # sorted but without the trailing "&"
            return form_body(fields.items())[:-1]

        def unsorted(fields):
            return b"".join(b"%s=%s&" % (k.encode(), v.encode())
                            for k, v in sorted(fields.items(), reverse=True))

        bad_pad = self.orders_fields()
        enc = crypto.Cipher(crypto.algorithms.AES(self.key), crypto.modes.CBC(iv)).encryptor()
        c = enc.update(b'{"page":"1","pagesize":"6"}\x01\x02\x03\x04\x05') + enc.finalize()
        d = c[0] % 15 + 1
        bad_pad["params"] = (c[:d] + iv + c[d:]).hex()
        genuine = self.control.partner_token("kd-tester")
        altered = genuine[:4] + "Y" + genuine[5:]  # another account, the same signature

        cases = [
            ("unsorted body", orders, unsorted(self.orders_fields()), hdr, 10001, "not sorted"),
            ("no trailing &", orders, raw(self.orders_fields()), hdr, 10001, "end with '&'"),
            ("empty value", orders, form_body(self.orders_fields().items()) + b"zz=&", hdr,
             10001, "empty value"),
            ("unexpected field", orders, form_body(self.orders_fields(channel="x").items()),
             hdr, 10001, "not expected"),
            ("missing field", orders, form_body(self.orders_fields(echostr=None).items()), hdr,
             10001, "'echostr' is missing"),
            ("raw non-ASCII byte", orders,
             form_body(self.orders_fields().items()) + "zz=年&".encode("utf-8"), hdr, 10001,
             "not URL-encoded"),
            ("timestamp in 1601 local seconds", orders,
             form_body(self.orders_fields(timestamp=str(local_seconds_1601())).items()), hdr,
             10002, "not plausible"),
            ("timestamp from an hour ago", orders,
             form_body(self.orders_fields(timestamp=str(int(time.time()) - 3600)).items()), hdr,
             10002, "not plausible"),
            ("short echostr", orders, form_body(self.orders_fields(echostr="abc").items()), hdr,
             10003, "32 lower-case"),
            ("upper-case drivercode", orders,
             form_body(self.orders_fields(drivercode="A" * 32).items()), hdr, 10004,
             "drivercode"),
            ("bad padding", orders, form_body(bad_pad.items()), hdr, 10006, "padding"),
            ("upper-case params", orders,
             form_body({**self.orders_fields(), "params":
                        self.orders_fields()["params"].upper()}.items()), hdr, 10006, "hex"),
            ("params member missing", orders,
             form_body(self.orders_fields({"page": "1"}).items()), hdr, 10006, "'pagesize'"),
            ("params number member", orders,
             form_body({**self.orders_fields(), "params": crypto.encrypt(
                 '{"page":1,"pagesize":"6"}', self.key, iv)}.items()), hdr, 10006,
             "not a string"),
            ("missing access-token", orders, form_body(self.orders_fields().items()), None,
             100014, "missing"),
            ("unknown access-token", orders, form_body(self.orders_fields().items()),
             {"access-token": "at-nobody"}, 100014, "unknown"),
            ("empty access-token", "/user/accesstoken/refresh", form_body({"_ajax": 1}.items()),
             {"access-token": ""}, 100014, "empty"),
            ("missing vantortoken", "/user/vantorlogin.html", form_body({"_ajax": 1}.items()),
             None, 10007, "vantortoken"),
            ("made-up vantortoken", "/user/vantorlogin.html", form_body({"_ajax": 1}.items()),
             {"vantortoken": "partner-token-1"}, 0, "not a partner token"),
            ("vantortoken of another secret", "/user/vantorlogin.html",
             form_body({"_ajax": 1}.items()),
             {"vantortoken": partner.make_token(bytes(32), "kd-tester", time.time())}, 0,
             "not a partner token"),
            ("altered vantortoken", "/user/vantorlogin.html", form_body({"_ajax": 1}.items()),
             {"vantortoken": altered}, 0, "not a partner token"),
        ]
        for name, path, body, headers, code, reason in cases:
            with self.subTest(name):
                role = "api" if path.startswith("/api/") else "pages"
                status, reply = self.post(role, path, body, headers)
                self.assertEqual((status, reply["code"]), (200, code), reply)
                failures = self.last(path)["failures"]
                self.assertTrue(any(reason in f for f in failures), failures)

    def test_nonces_and_api_tokens_are_single_use(self):
        access = self.control.login()
        fields = self.orders_fields()
        first = self.post("api", "/api/v1/user/orders", form_body(fields.items()),
                          {"access-token": access})[1]
        fields["params"] = self.orders_fields()["params"]
        again = self.post("api", "/api/v1/user/orders", form_body(fields.items()),
                          {"access-token": access})[1]
        self.assertEqual((first["code"], again["code"]), (1, 10003))

        token = self.caller.fetch_token()
        results = []
        for _ in range(2):
            f = self.caller.envelope()
            f.update(token=token, channel="default")
            results.append(self.post("api", "/api/v1/user/wxqrcode", form_body(f.items()))[1])
        # the same call with local-time timestamps: only the token decides
        self.assertEqual(results[0]["code"], 10002)
        token = self.caller.fetch_token()
        codes = []
        for _ in range(2):
            f = self.caller.envelope(local_time=True)
            f.update(token=token, channel="default")
            codes.append(self.post("api", "/api/v1/user/wxqrcode", form_body(f.items()))[1]
                         ["code"])
        self.assertEqual(codes, [1, 10005])
        self.assertIn("used before", self.last("/api/v1/user/wxqrcode")["failures"][0])

        other = self.caller.fetch_token()
        f = self.caller.envelope(local_time=True)
        f.update(token=other, drivercode=new_nonce())
        reply = self.post("api", "/api/v1/user/wxqrcode", form_body(f.items()))[1]
        self.assertEqual(reply["code"], 10005)
        self.assertIn("another drivercode", self.last("/api/v1/user/wxqrcode")["failures"][0])

    def test_wrong_role_or_method_is_refused(self):
        c = self.caller
        status, _ = c.send("pages", "/api/v1/user/orders", b"a=1&")
        self.assertEqual(status, 404)
        self.assertIn("api role", self.last("/api/v1/user/orders")["failures"][0])
        status, _ = c.send("api", "/api/v1/token", method="GET")
        self.assertEqual(status, 405)


class FlowTest(ServiceTest):
    def test_qr_login_poll_waits_then_logs_in_once(self):
        c = self.caller
        self.control.config(qr_wait_polls=2)
        scene = c.api("/api/v1/user/wxqrcode", token=True, channel=True,
                      local_time=True)[1]["data"]["scene_str"]
        codes = [c.api("/api/v1/user/wxlogin", {"scene_str": scene}, local_time=True)[1]["code"]
                 for _ in range(4)]
        self.assertEqual(codes, [100006, 100006, 1, 0])
        # the token issued by the QR login opens the account calls
        replies = self.control.requests(path="/api/v1/user/wxlogin")
        token = replies[2]["reply"]["data"]["access_token"]
        self.assertEqual(c.api("/api/v1/user/permission", channel=True,
                               access=token)[1]["code"], 1)

    def test_pay_status_poll_walks_the_scripted_states(self):
        c = self.caller
        access = self.control.login()
        states = ["NOTPAY", "UNKNOW", "CLOSED", "REFUND", "FAIL", "PAID", "SUCCESS"]
        self.control.config(pay_statuses=states)
        sn = c.api("/api/v1/pay/qrcode", {"packageid": "3", "number": "1"}, token=True,
                   channel=True, access=access)[1]["data"]["ordersn"]
        seen = [c.api("/api/v1/pay/orderstatus", {"ordersn": sn}, access=access)[1]["data"]
                ["pay_status"] for _ in range(len(states) + 1)]
        self.assertEqual(seen, states + ["SUCCESS"])
        self.assertEqual(c.api("/api/v1/pay/orderstatus", {"ordersn": "KD-none"},
                               access=access)[1]["code"], 0)

    def test_permission_echoes_the_nonce_and_logout_expires_tokens(self):
        c = self.caller
        access = self.control.login()
        reply = c.api("/api/v1/user/permission", channel=True, access=access)[1]
        rec = self.last("/api/v1/user/permission")
        self.assertEqual(reply["data"]["echostr"], rec["form"]["echostr"])
        self.assertEqual(self.control.logout(), 1)
        self.assertEqual(c.api("/api/v1/user/permission", access=access)[1]["code"], 100014)

    def test_download_chain_allowance_address_file_report(self):
        c = self.caller
        access = self.control.login()
        hdr = {"access-token": access}
        self.control.config(allowance={"user_count": 2, "can_use_count": 5}, document_size=5000)
        info = c.plain("pages", "/user/downinfo.html", {"_ajax": 1, "type": 1, "fileid": 9},
                       hdr)[1]["data"]
        self.assertEqual((info["user_count"], info["can_use_count"]), (2, 5))
        wrong = c.plain("catalogue", "/index/exe/authDownload",
                        {"token": info["down_token"], "id": 10})[1]
        self.assertEqual(wrong["code"], 0)
        addr = c.plain("catalogue", "/index/exe/authDownload",
                       {"token": info["down_token"], "id": 9})[1]
        self.assertIs(addr["code"], True)
        self.assertTrue(addr["data"]["file"].startswith(self.service.info["catalogue"]["https"]))
        with urllib.request.urlopen(addr["data"]["file"], timeout=30, context=c.ctx) as r:
            self.assertEqual(r.read(), files.content("doc-9.docx", 5000))
        again = c.plain("catalogue", "/index/exe/authDownload",
                        {"token": info["down_token"], "id": 9})[1]
        self.assertEqual(again["code"], 0)
        c.plain("pages", "/user/downsuc.html", {"status": 1, "_ajax": 1, "type": 1,
                                                 "fileid": 9, "filename": "a.docx"}, hdr)
        info = c.plain("pages", "/user/downinfo.html", {"_ajax": 1, "type": 1, "fileid": 9},
                       hdr)[1]["data"]
        self.assertEqual(info["user_count"], 3)

        # A document can be answered with another title and address.
        self.control.config(documents={"9": {"title": "..\\x", "url": "https://h.example/a"}})
        info = c.plain("pages", "/user/downinfo.html", {"_ajax": 1, "type": 1, "fileid": 9},
                       hdr)[1]["data"]
        addr = c.plain("catalogue", "/index/exe/authDownload",
                       {"token": info["down_token"], "id": 9})[1]["data"]
        self.assertEqual((addr["title"], addr["file"]), ("..\\x", "https://h.example/a"))

    def test_upgrade_offer_names_a_package_with_its_md5(self):
        c = self.caller
        self.control.config(upgrade={"major_ver": 65538, "minor_ver": 7, "size": 3000})
        data = c.plain("pages", "/api/v1/upgrade", {"channel": "default", "bit": 32})[1]["data"]
        self.assertEqual((data["major_ver"], data["minor_ver"]), (65538, 7))
        with urllib.request.urlopen(data["url"], timeout=30, context=c.ctx) as r:
            body = r.read()
        self.assertEqual(len(body), 3000)
        self.assertEqual(hashlib.md5(body).hexdigest(), data["md5"])

        # A local file (a stand-in installer) is served as the package.
        with tempfile.NamedTemporaryFile(suffix=".bin") as f:
            f.write(b"\x7fELF stand-in")
            f.flush()
            self.control.config(upgrade={"path": f.name})
            data = c.plain("pages", "/api/v1/upgrade", {"channel": "default", "bit": 32})[1]["data"]
            with urllib.request.urlopen(data["url"], timeout=30, context=c.ctx) as r:
                self.assertEqual(r.read(), b"\x7fELF stand-in")
            self.assertEqual(data["md5"], hashlib.md5(b"\x7fELF stand-in").hexdigest())

    def test_account_pages_answer_with_and_without_login(self):
        c = self.caller
        access = self.control.login()
        for role, path in (("pages", "/user/center.html"), ("pages", "/user/orders.html"),
                           ("pages", "/package.html"), ("pages", "/user/detail.html"),
                           ("catalogue", "/"), ("catalogue", "/exelist/1-0-0-0-0-0.html")):
            with self.subTest(path):
                status, guest = c.send(role, path, method="GET")
                self.assertEqual(status, 200)
                if role == "pages":
                    # A page for signed-in users asks for a login.
                    self.assertIn("未登录", guest.decode("utf-8"))
                else:
                    # The catalogue gets no token from the main browser: it
                    # cannot tell whether anyone is signed in and claims
                    # no login state.
                    self.assertNotIn('class="user"', guest.decode("utf-8"))
                    self.assertNotIn("未登录", guest.decode("utf-8"))
                status, user = c.send(role, path, method="GET",
                                      headers={"Accept": "form-data", "access-token": access})
                self.assertIn('class="user"', user.decode("utf-8"))
                headers = {k.lower(): v for k, v in self.last(path)["headers"]}
                self.assertEqual(headers["access-token"], access)


if __name__ == "__main__":
    unittest.main()
