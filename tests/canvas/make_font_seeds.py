#!/usr/bin/python3
"""Writes the text fuzzer's seeds (text_fuzz.cpp): small fonts made here from nothing.

A TrueType font of a few glyphs (outlines, a character map, kerning pairs and a ligature), the
same packed as WOFF and two of it in a collection, and a BDF bitmap font; each followed by a
line of text and the three bytes the fuzzer reads from the end (the text's length, its switches
and the pixel size).

    make_font_seeds.py FOLDER
    make_font_seeds.py --zero-width FILE | --huge-glyph FILE   (the tests' fixtures)
"""

import struct
import sys
import zlib
from pathlib import Path

UNITS = 1000
ASCENT, DESCENT = 800, -200

# (name, character, advance, contours: each a list of on-curve points)
GLYPHS = [
    ('.notdef', None, 500, [[(50, 0), (450, 0), (450, 700), (50, 700)],
                            [(100, 50), (100, 650), (400, 650), (400, 50)]]),
    ('space', ' ', 250, []),
    ('A', 'A', 600, [[(0, 0), (300, 700), (600, 0), (450, 0), (300, 350), (150, 0)]]),
    ('V', 'V', 600, [[(0, 700), (150, 700), (300, 300), (450, 700), (600, 700), (300, 0)]]),
    ('f', 'f', 350, [[(50, 0), (50, 600), (300, 700), (300, 600), (150, 550), (150, 0)]]),
    ('i', 'i', 250, [[(50, 0), (50, 450), (150, 450), (150, 0)],
                     [(50, 550), (50, 650), (150, 650), (150, 550)]]),
    ('l', 'l', 250, [[(50, 0), (50, 750), (150, 750), (150, 0)]]),
    ('o', 'o', 500, [[(50, 0), (50, 450), (450, 450), (450, 0)],
                     [(150, 100), (350, 100), (350, 350), (150, 350)]]),
    ('fi', None, 550, [[(50, 0), (50, 600), (500, 700), (500, 0), (400, 0), (400, 450),
                        (150, 550), (150, 0)]]),
    ('uni0645', '\u0645', 450, [[(0, -150), (0, 300), (400, 300), (400, 150), (100, 150),
                                 (100, -150)]]),
]
KERNING = [('A', 'V', -80), ('V', 'A', -80), ('f', 'i', 20)]


def index_of(name):
    return [g[0] for g in GLYPHS].index(name)


def glyph_data(contours):
    if not contours:
        return b''
    points = [p for c in contours for p in c]
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    out = struct.pack('>hhhhh', len(contours), min(xs), min(ys), max(xs), max(ys))
    end = -1
    for c in contours:
        end += len(c)
        out += struct.pack('>H', end)
    out += struct.pack('>H', 0)  # no instructions
    out += bytes([1] * len(points))  # on the curve, 16-bit coordinates
    last = 0
    for x in xs:
        out += struct.pack('>h', x - last)
        last = x
    last = 0
    for y in ys:
        out += struct.pack('>h', y - last)
        last = y
    return out + b'\0' * (len(out) % 2)


def cmap_table():
    chars = sorted((ord(g[1]), i) for i, g in enumerate(GLYPHS) if g[1])
    segments = [(c, c, (i - c) & 0xFFFF) for c, i in chars] + [(0xFFFF, 0xFFFF, 1)]
    n = len(segments)
    search = 2 ** (n.bit_length() - 1)
    body = struct.pack('>HHHHHHH', 4, 16 + 8 * n, 0, 2 * n, 2 * search,
                       search.bit_length() - 1, 2 * n - 2 * search)
    body += b''.join(struct.pack('>H', s[1]) for s in segments) + b'\0\0'
    body += b''.join(struct.pack('>H', s[0]) for s in segments)
    body += b''.join(struct.pack('>H', s[2]) for s in segments)
    body += b'\0\0' * n
    return struct.pack('>HHHHI', 0, 1, 3, 1, 12) + body


def kern_table():
    pairs = sorted((index_of(a), index_of(b), v) for a, b, v in KERNING)
    n = len(pairs)
    search = 2 ** (n.bit_length() - 1)
    sub = struct.pack('>HHHH', n, 6 * search, search.bit_length() - 1, 6 * (n - search))
    sub += b''.join(struct.pack('>HHh', a, b, v) for a, b, v in pairs)
    return struct.pack('>HH', 0, 1) + struct.pack('>HHH', 0, 6 + len(sub), 1) + sub


