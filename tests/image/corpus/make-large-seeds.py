#!/usr/bin/python3
"""Writes large seeds for a long fuzzing run (tools/run-fuzz): pictures as large as the fuzz
targets' limits take (a million pixels, 4096 a side; tests/image/picture_fuzz.h), made with
Pillow, so that the fuzzers start from the big pictures' paths too (wide rows, many blocks,
interlacing, progressive scans) and not only from the small seeds of this folder.
    make-large-seeds.py png|jpeg|bmp FOLDER
"""
import os
import random
import sys

from PIL import Image


def picture(mode, size, seed):
    """A picture with smooth parts and noise, so that it neither compresses to nothing nor is
    all noise."""
    w, h = size
    rng = random.Random(seed)
    noise = bytes(rng.getrandbits(8) for _ in range(256 * 256))
    tile = Image.frombytes("L", (256, 256), noise)
    base = Image.linear_gradient("L").resize(size)
    grain = tile.resize(size)
    bands = [base, grain, Image.eval(base, lambda v: 255 - v)]
    if mode in ("RGBA", "LA"):
        bands.append(Image.radial_gradient("L").resize(size))
    rgb = Image.merge("RGBA" if len(bands) == 4 else "RGB", bands)
    return rgb.convert(mode)


def main():
    kind, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    out = lambda name: os.path.join(folder, name)
    if kind == "png":
        picture("RGBA", (1024, 1024), 1).save(out("large-rgba-1024.png"))
        picture("L", (4096, 256), 2).save(out("large-grey-wide-interlaced.png"), interlace=1)
        picture("RGB", (256, 4096), 3).quantize(256).save(out("large-palette-tall.png"))
    elif kind == "jpeg":
        picture("RGB", (1024, 1024), 4).save(out("large-420-progressive.jpg"), quality=90,
                                             progressive=True, subsampling=2)
        picture("RGB", (4096, 256), 5).save(out("large-444-wide.jpg"), quality=75, subsampling=0)
        picture("L", (256, 4096), 6).save(out("large-grey-tall.jpg"), quality=60)
    elif kind == "bmp":
        # The bitmap loader draws a frame's worth; the picture reader takes a million pixels.
        picture("RGB", (240, 240), 7).save(out("large-frame-24bit.bmp"))
        picture("RGB", (1024, 1024), 8).quantize(256).save(out("large-palette-1024.bmp"))
    else:
        sys.exit("make-large-seeds.py: png, jpeg or bmp")


if __name__ == "__main__":
    main()
