"""The 1.3-inch 240 x 240 LCD board (ST7789, eleven keys) of the Raspberry Pi.

Panel brings the board up and shows pictures; drawing calls change the frame buffer and
update() sends what changed. Keys gives the keys as events. Under hatsim the same program runs
on the simulated board: hatsim --frames f -- python3 app.py
"""
from . import _lcdhat
from ._colors import rgb, rgb565
from ._framerate import FrameRate
from ._keys import Action, Key, KeyEvent, Keys
from ._panel import HEIGHT, WIDTH, Panel

if hasattr(_lcdhat, "_sim"):  # the tests' build: its simulated board
    _sim = _lcdhat._sim

__all__ = ["Action", "FrameRate", "HEIGHT", "Key", "KeyEvent", "Keys", "Panel", "WIDTH", "rgb",
           "rgb565"]
