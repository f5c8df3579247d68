#!/usr/bin/env python3
"""A picture viewer: each file fitted to the panel with its name below, RIGHT or K1 for the
next, LEFT or K2 for the one before (held, they step on). PNG, JPEG and BMP are drawn by the
library; whatever else Pillow opens (GIF, WebP, TIFF, ...) through Pillow. A file that cannot
be shown is said, and skipped. On the simulated board:
    hatsim --keys viewer.keys --until 10 -- python3 examples/python/viewer.py *.jpg"""
import sys

import lcdhat

NEXT, BACK = {"RIGHT", "K1"}, {"LEFT", "K2"}
LABEL_SIZE, LABEL_HEIGHT = 16, 20
LIBRARY_FILES = (".png", ".jpg", ".jpeg", ".bmp")


def show(panel, path):
    """Draws the picture at path with its name; False where it cannot be shown."""
    panel.clear(0)
    box = (0, 0, 240, 240 - LABEL_HEIGHT)
    try:
        if path.lower().endswith(LIBRARY_FILES):
            panel.image_fit(path, *box)  # says why where it cannot
        else:
            from PIL import Image, ImageOps
            with Image.open(path) as picture:
                fitted = ImageOps.contain(picture.convert("RGB"), box[2:])
            canvas = Image.new("RGB", (240, 240))
            canvas.paste(fitted, ((box[2] - fitted.width) // 2, (box[3] - fitted.height) // 2))
            panel.show(canvas)
    except (ImportError, OSError) as error:
        print(f"cannot show {path}: {error}", flush=True)
        return False
    name = path.rsplit("/", 1)[-1]
    width = panel.measure_text(name, LABEL_SIZE)[0]
    panel.text(max(0, (240 - width) // 2), 240 - LABEL_HEIGHT + 2, name, LABEL_SIZE)
    panel.update()
    return True


def main(paths):
    if not paths:
        sys.exit("usage: viewer.py PICTURE...")
    panel, keys = lcdhat.Panel(), lcdhat.Keys()
    at, step = 0, 1
    for _ in range(len(paths)):  # the first that can be shown
        if show(panel, paths[at]):
            print(f"{at + 1}/{len(paths)} {paths[at]}", flush=True)
            break
        at = (at + step) % len(paths)
    else:
        sys.exit("none of the pictures can be shown")
    while True:
        event = keys.wait()
        if event.action not in ("press", "repeat") or event.key not in NEXT | BACK:
            continue
        step = 1 if event.key in NEXT else -1
        for _ in range(len(paths)):
            at = (at + step) % len(paths)
            if show(panel, paths[at]):
                print(f"{at + 1}/{len(paths)} {paths[at]}", flush=True)
                break


if __name__ == "__main__":
    main(sys.argv[1:])
