"""Partner tokens: what the partner's login library issues after a login and
the partner login (/user/vantorlogin.html) accepts.

A token is "KD2." + base64url(account as UTF-8, no padding) + "." + issue
time (decimal seconds since 1970) + "." + the 64 lower-case hex digits of
HMAC-SHA256(secret, everything before the last dot). The secret is the 32
bytes of [PartnerLogin] TokenSecret (64 hex digits) in deploy.ini."""

import base64
import hashlib
import hmac
import re

PREFIX = "KD2"
_SECRET = re.compile(r"[0-9a-fA-F]{64}\Z")
_TOKEN = re.compile(r"KD2\.([A-Za-z0-9_-]+)\.([0-9]{1,12})\.([0-9a-f]{64})\Z")


def secret_from_text(text):
    """The secret's bytes; ValueError when the text is not 64 hex digits."""
    if not text or not _SECRET.match(text):
        raise ValueError("TokenSecret must be 64 hexadecimal digits")
    return bytes.fromhex(text)


def _mac(secret, body):
    return hmac.new(secret, body.encode("ascii"), hashlib.sha256).hexdigest()


def make_token(secret, account, issued):
    b64 = base64.urlsafe_b64encode(account.encode("utf-8")).decode("ascii").rstrip("=")
    body = "%s.%s.%d" % (PREFIX, b64, int(issued))
    return body + "." + _mac(secret, body)


def verify_token(secret, token):
    """The account a token was issued to, or None when the token is not one
    signed with this secret (or there is no secret)."""
    if not secret or not token:
        return None
    m = _TOKEN.match(token)
    if not m:
        return None
    body = token[: token.rindex(".")]
    if not hmac.compare_digest(_mac(secret, body), m.group(3)):
        return None
    b64 = m.group(1)
    try:
        return base64.urlsafe_b64decode(b64 + "=" * (-len(b64) % 4)).decode("utf-8")
    except (ValueError, UnicodeDecodeError):
        return None
