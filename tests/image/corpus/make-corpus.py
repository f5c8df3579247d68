#!/usr/bin/python3
"""Writes the seed corpus of the PNG and JPEG fuzz targets: small pictures of every kind the
readers take, made with Pillow. Run it from anywhere; it writes next to itself:
    /usr/bin/python3 tests/image/corpus/make-corpus.py
"""
import io
import os
import zlib
import struct

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))


def gradient(mode, size=(7, 5)):
    """A small picture whose pixels all differ, in the given mode."""
    w, h = size
    rgba = Image.new("RGBA", size)
    rgba.putdata([(x * 36, y * 50, (x * y * 9) % 256, 40 + x * 30)
                  for y in range(h) for x in range(w)])
    if mode == "P":
        return rgba.convert("RGB").quantize(8)
    return rgba.convert(mode)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def raw_png(width, height, depth, colour, rows, extra=b""):
    """A PNG written by hand, for the depths Pillow does not write (2 and 4 bits, 16 bits)."""
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    data = zlib.compress(b"".join(b"\0" + r for r in rows))
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + extra + png_chunk(b"IDAT", data) +
            png_chunk(b"IEND", b""))


def write(folder, name, data):
    with open(os.path.join(HERE, folder, name), "wb") as f:
        f.write(data)


def saved(image, fmt, **options):
    out = io.BytesIO()
    image.save(out, fmt, **options)
    return out.getvalue()


def main():
    for mode in ("RGBA", "RGB", "L", "LA", "P", "1"):
        write("png", f"seed-{mode.lower()}.png", saved(gradient(mode), "PNG"))
    p = gradient("P")
    write("png", "seed-palette-trns.png", saved(p, "PNG", transparency=3))
    write("png", "seed-grey-trns.png", saved(gradient("L"), "PNG", transparency=100))
    write("png", "seed-grey2.png", raw_png(5, 3, 2, 0, [bytes([0x1B, 0xE4]) for _ in range(3)]))
    palette = png_chunk(b"PLTE", bytes(range(48)))
    write("png", "seed-palette4.png",
          raw_png(5, 3, 4, 3, [bytes([0x01, 0x23, 0x40]) for _ in range(3)], extra=palette))
    write("png", "seed-rgb16.png",
          raw_png(3, 2, 16, 2, [bytes(range(i, i + 18)) for i in (0, 100)]))

    photo = gradient("RGB", (24, 17))
    write("jpeg", "seed-baseline-420.jpg", saved(photo, "JPEG", quality=75))
    write("jpeg", "seed-444.jpg", saved(photo, "JPEG", quality=90, subsampling=0))
    write("jpeg", "seed-progressive.jpg", saved(photo, "JPEG", progressive=True))
    write("jpeg", "seed-grey.jpg", saved(photo.convert("L"), "JPEG"))
    write("jpeg", "seed-cmyk.jpg", saved(photo.convert("CMYK"), "JPEG"))
    write("jpeg", "seed-restart.jpg", saved(photo, "JPEG", optimize=True))


if __name__ == "__main__":
    main()
