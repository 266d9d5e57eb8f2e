#!/usr/bin/env python3
"""Settings table tools.

Reads the settings table from a markdown document: every row of the form
  | # | `Name` | kind | 30-digit value name | default | meaning |
and either
  fixture  prints the golden list of what SaveSettings writes from defaults
           (tests/core/SettingsSaveDefaults.golden), or
  rows     prints a first draft of the C++ catalogue rows, reviewed and
           completed by hand in core/SettingsCatalogue.cpp.

Usage: gen-settings-fixture.py fixture|rows TABLE.md
"""
import re
import struct
import sys

ROW = re.compile(r"^\|\s*(\d+)\s*\|\s*`(\w+)`\s*\|\s*([^|]+?)\s*\|\s*(\d{30})\s*\|\s*([^|]*?)\s*\|")


def read_rows(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = ROW.match(line)
            if m:
                rows.append(dict(num=int(m[1]), name=m[2], kind=m[3], value_name=m[4], default=m[5]))
    nums = [r["num"] for r in rows]
    if nums != list(range(1, len(rows) + 1)):
        sys.exit("rows are not numbered 1..n in order")
    names = [r["value_name"] for r in rows]
    if len(set(names)) != len(names):
        sys.exit("duplicate value names")
    return rows


# The environment the golden file assumes (the test installs the same one).
ENV = dict(processor_class=1, screen_w=1920, screen_h=1080, form_w=400)


def pcm_block(rate):
    head = struct.pack("<HHIIHHH", 1, 2, rate, 4 * rate, 4, 16, 0)
    return head + bytes(129 - len(head))


def fourcc(s):
    return struct.unpack("<I", s.encode("ascii"))[0]


def compress_options_default():
    # fccType, fccHandler, keyframes, quality, bytes/s, flags, lpFormat, cbFormat, lpParms, cbParms, interleave
    return struct.pack("<11I", fourcc("vids"), fourcc("DIB "), 15, 7500, 0, 4, 0, 0, 0, 0, 0)


def int_default(text):
    m = re.match(r"^(-?(?:0x[0-9A-Fa-f]+|\d+))", text)
    if not m:
        return None
    return int(m[1], 0)


# Values the load leaves in place of the plain default column.
def effective(row):
    name, d = row["name"], row["default"]
    pc = ENV["processor_class"] >= 1
    special = {
        "MainWinLeft": ENV["screen_w"] - ENV["form_w"] - 10,
        "AviCodecSpeed": 3 if pc else 2,
        "AsfCodecSpeed": 50 if pc else 20,
        "RmCodecSpeed": 50 if pc else 20,
        "MovCodecSpeed": 60 if pc else 50,
        "MovVideoCodecType": 0,  # no encoder present: no code
        "MovAudioCodecType": 0,
        "ShowMainMenu": False,   # the menu bar is removed, so the form has none
        "RmVideoCodecName": "Real Video 9",
        "RmAudioCodecName": "Real Audio (Music)",
        "SaveFolder": "{docs}/Capture Data",
    }
    if name in special:
        return special[name]
    m = re.match(r"^<program folder>(\S+)$", d)
    if m:
        return "{app}" + m[1]
    m = re.match(r"^PCM (\d+) Hz$", d)
    if m:
        return pcm_block(int(m[1]))
    if d == "all zero":
        return bytes(129)
    if d == 'handler "DIB "':
        return compress_options_default()
    if d == "none":
        return None
    if d in ("true", "false"):
        return d == "true"
    m = re.match(r'^"(.*)"$', d)
    if m:
        return m[1]
    v = int_default(d)
    if v is None:
        sys.exit(f"no default understood for {name}: {d!r}")
    return v


def fixture(rows):
    out = [
        "# SaveSettings after LoadSettings on an empty store, one written value a line, in write order.",
        "# Environment: processor class 1, screen 1920x1080, main form 400 wide, no video compressor,",
        "# no Windows Media or QuickTime codecs, {app} = program folder, {docs} = documents folder.",
        "# value-name type bytes value (DWORD: unsigned decimal; SZ: quoted text; BINARY: hex)",
    ]
    for r in rows:
        v = effective(r)
        kind = r["kind"]
        if r["name"] == "AviCodecState":
            continue  # no state block: not written
        if r["name"] == "WaveInDeviceId" and v == -1:
            v = 999999
        if kind in ("32-bit", "16-bit", "bool"):
            if kind == "bool":
                v = 1 if v else 0
            elif kind == "16-bit":
                v &= 0xFFFF
            out.append(f"{r['value_name']} DWORD 4 {v & 0xFFFFFFFF}")
        elif kind == "string":
            out.append(f'{r["value_name"]} SZ - "{v}"')
        else:
            out.append(f"{r['value_name']} BINARY {len(v)} {v.hex()}")
    return "\n".join(out) + "\n"


CPP_KIND = {"32-bit": "int32_t", "16-bit": "uint16_t", "bool": "bool", "string": "std::string"}


def rows_draft(rows):
    out = []
    for r in rows:
        d = r["default"]
        v = effective(r)
        if isinstance(v, bool):
            dv = ".num = %d" % v
        elif isinstance(v, int):
            dv = ".num = %s" % (d if d.startswith("0x") else v)
        elif isinstance(v, str):
            dv = '.text = "%s"' % v
        else:
            dv = "/* %s */" % d
        out.append('    {.setting = "%s", .valueName = "%s", .var = &%s, %s},  // %s %s'
                   % (r["name"], r["value_name"], r["name"], dv, r["num"], r["kind"]))
    out.append("")
    for r in rows:
        t = CPP_KIND.get(r["kind"])
        if t:
            out.append("extern %s %s;" % (t, r["name"]))
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("fixture", "rows"):
        sys.exit(__doc__)
    rows = read_rows(sys.argv[2])
    sys.stdout.write(fixture(rows) if sys.argv[1] == "fixture" else rows_draft(rows))


if __name__ == "__main__":
    main()
