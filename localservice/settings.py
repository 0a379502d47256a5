"""The shared deployment settings file (deploy.ini): finding it, reading the
parameter key and the partner token secret, and writing a variant that points the programs at this
service."""

import configparser
import os

from . import crypto, partner

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HOST_KEYS = {"api": "ApiHost", "pages": "PagesHost", "catalogue": "CatalogueHost"}


def resolve_deploy(path=None):
    """--deploy PATH, else $FOLIOKA_DEPLOY_INI, else <repo>/deploy/deploy.ini."""
    if path:
        return path
    env = os.environ.get("FOLIOKA_DEPLOY_INI")
    if env:
        return env
    return os.path.join(REPO_ROOT, "deploy", "deploy.ini")


def _read(path):
    cp = configparser.RawConfigParser()
    cp.optionxform = str
    with open(path, encoding="utf-8") as f:
        cp.read_file(f)
    return cp


def read_param_key(path):
    cp = _read(path)
    try:
        text = cp.get("Keys", "ParamKey")
    except (configparser.NoSectionError, configparser.NoOptionError):
        raise ValueError("%s has no [Keys] ParamKey" % path) from None
    return crypto.key_from_text(text)


def read_partner_secret(path):
    """The partner token secret of [PartnerLogin] TokenSecret, or None when the
    file has none (every partner token is then refused)."""
    cp = _read(path)
    try:
        text = cp.get("PartnerLogin", "TokenSecret")
    except (configparser.NoSectionError, configparser.NoOptionError):
        return None
    return partner.secret_from_text(text)


def write_variant(src, dst, hosts, ca_file):
    """Copies src to dst line by line, replacing the three host values of
    [Service] with hosts (role -> base address) and CaFile with ca_file.
    Keys missing from the section are appended to it."""
    wanted = {HOST_KEYS[r]: v for r, v in hosts.items()}
    wanted["CaFile"] = ca_file
    with open(src, encoding="utf-8") as f:
        lines = f.read().splitlines()
    out, section, done = [], None, set()

    def flush_missing():
        if section == "Service":
            for k, v in wanted.items():
                if k not in done:
                    out.append("%s=%s" % (k, v))
                    done.add(k)

    for line in lines:
        s = line.strip()
        if s.startswith("[") and s.endswith("]"):
            flush_missing()
            section = s[1:-1].strip()
        elif section == "Service" and "=" in s and not s.startswith((";", "#")):
            k = s.split("=", 1)[0].strip()
            if k in wanted:
                out.append("%s=%s" % (k, wanted[k]))
                done.add(k)
                continue
        out.append(line)
    flush_missing()
    if section != "Service" and len(done) < len(wanted):
        out.append("[Service]")
        section = "Service"
        flush_missing()
    tmp = dst + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    os.replace(tmp, dst)
