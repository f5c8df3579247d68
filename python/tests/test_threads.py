"""Threads using the panel at once: text drawn and measured and fonts loaded from several
threads (the text layer is used by one at a time), pictures refused in two threads each with
its own reason and standard output left where it was, and everything at once from four threads.
Each loop runs 2 s here; `pytest -m long` runs them for 20 s, long enough to catch a race that
needs many tries."""
import os
import threading
import time

import numpy as np
import pytest
from PIL import Image

import lcdhat

DURATIONS = [pytest.param(2, id="2s"), pytest.param(20, id="20s", marks=pytest.mark.long)]


def run_together(seconds, *loops):
    """Runs each loop(i) over and over in a thread of its own for `seconds`; the errors raised,
    and how many rounds each ran."""
    end = time.monotonic() + seconds
    errors, rounds = [], [0] * len(loops)

    def repeat(n, loop):
        i = 0
        try:
            while time.monotonic() < end:
                loop(i)
                i += 1
        except Exception as error:  # noqa: BLE001 - reported to the test
            errors.append(error)
        rounds[n] = i
    threads = [threading.Thread(target=repeat, args=(n, loop)) for n, loop in enumerate(loops)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return errors, rounds


@pytest.mark.parametrize("seconds", DURATIONS)
def test_text_in_one_thread_and_measures_in_another(panel, seconds):
    errors, rounds = run_together(
        seconds,
        lambda i: panel.text(0, 0, "héllo ١٢٣ 中文", size=8 + i % 40),
        lambda i: panel.measure_text("Hello عربي 中文", size=8 + i % 60))
    assert errors == [] and min(rounds) > 0


@pytest.mark.parametrize("seconds", DURATIONS)
def test_text_in_two_threads_and_fonts_loading_in_a_third(panel, seconds):
    fonts = ["DejaVu Sans", "DejaVu Sans:bold", "DejaVu Serif", "monospace",
             "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"]
    errors, rounds = run_together(
        seconds,
        lambda i: panel.text(0, 100, f"Two {i} 中文", size=10 + i % 50),
        lambda i: panel.text(0, 200, f"three {i} عربي", size=12 + i % 30),
        lambda i: panel.measure_text("x", size=9, font=fonts[i % len(fonts)]))
    assert errors == [] and min(rounds) > 0


@pytest.fixture
def broken(tmp_path):
    """Two files that are no pictures, each named for its thread."""
    paths = []
    for name in ("first-thread.png", "second-thread.jpg"):
        (tmp_path / name).write_bytes(b"no picture at all")
        paths.append(tmp_path / name)
    return paths


def test_pictures_refused_in_two_threads_each_say_their_own_file(panel, broken):
    stdout_before = os.readlink("/proc/self/fd/1")
    wrong = []

    def refuse(path):
        def loop(_):
            try:
                panel.image(path)
            except OSError as error:
                if path.name not in str(error):
                    wrong.append(str(error))
            else:
                wrong.append(f"{path.name} was shown")
        return loop
    errors, rounds = run_together(2, refuse(broken[0]), refuse(broken[1]))
    assert errors == [] and wrong == [] and min(rounds) > 10
    assert os.readlink("/proc/self/fd/1") == stdout_before


@pytest.mark.parametrize("seconds", DURATIONS)
def test_show_text_measure_image_and_keys_from_four_threads(panel, board, tmp_path, broken,
                                                            seconds):
    stdout_before = os.readlink("/proc/self/fd/1")
    card = tmp_path / "card.png"
    Image.new("RGB", (30, 20), (0, 255, 0)).save(card)
    keys = lcdhat.Keys()
    pictures = [np.full((240, 240, 3), v, np.uint8) for v in (0, 128, 255)]
    refused = []

    def picture_files(i):
        try:
            panel.image(broken[i % 2] if i % 3 == 0 else card, i % 200, i % 220)
        except OSError as error:
            refused.append(broken[i % 2].name in str(error))

    errors, rounds = run_together(
        seconds,
        lambda i: panel.show(pictures[i % 3]),
        lambda i: panel.text(i % 200, i % 220, "héllo 中文 ١٢٣", size=8 + i % 40),
        lambda i: panel.measure_text("Hello عربي", size=8 + i % 60) and keys.wait(0),
        picture_files)
    assert errors == [] and min(rounds) > 0
    assert refused and all(refused)
    assert os.readlink("/proc/self/fd/1") == stdout_before


def test_3000_refusals_while_another_thread_prints_each_say_their_own_reason(panel, capfd):
    stdout_before = os.readlink("/proc/self/fd/1"), os.fstat(1).st_ino
    calls, messages = 3000, []
    printing = threading.Event()

    def refuse():
        for _ in range(calls):
            try:
                panel.image("/nonexistent/x.png")
            except OSError as error:
                messages.append((type(error), str(error)))

    def chatter():
        n = 0
        while not printing.is_set():
            print(f"chatter {n}: not a reason", flush=True)
            os.write(1, b"raw chatter\n")
            n += 1
    talker = threading.Thread(target=chatter)
    talker.start()
    try:
        refuse()
    finally:
        printing.set()
        talker.join()
    assert len(messages) == calls
    assert set(messages) == {(FileNotFoundError, "/nonexistent/x.png: No such file or directory")}
    assert (os.readlink("/proc/self/fd/1"), os.fstat(1).st_ino) == stdout_before
    out = capfd.readouterr().out.splitlines()
    assert out and set(out) <= {"raw chatter"} | {f"chatter {n}: not a reason"
                                                   for n in range(len(out))}


def test_four_threads_at_once_lose_no_refusal_and_print_nothing(panel, board, tmp_path, broken,
                                                              capfd):
    stdout_before = os.readlink("/proc/self/fd/1"), os.fstat(1).st_ino
    card = tmp_path / "card.png"
    Image.new("RGB", (30, 20), (0, 255, 0)).save(card)
    keys = lcdhat.Keys()
    pictures = [np.full((240, 240, 3), v, np.uint8) for v in (0, 128, 255)]
    asked, refused = [], []
    expected = {str(path): f"{path}: not a PNG, JPEG or BMP picture" for path in broken}

    def picture_files(i):
        path = str(broken[i % 2]) if i % 3 == 0 else str(card)
        asked.append(path)
        try:
            panel.image(path, i % 200, i % 220)
        except OSError as error:
            refused.append((path, str(error)))

    def text_and_keys(i):
        panel.text(i % 200, i % 220, "héllo 中文 ١٢٣", size=8 + i % 40)
        keys.wait(0)

    errors, rounds = run_together(
        3,
        lambda i: panel.show(pictures[i % 3], full=i % 5 == 0),
        text_and_keys,
        lambda i: panel.measure_text("Hello عربي", size=8 + i % 60, font="DejaVu Serif"),
        picture_files)
    assert errors == [] and min(rounds) > 0
    wanted = [p for p in asked if p != str(card)]
    assert [p for p, _ in refused] == wanted  # every refusal raised, none for the good file
    assert all(message == expected[p] for p, message in refused)
    assert (os.readlink("/proc/self/fd/1"), os.fstat(1).st_ino) == stdout_before
    assert capfd.readouterr() == ("", "")
