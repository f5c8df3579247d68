"""luma.core's device over the panel, so that luma.core's programs run on it unchanged: its
canvas, virtual.terminal, viewport, sprite_system and framerate_regulator.

    from luma.core.render import canvas
    import lcdhat.luma

    device = lcdhat.luma.device()
    with canvas(device) as draw:
        draw.rectangle(device.bounding_box, outline="white", fill="navy")

Needs luma.core (Debian's python3-luma.core); without it, importing lcdhat.luma raises
ImportError saying so. Each display() is the picture turned as the device's rotate says (luma's
own preprocess) and shown with Panel.show(): converted to RGB565 and only what changed sent.
"""
try:
    from luma.core.device import device as _luma_device
    from luma.core.interface.serial import noop as _noop
except ImportError as error:
    raise ImportError("lcdhat.luma needs luma.core (the Debian package python3-luma.core)") \
        from error

from . import _lcdhat
from ._panel import HEIGHT, WIDTH, Panel

__all__ = ["device"]

_BRIGHTNESS = 90  # percent: the backlight as the panel comes up


class device(_luma_device):
    """A luma.core device of 240 x 240 pixels on the panel.

    panel: the lcdhat.Panel to show on; by default one of the device's own (Panel(spi_hz=...)),
    closed by cleanup(). rotate: luma's 0 to 3 quarter turns clockwise. mode: the device's
    picture mode, "RGB" (by default), "RGBA" or "1"; every picture is shown as its RGB.

    show() and hide() turn the backlight on (at the contrast's brightness) and off;
    contrast(level) sets the brightness, level 0 to 255 for 0 to 100 % (until then, the panel's
    90 %). cleanup(), which luma.core calls at the interpreter's exit, blanks the panel and
    turns the backlight off unless persist is true, then closes a panel of the device's own.
    """

    def __init__(self, panel=None, rotate=0, mode="RGB", spi_hz=_lcdhat.DEFAULT_SPI_HZ, **kwargs):
        super().__init__(serial_interface=_noop())
        self.capabilities(WIDTH, HEIGHT, rotate, mode)
        self._own = panel is None
        self.panel = Panel(spi_hz=spi_hz) if panel is None else panel
        self._brightness = _BRIGHTNESS
        self._hidden = False
        self._cleaned = False

    def display(self, image):
        """Shows a picture of the device's size (only what changed is sent)."""
        if image.size != self.size:
            raise ValueError(f"the picture is {image.width} x {image.height} pixels; the device "
                             f"shows {self.width} x {self.height}")
        image = self.preprocess(image)
        self.panel.show(image if image.mode == "RGB" else image.convert("RGB"))

    def show(self):
        """The backlight on, at the contrast's brightness."""
        self._hidden = False
        self.panel.backlight(self._brightness)

    def hide(self):
        """The backlight off; the picture stays in the panel."""
        self._hidden = True
        self.panel.backlight(0)

    def contrast(self, level):
        """The backlight's brightness: level 0 to 255 for 0 to 100 %, from now on or from
        the next show() where the device is hidden."""
        if isinstance(level, bool) or not isinstance(level, int) or not 0 <= level <= 255:
            raise ValueError(f"the contrast is an integer level of 0 to 255, not {level!r}")
        self._brightness = level * 100 / 255
        if not self._hidden:
            self.panel.backlight(self._brightness)

    def cleanup(self):
        """Blanks the panel and turns the backlight off (unless persist), then closes a panel
        of the device's own. Once; again it does nothing."""
        if self._cleaned or self.panel.closed:
            self._cleaned = True
            return
        self._cleaned = True
        if not self.persist:
            self.hide()
            self.clear()
        if self._own:
            self.panel.close(keep=True)  # as it is now: blanked above, or left as persist says
