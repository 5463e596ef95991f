#!/usr/bin/python3
"""Verifies a signed update manifest (and optionally a package) for the server's updater.

    verify_update.py verify --manifest FILE --pub KEYFILE [--file PACKAGE]

KEYFILE holds the base64 text of the raw 32-byte Ed25519 public key (blanks around it are
ignored). The manifest's "signature" is the base64 Ed25519 signature over the manifest
without its top-level "signature", written as canonical JSON: no whitespace, members in
byte order of their UTF-8 keys, integers as written, floating-point numbers in one fixed
form, strings with only the quote, the backslash and control bytes escaped. With --file
the package's size and SHA-256 must equal the manifest's "size" and "sha256".

Exit code 0: verified. Otherwise exit code 1 and one line on standard output saying why.
Needs Debian's python3-cryptography.
"""

import argparse
import base64
import binascii
import hashlib
import json
import math
import os
import sys

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PublicKey


class Refused(Exception):
    pass


def canonical_string(text, out):
    data = text.encode("utf-8", "surrogatepass")
    out += b'"'
    escapes = {0x08: b"\\b", 0x09: b"\\t", 0x0A: b"\\n", 0x0C: b"\\f", 0x0D: b"\\r", 0x22: b'\\"', 0x5C: b"\\\\"}
    i = 0
    while i < len(data):
        byte = data[i]
        length = 4 if byte >= 0xF0 else 3 if byte >= 0xE0 else 2 if byte >= 0xC0 else 1
        if length > 1:
            out += data[i:i + length]
            i += length
            continue
        if byte in escapes:
            out += escapes[byte]
        elif byte < 0x20:
            out += b"\\u%04x" % byte
        else:
            out.append(byte)
        i += 1
    out += b'"'


def canonical_float(value):
    if math.isnan(value) or math.isinf(value):
        return b"null"
    if value == 0.0:
        return b"0.0"
    if value == math.trunc(value) and abs(value) < 1e16:
        return b"%.1f" % value
    text = b"%.15g" % value
    if not any(c in text for c in (b".", b"e", b"E")):
        text += b".0"
    return text


def canonical_json(value, out):
    if value is None:
        out += b"null"
    elif value is True:
        out += b"true"
    elif value is False:
        out += b"false"
    elif isinstance(value, int):
        out += str(value).encode("ascii")
    elif isinstance(value, float):
        out += canonical_float(value)
    elif isinstance(value, str):
        canonical_string(value, out)
    elif isinstance(value, list):
        out += b"["
        for index, element in enumerate(value):
            if index:
                out += b","
            canonical_json(element, out)
        out += b"]"
    elif isinstance(value, dict):
        out += b"{"
        keys = sorted(value, key=lambda k: k.encode("utf-8", "surrogatepass"))
        for index, key in enumerate(keys):
            if index:
                out += b","
            canonical_string(key, out)
            out += b":"
            canonical_json(value[key], out)
        out += b"}"
    else:
        raise Refused("清单含有无法规范化的值")


def reject_duplicates(pairs):
    result = {}
    for key, value in pairs:
        if key in result:
            raise Refused("清单含有重复的键：" + key)
        result[key] = value
    return result


def load_manifest(path):
    try:
        with open(path, "rb") as handle:
            raw = handle.read()
    except OSError as error:
        raise Refused("无法读取清单：" + str(error))
    try:
        manifest = json.loads(raw.decode("utf-8"), object_pairs_hook=reject_duplicates)
    except (UnicodeDecodeError, ValueError) as error:
        if isinstance(error, Refused):
            raise
        raise Refused("清单不是合法 JSON")
    if not isinstance(manifest, dict):
        raise Refused("清单必须是 JSON 对象")
    return manifest


def load_public_key(path):
    try:
        with open(path, "rb") as handle:
            text = handle.read().strip()
    except OSError as error:
        raise Refused("无法读取公钥：" + str(error))
    try:
        raw = base64.b64decode(text, validate=True)
    except (binascii.Error, ValueError):
        raise Refused("公钥不是有效的 base64")
    if len(raw) != 32:
        raise Refused("公钥不是 32 字节（实际 %d）" % len(raw))
    return Ed25519PublicKey.from_public_bytes(raw)


def check_signature(manifest, key):
    signature_text = manifest.get("signature")
    if not isinstance(signature_text, str) or not signature_text:
        raise Refused("清单缺少 signature 字段")
    try:
        signature = base64.b64decode(signature_text, validate=True)
    except (binascii.Error, ValueError):
        raise Refused("signature 不是有效的 base64")
    if len(signature) != 64:
        raise Refused("signature 不是 64 字节（实际 %d）" % len(signature))
    unsigned = {k: v for k, v in manifest.items() if k != "signature"}
    text = bytearray()
    canonical_json(unsigned, text)
    try:
        key.verify(signature, bytes(text))
    except InvalidSignature:
        raise Refused("Ed25519 签名不匹配")


def check_package(manifest, path):
    size = manifest.get("size")
    digest = manifest.get("sha256")
    if not isinstance(size, int) or isinstance(size, bool) or not isinstance(digest, str):
        raise Refused("清单缺少 size 或 sha256")
    try:
        actual_size = os.path.getsize(path)
        sha = hashlib.sha256()
        with open(path, "rb") as handle:
            for piece in iter(lambda: handle.read(1 << 16), b""):
                sha.update(piece)
    except OSError as error:
        raise Refused("无法读取安装包：" + str(error))
    if actual_size != size:
        raise Refused("安装包大小与清单不一致：清单 %d 字节，实际 %d 字节" % (size, actual_size))
    if sha.hexdigest() != digest.lower():
        raise Refused("安装包校验值与清单不一致：清单 %s，实际 %s" % (digest, sha.hexdigest()))


def main(argv):
    parser = argparse.ArgumentParser(prog="verify_update.py")
    commands = parser.add_subparsers(dest="command", required=True)
    verify = commands.add_parser("verify")
    verify.add_argument("--manifest", required=True)
    verify.add_argument("--pub", required=True)
    verify.add_argument("--file")
    args = parser.parse_args(argv)
    try:
        manifest = load_manifest(args.manifest)
        check_signature(manifest, load_public_key(args.pub))
        if args.file is not None:
            check_package(manifest, args.file)
    except Refused as reason:
        print("验签失败：" + str(reason))
        return 1
    print("验签通过")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
