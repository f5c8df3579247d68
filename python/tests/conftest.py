"""Fixtures of the module's tests: the tests' copy of lcdhat, whose simulated board lives in
the test process (lcdhat._sim), powered up afresh for every test."""
import numpy as np
import pytest

import lcdhat
from lcdhat import _panel

if not hasattr(lcdhat, "_sim"):
    pytest.exit("these tests need the tests' copy of lcdhat (build/python-sim), "
                f"not {lcdhat.__file__}",
                returncode=2)


def pytest_configure(config):
    config.addinivalue_line("markers", "long: a long run (20 s), left out unless -m long")


def pytest_collection_modifyitems(config, items):
    if "long" in (config.option.markexpr or ""):
        return
    skip = pytest.mark.skip(reason="a long run: pytest -m long")
    for item in items:
        if "long" in item.keywords:
            item.add_marker(skip)


def rgb565(rgb):
    """RGB565 of a (..., 3) uint8 array, the way the Python drivers compute it."""
    r, g, b = (rgb[..., i].astype(np.uint16) for i in range(3))
    return ((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3)


# The backlight's PWM duty that the library sets (percent): hatsim's frames show the panel's
# pictures under it.
BACKLIGHT_DUTY = 90


def lit(value, duty):
    """An 8-bit channel under the backlight at `duty` percent, rounded to nearest, halves up."""
    return (value * duty * 2 + 100) // 200


def frame_rgb565(path, duty=BACKLIGHT_DUTY):
    """The panel's picture in RGB565 from a frame PNG that shows it under the backlight at
    `duty` percent (at 25 % and above every RGB565 level stays apart, so it comes back
    exactly); a pixel that is no colour of the panel's at that duty fails the test."""
    from PIL import Image

    rgb = np.asarray(Image.open(path).convert("RGB"))

    def back(bits):
        table = np.full(256, -1, np.int32)
        for v in range(1 << bits):
            table[lit((v << (8 - bits)) | (v >> (2 * bits - 8)), duty)] = v
        return table

    r, g, b = back(5)[rgb[..., 0]], back(6)[rgb[..., 1]], back(5)[rgb[..., 2]]
    assert (r >= 0).all() and (g >= 0).all() and (b >= 0).all(), \
        f"{path}: a colour that the panel cannot show under {duty} %"
    return ((r << 11) | (g << 5) | b).astype(np.uint16)


def close_open_panel():
    """Closes the Panel a test left open, leaving the board as it is."""
    if _panel._open is not None:
        _panel._open.close(keep=True)


@pytest.fixture
def board():
    """A fresh simulated board: one chip, SPI present, the clock at 0; the Panel a test opens
    on it is closed after the test."""
    close_open_panel()
    lcdhat._sim.reset()
    yield lcdhat._sim
    close_open_panel()


@pytest.fixture
def panel(board):
    """The panel brought up upright on a fresh board, the bring-up's traffic forgotten."""
    p = lcdhat.Panel()
    board.clear_trace()
    return p


@pytest.fixture
def random_picture():
    """A seeded random RGB picture, (240, 240, 3) uint8."""
    return np.random.default_rng(20261221).integers(0, 256, (240, 240, 3), dtype=np.uint8)
