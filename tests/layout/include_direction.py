#!/usr/bin/env python3
"""Fails when a source file includes a folder above its own.

Folders include downwards only: platform <- core <- api <- server <-
provision, content, bedrock, net <- app; shell sits on core and platform.
"""
import pathlib
import re
import sys

BELOW = {
    "platform": set(),
    "core": {"platform"},
    "api": {"core", "platform"},
    "server": {"api", "core", "platform"},
    "provision": {"server", "api", "core", "platform"},
    "content": {"server", "api", "core", "platform"},
    "bedrock": {"server", "api", "core", "platform"},
    "net": {"server", "api", "core", "platform"},
    "automation": {"server", "api", "core", "platform"},
    "shell": {"core", "platform"},
    "app": {"provision", "content", "bedrock", "net", "automation", "shell", "server", "api", "core", "platform"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([^"]+)"', re.M)


def main(root: pathlib.Path) -> int:
    wrong = []
    for folder, allowed in BELOW.items():
        for source in sorted((root / folder).glob("*")):
            if source.suffix not in (".cpp", ".h"):
                continue
            name = f"{folder}/{source.name}"
            for target, rest in INCLUDE.findall(source.read_text(encoding="utf-8")):
                included = f"{target}/{rest}"
                if target == folder or target in allowed:
                    continue
                wrong.append(f"{name} includes {included}: {folder}/ may include only {sorted(allowed) or 'itself'}")
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))
