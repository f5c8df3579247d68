"""Odd arguments and lying pictures: every value out of range a ValueError that names its
bound, paths as the file system has them, and a picture whose size or bytes lie refused
without reading past what it gave."""
import os
import pathlib
import re

import numpy as np
import pytest
from PIL import Image

import lcdhat


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda p: p.text(0, 0, "a", size=2**40), ValueError,
         "the text size lies in 1 to 1000 pixels, not 1099511627776"),
        (lambda p: p.text(2**31, 0, "a"), ValueError,
         "x lies in -2147483648 to 2147483647, not 2147483648"),
        (lambda p: p.text(0, -2**31 - 1, "a"), ValueError, "y lies in -2147483648 to"),
        (lambda p: p.text(0, 2**4000, "a"), ValueError, "not 1"),  # digits past Python's limit
        (lambda p: p.text(0, 0, "caf\udce9"), ValueError,
         "the text holds a lone surrogate, U+DCE9 at index 3, which UTF-8 cannot hold"),
        (lambda p: p.measure_text("\ud800x"), ValueError, "lone surrogate, U+D800 at index 0"),
        (lambda p: p.text(0, 0, "a" * (2**20 + 1)), ValueError,
         "the text is at most 1048576 bytes of UTF-8, not 1048577"),
        (lambda p: p.measure_text("é" * (2**19 + 1)), ValueError, "not 1048578"),
        (lambda p: p.text(0.5, 0, "a"), TypeError, "x is an integer, not float"),
        (lambda p: p.text(0, 0, b"a"), TypeError, "the text is a str, not bytes"),
        (lambda p: p.image("x.png", 0, 2**63), ValueError, "y lies in"),
        (lambda p: p.image_fit("x.png", 0, 0, 2**40, 10), ValueError, "the box's width lies in"),
        (lambda p: p.clear(2**70), ValueError, "an RGB565 colour lies in 0 to 65535"),
        (lambda p: p.clear((0, -1, 0)), ValueError, "each part of a colour tuple lies in 0 to 255"),
        (lambda p: p.backlight(2**2000), ValueError, "0 to 100 percent"),
        (lambda p: p.backlight("50"), TypeError, "is a number, not str"),
        (lambda p: p.fill((0, 0, -1, 5), 0), ValueError, "at least 0 x 0 pixels, not -1 x 5"),
        (lambda p: p.fill((0, 0, 5), 0), TypeError, "a box is (x, y, width, height)"),
        (lambda p: p.paste(np.zeros((2, 2, 3), np.uint8), (0, 0.5)), TypeError,
         "the position's y is an integer, not float"),
    ],
)
def test_values_out_of_range_name_their_bound_and_draw_nothing(panel, call, error, text):
    panel.clear(0x1234)
    with pytest.raises(error, match=re.escape(text)):
        call(panel)
    assert np.all(panel.frame == 0x1234)


@pytest.mark.parametrize(
    "call, text",
    [
        (lambda: lcdhat.Panel(rotation=2**64), "rotation is 0, 90, 180 or 270 (degrees clockwise), "
                                               "not 18446744073709551616"),
        (lambda: lcdhat.Panel(spi_hz=2**40), "spi_hz lies in 1000 to 62500000, not 1099511627776"),
        (lambda: lcdhat.Keys().set_idle_poll(2**40),
         "the idle poll is 3 to 100 milliseconds, not 1099511627776"),
        (lambda: lcdhat.Keys().set_timing(2**40, 100, 1000),
         "key times are milliseconds from 0 to 2147483647 (0 turns one off), "
         "not (1099511627776, 100, 1000)"),
        (lambda: lcdhat.Keys().wait(10**400), "seconds from 0, not 1000000"),
        (lambda: lcdhat.rgb565(256, 0, 0), "each part of a colour tuple lies in 0 to 255, not 256"),
        (lambda: lcdhat.rgb(0x10000), "an RGB565 colour lies in 0 to 65535, not 65536"),
        (lambda: lcdhat.FrameRate(0), "fps lies above 0 up to 1000 frames a second, not 0"),
    ],
)
def test_the_other_calls_name_their_bounds_too(board, call, text):
    with pytest.raises(ValueError, match=re.escape(text)):
        call()


