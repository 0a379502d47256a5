import configparser
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

from localservice.client import REPO_ROOT, LocalService
from localservice.tests.support import write_deploy


def read_ini(path):
    cp = configparser.RawConfigParser()
    cp.optionxform = str
    cp.read(path, encoding="utf-8")
    return {s: dict(cp.items(s)) for s in cp.sections()}


def gone(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(")")[-1].split()[0] in ("Z", "X")
    except FileNotFoundError:
        return True


def wait_for(predicate, guard=60):
    end = time.monotonic() + guard
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.1)
    return False


class ProcessTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.deploy, _ = write_deploy(self.tmp.name)

    def test_start_files_and_sigterm(self):
        ready = os.path.join(self.tmp.name, "ready.json")
        variant = os.path.join(self.tmp.name, "variant.ini")
        svc = LocalService(self.deploy, ["--tls", "--ready-file", ready,
                                         "--write-deploy", variant]).start()
        try:
            info = svc.info
            with open(ready) as f:
                self.assertEqual(json.loads(f.read()), info)
            ports = set()
            for role in ("api", "pages", "catalogue"):
                for scheme in ("http", "https"):
                    url = urllib.parse.urlsplit(info[role][scheme])
                    self.assertEqual((url.scheme, url.hostname), (scheme, "127.0.0.1"))
                    ports.add(url.port)
            self.assertEqual(len(ports), 6)
            self.assertTrue(os.path.isfile(info["ca_file"]))

            src, out = read_ini(self.deploy), read_ini(variant)
            self.assertEqual(out["Service"], {"ApiHost": info["api"]["https"],
                                              "PagesHost": info["pages"]["https"],
                                              "CatalogueHost": info["catalogue"]["https"],
                                              "CaFile": info["ca_file"]})
            del src["Service"], out["Service"]
            self.assertEqual(out, src)
            self.assertEqual(svc.control.info()["control"], info["control"])
        finally:
            svc.proc.send_signal(signal.SIGTERM)
            self.assertEqual(svc.proc.wait(timeout=60), 0)
            svc.stop()
        port = urllib.parse.urlsplit(info["api"]["http"]).port
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", port), timeout=10).close()

    def test_stops_when_its_parent_dies(self):
        ready = os.path.join(self.tmp.name, "ready.json")
        # the shell starts the service in the background and exits once it is up
        parent = subprocess.Popen(
            ["/bin/sh", "-c", '"$0" -m localservice --deploy "$1" --ready-file "$2" '
             '--max-seconds 300 >/dev/null & n=0; while [ ! -e "$2" ] && [ $n -lt 600 ]; '
             'do sleep 0.1; n=$((n+1)); done', sys.executable, self.deploy, ready],
            cwd=REPO_ROOT)
        parent.wait(timeout=60)
        self.assertTrue(wait_for(lambda: os.path.exists(ready)), "service did not start")
        with open(ready) as f:
            pid = json.load(f)["pid"]
        self.assertTrue(wait_for(lambda: gone(pid)), "service outlived its parent")

    def test_refuses_to_start_without_a_key(self):
        bad = os.path.join(self.tmp.name, "nokey.ini")
        with open(bad, "w") as f:
            f.write("[Keys]\nParamKey=short\n")
        r = subprocess.run([sys.executable, "-m", "localservice", "--deploy", bad],
                           cwd=REPO_ROOT, capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 2)
        self.assertIn("16 characters", r.stderr)


if __name__ == "__main__":
    unittest.main()
