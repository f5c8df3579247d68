"""Keys sampled whatever the program does, in real time under hatsim --realtime: a tap during
time.sleep(), and presses seen while another thread sends frames all the while."""
import os
import subprocess
import sys
import textwrap

import pytest

HATSIM = os.environ.get("LCDHAT_HATSIM")
MODULE_DIR = os.environ.get("LCDHAT_MODULE_DIR")
pytestmark = pytest.mark.skipif(not HATSIM or not MODULE_DIR,
                                reason="run by CTest, which names hatsim and the module's build")


def run_realtime(tmp_path, program, keys, until):
    """Runs a Python program under hatsim --realtime with a key script; its standard output."""
    (tmp_path / "keys").write_text(keys)
    (tmp_path / "program.py").write_text(textwrap.dedent(program))
    env = {**os.environ, "PYTHONPATH": MODULE_DIR}
    done = subprocess.run(
        [HATSIM, "--realtime", "--keys", str(tmp_path / "keys"), "--until", str(until), "--",
         sys.executable, str(tmp_path / "program.py")],
        env=env, capture_output=True, text=True, timeout=120, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_a_tap_during_time_sleep_arrives_with_its_time_held(tmp_path):
    out = run_realtime(tmp_path, """
        import time
        import lcdhat
        keys = lcdhat.Keys()
        time.sleep(2.5)  # the tap at 1.00 s to 1.05 s of the board's time falls in here
        while (e := keys.wait(0)) is not None:
            print(e.key, e.action, e.held_ms)
        """, "1.000 press UP\n1.050 release UP\n1.500 press K1\n1.540 press K2\n"
             "1.600 release K1\n1.640 release K2\n", 10)
    lines = [line.split() for line in out.splitlines()]
    assert [(k, a) for k, a, _ in lines] == [
        ("UP", "press"), ("UP", "release"), ("K1", "press"), ("K2", "press"),
        ("K1", "release"), ("K2", "release")], out
    held = {k: int(ms) for k, a, ms in lines if a == "release"}
    assert 47 <= held["UP"] <= 53, out
    assert 97 <= held["K1"] <= 103 and 97 <= held["K2"] <= 103, out


def test_twenty_presses_are_all_seen_while_another_thread_sends_frames(tmp_path):
    presses = 20
    keys = "".join(f"{2.0 + 0.3 * i:.2f} press {('K1', 'UP', 'Center', 'R')[i % 4]}\n"
                   f"{2.2 + 0.3 * i:.2f} release {('K1', 'UP', 'Center', 'R')[i % 4]}\n"
                   for i in range(presses))
    out = run_realtime(tmp_path, f"""
        import threading
        import time
        import numpy as np
        import lcdhat
        panel = lcdhat.Panel()
        keys = lcdhat.Keys()
        done = threading.Event()
        frames = 0

        def send():
            global frames
            pictures = [np.full((240, 240, 3), v, np.uint8) for v in (0, 255)]
            while not done.is_set():
                panel.show(pictures[frames % 2])  # a whole new frame every time
                frames += 1

        sender = threading.Thread(target=send)
        sender.start()
        pressed = released = 0
        end = time.monotonic() + 9
        while released < {presses} and time.monotonic() < end:
            e = keys.wait(0.5)
            if e is None:
                continue
            pressed += e.action == "press"
            released += e.action == "release"
            if e.action == "release":
                print("held", e.held_ms)
        done.set()
        sender.join()
        print("pressed", pressed, "released", released, "frames", frames)
        """, keys, 30)
    last = out.splitlines()[-1].split()
    assert last[:4] == ["pressed", str(presses), "released", str(presses)], out
    assert int(last[5]) > 20, out  # the other thread did send frames all the while
    held = [int(line.split()[1]) for line in out.splitlines() if line.startswith("held")]
    assert all(195 <= ms <= 205 for ms in held), out
