#!/usr/bin/env python3
"""Frames a second of a full-screen animation under hatsim --realtime, against the link.

Each frame is drawn whole with Pillow and sent whole (show(full=True)): examples/python/bounce.py
--full --fps 0, which draws and then sends, and the animation below, which draws the next
frame while a thread sends the last. The link's limit is one whole frame's time on the link,
measured in the run's trace: from a window's first command (CASET) to the end of its last data
transfer, the median of the run's whole-frame windows (its pixels' 921,600 bits at the link's
clock, the transfers' own overhead and the window's commands). Prints one row per program and
link clock: frames a second, the limit, their ratio.
    python3 python/bench/full_frame_fps.py [--build build] [--seconds 3]"""
import argparse
import os
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile

SOURCE = pathlib.Path(__file__).resolve().parents[2]
WHOLE = 240 * 240 * 2
CALL = re.compile(r"(\d+\.\d+) lgSpiWrite\(\d+, \[(\d+) bytes? ([0-9a-f]{2})[^\]]*\], \d+\) "
                  r"= \d+ dc=([01])")

PIPELINED = """
import sys, threading
from concurrent.futures import ThreadPoolExecutor
from PIL import Image, ImageDraw
import lcdhat

with lcdhat.Panel(spi_hz=int(sys.argv[1])) as panel, ThreadPoolExecutor(1) as sender:
    sent, n = None, 0
    while True:
        picture = Image.new("RGB", (240, 240), (n % 256, 64, 255 - n % 256))
        draw = ImageDraw.Draw(picture)
        draw.ellipse((n % 200, 60, n % 200 + 40, 100), fill="orange")
        draw.text((10, 200), f"frame {n}", fill="white")
        if sent:
            sent.result()  # the last frame is out: the link takes the next at once
        sent = sender.submit(panel.show, picture, full=True)
        n += 1
"""


def windows(trace, hz):
    """(start, seconds) of each window of a whole frame in a trace."""
    found, start, data, last = [], None, 0, None
    for line in trace.splitlines():
        call = CALL.match(line)
        if not call:
            continue
        when, size, first, dc = float(call[1]), int(call[2]), call[3], call[4]
        if dc == "0" and first == "2a":
            if start is not None and data == WHOLE:
                found.append((start, last - start))
            start, data = when, 0
        elif dc == "1" and start is not None and size > 4:  # pixels, not a window's corners
            data += size
            last = when + size * 8 / hz
    if start is not None and data == WHOLE:
        found.append((start, last - start))
    return found


def measure(hatsim, module, program, hz, seconds):
    with tempfile.TemporaryDirectory() as folder:
        trace = pathlib.Path(folder) / "trace"
        env = {**os.environ, "PYTHONPATH": str(module)}
        subprocess.run([hatsim, "--realtime", "--until", str(1.5 + seconds), "--trace",
                        str(trace), "--", sys.executable, *program, str(hz)],
                       env=env, check=True, capture_output=True, timeout=120)
        found = windows(trace.read_text(), hz)[1:]  # the first: the frame after bring-up
    starts = [start for start, _ in found]
    fps = (len(starts) - 1) / (starts[-1] - starts[0])
    return fps, 1 / statistics.median(seconds for _, seconds in found), len(found)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=SOURCE / "build", type=pathlib.Path)
    parser.add_argument("--seconds", default=3.0, type=float, help="measured, each run")
    args = parser.parse_args()
    hatsim, module = args.build / "hatsim", args.build / "python"
    with tempfile.TemporaryDirectory() as folder:
        pipelined = pathlib.Path(folder) / "pipelined.py"
        pipelined.write_text(PIPELINED)
        bounce = SOURCE / "examples" / "python" / "bounce.py"
        programs = {"bounce.py --full": [str(bounce), "--full", "--fps", "0", "--spi-hz"],
                    "draw beside send": [str(pipelined)]}
        print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
        print(f"{'program':18} {'link':>9} {'frames':>6} {'fps':>7} {'limit':>7} {'ratio':>6}"
              f"  (bits alone: fps)")
        for hz in (8_000_000, 32_000_000, 62_500_000):
            for name, program in programs.items():
                fps, limit, count = measure(hatsim, module, program, hz, args.seconds)
                print(f"{name:18} {hz / 1e6:5.1f} MHz {count:6} {fps:7.2f} {limit:7.2f} "
                      f"{fps / limit:6.3f}  ({hz / (WHOLE * 8):.2f})", flush=True)


if __name__ == "__main__":
    main()
