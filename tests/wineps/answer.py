#!/usr/bin/env python3
"""Reads the program's answers and the images in them, for run.sh.

  answer.py text FILE          the answer's text parts, joined by line breaks
  answer.py error FILE         exit status 0 when the answer is a tool error
  answer.py png FILE OUT       writes the answer's image to OUT, prints "w h"
  answer.py pixel PNG X Y...   prints each pixel's "r g b", one a line
  answer.py b64 TEXT           the UTF-8 text of a base64 field
FILE holds one JSON-RPC response line.
"""
import base64
import json
import struct
import sys
import zlib


def result(path):
    with open(path, encoding="utf-8") as f:
        return json.loads(f.read())["result"]


def parts(path, kind):
    return [c for c in result(path).get("content", []) if c.get("type") == kind]


def decode_png(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, head = 8, b"", None
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    w, h, depth, colour, _, _, interlace = head
    assert depth == 8 and colour in (2, 6) and interlace == 0, head
    bpp = 3 if colour == 2 else 4
    raw, stride = zlib.decompress(idat), w * bpp
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(h):
        f, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride if f else 0):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append(line)
        prev = line
    return w, h, bpp, rows


def main():
    cmd = sys.argv[1]
    if cmd == "text":
        print("\n".join(c["text"] for c in parts(sys.argv[2], "text")))
    elif cmd == "error":
        sys.exit(0 if result(sys.argv[2]).get("isError") else 1)
    elif cmd == "png":
        data = base64.b64decode(parts(sys.argv[2], "image")[0]["data"])
        with open(sys.argv[3], "wb") as f:
            f.write(data)
        w, h, _, _ = decode_png(data)
        print(w, h)
    elif cmd == "pixel":
        with open(sys.argv[2], "rb") as f:
            w, h, bpp, rows = decode_png(f.read())
        pts = [int(v) for v in sys.argv[3:]]
        for x, y in zip(pts[::2], pts[1::2]):
            print(*rows[y][x * bpp:x * bpp + 3])
    elif cmd == "b64":
        sys.stdout.write(base64.b64decode(sys.argv[2]).decode("utf-8"))
    else:
        sys.exit("unknown command " + cmd)


main()
