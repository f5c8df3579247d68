"""lcdhat.luma: luma.core's programs on the panel, each step of them compared with what
luma.core's own dummy device holds for the same program (in RGB565, as the panel shows it):
its canvas, virtual.terminal, viewport with hotspots, sprite_system's sprite sheets and
framerate_regulator, luma's rotations and modes; the backlight as show(), hide() and
contrast() set it; cleanup; and a luma program run under hatsim against the dummy's picture."""
import importlib
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest
from PIL import Image, ImageDraw

from conftest import rgb565

pytest.importorskip("luma.core")
from luma.core.device import device as luma_device, dummy  # noqa: E402
from luma.core.render import canvas  # noqa: E402
from luma.core.sprite_system import framerate_regulator, spritesheet  # noqa: E402
from luma.core.virtual import hotspot, terminal, viewport  # noqa: E402

import lcdhat  # noqa: E402
import lcdhat.luma  # noqa: E402


def as_shown(image):
    """A luma picture as the panel shows it: its RGB in RGB565."""
    return rgb565(np.asarray(image.convert("RGB")))


def drawing(device):
    """luma's canvas: shapes and the default font's text, in three pictures (colours by name,
    which every mode takes)."""
    for step in range(3):
        with canvas(device) as draw:
            draw.rectangle(device.bounding_box, outline="white", fill="navy")
            draw.ellipse((20 + step * 30, 40, 120 + step * 30, 140), fill="yellow",
                         outline="red")
            draw.line((0, 239, 239, 0), fill="lime", width=3)
            draw.text((10, 10 + step * 7), f"Hello luma {step}", fill="white")
        yield


def printing(device):
    """virtual.terminal: lines in colours, scrolling past the bottom."""
    term = terminal(device, animate=False)
    for i in range(30):
        term.color = ("white", "red", "cyan")[i % 3]
        term.println(f"line {i}: the quick brown fox")
        if i % 7 == 0:
            yield
    term.puts("no newline\tafter a tab")
    term.flush()
    yield


class Marker(hotspot):
    """A hotspot that draws a numbered box."""

    def __init__(self, number):
        super().__init__(60, 40)
        self.number = number

    def update(self, draw):
        draw.rectangle((0, 0, 59, 39), outline="white",
                       fill=("purple", "olive", "teal", "maroon")[self.number])
        draw.text((5, 5), f"#{self.number}", fill="white")


def panning(device):
    """viewport: a picture twice the panel's size with hotspots, moved about."""
    virtual = viewport(device, width=480, height=480)
    for number, xy in enumerate([(0, 0), (200, 100), (400, 400), (100, 300)]):
        virtual.add_hotspot(Marker(number), xy)
    for position in [(0, 0), (30, 10), (120, 120), (240, 240), (7, 200)]:
        virtual.set_position(position)
        yield


def animating(device, sheet_path):
    """sprite_system: a sprite sheet's animation, paced by framerate_regulator."""
    sheet = Image.new("RGB", (4 * 32, 32))
    draw = ImageDraw.Draw(sheet)
    for i in range(4):
        draw.ellipse((i * 32 + i * 3, 4, i * 32 + 20 + i * 3, 28), fill=(255, 80 * i, 0))
    sheet.save(sheet_path)
    sprites = spritesheet(str(sheet_path), {"width": 32, "height": 32},
                          {"run": {"frames": [0, 1, 2, 3], "next": "run"}})
    regulator = framerate_regulator(fps=200)
    background = Image.new(device.mode, device.size, "black")
    for i, frame in zip(range(10), sprites.animate("run")):
        with regulator:
            picture = background.copy()
            picture.paste(frame, (i * 20, 100 + i * 5))
            device.display(picture)
        yield
    assert regulator.called == 10


def run_in_step(program, devices):
    """Runs the program on each device, step by step, and yields between the steps."""
    for _ in zip(*(program(d) for d in devices)):
        yield


@pytest.mark.parametrize("rotate, mode", [(0, "RGB"), (1, "RGB"), (2, "RGBA"), (3, "1")])
@pytest.mark.parametrize("program", ["drawing", "printing", "panning", "animating"])
def test_luma_programs_show_as_on_luma_own_dummy(board, tmp_path, program, rotate, mode):
    device = lcdhat.luma.device(rotate=rotate, mode=mode)
    reference = dummy(width=240, height=240, rotate=rotate, mode=mode)
    assert isinstance(device, luma_device)
    assert (device.size, device.mode, device.bounding_box) == (
        reference.size, reference.mode, reference.bounding_box)
    steps = {"drawing": drawing, "printing": printing, "panning": panning,
             "animating": lambda d: animating(d, tmp_path / f"sheet-{id(d)}.png")}[program]
    shown = 0
    for _ in run_in_step(steps, [device, reference]):
        assert np.array_equal(board.view(), as_shown(reference.image))
        shown += 1
    assert shown >= 3


