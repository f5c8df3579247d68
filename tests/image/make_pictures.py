#!/usr/bin/python3
"""Picture files and what Pillow shows of them, for the picture tests.

    /usr/bin/python3 make_pictures.py OUTDIR

Writes into OUTDIR a small picture file of every kind that Gui_show_image reads (PNG of every
colour type, bit depth and interlace, JPEG, BMP; PNG and JPEG with each EXIF orientation, and
with broken EXIF), a list of cases, cases.txt, one a line:

    NAME CALL FILE X Y WIDTH HEIGHT BACKGROUND TOLERANCE

(CALL "show" or "fit"; WIDTH and HEIGHT the box of a fit, 0 for show; BACKGROUND the frame's
RGB565 colour before the call, in hex; TOLERANCE the RGB565 steps a channel may be off, 1 where
alpha is blended), and for each case NAME.rgb565: the 240 x 240 frame that Pillow makes of it,
as RGB565 values, 2 bytes each, little-endian, row by row. Pillow decodes each file and turns
it upright with ImageOps.exif_transpose (but for the files of broken EXIF); a fitted
picture is ImageOps.contain with Image.BOX where it shrinks and Image.BILINEAR where it grows,
centred in the box; pictures with alpha are put over the frame with Image.alpha_composite; the
frame's RGB565 colours are widened to 8 bits as the panel shows them, and the result narrowed
to RGB565 by keeping the top bits.
"""
import io
import os
import struct
import sys
import warnings
import zlib

import numpy as np
from PIL import Image, ImageOps

SIDE = 240

# Adam7's passes: first column, first row, column step, row step.
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4),
         (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}  # by PNG colour type


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def pack_row(pixels, depth):
    """One row of pixels (tuples of samples) as PNG packs them at the bit depth."""
    samples = [s for pixel in pixels for s in pixel]
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    out, bits, filled = bytearray(), 0, 0
    for s in samples:
        bits = bits << depth | s
        filled += depth
        if filled == 8:
            out.append(bits)
            bits, filled = 0, 0
    if filled:
        out.append(bits << (8 - filled))
    return bytes(out)


def png_file(pixels, depth, colour, interlace=False, palette=None, trns=None):
    """A PNG of the rows of pixels, written by hand: for the depths, colour types and the
    interlace that Pillow does not write."""
    height, width = len(pixels), len(pixels[0])
    if interlace:
        raw = b""
        for x0, y0, dx, dy in ADAM7:
            rows = [row[x0::dx] for row in pixels[y0::dy]]
            if rows and rows[0]:
                raw += b"".join(b"\0" + pack_row(r, depth) for r in rows)
    else:
        raw = b"".join(b"\0" + pack_row(r, depth) for r in pixels)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(
        ">IIBBBBB", width, height, depth, colour, 0, 0, 1 if interlace else 0))
    if palette is not None:
        out += chunk(b"PLTE", bytes(c for rgb in palette for c in rgb))
    if trns is not None:
        out += chunk(b"tRNS", trns)
    return out + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def grid(width, height, pixel):
    return [[pixel(x, y) for x in range(width)] for y in range(height)]


def rgba_gradient(width, height):
    """Colour and alpha vary across the picture; alpha takes 0 and 255 too."""
    def pixel(x, y):
        alpha = (0, 255)[x % 2] if y == 0 else (x * 37 + y * 23) % 256
        return (x * 255 // max(width - 1, 1), y * 255 // max(height - 1, 1), (x * y * 7) % 256,
                alpha)
    return grid(width, height, pixel)


def photo(width, height):
    """Something like a photograph: smooth gradients with a little noise, as RGB."""
    rng = np.random.default_rng(16)
    y, x = np.mgrid[0:height, 0:width]
    base = np.stack([x * 255 / width, y * 255 / height, (x + y) * 127 / (width + height) + 64], -1)
    noisy = base + rng.normal(0, 18, base.shape)
    return Image.fromarray(np.clip(noisy, 0, 255).astype(np.uint8), "RGB")


def saved(image, fmt, **options):
    out = io.BytesIO()
    image.save(out, fmt, **options)
    return out.getvalue()


