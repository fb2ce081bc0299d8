#!/usr/bin/env python3
"""Writes a zip file for the package tests: members made by zipfile, then header fields patched.

Usage: make_zip.py SPEC.json OUT.zip, or make_zip.py SPECS.json with a list of specs that each
name their file in "out".

SPEC: {"entries": [ENTRY...], "patches": [PATCH...], "zip64": bool}
ENTRY: {"name": str, "text": str | "fill": [byte, count] | "hex": str | "manifest": object,
        "deflate": bool, "system": int (host system, default 3 = Unix),
        "mode": int (Unix mode, the upper 16 bits of the attributes) | "attr": int,
        "cp437": bool (the name's bytes are code page 437, no UTF-8 flag),
        "plain": bool (written by zipfile's own defaults: ZipFile.writestr with the name alone)}
"manifest" is the JSON text of a good plugin manifest with these members replaced; a null
member is left out.
PATCH: {"index": member, "field": "flags" | "method" | "crc" | "csize" | "size" | "system",
        "value": int, "or": bool (set the given bits instead of replacing)}
       or {"index": member, "name_byte": offset in the name, "value": byte}
"zip64" moves the central directory behind ZIP64 end records and every local header offset into
a ZIP64 extra field. "trailing": hex bytes put between the central directory and the end records,
which do not count them. "many": {"name": "f/{}", "from": 1, "to": 9999} adds empty members
named by the numbers from..to after the entries. "pad_to": [member, total] grows that stored member until the file has
`total` bytes.
"""

import json
import struct
import sys
import warnings
import zipfile

# Duplicate names are what some tests are after.
warnings.simplefilter("ignore")

# (offset in the central header, offset in the local header, struct format)
FIELDS = {
    "flags": (8, 6, "<H"),
    "method": (10, 8, "<H"),
    "crc": (16, 14, "<I"),
    "csize": (20, 18, "<I"),
    "size": (24, 22, "<I"),
    "system": (5, None, "<B"),
}


MANIFEST = {
    "id": "my-plugin",
    "name": "Mine",
    "publisher": "Me",
    "description": "A plugin",
    "version": "1.2.3",
    "engines": {"vantorel": "^1.0.0"},
    "apiVersion": 1,
}


def member_data(e):
    if "manifest" in e:
        manifest = dict(MANIFEST)
        for key, value in e["manifest"].items():
            if value is None:
                manifest.pop(key, None)
            else:
                manifest[key] = value
        return json.dumps(manifest).encode()
    if "fill" in e:
        byte, count = e["fill"]
        return bytes([byte]) * count
    if "hex" in e:
        return bytes.fromhex(e["hex"])
    return e.get("text", "").encode()


def build(spec):
    import io

    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for e in spec["entries"]:
            name = e["name"]
            if e.get("plain"):
                z.writestr(name, member_data(e))
                continue
            if e.get("cp437"):
                name = name.encode("cp437").decode("cp437")
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED if e.get("deflate") else zipfile.ZIP_STORED
            info.create_system = e.get("system", 3)
            if "mode" in e:
                info.external_attr = e["mode"] << 16
            elif "attr" in e:
                info.external_attr = e["attr"]
            else:
                info.external_attr = (0o40755 << 16 | 0x10) if name.endswith("/") else 0o100644 << 16
            z.writestr(info, member_data(e))
        many = spec.get("many")
        if many:
            for n in range(many["from"], many["to"] + 1):
                info = zipfile.ZipInfo(many["name"].format(n), date_time=(2024, 1, 1, 0, 0, 0))
                info.create_system = 3
                info.external_attr = 0o100644 << 16
                z.writestr(info, b"")
    return bytearray(out.getvalue())


def split(data):
    """The local records, the central headers and the end record's comment."""
    end = data.rfind(b"PK\x05\x06")
    count, cd_size, cd_offset, comment_len = struct.unpack_from("<HIIH", data, end + 10)
    headers = []
    at = cd_offset
    for _ in range(count):
        n, m, k = struct.unpack_from("<HHH", data, at + 28)
        headers.append(bytearray(data[at : at + 46 + n + m + k]))
        at += 46 + n + m + k
    return data[:cd_offset], headers, data[end + 22 : end + 22 + comment_len]


def main():
    specs = json.load(open(sys.argv[1]))
    if isinstance(specs, dict):
        specs["out"] = sys.argv[2]
        specs = [specs]
    for spec in specs:
        if "pad_to" in spec:
            index, total = spec["pad_to"]
            entry = spec["entries"][index]
            entry["fill"] = [0x7A, 0]
            entry["fill"][1] = total - len(assemble(spec))
        open(spec["out"], "wb").write(assemble(spec))


def assemble(spec):
    data = build(spec)
    locals_, headers, comment = split(data)
    locals_ = bytearray(locals_)
    for p in spec.get("patches", []):
        h = headers[p["index"]]
        if "name_byte" in p:
            offset = struct.unpack_from("<I", h, 42)[0]
            h[46 + p["name_byte"]] = p["value"]
            locals_[offset + 30 + p["name_byte"]] = p["value"]
            continue
        central, local, fmt = FIELDS[p["field"]]
        value = p["value"]
        if p.get("or"):
            value |= struct.unpack_from(fmt, h, central)[0]
        struct.pack_into(fmt, h, central, value)
        if local is not None:
            offset = struct.unpack_from("<I", h, 42)[0]
            struct.pack_into(fmt, locals_, offset + local, value)
    if spec.get("zip64"):
        for i, h in enumerate(headers):
            offset = struct.unpack_from("<I", h, 42)[0]
            n, m, k = struct.unpack_from("<HHH", h, 28)
            extra = struct.pack("<HHQ", 1, 8, offset)
            struct.pack_into("<I", h, 42, 0xFFFFFFFF)
            struct.pack_into("<H", h, 30, m + len(extra))
            headers[i] = h[: 46 + n + m] + extra + h[46 + n + m :]
    central = b"".join(headers)
    cd_offset = len(locals_)
    out = bytearray(locals_) + central + bytes.fromhex(spec.get("trailing", ""))
    count = len(headers)
    if spec.get("zip64"):
        end64 = len(out)
        out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, len(central), cd_offset)
        out += struct.pack("<IIQI", 0x07064B50, 0, end64, 1)
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, len(comment))
    else:
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), cd_offset, len(comment))
    out += comment
    return out


main()