def gsub_table():
    """One lookup: f i -> fi, under the feature liga of the default script."""
    f, i, fi = index_of('f'), index_of('i'), index_of('fi')
    coverage = struct.pack('>HHH', 1, 1, f)
    ligature = struct.pack('>HHH', fi, 2, i)
    lig_set = struct.pack('>HH', 1, 4) + ligature
    sub = struct.pack('>HHHH', 1, 8 + len(lig_set), 1, 8) + lig_set + coverage
    lookup = struct.pack('>HHHH', 4, 0, 1, 8) + sub
    lookups = struct.pack('>HH', 1, 4) + lookup
    feature = struct.pack('>HH', 0, 1) + struct.pack('>H', 0)
    features = struct.pack('>H4sH', 1, b'liga', 8) + feature
    lang = struct.pack('>HHHH', 0, 0xFFFF, 1, 0)
    script = struct.pack('>HH', 4, 0) + lang
    scripts = struct.pack('>H4sH', 1, b'DFLT', 8) + script
    head = 10
    return (struct.pack('>HHHHH', 1, 0, head, head + len(scripts),
                        head + len(scripts) + len(features)) + scripts + features + lookups)


def name_table():
    strings = [(1, 'Seed'), (2, 'Regular'), (4, 'Seed Regular'), (6, 'Seed-Regular')]
    records, data = b'', b''
    for name_id, text in strings:
        raw = text.encode('utf-16-be')
        records += struct.pack('>HHHHHH', 3, 1, 0x409, name_id, len(raw), len(data))
        data += raw
    return struct.pack('>HHH', 0, len(strings), 6 + len(records)) + records + data


def truetype(with_layout=True):
    outlines = [glyph_data(g[3]) for g in GLYPHS]
    offsets = [0]
    for o in outlines:
        offsets.append(offsets[-1] + len(o))
    points = max(sum(len(c) for c in g[3]) for g in GLYPHS)
    tables = {
        'head': struct.pack('>IIIIHHqqhhhhHHhhh', 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0,
                            UNITS, 0, 0, 0, DESCENT, 600, ASCENT, 0, 8, 2, 1, 0),
        'hhea': struct.pack('>IhhhHhhhhhhhhhhhH', 0x00010000, ASCENT, DESCENT, 0, 600, 0, 0,
                            600, 1, 0, 0, 0, 0, 0, 0, 0, len(GLYPHS)),
        'maxp': struct.pack('>IHHHHHHHHHHHHHH', 0x00010000, len(GLYPHS), points, 2, 0, 0, 1,
                            0, 0, 0, 0, 0, 0, 0, 0),
        'hmtx': b''.join(struct.pack('>Hh', g[2], 0) for g in GLYPHS),
        'cmap': cmap_table(),
        'loca': b''.join(struct.pack('>I', o) for o in offsets),
        'glyf': b''.join(outlines),
        'name': name_table(),
        'post': struct.pack('>IIhhIIIII', 0x00030000, 0, -100, 50, 0, 0, 0, 0, 0),
    }
    if with_layout:
        tables['kern'] = kern_table()
        tables['GSUB'] = gsub_table()
    return tables


