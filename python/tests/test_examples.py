"""The Python examples as users run them: the installed module's build (not the tests' copy)
in the system Python under hatsim, with a key script, their console and their frames."""
import os
import pathlib
import re
import subprocess
import sys

import numpy as np
import pytest
from PIL import Image, ImageDraw, ImageFont

from conftest import frame_rgb565, rgb565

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


FRAME_TIME = re.compile(r"frame-\d{8}-(\d+\.\d+)s")


def timed(frames):
    """(board seconds, RGB565 picture) of each frame but the dark one of the program's end."""
    shown = [(float(FRAME_TIME.fullmatch(f.stem).group(1)), seen(f)) for f in frames]
    return [(when, picture) for when, picture in shown if picture.any()]


def font(size):
    try:
        return ImageFont.truetype("DejaVuSans.ttf", size)
    except OSError:
        return ImageFont.load_default()


def test_sysinfo_redraws_each_second_what_pillow_draws_for_the_values_it_printed(tmp_path):
    out, frames = run(tmp_path, "sysinfo.py", "", 5.5)
    screens = [line.split(" | ") for line in out.splitlines()]
    pictures = timed(frames)
    # Every screen differs from the last (its clock moved on), so each is one frame; a screen
    # printed just before --until may not have rested 2 ms yet.
    assert len(screens) - len(pictures) in (0, 1) and len(pictures) >= 4, out
    clocks = [sum(int(part) * unit for part, unit in zip(texts[3].split(":"), (3600, 60, 1)))
              for texts in screens]
    assert [(b - a) % 86400 for a, b in zip(clocks, clocks[1:])] == [1] * (len(clocks) - 1)
    # Each screen comes just past the second that it shows, at the same point of each second
    # of board time; the second one may come later in its second, where the first screen's
    # whole frame (115 ms on the link) ran into it.
    lags = [when - (clock - clocks[0]) % 86400 for (when, _), clock in zip(pictures, clocks)]
    assert all(abs(lag - lags[-1]) < 0.02 for lag in lags[2:]), lags
    assert -0.02 < lags[1] - lags[-1] < 0.14, lags
    small, large = font(18), font(40)
    for texts, (when, picture) in zip(screens, pictures):
        host, load, memory, clock, date = texts
        used, total = (int(n) for n in re.fullmatch(r"memory (\d+) / (\d+) MiB", memory).groups())
        expected = Image.new("RGB", (240, 240), "black")
        draw = ImageDraw.Draw(expected)
        draw.rectangle((0, 0, 239, 31), fill="navy")
        draw.text((8, 6), host, font=small, fill="white")
        draw.text((8, 44), load, font=small, fill="lightgreen")
        draw.text((8, 72), memory, font=small, fill="gold")
        draw.rectangle((8, 100, 231, 111), outline="gold")
        draw.rectangle((8, 100, 8 + round(223 * used / total), 111), fill="gold")
        draw.text((120, 150), clock, font=large, fill="white", anchor="mm")
        draw.text((120, 200), date, font=small, fill="lightgray", anchor="mm")
        difference = picture != rgb565(np.asarray(expected))
        assert not difference.any(), f"{when} s: {np.count_nonzero(difference)} pixels differ"


def reflected(start, speed, low, high, t):
    """A point bouncing between low and high: a triangle wave of period 2 * (high - low)."""
    span = high - low
    return low + span - np.abs((start - low + speed * t) % (2 * span) - span)


