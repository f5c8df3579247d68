# Type stub of the lcdhat module (a C++ extension): what editors complete and type checkers
# check. Colours are (r, g, b) tuples of 0 to 255 or RGB565 integers.
from typing import Tuple, Union

import numpy
import numpy.typing
from PIL import Image

Color = Union[int, Tuple[int, int, int]]
Picture = Union[Image.Image, numpy.typing.NDArray[numpy.uint8], numpy.typing.NDArray[numpy.uint16]]

WIDTH: int
HEIGHT: int

class Panel:
    """The panel, brought up on the first Panel()."""

    def __init__(self, rotation: int = 0, spi_hz: int = 8_000_000) -> None: ...
    @property
    def rotation(self) -> int: ...
    def show(self, picture: Picture, full: bool = False) -> None: ...
    @property
    def frame(self) -> numpy.typing.NDArray[numpy.uint16]: ...
    def update(self, full: bool = False) -> None: ...
    def clear(self, color: Color = 0) -> None: ...
    def backlight(self, percent: float) -> None: ...
