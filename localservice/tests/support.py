"""Shared fixture: one service per test class, started on ephemeral ports
with a throw-away deploy.ini and a key of its own."""

import os
import secrets
import shutil
import string
import tempfile
import unittest

from localservice.client import Caller, LocalService

DEPLOY_TEMPLATE = """; test settings
[Service]
ApiHost=https://api.example.invalid
PagesHost=https://www.example.invalid
CatalogueHost=https://kedo.example.invalid
CaFile=

[Keys]
ParamKey={key}
DatabasePassphrase=passphrase-for-tests

[Login]
AppId=app-for-tests

[PartnerLogin]
TokenSecret={secret}
"""


def write_deploy(folder):
    alphabet = string.ascii_letters + string.digits
    key = "".join(secrets.choice(alphabet) for _ in range(16))
    path = os.path.join(folder, "deploy.ini")
    with open(path, "w", encoding="utf-8") as f:
        f.write(DEPLOY_TEMPLATE.format(key=key, secret=secrets.token_hex(32)))
    return path, key.encode("ascii")


class ServiceTest(unittest.TestCase):
    extra_args = ()

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="localservice-test-")
        cls.deploy, cls.key = write_deploy(cls.folder)
        cls.service = LocalService(cls.deploy, cls.extra_args, max_seconds=900).start()
        cls.control = cls.service.control

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.control.reset()
        self.caller = Caller(self.service.info, self.key)

    def last(self, path):
        records = self.control.requests(path=path)
        self.assertTrue(records, "nothing recorded at %s" % path)
        return records[-1]
