#!/usr/bin/env python3
"""Cuts a window out of the virtual X server's frame buffer (Xvfb -fbdir, an XWD file) and
writes it as PNG: a screenshot without an X client tool. Arguments: the XWD file, the PNG, and
xdotool's `getwindowgeometry --shell` text (X, Y, WIDTH, HEIGHT) or nothing for the screen."""
import struct
import sys
import zlib


def read_xwd(path):
    data = open(path, "rb").read()
    header = struct.unpack(">25I", data[:100])
    header_size, width, height = header[0], header[4], header[5]
    bits_per_pixel, bytes_per_line, ncolors = header[11], header[12], header[19]
    if bits_per_pixel != 32:
        raise SystemExit("xwd_to_png: only 32-bit frame buffers")
    pixels = data[header_size + ncolors * 12:]
    return width, height, bytes_per_line, pixels


def main():
    width, height, stride, pixels = read_xwd(sys.argv[1])
    x, y, w, h = 0, 0, width, height
    if len(sys.argv) > 3 and sys.argv[3]:
        geometry = dict(line.split("=") for line in sys.argv[3].split() if "=" in line)
        x, y = int(geometry["X"]), int(geometry["Y"])
        w, h = int(geometry["WIDTH"]), int(geometry["HEIGHT"])
        w, h = min(w, width - x), min(h, height - y)
    rows = bytearray()
    for row in range(y, y + h):
        start = row * stride + x * 4
        line = pixels[start:start + w * 4]
        rows.append(0)
        for i in range(0, len(line), 4):  # BGRX, little-endian
            rows += bytes((line[i + 2], line[i + 1], line[i]))
    chunk = lambda kind, body: struct.pack(">I", len(body)) + kind + body + struct.pack(
        ">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    open(sys.argv[2], "wb").write(png)


main()
