#!/usr/bin/env python3
"""Writes a ZIP archive with Python's zipfile, an archiver independent of ours.

Usage: make_zip.py <spec.json>, where the spec is
  {"out": "<archive path>", "entries": [["<name>", "<content as hex>"], ...]}
Entries are stored deflated, in the order given; a name ending in "/" is a
folder entry.
"""
import json
import sys
import zipfile


def main(spec_path: str) -> int:
    with open(spec_path, encoding="utf-8") as f:
        spec = json.load(f)
    with zipfile.ZipFile(spec["out"], "w", compression=zipfile.ZIP_DEFLATED) as archive:
        for name, content in spec["entries"]:
            archive.writestr(name, bytes.fromhex(content))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
