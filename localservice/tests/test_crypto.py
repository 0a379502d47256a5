import json
import os
import subprocess
import sys
import tempfile
import unittest

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

from localservice import crypto
from localservice.client import REPO_ROOT

# AES-128-CBC known answer (NIST SP 800-38A, F.2.1): two plaintext blocks.
KEY = bytes.fromhex("2b7e151628aed2a6abf7158809cf4f3c")
IV = bytes.fromhex("000102030405060708090a0b0c0d0e0f")
PLAIN = bytes.fromhex("6bc1bee22e409f96e93d7e117393172a" "ae2d8a571e03ac9c9eb76fac45af8e51")
CIPHER = bytes.fromhex("7649abac8119b246cee98e9b12e9197d" "5086cb9b507219ee95db113a917678b2")


def splice_raw(padded, key, iv):
    """Encrypts already padded bytes and splices the IV in, without the
    module's own padding (to build refused inputs)."""
    enc = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    c = enc.update(padded) + enc.finalize()
    d = c[0] % 15 + 1
    return (c[:d] + iv + c[d:]).hex()


class ParamsCryptoTest(unittest.TestCase):
    def test_known_answer_with_iv_spliced_after_first_byte_mod_15_plus_1(self):
        out = crypto.encrypt(PLAIN, KEY, IV)
        # C[0] = 0x76 = 118; 118 mod 15 = 13, so the IV goes after 14 bytes.
        expected = (CIPHER[:14] + IV + CIPHER[14:]).hex()
        self.assertEqual(out[:len(expected)], expected)
        self.assertEqual(len(out), 2 * (16 + 48))  # a whole padding block follows
        self.assertEqual(crypto.decrypt(out, KEY), PLAIN)

    def test_round_trip_and_length_rule(self):
        for length, hex_len in ((0, 64), (15, 64), (16, 96), (17, 96), (31, 96), (32, 128)):
            with self.subTest(length=length):
                plain = b"x" * length
                out = crypto.encrypt(plain, KEY, os.urandom(16))
                self.assertEqual(len(out), hex_len)
                self.assertEqual(out, out.lower())
                self.assertEqual(crypto.decrypt(out, KEY), plain)

    def test_refused_inputs(self):
        good = crypto.encrypt('{"page":"1"}', KEY, IV)
        cases = [
            ("upper-case hex", good.upper(), "lower-case hex"),
            ("not hex", "zz" + good[2:], "lower-case hex"),
            ("odd length", good[:-1], "length"),
            ("one block only", good[:64 - 32], "length"),
            ("cut by a byte", good[:-2], "length"),
            ("empty", "", "empty"),
            ("padding byte too small for its run",
             splice_raw(b'{"page":"1"}' + b"\x05" * 4, KEY, IV), "padding"),
            ("padding byte zero", splice_raw(b"x" * 15 + b"\x00", KEY, IV), "padding"),
            ("padding byte above 16", splice_raw(b"x" * 15 + b"\x11", KEY, IV), "padding"),
            ("JSON array", crypto.encrypt("[]", KEY, IV), "not a JSON object"),
            ("number member", crypto.encrypt('{"page":1}', KEY, IV), "not a string"),
            ("not JSON", crypto.encrypt("page=1", KEY, IV), "not UTF-8 JSON"),
        ]
        for name, text, reason in cases:
            with self.subTest(name):
                with self.assertRaises(crypto.ParamsError) as cm:
                    crypto.decode_params(text, KEY)
                self.assertIn(reason, str(cm.exception))

    def test_command_line_matches_module_and_reads_key_from_ini(self):
        key = b"K3y-for.tests_16"
        with tempfile.TemporaryDirectory() as d:
            ini = os.path.join(d, "deploy.ini")
            with open(ini, "w") as f:
                f.write("[Keys]\nParamKey=%s\n" % key.decode())
            text = json.dumps({"scene_str": "a&b=c+d"}, separators=(",", ":"))
            run = [sys.executable, "-m", "localservice.crypto"]
            out = subprocess.run(run + ["encrypt", "--key-from", ini, "--iv", IV.hex(),
                                        "--json", text], cwd=REPO_ROOT, capture_output=True,
                                 text=True, timeout=60, check=True).stdout.strip()
            self.assertEqual(out, crypto.encrypt(text, key, IV))
            back = subprocess.run(run + ["decrypt", "--key-from", ini, "--hex", out],
                                  cwd=REPO_ROOT, capture_output=True, text=True, timeout=60,
                                  check=True).stdout.strip()
            self.assertEqual(back, text)


if __name__ == "__main__":
    unittest.main()