def pictures():
    """The files, by name: each kind of file once."""
    files = {}
    # PNG written by Pillow: 8-bit RGBA, RGB, grey, grey and alpha, palettes.
    rgba = Image.new("RGBA", (40, 30))
    rgba.putdata([p for row in rgba_gradient(40, 30) for p in row])
    files["rgba.png"] = saved(rgba, "PNG")
    files["la.png"] = saved(rgba.convert("LA"), "PNG")
    files["grey8.png"] = saved(photo(23, 17).convert("L"), "PNG")
    files["rgb.png"] = saved(photo(100, 60), "PNG")
    files["tall.png"] = saved(photo(30, 100), "PNG")
    palette = photo(33, 21).quantize(16)
    files["palette-trns.png"] = saved(
        palette, "PNG", transparency=bytes((i * 17) % 256 for i in range(16)))
    files["rgb-key.png"] = saved(photo(19, 13), "PNG", transparency=(0, 0, 0))
    files["big-rgba.png"] = saved(Image.fromarray(np.concatenate(
        [np.asarray(photo(90, 70)), np.asarray(photo(70, 90).rotate(90, expand=True))[..., :1]],
        -1), "RGBA"), "PNG")
    # PNG written by hand: low and high depths, interlaced.
    files["palette4.png"] = png_file(grid(11, 7, lambda x, y: ((x + 3 * y) % 16,)), 4, 3,
                                     palette=[(i * 16, 255 - i * 9, (i * 77) % 256)
                                              for i in range(16)])
    files["grey2.png"] = png_file(grid(9, 5, lambda x, y: ((x + y) % 4,)), 2, 0)
    files["grey16.png"] = png_file(grid(9, 6, lambda x, y: (x * 7000 + y * 997,)), 16, 0)
    files["rgb16.png"] = png_file(
        grid(8, 5, lambda x, y: (x * 8000 + 255, y * 12000 + 17, (x * y * 3001) % 65536)), 16, 2)
    files["rgba16.png"] = png_file(
        grid(8, 5, lambda x, y: (x * 8000, 65535 - y * 9000, 30000,
                                 (x * 9000 + y * 5000) % 65536)),
        16, 6)
    files["rgb-adam7.png"] = png_file(
        grid(13, 11, lambda x, y: ((x * 19) % 256, (y * 23) % 256, (x * y) % 256)), 8, 2, True)
    files["rgba-adam7.png"] = png_file(rgba_gradient(13, 11), 8, 6, True)
    files["grey1-adam7.png"] = png_file(grid(10, 9, lambda x, y: ((x * y + x) % 2,)), 1, 0, True)
    files["palette2-adam7-trns.png"] = png_file(
        grid(9, 10, lambda x, y: ((x + 2 * y) % 4,)), 2, 3, True,
        palette=[(255, 0, 0), (0, 255, 0), (0, 0, 255), (250, 250, 10)], trns=bytes([0, 128]))
    # JPEG with libjpeg-turbo's encoder as Pillow drives it.
    shot = photo(64, 48)
    files["420.jpg"] = saved(shot, "JPEG", quality=80)
    files["444.jpg"] = saved(shot, "JPEG", quality=92, subsampling=0)
    files["progressive.jpg"] = saved(shot, "JPEG", quality=80, progressive=True)
    files["grey.jpg"] = saved(shot.convert("L"), "JPEG")
    files["cmyk.jpg"] = saved(shot.convert("CMYK"), "JPEG")
    files["odd.jpg"] = saved(photo(37, 29), "JPEG", quality=70)
    # BMP as Pillow writes it: 24-bit, 8-bit palette, 1 bit.
    files["bgr24.bmp"] = saved(photo(21, 13), "BMP")
    files["palette8.bmp"] = saved(photo(22, 9).quantize(200), "BMP")
    files["mono.bmp"] = saved(photo(17, 8).convert("1"), "BMP")
    # EXIF orientations 1 to 8: PNG with Pillow's own EXIF (big-endian) in an eXIf chunk, JPEG
    # with a little-endian one of our own in APP1; a picture that is not square and not
    # symmetric, so that every turn shows.
    turned = photo(24, 15)
    for orientation in range(1, 9):
        exif = Image.Exif()
        exif[ORIENTATION] = orientation
        files[f"exif-{orientation}.png"] = saved(turned, "PNG", exif=exif.tobytes())
        files[f"exif-{orientation}.jpg"] = saved(turned, "JPEG", quality=90,
                                                 exif=EXIF + tiff([(ORIENTATION, 3, orientation)]))
    # Read as Pillow reads them: an eXIf chunk after the image data, a LONG value, a
    # directory that runs past the block (the entry before the cut stands), the last of two.
    files["exif-after-image.png"] = exif_after_image(files["exif-8.png"])
    files["exif-long.jpg"] = saved(turned, "JPEG", quality=90,
                                   exif=EXIF + tiff([(ORIENTATION, 4, 5)]))
    files["exif-cut.png"] = saved(turned, "PNG", exif=tiff([(ORIENTATION, 3, 7)], entries=4))
    files["exif-twice.jpg"] = saved(turned, "JPEG", quality=90,
                                    exif=EXIF + tiff([(ORIENTATION, 3, 2), (ORIENTATION, 3, 6)]))
    # Broken: shown as stored.
    files["exif-far-directory.jpg"] = saved(
        turned, "JPEG", quality=90, exif=EXIF + tiff([(ORIENTATION, 3, 6)], ifd=0xFFFFFFF0))
    files["exif-not-tiff.jpg"] = saved(turned, "JPEG", quality=90,
                                       exif=EXIF + b"XX" + tiff([(ORIENTATION, 3, 6)])[2:])
    files["exif-value-9.png"] = saved(turned, "PNG", exif=tiff([(ORIENTATION, 3, 9)]))
    files["exif-ascii.png"] = saved(turned, "PNG", exif=tiff([(ORIENTATION, 2, 6)]))
    files["exif-values-beyond.jpg"] = saved(
        turned, "JPEG", quality=90,
        exif=EXIF + tiff([(ORIENTATION, 3, 6)], count=3, value_at=0xFFFF))
    return files