def test_each_display_sends_only_what_changed(board):
    device = lcdhat.luma.device()
    with canvas(device) as draw:
        draw.rectangle(device.bounding_box, fill="black")
    board.clear_trace()
    with canvas(device) as draw:
        draw.rectangle((100, 100, 109, 104), fill="white")
    windows, _ = board.sent()
    assert sum(w[4] for w in windows) <= 10 * 5 * 2
    board.clear_trace()
    device.display(Image.new("RGB", (240, 240), "white"))
    assert board.sent()[0] == [(0, 0, 240, 240, 115_200)]  # all changed: the whole frame


def test_show_hide_and_contrast_drive_the_backlight(board):
    device = lcdhat.luma.device()

    def duty():
        board.sleep(2)  # the PWM's new setting from its next period
        return board.backlight_duty()

    assert duty() == pytest.approx(90)
    device.contrast(255)
    assert duty() == pytest.approx(100)
    device.contrast(51)  # a fifth
    assert duty() == pytest.approx(20)
    device.hide()
    assert duty() == 0
    device.contrast(128)  # while hidden: from the next show()
    assert duty() == 0
    device.show()
    assert duty() == pytest.approx(50)
    for bad in (-1, 256, 1.5, True):
        with pytest.raises(ValueError, match="0 to 255"):
            device.contrast(bad)
    with pytest.raises(ValueError, match="the picture is 128 x 64 pixels; the device shows "
                                         "240 x 240"):
        device.display(Image.new("RGB", (128, 64)))


@pytest.mark.parametrize("persist", [False, True])
def test_cleanup_blanks_and_closes_its_own_panel_unless_persist(board, persist):
    device = lcdhat.luma.device()
    device.persist = persist
    device.display(Image.new("RGB", (240, 240), "red"))
    device.cleanup()
    device.cleanup()  # again (as luma.core's exit hook does): nothing
    board.sleep(2)
    assert device.panel.closed
    if persist:
        assert np.all(board.view() == 0xF800) and board.backlight_duty() == pytest.approx(90)
    else:
        assert np.all(board.view() == 0) and board.backlight_duty() == 0
    lcdhat.Panel().close()  # the panel may be opened again


def test_a_panel_given_is_drawn_on_and_left_open(board):
    panel = lcdhat.Panel()
    device = lcdhat.luma.device(panel)
    with pytest.raises(RuntimeError, match="a Panel is open already"):
        lcdhat.luma.device()  # a second panel
    device.display(Image.new("RGB", (240, 240), "blue"))
    assert np.all(panel.frame == 0x001F)
    device.cleanup()
    assert not panel.closed and np.all(board.view() == 0)


def test_without_luma_core_the_import_says_what_it_needs(monkeypatch):
    monkeypatch.setitem(sys.modules, "luma.core.device", None)
    monkeypatch.delitem(sys.modules, "lcdhat.luma")
    with pytest.raises(ImportError, match=r"lcdhat.luma needs luma.core \(the Debian package "
                                          r"python3-luma.core\)"):
        importlib.import_module("lcdhat.luma")


PROGRAM = textwrap.dedent("""
    from luma.core.render import canvas
    from luma.core.virtual import terminal

    def program(device):
        device.contrast(255)  # the frames as the pixels are, without the backlight's dimming
        with canvas(device) as draw:
            draw.rectangle(device.bounding_box, outline="white", fill="navy")
            draw.text((20, 20), "under hatsim", fill="yellow")
        term = terminal(device, animate=False)
        for i in range(25):
            term.println(f"{i}: luma.core's terminal")
""")


def test_a_luma_program_under_hatsim_ends_on_the_dummys_picture(tmp_path):
    hatsim, module = os.environ.get("LCDHAT_HATSIM"), os.environ.get("LCDHAT_MODULE_DIR")
    if not hatsim or not module:
        pytest.skip("run by CTest, which names hatsim and the module's build")
    script = tmp_path / "luma_program.py"
    script.write_text(PROGRAM + textwrap.dedent("""
        import lcdhat.luma
        device = lcdhat.luma.device()
        device.persist = True  # the last picture stays for the frames
        program(device)
    """))
    done = subprocess.run(
        [hatsim, "--frames", str(tmp_path / "frames"), "--", sys.executable, str(script)],
        env={**os.environ, "PYTHONPATH": module}, capture_output=True, text=True, timeout=120,
        cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert " 0 protocol warnings" in done.stderr
    frames = sorted((tmp_path / "frames").glob("frame-*.png"))
    namespace = {}
    exec(PROGRAM, namespace)
    reference = dummy(width=240, height=240, mode="RGB")
    namespace["program"](reference)
    assert np.array_equal(as_shown(Image.open(frames[-1])), as_shown(reference.image))
