# Writes a ZIP archive with Python's zipfile, an archiver independent of ours.
#   make_zip.py OUT SPEC
# SPEC is JSON mapping entry names to their text, or to a map of the same
# kind, which is written as a ZIP archive inside (an .mcpack in an .mcaddon).
import io
import json
import sys
import zipfile


def build(spec, target):
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, value in spec.items():
            if isinstance(value, dict):
                inner = io.BytesIO()
                build(value, inner)
                archive.writestr(name, inner.getvalue())
            else:
                archive.writestr(name, value)


build(json.loads(sys.argv[2]), sys.argv[1])
