import http.client
import unittest
import urllib.parse

from localservice import files
from localservice.tests.support import ServiceTest

NAME, SIZE = "fault.bin", 200000


class FileFaultTest(ServiceTest):
    def setUp(self):
        super().setUp()
        self.control.add_file(NAME, size=SIZE)
        self.expected = files.content(NAME, SIZE)

    def get(self, path="/files/" + NAME):
        """(status, headers, body bytes, complete?) of one GET on the catalogue role."""
        url = urllib.parse.urlsplit(self.service.info["catalogue"]["http"])
        conn = http.client.HTTPConnection(url.hostname, url.port, timeout=60)
        try:
            conn.request("GET", path)
            r = conn.getresponse()
            try:
                body, complete = r.read(), True
            except http.client.IncompleteRead as e:
                body, complete = e.partial, False
            return r.status, dict(r.getheaders()), body, complete
        finally:
            conn.close()

    def test_plain_file_is_deterministic(self):
        status, headers, body, complete = self.get()
        self.assertEqual((status, complete, body), (200, True, self.expected))
        self.assertEqual(headers["Content-Length"], str(SIZE))
        status, _, _, _ = self.get("/files/missing.bin")
        self.assertEqual(status, 404)

    def test_scripted_faults(self):
        # (script, status, received bytes, complete)
        cases = [
            ({"status": 404, "body": "gone"}, 404, b"gone", True),
            ({"drop_after": 1000}, 200, self.expected[:1000], False),
            ({"content_length": SIZE + 500}, 200, self.expected, False),
            ({"content_length": SIZE - 500}, 200, self.expected[:SIZE - 500], True),
            ({"stall_after": 4096, "stall": 0.3}, 200, self.expected, True),
            ({"trickle_bytes": 20000, "trickle_interval": 0.01}, 200, self.expected, True),
            ({"delay": 0.2}, 200, self.expected, True),
        ]
        for script, status, body, complete in cases:
            with self.subTest(script):
                self.control.script("/files/" + NAME, **script)
                got = self.get()
                self.assertEqual((got[0], got[2], got[3]), (status, body, complete))
                rec = self.last("/files/" + NAME)
                self.assertEqual(rec["script"], dict(script, path="/files/" + NAME))
                # the script was used up: the next fetch is normal again
                self.assertEqual(self.get()[2], self.expected)

    def test_redirects_keep_their_location(self):
        for target in ("/files/sample.docx", "ftp://127.0.0.1/x.bin", "file:///etc/hostname"):
            with self.subTest(target):
                self.control.script("/files/" + NAME, location=target)
                status, headers, _, _ = self.get()
                self.assertEqual((status, headers["Location"]), (302, target))

    def test_dropped_connection_and_counted_scripts(self):
        self.control.script("/files/" + NAME, drop=True)
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError)):
            self.get()
        self.control.script("/api/v1/user/orders", count=2,
                            body={"code": 100014, "msg": "expired", "data": {}})
        codes = [self.caller.api("/api/v1/user/orders", {"page": "1", "pagesize": "6"},
                                 access=self.control.login())[1]["code"] for _ in range(3)]
        self.assertEqual(codes, [100014, 100014, 1])


if __name__ == "__main__":
    unittest.main()
