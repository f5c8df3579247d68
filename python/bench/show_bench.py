"""How long show() takes beside the numpy conversion that Python drivers of such panels do on
every frame, in one run, on the simulated board of the tests' module (the link's time is the
board's simulated time, not counted in the times: what is measured is the work on the processor;
the link time of one more call of each case, on the board's clock at 8 MHz, is printed beside).

    PYTHONPATH=build/python-sim /usr/bin/python3 python/bench/show_bench.py [--quick]

Each case is timed in rounds of calls; the medians of the rounds are printed, per call."""
import statistics
import sys
import timeit

import numpy as np
from PIL import Image

import lcdhat


def numpy_conversion(image):
    """The Python drivers' path: RGB565 in numpy, split into bytes, then bytes()."""
    rgb = np.asarray(image.convert("RGB")).astype(np.uint16)
    color = ((rgb[..., 0] & 0xF8) << 8) | ((rgb[..., 1] & 0xFC) << 3) | (rgb[..., 2] >> 3)
    return bytes(np.dstack(((color >> 8) & 0xFF, color & 0xFF)).astype(np.uint8).flatten())


def median_per_call(call, number, rounds):
    return statistics.median(timeit.repeat(call, number=number, repeat=rounds)) / number


def main():
    quick = "--quick" in sys.argv
    number, rounds = (3, 3) if quick else (200, 15)
    lcdhat._sim.reset()
    panel = lcdhat.Panel()
    rng = np.random.default_rng(1)
    pixels = rng.integers(0, 256, (240, 240, 3), dtype=np.uint8)
    picture = Image.fromarray(pixels)
    small = pixels.copy()
    small[100:120, 100:120] ^= 0xFF
    pictures_small = [picture, Image.fromarray(small)]
    pictures_whole = [picture, Image.fromarray(255 - pixels)]
    flip = {"small": 0, "whole": 0}

    def alternate(kind, pictures):
        def show():
            flip[kind] ^= 1
            panel.show(pictures[flip[kind]])
        return show

    def alternate_full(pictures):
        def show():
            flip["whole"] ^= 1
            panel.show(pictures[flip["whole"]], full=True)
        return show

    panel.show(picture)
    cases = [
        ("numpy conversion of a PIL picture (the floor)", lambda: numpy_conversion(picture)),
        ("show(PIL picture), unchanged", lambda: panel.show(picture)),
        ("show(uint8 array), unchanged", lambda: panel.show(pixels)),
        ("show(PIL picture), 20 x 20 changed", alternate("small", pictures_small)),
        ("show(PIL picture), all changed", alternate("whole", pictures_whole)),
        ("show(PIL picture, full=True), all changed", alternate_full(pictures_whole)),
    ]
    floor = None
    for name, call in cases:
        seconds = median_per_call(call, number, rounds)
        floor = floor or seconds
        start = lcdhat._sim.now()
        call()
        link = lcdhat._sim.now() - start
        print(f"{name:50s} {seconds * 1e6:9.1f} us  {floor / seconds:6.1f}x the floor's speed"
              f"  link {link * 1e3:6.2f} ms")


if __name__ == "__main__":
    main()