def test_bounce_moves_ball_and_marquee_with_the_boards_time_at_the_rate_asked(tmp_path):
    _, frames = run(tmp_path, "bounce.py", "", 4, "--fps", "25")
    pictures = timed(frames)
    times = np.array([when for when, _ in pictures])
    ball = rgb565(np.array([255, 128, 0], np.uint8))
    centres = []
    for _, picture in pictures:
        ys, xs = np.nonzero(picture[:216] == ball)
        assert 400 < len(xs) < 700  # the whole ball, radius 12, in every frame
        centres.append((xs.mean(), ys.mean()))
    centres = np.array(centres)
    # The first frame, the whole of it sent (115 ms), shows the ball at its start.
    assert tuple(centres[0]) == (40, 60)
    # The script's clock starts once the panel is up, before its first frame: find that start
    # (to half a millisecond), then every later frame's ball is where the motion puts it at
    # the frame's time, less the few milliseconds of its transfer.
    starts = np.arange(times[0] - 0.3, times[0], 0.0005)
    t = times[None, 1:] - starts[:, None]
    x = reflected(40, 90, 12, 227, t)
    y = reflected(60, 70, 12, 203, t)
    misses = np.maximum(np.abs(x - centres[1:, 0]), np.abs(y - centres[1:, 1])).max(axis=1)
    best = int(np.argmin(misses))
    assert misses[best] <= 1.5, misses[best]
    assert 0.1 < times[0] - starts[best] < 0.13  # the first frame's 115 ms on the link
    # The marquee: the message as Pillow writes it, 60 pixels a second right to left.
    message = "lcdhat on the 1.3 inch panel: Pillow, numpy and a frame rate"
    small = font(16)
    width = int(small.getlength(message))
    places = []
    drawn = np.concatenate(([0], times[1:] - starts[best]))
    for when, at, (_, picture) in zip(times, drawn, pictures):
        due = 240 - int(60 * at) % (240 + width)
        matches = []
        for place in range(due - 2, due + 3):
            strip = Image.new("RGB", (240, 240), (0, 0, 64))
            ImageDraw.Draw(strip).text((place, 218), message, font=small, fill="white")
            if np.array_equal(rgb565(np.asarray(strip))[218:], picture[218:]):
                matches.append(place)
        assert matches, f"{when} s: the marquee is not the message near x = {due}"
        places.append(matches[0])
    assert len(set(places)) > len(places) // 2  # it moves (2.4 pixels a frame)
    # 25 frames a second of board time once the first (whole) frame is out.
    rate = (len(times) - 2) / (times[-1] - times[1])
    assert abs(rate - 25) < 0.25, rate
    assert len(times) >= 50


def test_menu_follows_taps_and_a_held_key_at_its_repeat_and_selects_with_center(tmp_path):
    keys = ("2.0 press DOWN\n2.05 release DOWN\n2.5 press DOWN\n2.55 release DOWN\n"
            "3.0 press UP\n3.05 release UP\n"
            "3.5 press DOWN\n4.65 release DOWN\n"  # held: repeats from 4.0, each 100 ms
            "5.0 press Center\n5.05 release Center\n")
    out, frames = run(tmp_path, "menu.py", keys, 6)
    assert out == "selected Power off\n"
    pictures = timed(frames)
    chocolate, green = rgb565(np.array([[210, 105, 30], [0, 128, 0]], np.uint8))

    def highlighted(picture):
        column = picture[32 + 13::26, 230][:8]  # the middle of each row, past its text
        rows = [(row, "green" if value == green else "chocolate")
                for row, value in enumerate(column) if value in (chocolate, green)]
        assert len(rows) == 1, column
        return rows[0]

    # The press, the repeats at 500 ms and then every 100 ms, until the last row: the held
    # key's repeats at 4.5 and 4.6 s change nothing, and so make no frame.
    expected = [(None, 0), (2.0, 1), (2.5, 2), (3.0, 1), (3.5, 2), (4.0, 3), (4.1, 4),
                (4.2, 5), (4.3, 6), (4.4, 7)]
    shown = [highlighted(picture) for _, picture in pictures]
    assert shown == [(row, "chocolate") for _, row in expected] + [(7, "green")]
    for (due, _), (when, _) in zip(expected[1:] + [(5.0, 7)], pictures[1:]):
        assert 0 < when - due < 0.05, (due, when)  # the press confirmed, two rows sent
    repeats = [when for when, _ in pictures[5:10]]
    assert all(abs(b - a - 0.1) < 0.002 for a, b in zip(repeats, repeats[1:])), repeats
    # The last frame in full: the menu as Pillow draws it, the last row chosen.
    large = font(18)
    menu = Image.new("RGB", (240, 240), "black")
    draw = ImageDraw.Draw(menu)
    draw.rectangle((0, 0, 239, 31), fill="navy")
    draw.text((8, 6), "Menu", font=large, fill="white")
    draw.rectangle((0, 32 + 7 * 26, 239, 32 + 8 * 26 - 1), fill="green")
    for row, item in enumerate(["Clock", "Pictures", "Keys", "Network", "Brightness", "Sound",
                                "About", "Power off"]):
        draw.text((12, 32 + row * 26 + 3), item, font=large, fill="white")
    assert np.array_equal(pictures[-1][1], rgb565(np.asarray(menu)))
