"""The panel: lcdhat.Panel, the compiled module's panel with a lifetime (one open at a time,
ended by close(), a with block or the interpreter's exit) and the drawing that Pillow and numpy
do best: an ImageDraw canvas, pictures pasted and fitted at any size, filled boxes."""
import atexit
import contextlib
import numbers
import sys
import threading

import numpy as np

from . import _lcdhat
from ._colors import rgb, rgb565

WIDTH, HEIGHT = _lcdhat.WIDTH, _lcdhat.HEIGHT

_claim = threading.Lock()  # held while a Panel opens or closes
_open = None               # the Panel open now, kept until it is closed


def _is_pil(picture):
    # A PIL picture exists only where Pillow has been imported: nothing is imported to look.
    image = sys.modules.get("PIL.Image")
    return image is not None and isinstance(picture, image.Image)


def _integer(value, what):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{what} is an integer, not {type(value).__name__}")
    return int(value)


def _pair(position, what):
    try:
        x, y = position
    except (TypeError, ValueError):
        raise TypeError(f"{what} is an (x, y) pair of integers, not {position!r}") from None
    return _integer(x, f"{what}'s x"), _integer(y, f"{what}'s y")


def _to565(rgb8):
    """RGB565 of a (..., 3) uint8 array, truncated as show() truncates."""
    return _lcdhat.pack565(rgb8)


def _from565(values):
    """The (..., 3) uint8 RGB of RGB565 values, each part widened as lcdhat.rgb() does."""
    return _lcdhat.widen565(values)


def _has_alpha(picture):
    return picture.mode in ("RGBA", "LA", "PA", "RGBa", "La") or "transparency" in picture.info


def _array_form(array):
    """What a picture array holds: "rgb", "rgba" or "rgb565"; ValueError for another form."""
    if array.dtype == np.uint8 and array.ndim == 3 and array.shape[2] in (3, 4):
        return "rgb" if array.shape[2] == 3 else "rgba"
    if array.dtype.kind == "u" and array.dtype.itemsize == 2 and array.ndim == 2:
        return "rgb565"
    raise ValueError(f"a picture array is uint8 (h, w, 3) RGB, (h, w, 4) RGBA or uint16 (h, w) "
                     f"RGB565, not {array.dtype} {array.shape}")


def _picture_size(picture):
    """(width, height) of a PIL picture or a picture array; TypeError for what is neither."""
    if _is_pil(picture):
        return picture.size
    if isinstance(picture, np.ndarray):
        _array_form(picture)
        return picture.shape[1], picture.shape[0]
    raise TypeError(f"a picture is a PIL.Image.Image or a numpy array, not "
                    f"{type(picture).__name__}")


def _pixels(picture):
    """A picture as (h, w) RGB565 values, or as (h, w, 3) RGB and (h, w) alpha where it has
    transparency: (rgb565, None) or (rgb, alpha)."""
    if _is_pil(picture):
        if _has_alpha(picture):
            rgba = np.asarray(picture.convert("RGBA"))
            return rgba[..., :3], rgba[..., 3]
        return _to565(np.asarray(picture.convert("RGB"))), None
    form = _array_form(picture)
    if form == "rgba":
        return picture[..., :3], picture[..., 3]
    return (_to565(picture) if form == "rgb" else picture), None


def _fitted(picture, x, y, width, height):
    """The part of a PIL picture that shows on the panel once it is turned upright as its EXIF
    orientation says and scaled to fit the box (x, y, width, height), keeping its aspect,
    centred: (part, (left, top)) with the part in RGB or RGBA, or None where none shows. Shrunk
    by averaging (Image.BOX), grown bilinearly, as the library fits picture files; only the
    part that shows is scaled, so that a box of any size costs what the panel shows."""
    from PIL import Image, ImageOps
    picture = ImageOps.exif_transpose(picture)
    picture = picture.convert("RGBA" if _has_alpha(picture) else "RGB")
    w, h = picture.size
    if w * height > h * width:  # wider than the box: its width fills the box's (as
        fw, fh = width, max(1, round(h / w * width))  # ImageOps.contain sizes it)
    elif w * height < h * width:
        fw, fh = max(1, round(w / h * height)), height
    else:
        fw, fh = width, height
    dx, dy = x + (width - fw) // 2, y + (height - fh) // 2
    left, top = max(dx, 0), max(dy, 0)
    right, bottom = min(dx + fw, WIDTH), min(dy + fh, HEIGHT)
    if left >= right or top >= bottom:
        return None
    sx, sy = w / fw, h / fh
    source = ((left - dx) * sx, (top - dy) * sy, (right - dx) * sx, (bottom - dy) * sy)
    method = Image.Resampling.BOX if fw < w or fh < h else Image.Resampling.BILINEAR
    return picture.resize((right - left, bottom - top), method, box=source), (left, top)


