"""The Python examples as users run them: the installed module's build (not the tests' copy)
in the system Python under hatsim, with a key script, their console and their frames."""
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest
from PIL import Image

from conftest import frame_rgb565

HATSIM = os.environ.get("LCDHAT_HATSIM")
MODULE_DIR = os.environ.get("LCDHAT_MODULE_DIR")
EXAMPLES = pathlib.Path(os.environ.get("LCDHAT_SOURCE", ".")) / "examples" / "python"
pytestmark = pytest.mark.skipif(not HATSIM or not MODULE_DIR,
                                reason="run by CTest, which names hatsim and the module's build")


def run(tmp_path, script, keys, until, *args):
    """Runs an example under hatsim; its standard output, its summary and its frames."""
    (tmp_path / "keys").write_text(keys)
    env = {**os.environ, "PYTHONPATH": MODULE_DIR}
    done = subprocess.run(
        [HATSIM, "--keys", str(tmp_path / "keys"), "--until", str(until), "--frames",
         str(tmp_path / "frames"), "--", sys.executable, str(EXAMPLES / script), *args],
        env=env, capture_output=True, text=True, timeout=120, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert f"run ended at --until {until} s" in done.stderr
    assert " 0 protocol warnings" in done.stderr
    frames = sorted((tmp_path / "frames").glob("frame-*.png"))
    return done.stdout, frames


def seen(frame):
    """A frame PNG as the panel's RGB565, read back from under the backlight."""
    return frame_rgb565(frame)


def test_key_test_marks_held_keys_and_prints_each_press(tmp_path):
    keys = ("2.0 press UP\n2.3 release UP\n2.4 glitch K2 2ms\n"
            "2.6 press K1\n2.7 press R\n3.0 release K1\n")
    out, frames = run(tmp_path, "key_test.py", keys, 4)
    assert out == "UP Press\nK1 Press\nR Press\n"  # the script's lines alone: lcdhat prints none
    # The first frame: white, every key black. Then each change, only its rectangle sent.
    first = seen(frames[0])
    assert first[80, 60] == 0x0000 and first[5, 5] == 0xFFFF and first[130, 160] == 0x0000
    after_up = seen(frames[1])
    assert after_up[80, 60] == 0x07E0
    assert np.count_nonzero(after_up != first) == 41 * 21  # UP's rectangle alone
    last = seen(frames[-1])
    assert last[20, 190] == 0x07E0  # R still held at the end
    assert last[80, 60] == 0x0000 and last[70, 190] == 0x0000  # UP and K1 let go


def test_viewer_steps_through_pictures_and_says_what_it_cannot_show(tmp_path):
    Image.new("RGB", (480, 440), (255, 0, 0)).save(tmp_path / "red.png")
    Image.new("RGB", (64, 64), (0, 0, 255)).save(tmp_path / "blue.gif")  # through Pillow
    (tmp_path / "broken.jpg").write_bytes(b"\xff\xd8 not really")
    keys = "3.0 press RIGHT\n3.1 release RIGHT\n4.0 press RIGHT\n4.1 release RIGHT\n"
    out, frames = run(tmp_path, "viewer.py", keys, 5, "red.png", "broken.jpg", "blue.gif")
    assert out.splitlines() == [  # the script's lines alone: lcdhat prints none
        "1/3 red.png", "cannot show broken.jpg: broken.jpg: not a PNG, JPEG or BMP picture",
        "3/3 blue.gif", "1/3 red.png"]
    def last_before(seconds):
        return seen([f for f in frames if float(f.stem.split("-")[2][:-1]) < seconds][-1])
    red, blue = last_before(3.0), last_before(4.0)
    assert red[110, 120] == 0xF800 and red[225, 5] == 0x0000  # fitted above the label
    assert np.any(red[220:240] == 0xFFFF)                     # the name, in white
    assert blue[110, 120] == 0x001F


def test_viewer_shows_a_phone_photo_upright_as_its_exif_says(tmp_path):
    stored = np.zeros((40, 80, 3), np.uint8)  # stored sideways: red left, blue right
    stored[:, :40] = (255, 0, 0)
    stored[:, 40:] = (0, 0, 255)
    exif = Image.Exif()
    exif[0x0112] = 6  # to be turned a quarter clockwise
    Image.fromarray(stored).save(tmp_path / "phone.jpg", exif=exif.tobytes(), quality=95)
    out, frames = run(tmp_path, "viewer.py", "", 3, "phone.jpg")
    assert out.splitlines() == ["1/1 phone.jpg"]
    shown = seen(frames[-1])
    # Upright: 40 x 80, fitted into the 240 x 220 above the label as 110 x 220, red on top.
    red, blue = shown >> 11, shown & 0x1F
    assert red[50, 120] > 28 and blue[50, 120] < 4
    assert blue[170, 120] > 28 and red[170, 120] < 4
    assert shown[110, 30] == 0 and shown[110, 210] == 0  # beside the tall picture: black
