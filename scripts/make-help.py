#!/usr/bin/env python3
"""Builds the program's own help page from the project's README: headings,
paragraphs, lists and code become a plain HTML page, data/Help/ovt_top.html,
which the Help command opens when no help server is set. The file name is
the help context word.

Python standard library only. Run it again after the README changes and
commit the page it writes:  python3 scripts/make-help.py
"""

import html
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "data", "Help", "ovt_top.html")


def inline(text):
    text = html.escape(text, quote=False)
    return re.sub(r"`([^`]+)`", r"<code>\1</code>", text)


def convert(lines):
    out, para, items = [], [], []

    def flush():
        if para:
            out.append("<p>" + inline(" ".join(para)) + "</p>")
            para.clear()
        if items:
            out.append("<ul>" + "".join("<li>" + inline(i) + "</li>" for i in items) + "</ul>")
            items.clear()

    for raw in lines:
        line = raw.rstrip()
        heading = re.match(r"^(#+)\s+(.*)$", line)
        if heading:
            flush()
            level = min(len(heading.group(1)), 3)
            out.append(f"<h{level}>{inline(heading.group(2))}</h{level}>")
        elif line.startswith("- "):
            if para:
                flush()
            items.append(line[2:])
        elif line.startswith("  ") and items:
            items[-1] += " " + line.strip()
        elif not line:
            flush()
        else:
            if items:
                flush()
            para.append(line.strip())
    flush()
    return out


def main():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        body = convert(f.read().splitlines())
    page = ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<title>Orvanta ZQ Help</title>"
            "<style>body{font-family:sans-serif;max-width:46em;margin:2em auto;line-height:1.45}"
            "code{background:#eee;padding:0 .2em}</style></head><body>\n"
            + "\n".join(body) + "\n</body></html>\n")
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT + ".tmp", "w", encoding="utf-8") as f:
        f.write(page)
    os.replace(OUT + ".tmp", OUT)
    print(f"{os.path.relpath(OUT, ROOT)}: {len(page)} bytes")


if __name__ == "__main__":
    main()
