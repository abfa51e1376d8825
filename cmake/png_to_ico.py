#!/usr/bin/env python3
"""Makes the Windows program's .ico from the 256x256 RGBA web/icon.png.

The icon is pixel art, so the smaller sizes Windows asks for (taskbar, title
bar, Explorer) are scaled with nearest neighbour rather than left to Windows'
smoothing. Every size is stored as PNG, which .ico files allow since Vista.

    png_to_ico.py <icon.png> <out.ico>
"""
import struct
import sys
import zlib

from png_rgba import decode

SIZES = (16, 20, 24, 32, 40, 48, 64, 256)


def encode_png(size, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def scaled(width, height, pixels, size):
    out = []
    for y in range(size):
        row = y * height // size
        src = pixels[row * width * 4:(row + 1) * width * 4]
        out.append(b"".join(src[(x * width // size) * 4:(x * width // size) * 4 + 4] for x in range(size)))
    return out


def main():
    width, height, pixels = decode(open(sys.argv[1], "rb").read())
    images = [encode_png(s, scaled(width, height, pixels, s)) for s in SIZES]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, image in zip(SIZES, images):
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(sys.argv[2], "wb") as f:
        f.write(header + entries + b"".join(images))


main()