ORIENTATION = 0x0112
EXIF = b"Exif\0\0"  # before the TIFF structure in JPEG's APP1


def tiff(tags, endian="<", ifd=8, entries=None, count=1, value_at=None):
    """A TIFF structure as EXIF holds it, written by hand: IFD0 at `ifd` with the entries
    (tag, type, value); `entries` the count it states (by default theirs), `count` each
    entry's, `value_at` an offset in place of the value where given."""
    mark = b"II" if endian == "<" else b"MM"
    head = mark + struct.pack(endian + "HI", 42, ifd)
    body = struct.pack(endian + "H", len(tags) if entries is None else entries)
    for tag, kind, value in tags:
        if value_at is not None:
            field = struct.pack(endian + "I", value_at)
        elif kind == 4:
            field = struct.pack(endian + "I", value)
        elif kind == 2:
            field = str(value).encode() + b"\0\0\0"
        else:
            field = struct.pack(endian + "HH", value, 0)
        body += struct.pack(endian + "HHI", tag, kind, count) + field
    if entries is None:
        body += struct.pack(endian + "I", 0)  # no next directory
    return head + body


def exif_after_image(png):
    """The PNG with its eXIf chunk moved after the image data, before IEND."""
    at, parts = 8, []
    while at < len(png):
        length = struct.unpack(">I", png[at:at + 4])[0]
        parts.append((png[at + 4:at + 8], png[at:at + 12 + length]))
        at += 12 + length
    exif = [c for kind, c in parts if kind == b"eXIf"]
    rest = [c for kind, c in parts if kind != b"eXIf"]
    return png[:8] + b"".join(rest[:-1]) + b"".join(exif) + rest[-1]


