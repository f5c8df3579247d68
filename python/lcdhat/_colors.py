"""Colours as the panel takes them: RGB565 values from (r, g, b), RGB565 integers or Pillow's
colour names, and back. The compiled module parses colours, packs and widens them as the
library does; this is its Python face."""
from . import _lcdhat


def rgb565(r, g=None, b=None):
    """The RGB565 value of a colour: rgb565(r, g, b) with parts 0 to 255, or rgb565(colour)
    for an (r, g, b) tuple, an RGB565 integer or a name that Pillow's ImageColor knows
    ("red", "#ff8000"). The parts are truncated to 5, 6 and 5 bits (r >> 3, g >> 2, b >> 3),
    as show() does. ValueError for a part or value out of range or an unknown name."""
    if g is None and b is None:
        return _lcdhat.color565(r)
    if g is None or b is None:
        raise TypeError("rgb565() takes the three parts r, g, b or one colour")
    return _lcdhat.color565((r, g, b))


def rgb(value):
    """The (r, g, b) that an RGB565 value stands for, each part widened to 0 to 255 by
    repeating its top bits (0x1F is 255, 0x10 is 132), so that rgb565(*rgb(v)) == v.
    TypeError for what is no integer, ValueError outside 0 to 0xFFFF."""
    return _lcdhat.rgb(value)
