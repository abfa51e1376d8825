#!/usr/bin/env python3
"""Writes a ZIP archive with Python's zipfile, an archiver independent of ours.

  make_zip.py LIST_FILE   LIST_FILE holds {"out": "<archive path>", "entries":
                          [["<name>", "<content as hex>"], ...]}: entries in
                          the order given; a name ending in "/" is a folder.
  make_zip.py OUT ENTRIES ENTRIES is JSON mapping entry names to their text, or to
                          a map of the same kind, which is written as a ZIP
                          archive inside (an .mcpack in an .mcaddon).
Every entry is stored deflated.
"""
import io
import json
import sys
import zipfile


def write_listed(out, entries):
    with zipfile.ZipFile(out, "w", compression=zipfile.ZIP_DEFLATED) as archive:
        for name, content in entries:
            archive.writestr(name, bytes.fromhex(content))


def write_nested(target, layout):
    with zipfile.ZipFile(target, "w", compression=zipfile.ZIP_DEFLATED) as archive:
        for name, value in layout.items():
            if isinstance(value, dict):
                inner = io.BytesIO()
                write_nested(inner, value)
                archive.writestr(name, inner.getvalue())
            else:
                archive.writestr(name, value)


def main(args):
    if len(args) == 1:
        with open(args[0], encoding="utf-8") as f:
            layout = json.load(f)
        write_listed(layout["out"], layout["entries"])
    else:
        write_nested(args[0], json.loads(args[1]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
