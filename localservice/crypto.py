"""Encryption of the "params" field of enveloped service calls.

The parameters' JSON text is padded by the PKCS #7 rule, encrypted with
AES-128-CBC under the 16-character parameter key and a random IV, and the IV
is spliced into the ciphertext after its first (C[0] mod 15) + 1 bytes; the
whole is written as lower-case hexadecimal.

Command line (prints one line):
  python3 -m localservice.crypto encrypt --key-from deploy.ini --iv HEX --json '{"a":"1"}'
  python3 -m localservice.crypto decrypt --key-from deploy.ini --hex HEX
"""

import argparse
import json
import os
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

BLOCK = 16
_HEX_DIGITS = frozenset("0123456789abcdef")


class ParamsError(ValueError):
    """A "params" value that the service refuses; str() is the reason."""


def splice_offset(first_byte):
    return first_byte % 15 + 1


def pad(data):
    n = BLOCK - len(data) % BLOCK
    return data + bytes([n]) * n


def unpad(data):
    if not data or len(data) % BLOCK:
        raise ParamsError("padded text is not a whole number of blocks")
    n = data[-1]
    if n < 1 or n > BLOCK or data[-n:] != bytes([n]) * n:
        raise ParamsError("bad padding")
    return data[:-n]


def encrypt(plain, key, iv):
    """Returns the lower-case hex "params" text of plain (bytes or str)."""
    if isinstance(plain, str):
        plain = plain.encode("utf-8")
    if len(key) != BLOCK or len(iv) != BLOCK:
        raise ValueError("key and IV must be 16 bytes")
    enc = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    c = enc.update(pad(plain)) + enc.finalize()
    d = splice_offset(c[0])
    return (c[:d] + iv + c[d:]).hex()


def split(text):
    """Checks the hex form and returns (iv, ciphertext)."""
    if not isinstance(text, str) or not text:
        raise ParamsError("empty params")
    if any(ch not in _HEX_DIGITS for ch in text):
        raise ParamsError("params is not lower-case hex")
    if len(text) % (2 * BLOCK) or len(text) < 4 * BLOCK:
        raise ParamsError("params length %d is not 32 + 32k hex digits" % len(text))
    raw = bytes.fromhex(text)
    d = splice_offset(raw[0])
    return raw[d:d + BLOCK], raw[:d] + raw[d + BLOCK:]


def decrypt(text, key):
    """Returns the plaintext bytes of a "params" text; ParamsError on refusal."""
    iv, c = split(text)
    dec = Cipher(algorithms.AES(key), modes.CBC(iv)).decryptor()
    return unpad(dec.update(c) + dec.finalize())


def decode_params(text, key):
    """Decrypts and reads the plaintext as a JSON object of strings."""
    plain = decrypt(text, key)
    try:
        obj = json.loads(plain.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        raise ParamsError("decrypted params are not UTF-8 JSON") from None
    if not isinstance(obj, dict):
        raise ParamsError("decrypted params are not a JSON object")
    for k, v in obj.items():
        if not isinstance(v, str):
            raise ParamsError("params member %r is not a string" % k)
    return obj


def key_from_text(text):
    key = text.encode("ascii") if isinstance(text, str) else bytes(text)
    if len(key) != BLOCK:
        raise ValueError("the parameter key must be 16 characters")
    return key


def _main(argv):
    from . import settings

    p = argparse.ArgumentParser(prog="python3 -m localservice.crypto")
    sub = p.add_subparsers(dest="cmd", required=True)
    for name in ("encrypt", "decrypt"):
        s = sub.add_parser(name)
        g = s.add_mutually_exclusive_group()
        g.add_argument("--key-from", metavar="INI", help="deploy.ini holding [Keys] ParamKey")
        g.add_argument("--key", help="the 16-character key itself")
        if name == "encrypt":
            s.add_argument("--iv", help="32 hex digits; random when absent")
            s.add_argument("--json", required=True, help="plaintext (sent byte for byte)")
        else:
            s.add_argument("--hex", required=True)
    a = p.parse_args(argv)
    if a.key is not None:
        key = key_from_text(a.key)
    else:
        key = settings.read_param_key(settings.resolve_deploy(a.key_from))
    try:
        if a.cmd == "encrypt":
            iv = bytes.fromhex(a.iv) if a.iv else os.urandom(BLOCK)
            print(encrypt(a.json, key, iv))
        else:
            sys.stdout.write(decrypt(a.hex, key).decode("utf-8", "replace") + "\n")
    except (ValueError, ParamsError) as e:
        print("error: %s" % e, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(_main(sys.argv[1:]))
