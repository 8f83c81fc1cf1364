#!/usr/bin/env python3
"""Writes the program's Windows icon (six sizes) from the page icon.

The page icon (frontend/public/favicon.png) is a filled disc of one colour.
Scaling its 32-pixel bitmap up would blur the large sizes, so the disc is drawn
afresh at each size, with the colour and the extent read from the PNG.
The small sizes are stored as bitmaps (what every Windows shell reads), 256 as PNG.

    make_icon.py favicon.png program.ico
"""
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 256)
SUBSAMPLES = 8  # per axis, for smooth edges


def read_png_rgba(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 6 or interlace != 0:
        sys.exit(f"{path}: expected an 8-bit RGBA PNG without interlacing")
    raw, stride = zlib.decompress(idat), width * 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up, up_left = previous[i], previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else up_left)) & 255
        rows.append(line)
        previous = line
    return width, height, rows


def disc_of(width, height, rows):
    """The disc's colour, centre and radius as fractions of the picture's size."""
    colours, xs, ys = set(), [], []
    for y in range(height):
        for x in range(width):
            r, g, b, a = rows[y][x * 4:x * 4 + 4]
            if a == 0:
                continue
            colours.add((r, g, b))
            xs.append(x)
            ys.append(y)
    if len(colours) != 1:
        sys.exit("the page icon is no longer a disc of one colour; update make_icon.py")
    left, right, top, bottom = min(xs), max(xs) + 1, min(ys), max(ys) + 1
    centre = ((left + right) / 2 / width, (top + bottom) / 2 / height)
    radius = max(right - left, bottom - top) / 2 / width
    return colours.pop(), centre, radius


def render(size, colour, centre, radius):
    """Rows of (r, g, b, a), top row first."""
    cx, cy, rr = centre[0] * size, centre[1] * size, (radius * size) ** 2
    step = 1 / SUBSAMPLES
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            inside = 0
            for sy in range(SUBSAMPLES):
                dy = y + (sy + 0.5) * step - cy
                for sx in range(SUBSAMPLES):
                    dx = x + (sx + 0.5) * step - cx
                    inside += dx * dx + dy * dy <= rr
            row.append(colour + (round(255 * inside / SUBSAMPLES ** 2),))
        rows.append(row)
    return rows


def as_png(size, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    raw = b"".join(b"\0" + bytes(v for pixel in row for v in pixel) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def as_dib(size, rows):
    """A 32-bit bitmap with its AND mask, as icon resources hold them (bottom row first)."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x, pixel in enumerate(row):
            if pixel[3] == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + pixels + bytes(mask)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    colour, centre, radius = disc_of(*read_png_rgba(sys.argv[1]))
    images = []
    for size in SIZES:
        rows = render(size, colour, centre, radius)
        images.append((size, as_png(size, rows) if size >= 256 else as_dib(size, rows)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        edge = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(sys.argv[2], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