class Panel(_lcdhat.Panel):
    """The panel, brought up on the first Panel() of a process.

    rotation: 0 shows pictures upright as the board is held; 90, 180 and 270 turn them
    clockwise. spi_hz: the link's clock (1000 to 62,500,000; 8 MHz by default), fixed by the
    first Panel of a process. keep: whether close() leaves the last picture and the backlight
    as they are; by default it blanks the panel and turns the backlight off.

    One Panel is open at a time: another Panel() while one is open raises RuntimeError. A Panel
    is open until close(), the end of its with block, or the interpreter's exit (which closes
    it as close() does); then each of its calls raises ValueError.

    Raises OSError (FileNotFoundError, with lgpio's reason) where the GPIO chip or SPI cannot
    be opened, ValueError for a rotation or clock out of range. The errors of the library carry
    its code as .errc ("not_found", "bad_format", ...) and lgpio's as .lgpio (0 for none).
    """

    def __init__(self, rotation=0, spi_hz=_lcdhat.DEFAULT_SPI_HZ, keep=False):
        global _open
        with _claim:
            if _open is not None:
                raise RuntimeError(
                    f"a Panel is open already (rotation {_open.rotation}): use that one, or "
                    f"close() it (or end its with block) before opening another")
            super().__init__(rotation, spi_hz)
            self.keep = bool(keep)
            _open = self

    def close(self, keep=None):
        """Ends the panel's use: blanks it (black, sent) and turns the backlight off, unless
        keep (by default the keep given to Panel()) says to leave them. Closing again does
        nothing."""
        global _open
        with _claim:
            if self.closed:
                return
            try:
                super().close(not (self.keep if keep is None else keep))
            finally:
                if _open is self:
                    _open = None

    def _check_open(self):
        if self.closed:
            raise ValueError("the panel is closed")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __repr__(self):
        state = "closed" if self.closed else f"rotation={self.rotation}"
        return f"<lcdhat.Panel {state}>"

    def show(self, picture, full=False, fit=False):
        """Shows a 240 x 240 picture and sends it.

        picture: a PIL.Image.Image of any mode (taken as image.convert("RGB")), a numpy uint8
        array (240, 240, 3) of RGB, or a numpy uint16 array (240, 240) of RGB565 values;
        indexed [y, x] as the picture is seen. Colours are truncated to RGB565 (r >> 3,
        g >> 2, b >> 3). full: send the whole frame; by default only what differs from what
        the panel was last sent (nothing when nothing changed). fit: a PIL picture of any size,
        turned upright as its EXIF orientation says and scaled to fit, centred on black.

        Raises ValueError for another size (naming both), TypeError for what is no picture.
        """
        if fit:
            self._check_open()
            if not _is_pil(picture):
                raise TypeError(f"show(fit=True) takes a PIL.Image.Image, not "
                                f"{type(picture).__name__}")
            from PIL import Image
            part, at = _fitted(picture, 0, 0, WIDTH, HEIGHT)
            canvas = Image.new("RGB", (WIDTH, HEIGHT))
            canvas.paste(part, at, part if part.mode == "RGBA" else None)
            picture = canvas
        super().show(picture, full)

    def picture(self):
        """The frame buffer as a 240 x 240 RGB PIL picture (each part widened as lcdhat.rgb()
        does, so that show() of it changes nothing)."""
        from PIL import Image
        return Image.fromarray(_from565(self.frame), "RGB")

    @contextlib.contextmanager
    def canvas(self, background=None):
        """A Pillow ImageDraw on a 240 x 240 RGB picture, shown (only what changed is sent)
        when the with block ends without an exception:

            with panel.canvas() as draw:
                draw.ellipse((20, 20, 100, 100), fill="red")

        background: None starts from what the frame buffer holds; a colour fills the picture
        first; a 240 x 240 PIL picture is drawn on as a copy."""
        from PIL import Image, ImageDraw
        self._check_open()
        if background is None:
            picture = self.picture()
        elif _is_pil(background):
            if background.size != (WIDTH, HEIGHT):
                raise ValueError(f"the background is {background.width} x {background.height} "
                                 f"pixels; the panel shows {WIDTH} x {HEIGHT}")
            picture = background.convert("RGB")
        else:
            picture = Image.new("RGB", (WIDTH, HEIGHT), rgb(rgb565(background)))
        yield ImageDraw.Draw(picture)
        self.show(picture)

    def paste(self, picture, position=(0, 0)):
        """Draws a picture of any size into the frame buffer with its top-left corner at
        position (x, y), clipped at the edges; update() sends it. The picture as show() takes
        it, of any size: a PIL picture (its transparency blended over the frame), a uint8
        (h, w, 3) RGB or (h, w, 4) RGBA array, or a uint16 (h, w) RGB565 array. Its pixels are
        taken as they are (image() turns a PIL picture upright as its EXIF says)."""
        self._check_open()
        x, y = _pair(position, "the position")
        w, h = _picture_size(picture)
        left, top = max(x, 0), max(y, 0)
        right, bottom = min(x + w, WIDTH), min(y + h, HEIGHT)
        if left >= right or top >= bottom:
            return
        shows = (left - x, top - y, right - x, bottom - y)
        if _is_pil(picture):  # only what shows is converted
            part, alpha = _pixels(picture.crop(shows))
        else:
            part, alpha = _pixels(picture[shows[1]:shows[3], shows[0]:shows[2]])
        frame = self.frame
        if alpha is None:
            frame[top:bottom, left:right] = part
            return
        a = alpha[..., np.newaxis].astype(np.uint32)
        under = _from565(frame[top:bottom, left:right]).astype(np.uint32)
        over = (part.astype(np.uint32) * a + under * (255 - a) + 127) // 255
        frame[top:bottom, left:right] = _to565(over.astype(np.uint8))

    def fill(self, box, color):
        """Fills the box (x, y, width, height) of the frame buffer with a colour ((r, g, b),
        RGB565 or a Pillow colour name), clipped at the edges; update() sends it."""
        self._check_open()
        try:
            x, y, width, height = box
        except (TypeError, ValueError):
            raise TypeError(f"a box is (x, y, width, height), not {box!r}") from None
        x, y = _integer(x, "the box's x"), _integer(y, "the box's y")
        width, height = _integer(width, "the box's width"), _integer(height, "the box's height")
        if width < 0 or height < 0:
            raise ValueError(f"a box is at least 0 x 0 pixels, not {width} x {height}")
        value = rgb565(color)
        left, top = max(x, 0), max(y, 0)
        right, bottom = min(x + width, WIDTH), min(y + height, HEIGHT)
        if left < right and top < bottom:
            self.frame[top:bottom, left:right] = value

    def image(self, path, x=0, y=0):
        """Draws a PNG, JPEG or BMP file, or a PIL picture, into the frame buffer at its own
        size, its top-left corner at (x, y), clipped at the edges, transparency blended;
        update() sends it. A file (JPEG, PNG) or a PIL picture is turned upright as its EXIF
        orientation says.
        Raises OSError with the reason where the file cannot be shown (nothing is drawn then).
        """
        if _is_pil(path):
            from PIL import ImageOps
            self._check_open()
            self.paste(ImageOps.exif_transpose(path), (_integer(x, "x"), _integer(y, "y")))
            return
        super().image(path, x, y)

    def image_fit(self, path, x, y, width, height):
        """Draws a PNG, JPEG or BMP file, or a PIL picture, scaled to fit the box (keeping its
        aspect, centred; the rest of the box is left as it was), upright as its EXIF orientation
        says. Raises OSError with the reason where the file cannot be shown, ValueError for a
        box under 1 x 1."""
        if not _is_pil(path):
            super().image_fit(path, x, y, width, height)
            return
        self._check_open()
        x, y = _integer(x, "x"), _integer(y, "y")
        width, height = _integer(width, "the box's width"), _integer(height, "the box's height")
        if width < 1 or height < 1:
            raise ValueError(f"the box is at least 1 x 1 pixels, not {width} x {height}")
        fitted = _fitted(path, x, y, width, height)
        if fitted is not None:
            self.paste(*fitted)


@atexit.register
def _close_at_exit():
    if _open is not None:
        _open.close()