def sfnt(tables):
    tags = sorted(tables)
    n = len(tags)
    search = 2 ** (n.bit_length() - 1)
    out = struct.pack('>IHHHH', 0x00010000, n, 16 * search, search.bit_length() - 1,
                      16 * (n - search))
    offset = 12 + 16 * n
    body = b''
    for tag in tags:
        data = tables[tag]
        checksum = sum(struct.unpack('>%dI' % ((len(data) + 3) // 4),
                                     data + b'\0' * (-len(data) % 4))) & 0xFFFFFFFF
        out += struct.pack('>4sIII', tag.encode(), checksum, offset + len(body), len(data))
        body += data + b'\0' * (-len(data) % 4)
    return out + body


def woff(tables):
    tags = sorted(tables)
    entries, body = [], b''
    offset = 44 + 20 * len(tags)
    for tag in tags:
        data = tables[tag]
        packed = zlib.compress(data, 9)
        if len(packed) >= len(data):
            packed = data
        entries.append(struct.pack('>4sIIII', tag.encode(), offset + len(body), len(packed),
                                   len(data), 0))
        body += packed + b'\0' * (-len(packed) % 4)
    total_sfnt = 12 + 16 * len(tags) + sum(len(t) + (-len(t) % 4) for t in tables.values())
    header = struct.pack('>4sIIHHIHHIIIII', b'wOFF', 0x00010000, offset + len(body), len(tags), 0,
                         total_sfnt, 1, 0, 0, 0, 0, 0, 0)
    return header + b''.join(entries) + body


def collection(fonts):
    header_size = 12 + 4 * len(fonts)
    out = struct.pack('>4sII', b'ttcf', 0x00010000, len(fonts))
    offsets, body = [], b''
    for f in fonts:
        offsets.append(header_size + len(body))
        body += f
    # Each font's table offsets count from the start of the collection.
    fixed = b''
    for start, f in zip(offsets, fonts):
        n = struct.unpack('>H', f[4:6])[0]
        f = bytearray(f)
        for k in range(n):
            at = 12 + 16 * k + 8
            struct.pack_into('>I', f, at, struct.unpack('>I', f[at:at + 4])[0] + start)
        fixed += bytes(f)
    return out + b''.join(struct.pack('>I', o) for o in offsets) + fixed


def bdf():
    rows = {'A': ['0110', '1001', '1111', '1001', '1001'],
            'i': ['0100', '0000', '0100', '0100', '0100'],
            'o': ['0000', '0110', '1001', '1001', '0110']}
    out = ['STARTFONT 2.1', 'FONT -seed-fixed-medium-r-normal--6-60-75-75-c-50-iso10646-1',
           'SIZE 6 75 75', 'FONTBOUNDINGBOX 5 6 0 -1', 'STARTPROPERTIES 2', 'FONT_ASCENT 5',
           'FONT_DESCENT 1', 'ENDPROPERTIES', 'CHARS %d' % len(rows)]
    for ch, bitmap in rows.items():
        out += ['STARTCHAR %s' % ch, 'ENCODING %d' % ord(ch), 'SWIDTH 833 0', 'DWIDTH 5 0',
                'BBX 4 5 0 0', 'BITMAP']
        out += ['%02X' % (int(r, 2) << 4) for r in bitmap]
        out.append('ENDCHAR')
    out.append('ENDFONT')
    return ('\n'.join(out) + '\n').encode()


def seed(font, text, switches, size):
    raw = text.encode()
    return font + raw + bytes([len(raw), switches, size])


def zero_width_font():
    """The seed font, its 'l' a line with no width: FreeType renders it as rows of no pixels,
    whose bitmap has no buffer (the fixture tests/canvas/fixtures/zero-width-glyph.ttf)."""
    at = index_of('l')
    name, char, advance, _ = GLYPHS[at]
    GLYPHS[at] = (name, char, advance, [[(100, 0), (100, 750), (100, 375)]])
    try:
        return sfnt(truetype())
    finally:
        GLYPHS[at] = (name, char, advance, _)


def huge_glyph_font():
    """The seed font, its 'o' a square of 24,000 units a side (24 ems) in a font whose bounding
    box says nothing of it (the fixture tests/canvas/fixtures/huge-glyph.ttf)."""
    at = index_of('o')
    name, char, advance, contours = GLYPHS[at]
    GLYPHS[at] = (name, char, advance,
                  [[(-12000, -12000), (-12000, 12000), (12000, 12000), (12000, -12000)]])
    try:
        return sfnt(truetype())
    finally:
        GLYPHS[at] = (name, char, advance, contours)


def main():
    if sys.argv[1] == '--zero-width':
        Path(sys.argv[2]).write_bytes(zero_width_font())
        return
    if sys.argv[1] == '--huge-glyph':
        Path(sys.argv[2]).write_bytes(huge_glyph_font())
        return
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    plain = sfnt(truetype())
    seeds = {
        'seed-truetype-kern-liga': seed(plain, 'AVA fil lo', 0, 23),
        'seed-truetype-fallback': seed(plain, 'Ao \u0645\u0645 \u4e2d', 4 | 32, 15),
        'seed-truetype-no-shortcuts': seed(plain, 'VA\u0645i', 2 | 8, 40),
        'seed-truetype-large': seed(plain, 'fi', 1 | 12, 120),
        'seed-truetype-bare': seed(sfnt(truetype(with_layout=False)), 'lAo', 0, 9),
        'seed-woff': seed(woff(truetype()), 'AV fi', 16, 30),
        'seed-collection': seed(collection([plain, sfnt(truetype(False))]), 'oAi', 64, 12),
        'seed-bdf': seed(bdf(), 'Aio', 0, 5),
    }
    for name, data in seeds.items():
        (folder / name).write_bytes(data)


if __name__ == '__main__':
    main()