def test_a_huge_timeout_waits_as_for_ever_would(board):
    keys = lcdhat.Keys()
    t = board.now()
    board.press("K3", t + 0.05)
    assert keys.wait(1e300) == lcdhat.KeyEvent("K3", "press")


@pytest.fixture
def card(tmp_path):
    """A 4 x 2 PNG of one colour."""
    picture = Image.new("RGB", (4, 2), (0, 255, 0))
    path = tmp_path / "card.png"
    picture.save(path)
    return path


@pytest.mark.parametrize(
    "name",
    ["plain.png", "café.png", b"caf\xe9.png", os.fsdecode(b"caf\xe9-from-listdir.png"),
     "名前.png"],
    ids=["ascii", "utf-8", "latin-1 bytes", "surrogate-escaped str", "cjk"])
def test_paths_as_the_file_system_has_them(panel, card, tmp_path, name):
    target = os.path.join(os.fsencode(tmp_path), os.fsencode(name))
    os.rename(card, target)
    for given in (name, os.fsencode(name), pathlib.Path(os.fsdecode(name))):
        panel.clear(0)
        cwd = os.getcwd()
        os.chdir(tmp_path)
        try:
            panel.image(given, 10, 20)
            panel.image_fit(given, 100, 100, 8, 4)
        finally:
            os.chdir(cwd)
        assert np.count_nonzero(panel.frame == 0x07E0) == 4 * 2 + 8 * 4, repr(given)


def test_a_missing_file_with_an_odd_name_is_an_oserror_that_shows_the_name(panel, tmp_path):
    missing = os.path.join(os.fsencode(tmp_path), b"caf\xe9.png")
    for given in (missing, os.fsdecode(missing)):
        with pytest.raises(OSError, match=re.escape("caf\\xe9.png") + ".*No such file"):
            panel.image(given)


def test_fonts_by_bytes_and_pathlike_paths(panel):
    font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
    widths = {panel.measure_text("Hello", 20, f)[0]
              for f in (font, os.fsencode(font), pathlib.Path(font))}
    assert len(widths) == 1 and widths.pop() > 20


class LyingSize(Image.Image):
    """A picture that says it is 240 x 240 whatever it holds."""

    @property
    def size(self):
        return (240, 240)

    def tobytes(self, *args, **kwargs):
        # The bytes it holds: Pillow 10 and later go by the size said in tobytes() and refuse
        # the lie themselves, where older Pillow gave what the picture holds.
        held = Image.new(self.mode, self.im.size)
        held.im = self.im
        return held.tobytes(*args, **kwargs)


class OneByte(Image.Image):
    """A 240 x 240 RGB picture whose tobytes() gives one byte."""

    def tobytes(self, *args, **kwargs):
        return b"\x7f"


def lying(cls, size):
    picture = cls()
    picture.im = Image.core.fill("RGB", size, (255, 255, 255))
    for mode in ("_mode", "mode"):  # an attribute in older Pillow, a property in newer
        try:
            setattr(picture, mode, "RGB")
        except AttributeError:
            pass
    picture._size = size
    return picture


@pytest.mark.parametrize(
    "picture, text",
    [
        (lying(LyingSize, (16, 16)), "tobytes() gave 1024 bytes; a 240 x 240 picture as RGBX is "
                                     "230400"),
        (lying(LyingSize, (1, 1)), "tobytes() gave 4 bytes"),
        (lying(OneByte, (240, 240)), "tobytes() gave 1 bytes"),
    ],
    ids=["16 x 16 said to be 240 x 240", "1 x 1 said to be 240 x 240", "tobytes of one byte"])
def test_a_picture_that_lies_about_its_size_is_refused_unread(panel, board, picture, text):
    panel.clear(0)
    panel.update()
    board.clear_trace()
    with pytest.raises(ValueError, match=re.escape(text)):
        panel.show(picture)
    assert np.all(panel.frame == 0)
    assert board.sent() == ([], 0)
