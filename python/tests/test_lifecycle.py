"""A Panel's lifetime: one open at a time, a with block or close() ending it, the panel blanked
and its backlight off at the end (or left as it was with keep), and the same at the
interpreter's exit."""
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest
from PIL import Image

import lcdhat


def test_a_with_block_closes_the_panel_blank_and_dark(board):
    with lcdhat.Panel() as panel:
        panel.clear("white")
        panel.update()
        assert np.all(board.view() == 0xFFFF)
    assert panel.closed
    board.sleep(2)  # a new PWM setting starts with the next 1 ms cycle
    assert np.all(board.view() == 0)
    assert board.backlight_duty() == 0
    assert repr(panel) == "<lcdhat.Panel closed>"


def test_keep_leaves_the_last_picture_and_the_backlight(board):
    with lcdhat.Panel(keep=True) as panel:
        panel.clear((0, 0, 255))
        panel.update()
        board.clear_trace()
    board.sleep(2)
    assert board.sent() == ([], 0)
    assert np.all(board.view() == 0x001F)
    assert board.backlight_duty() == pytest.approx(90)


def test_close_decides_keep_at_the_end_and_closing_twice_does_nothing(board):
    panel = lcdhat.Panel(keep=True)
    panel.clear("red")
    panel.update()
    panel.close(keep=False)
    board.clear_trace()
    panel.close()
    assert board.sent() == ([], 0)
    assert np.all(board.view() == 0)


def test_an_exception_in_the_block_still_closes_and_goes_on(board):
    with pytest.raises(KeyError):
        with lcdhat.Panel() as panel:
            raise KeyError("out")
    assert panel.closed
    lcdhat.Panel().close()  # the next one may open


@pytest.mark.parametrize(
    "call",
    [lambda p: p.show(np.zeros((240, 240), np.uint16)), lambda p: p.frame, lambda p: p.update(),
     lambda p: p.clear(0), lambda p: p.text(0, 0, "a"), lambda p: p.measure_text("a"),
     lambda p: p.image("x.png"), lambda p: p.backlight(50), lambda p: p.rotation,
     lambda p: p.fill((0, 0, 1, 1), 0), lambda p: p.fill((300, 0, 1, 1), 0),
     lambda p: p.paste(np.zeros((1, 1), np.uint16)),
     lambda p: p.paste(np.zeros((1, 1), np.uint16), (-5, 0)),
     lambda p: p.canvas().__enter__(), lambda p: p.show(Image.new("RGB", (9, 9)), fit=True),
     lambda p: p.image_fit(Image.new("RGB", (9, 9)), 0, 0, 5, 5)],
    ids=["show", "frame", "update", "clear", "text", "measure_text", "image", "backlight",
         "rotation", "fill", "fill outside", "paste", "paste outside", "canvas", "show fit",
         "image_fit of a picture"])
def test_a_closed_panel_refuses_every_call(board, call):
    panel = lcdhat.Panel()
    panel.close()
    board.clear_trace()
    with pytest.raises(ValueError, match="the panel is closed"):
        call(panel)
    assert board.sent() == ([], 0)


def test_a_second_panel_is_refused_while_one_is_open_from_any_thread(board):
    import threading
    panel = lcdhat.Panel(rotation=270)
    errors = []

    def open_one():
        try:
            lcdhat.Panel(rotation=90)
        except RuntimeError as error:
            errors.append(str(error))
    threads = [threading.Thread(target=open_one) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(errors) == 4 and all("open already (rotation 270)" in e for e in errors)
    assert panel.rotation == 270  # never turned by the others


@pytest.mark.parametrize("keep, seen, duty", [(False, 0, 0), (True, 0xFFFF, 90)])
def test_the_interpreters_exit_closes_the_open_panel(keep, seen, duty):
    # The check runs at exit after lcdhat's own handler: it was registered before lcdhat was
    # imported, and exit handlers run last registered first.
    script = textwrap.dedent(f"""
        import atexit

        def report():
            import lcdhat
            lcdhat._sim.sleep(2)
            print(int(lcdhat._sim.view().max()), round(lcdhat._sim.backlight_duty()))

        atexit.register(report)
        import lcdhat
        lcdhat._sim.reset()
        panel = lcdhat.Panel(keep={keep})
        panel.clear("white")
        panel.update()
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          env={**os.environ}, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[-1].split() == [str(seen), str(duty)]  # after bring-up's


@pytest.mark.skipif(not os.environ.get("LCDHAT_HATSIM") or not os.environ.get("LCDHAT_MODULE_DIR"),
                    reason="run by CTest, which names hatsim and the module's build")
@pytest.mark.parametrize("keep, last", [(False, 0x0000), (True, 0xF800)])
def test_under_hatsim_the_installed_package_blanks_at_exit(tmp_path, keep, last):
    from conftest import frame_rgb565
    script = tmp_path / "app.py"
    script.write_text(f"import lcdhat\npanel = lcdhat.Panel(keep={keep})\n"
                      "panel.clear('red')\npanel.update()\n")
    done = subprocess.run(
        [os.environ["LCDHAT_HATSIM"], "--frames", str(tmp_path / "frames"), "--",
         sys.executable, str(script)],
        env={**os.environ, "PYTHONPATH": os.environ["LCDHAT_MODULE_DIR"]},
        capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert "exited with status 0" in done.stderr
    frames = sorted((tmp_path / "frames").glob("frame-*.png"))
    seen = [frame_rgb565(f) for f in frames]
    assert np.all(seen[0] == 0xF800) and np.all(seen[-1] == last)
