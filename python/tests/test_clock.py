"""The program's own clock under hatsim: time.sleep, time.time, time.monotonic, threading's and
asyncio's timed waits follow the simulated board's time, so that a clock drawn with
time.strftime moves as the board's time does; with --realtime they are the machine's."""
import os
import re
import subprocess
import sys
import textwrap

import numpy as np
import pytest
from PIL import Image

HATSIM = os.environ.get("LCDHAT_HATSIM")
MODULE_DIR = os.environ.get("LCDHAT_MODULE_DIR")
pytestmark = pytest.mark.skipif(not HATSIM or not MODULE_DIR,
                                reason="run by CTest, which names hatsim and the module's build")

SUMMARY = re.compile(r"([0-9.]+) s simulated in ([0-9.]+) s wall time")
FRAME = re.compile(r"frame-(\d{8})-(\d+\.\d+)s\.png")


def run(tmp_path, script, *options):
    """The script under hatsim: its lines as a dict of first word to the rest, the summary's
    simulated and wall seconds, and the run's folder."""
    (tmp_path / "script.py").write_text(textwrap.dedent(script))
    env = {**os.environ, "PYTHONPATH": MODULE_DIR}
    done = subprocess.run([HATSIM, *options, "--", sys.executable, str(tmp_path / "script.py")],
                          env=env, capture_output=True, text=True, timeout=120, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    summary = SUMMARY.search(done.stderr)
    assert summary, done.stderr
    said = dict(line.split(" ", 1) for line in done.stdout.splitlines())
    return said, float(summary.group(1)), float(summary.group(2))


SLEEPS = """
    import asyncio, threading, time
    import lcdhat
    before = time.monotonic()
    panel = lcdhat.Panel()
    m, t, p = time.monotonic(), time.time(), time.perf_counter()
    time.sleep(2)
    print(f"monotonic {time.monotonic() - m:.6f}")
    print(f"time {time.time() - t:.6f}")
    print(f"perf_counter {time.perf_counter() - p:.6f}")
    m = time.monotonic()
    print(f"event_wait {threading.Event().wait(0.2)} {time.monotonic() - m:.6f}")
    m = time.monotonic()
    asyncio.run(asyncio.sleep(0.3))
    print(f"asyncio_sleep {time.monotonic() - m:.3f}")
    print(f"since_start {time.monotonic() - before:.6f}")
"""


def test_sleep_passes_on_the_board_and_every_clock_shows_it(tmp_path):
    said, simulated, wall = run(tmp_path, SLEEPS)
    assert said["monotonic"] == "2.000000"
    assert said["time"] == "2.000000"
    assert said["perf_counter"] == "2.000000"
    # Timed waits wait in real time (another thread could end them), then show their deadline.
    assert said["event_wait"] == "False 0.200000"
    assert said["asyncio_sleep"] == "0.300"
    # The board's time in the summary holds the 2.5 s (and the panel's bring-up and close);
    # the 2 s sleep took none of the wall time, the two waits their 0.5 s.
    assert simulated >= float(said["since_start"]) > 2.5
    assert wall < 2.5


CLOCK = """
    import time
    import lcdhat
    panel = lcdhat.Panel(keep=True)  # the last second's picture stays at the end
    for _ in range(3):
        time.sleep(1.001 - time.time() % 1)  # just past the next second
        shown = time.strftime("%H:%M:%S")
        panel.clear()
        panel.text(20, 100, shown, size=40)
        panel.update()
        print("shown", shown, flush=True)
"""


def test_a_clock_drawn_with_strftime_moves_with_the_boards_time(tmp_path):
    frames_dir = tmp_path / "frames"
    (tmp_path / "script.py").write_text(textwrap.dedent(CLOCK))
    env = {**os.environ, "PYTHONPATH": MODULE_DIR}
    done = subprocess.run([HATSIM, "--frames", str(frames_dir), "--", sys.executable,
                           str(tmp_path / "script.py")],
                          env=env, capture_output=True, text=True, timeout=120, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    shown = [line.split()[1] for line in done.stdout.splitlines()]
    seconds = [int(h) * 3600 + int(m) * 60 + int(s)
               for h, m, s in (text.split(":") for text in shown)]
    assert [(b - a) % 86400 for a, b in zip(seconds, seconds[1:])] == [1, 1], shown
    # The frames of each second's drawing come together, some 0.9 s of board time after the last
    # second's: the last of each is that second's picture, and each differs from the one before.
    frames = sorted((float(FRAME.fullmatch(f.name).group(2)), f)
                    for f in frames_dir.iterdir() if FRAME.fullmatch(f.name))
    pictures = []
    for i, (when, frame) in enumerate(frames):
        if i + 1 == len(frames) or frames[i + 1][0] - when > 0.5:
            pictures.append((when, np.asarray(Image.open(frame).convert("RGB"))))
    assert len(pictures) == 3, [when for when, _ in frames]
    assert all(b[0] - a[0] > 0.5 for a, b in zip(pictures, pictures[1:]))
    for (_, a), (_, b) in zip(pictures, pictures[1:]):
        assert np.any(a != b)


KEYS = """
    import time
    import lcdhat
    panel = lcdhat.Panel()
    keys = lcdhat.Keys()
    m = time.monotonic()
    print(f"wait {keys.wait(0.5)} {time.monotonic() - m:.3f}")
    m = time.monotonic()
    time.sleep(0.5)
    print(f"sleep {time.monotonic() - m:.6f}")
    press = keys.wait(30)
    pressed_at = time.monotonic()
    release = keys.wait(30)
    print(f"press {press.key} {press.action}")
    print(f"release {release.key} {release.action} {release.held_ms}")
    print(f"between {time.monotonic() - pressed_at:.3f}")
"""


def test_keys_wait_and_time_sleep_agree(tmp_path):
    (tmp_path / "keys").write_text("5.0 press K1\n5.25 release K1\n")
    said, _, _ = run(tmp_path, KEYS, "--keys", str(tmp_path / "keys"))
    # keys.wait's timeout and time.sleep are the same 0.5 s on the program's clock.
    assert said["wait"] == "None 0.500"
    assert said["sleep"] == "0.500000"
    # The key held 250 ms on the board is let go 0.25 s later on the program's clock, within
    # the keys' 10 ms wait to confirm a press.
    assert said["press"] == "K1 press"
    assert said["release"] == "K1 release 250"
    assert abs(float(said["between"]) - 0.25) <= 0.011


THREADS = """
    import threading, time
    import lcdhat
    panel = lcdhat.Panel()
    slept = []
    def sleeper():
        m = time.monotonic()
        for _ in range(100):
            time.sleep(0.01)
        slept.append(time.monotonic() - m)
    thread = threading.Thread(target=sleeper)
    thread.start()
    for shade in range(0, 250, 50):
        panel.fill((0, 0, 240, 240), (shade, shade, shade))
        panel.update()
    thread.join()
    print(f"slept_at_least_1s {slept[0] >= 1.0}")
"""


def test_a_thread_sleeping_while_another_draws_ends(tmp_path):
    said, _, wall = run(tmp_path, THREADS)
    assert said["slept_at_least_1s"] == "True"
    assert wall < 10


HANDOFF = """
    import threading, time
    import lcdhat
    panel = lcdhat.Panel()
    done = threading.Event()
    def ticker():
        while not done.is_set():
            time.sleep(0.01)
    thread = threading.Thread(target=ticker)
    thread.start()
    m = time.monotonic()
    print(f"waited {threading.Event().wait(5)} {time.monotonic() - m >= 5}")
    done.set()
    thread.join()
"""


def test_a_wait_ends_when_another_thread_has_moved_the_board_past_its_end(tmp_path):
    said, simulated, wall = run(tmp_path, HANDOFF)
    assert said["waited"] == "False True"
    assert simulated >= 5
    assert wall < 4  # the 5 s came on the board, through the other thread's sleeps


REALTIME = """
    import time
    import lcdhat
    panel = lcdhat.Panel()
    m = time.monotonic()
    time.sleep(0.3)
    print(f"monotonic {time.monotonic() - m:.1f}")
"""


def test_realtime_keeps_the_machines_clock(tmp_path):
    said, _, wall = run(tmp_path, REALTIME, "--realtime")
    assert said["monotonic"] == "0.3"
    assert wall >= 0.3