# name, call, file, x, y, box width, box height, background, tolerance
CASES = [
    ("png_rgba", "show", "rgba.png", 10, 20, 0, 0, 0x3A6C, 1),
    ("png_la", "show", "la.png", 3, 5, 0, 0, 0xF81F, 1),
    ("png_grey8", "show", "grey8.png", 0, 0, 0, 0, 0x0000, 0),
    ("png_rgb", "show", "rgb.png", 100, 50, 0, 0, 0xFFFF, 0),
    ("png_palette_trns", "show", "palette-trns.png", 40, 9, 0, 0, 0x07E0, 1),
    ("png_rgb_colour_key", "show", "rgb-key.png", 1, 2, 0, 0, 0x001F, 0),
    ("png_palette4", "show", "palette4.png", 7, 8, 0, 0, 0x0000, 0),
    ("png_grey2", "show", "grey2.png", 9, 9, 0, 0, 0x8410, 0),
    ("png_grey16", "show", "grey16.png", 12, 3, 0, 0, 0x0000, 0),
    ("png_rgb16", "show", "rgb16.png", 2, 2, 0, 0, 0x0000, 0),
    ("png_rgba16", "show", "rgba16.png", 30, 30, 0, 0, 0xFFE0, 1),
    ("png_rgb_interlaced", "show", "rgb-adam7.png", 5, 6, 0, 0, 0x0000, 0),
    ("png_rgba_interlaced", "show", "rgba-adam7.png", 50, 60, 0, 0, 0x1234, 1),
    ("png_grey1_interlaced", "show", "grey1-adam7.png", 0, 100, 0, 0, 0xF800, 0),
    ("png_palette2_interlaced_trns", "show", "palette2-adam7-trns.png", 77, 1, 0, 0, 0x4208, 1),
    ("jpeg_420", "show", "420.jpg", 11, 13, 0, 0, 0x0000, 0),
    ("jpeg_444", "show", "444.jpg", 0, 0, 0, 0, 0x0000, 0),
    ("jpeg_progressive", "show", "progressive.jpg", 120, 120, 0, 0, 0x0000, 0),
    ("jpeg_grey", "show", "grey.jpg", 3, 190, 0, 0, 0xFFFF, 0),
    ("jpeg_cmyk", "show", "cmyk.jpg", 60, 4, 0, 0, 0x0000, 0),
    ("jpeg_odd_size", "show", "odd.jpg", 1, 1, 0, 0, 0x0000, 0),
    ("bmp_24", "show", "bgr24.bmp", 4, 4, 0, 0, 0x0000, 0),
    ("bmp_palette8", "show", "palette8.bmp", 100, 3, 0, 0, 0x0000, 0),
    ("bmp_mono", "show", "mono.bmp", 8, 200, 0, 0, 0x07FF, 0),
    # Clipped at each edge, and from negative positions.
    ("clip_left_top", "show", "rgba.png", -15, -9, 0, 0, 0x3A6C, 1),
    ("clip_right_bottom", "show", "444.jpg", 220, 230, 0, 0, 0x0000, 0),
    ("clip_right_top", "show", "rgb.png", 200, -40, 0, 0, 0x0000, 0),
    ("clip_left_bottom", "show", "palette4.png", -10, 237, 0, 0, 0x0000, 0),
    ("clip_wholly_outside", "show", "rgb.png", -100, 300, 0, 0, 0x2945, 0),
    # Fitted: shrunk (box averages), grown (bilinear), along either side, with alpha.
    ("fit_shrink", "fit", "rgb.png", 5, 7, 50, 50, 0x0000, 0),
    ("fit_shrink_tall", "fit", "tall.png", 100, 10, 60, 60, 0xFFFF, 0),
    ("fit_shrink_alpha", "fit", "big-rgba.png", 20, 20, 31, 40, 0x4A69, 1),
    ("fit_grow", "fit", "palette4.png", 20, 30, 100, 90, 0x0000, 0),
    ("fit_grow_jpeg", "fit", "420.jpg", 0, 0, 240, 240, 0x0000, 0),
    ("fit_grow_alpha", "fit", "rgba-adam7.png", 130, 100, 77, 130, 0x0000, 1),
    ("fit_own_size", "fit", "rgb.png", 3, 3, 100, 60, 0x0000, 0),
    ("fit_clipped", "fit", "tall.png", -20, 200, 90, 90, 0x0000, 0),
    # Turned upright as the EXIF orientation says, as ImageOps.exif_transpose turns them.
    *[(f"png_exif_{o}", "show", f"exif-{o}.png", 10, 20, 0, 0, 0x0000, 0) for o in range(1, 9)],
    *[(f"jpeg_exif_{o}", "show", f"exif-{o}.jpg", 200, 3, 0, 0, 0x0000, 0) for o in range(1, 9)],
    ("fit_exif_6", "fit", "exif-6.png", 30, 40, 100, 100, 0x0000, 0),
    ("fit_exif_7_jpeg", "fit", "exif-7.jpg", 0, 0, 240, 120, 0x0000, 0),
    ("png_exif_after_image", "show", "exif-after-image.png", 0, 0, 0, 0, 0x0000, 0),
    ("jpeg_exif_long", "show", "exif-long.jpg", 5, 5, 0, 0, 0x0000, 0),
    ("png_exif_cut_directory", "show", "exif-cut.png", 5, 5, 0, 0, 0x0000, 0),
    ("jpeg_exif_twice", "show", "exif-twice.jpg", 5, 5, 0, 0, 0x0000, 0),
    # Broken EXIF: the picture as stored.
    ("jpeg_exif_far_directory", "show", "exif-far-directory.jpg", 5, 5, 0, 0, 0x0000, 0),
    ("jpeg_exif_not_tiff", "show", "exif-not-tiff.jpg", 5, 5, 0, 0, 0x0000, 0),
    ("png_exif_value_9", "show", "exif-value-9.png", 5, 5, 0, 0, 0x0000, 0),
    ("png_exif_ascii", "show", "exif-ascii.png", 5, 5, 0, 0, 0x0000, 0),
    ("jpeg_exif_values_beyond", "show", "exif-values-beyond.jpg", 5, 5, 0, 0, 0x0000, 0),
]
# Files whose EXIF is broken: what is expected is the picture as stored, whatever Pillow makes
# of them (it may warn, or refuse to read the EXIF at all).
AS_STORED = {"exif-far-directory.jpg", "exif-not-tiff.jpg", "exif-value-9.png",
             "exif-ascii.png", "exif-values-beyond.jpg"}


