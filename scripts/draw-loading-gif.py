#!/usr/bin/env python3
"""Draws the loading overlay's picture, pic/loading.gif: an 80 x 68 spinner
of twelve dots whose bright head runs round, on a transparent background,
looping for ever. Standard library only; the GIF89a writer and its LZW
encoder are below.

    scripts/draw-loading-gif.py shell/res/pic/loading.gif
"""
import math
import struct
import sys

WIDTH, HEIGHT = 80, 68
FRAMES = 12
DELAY_CS = 9  # hundredths of a second per frame
DOTS = 12
# Palette: 0 transparent, 1..8 the trail from faint to the head's colour.
SHADES = 8
HEAD = (0x1E, 0x6F, 0xD9)
BACK = (0xF0, 0xF0, 0xF0)


def palette():
    colours = [(0, 0, 0)]
    for i in range(1, SHADES + 1):
        t = i / SHADES
        colours.append(tuple(round(b + (h - b) * t) for h, b in zip(HEAD, BACK)))
    while len(colours) < 16:
        colours.append((0, 0, 0))
    return colours


def draw(frame):
    pixels = bytearray(WIDTH * HEIGHT)
    cx, cy, ring, radius = WIDTH / 2, HEIGHT / 2, 24.0, 5.0
    for d in range(DOTS):
        # How far behind the head this dot is: 0 is the head.
        behind = (frame - d) % DOTS
        shade = max(1, SHADES - behind)
        a = 2 * math.pi * d / DOTS - math.pi / 2
        x0, y0 = cx + ring * math.cos(a), cy + ring * math.sin(a)
        for y in range(int(y0 - radius) - 1, int(y0 + radius) + 2):
            for x in range(int(x0 - radius) - 1, int(x0 + radius) + 2):
                if 0 <= x < WIDTH and 0 <= y < HEIGHT and (x + 0.5 - x0) ** 2 + (y + 0.5 - y0) ** 2 <= radius ** 2:
                    pixels[y * WIDTH + x] = shade
    return bytes(pixels)


def lzw(pixels, min_code_size):
    """GIF's variable-length LZW: codes packed least significant bit first,
    a clear code first, the table restarted when it is full."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    out, acc, bits = bytearray(), 0, 0

    def emit(code, size):
        nonlocal acc, bits
        acc |= code << bits
        bits += size
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8

    def reset():
        return {bytes([i]): i for i in range(clear)}, end + 1, min_code_size + 1

    table, next_code, size = reset()
    emit(clear, size)
    prefix = b""
    for p in pixels:
        word = prefix + bytes([p])
        if word in table:
            prefix = word
            continue
        emit(table[prefix], size)
        if next_code == 4096:
            emit(clear, size)
            table, next_code, size = reset()
        else:
            table[word] = next_code
            # The decoder widens one code later than the encoder adds.
            if next_code == (1 << size) and size < 12:
                size += 1
            next_code += 1
        prefix = bytes([p])
    if prefix:
        emit(table[prefix], size)
    emit(end, size)
    if bits:
        out.append(acc & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out += bytes([len(chunk)]) + chunk
    return bytes(out + b"\x00")


def gif():
    colours = palette()
    out = bytearray(b"GIF89a")
    # Global colour table of 16 entries (size field 3: 2^(3+1)).
    out += struct.pack("<HHBBB", WIDTH, HEIGHT, 0x80 | 0x30 | 0x03, 0, 0)
    for c in colours:
        out += bytes(c)
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01" + struct.pack("<H", 0) + b"\x00"  # loop for ever
    for f in range(FRAMES):
        # Graphic control: restore to background (transparent), index 0 transparent.
        out += b"\x21\xF9\x04" + bytes([(2 << 2) | 0x01]) + struct.pack("<H", DELAY_CS) + b"\x00\x00"
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, WIDTH, HEIGHT, 0)
        out += b"\x04" + sub_blocks(lzw(draw(f), 4))
    out += b"\x3B"
    return bytes(out)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: draw-loading-gif.py <output.gif>")
    with open(sys.argv[1], "wb") as f:
        f.write(gif())