def widen(colour):
    r, g, b = colour >> 11, (colour >> 5) & 0x3F, colour & 0x1F
    return (r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2)


def as_rgba(image):
    """What Pillow decoded, as RGBA. 16-bit grey comes from Pillow as 32-bit integers, which
    its own conversion would clip; its high byte is the 8-bit grey."""
    if image.mode in ("I", "I;16", "I;16B"):
        grey = (np.asarray(image).astype(np.uint32) >> 8).astype(np.uint8)
        return Image.fromarray(grey, "L").convert("RGBA")
    return image.convert("RGBA")


def fitted(image, box_width, box_height):
    contained = ImageOps.contain(image, (box_width, box_height), method=Image.BOX)
    if contained.width > image.width or contained.height > image.height:
        contained = ImageOps.contain(image, (box_width, box_height), method=Image.BILINEAR)
    return contained


def put_over(frame, picture, x, y):
    """Pillow's alpha_composite of the picture over the frame (H x W x 3), clipped."""
    x0, y0 = max(x, 0), max(y, 0)
    x1, y1 = min(x + picture.width, SIDE), min(y + picture.height, SIDE)
    if x0 >= x1 or y0 >= y1:
        return
    top = picture.crop((x0 - x, y0 - y, x1 - x, y1 - y))
    under = Image.fromarray(frame[y0:y1, x0:x1], "RGB").convert("RGBA")
    frame[y0:y1, x0:x1] = np.asarray(Image.alpha_composite(under, top).convert("RGB"))


def rgb565(frame):
    f = frame.astype(np.uint16)
    return (f[..., 0] >> 3) << 11 | (f[..., 1] >> 2) << 5 | f[..., 2] >> 3


def main():
    warnings.simplefilter("ignore")  # Pillow's about the broken EXIF on purpose
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    files = pictures()
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    lines = []
    for name, call, file, x, y, width, height, background, tolerance in CASES:
        lines.append(f"{name} {call} {file} {x} {y} {width} {height} {background:04X} "
                     f"{tolerance}")
        # Palette pictures are scaled in colour, not by index (Pillow would take the nearest).
        picture = Image.open(io.BytesIO(files[file]))
        if file not in AS_STORED:
            picture = ImageOps.exif_transpose(picture)
        picture = as_rgba(picture)
        if call == "fit":
            picture = fitted(picture, width, height)
            x += (width - picture.width) // 2
            y += (height - picture.height) // 2
        frame = np.empty((SIDE, SIDE, 3), np.uint8)
        frame[...] = widen(background)
        put_over(frame, picture, x, y)
        rgb565(frame).astype("<u2").tofile(os.path.join(out, name + ".rgb565"))
    with open(os.path.join(out, "cases.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
