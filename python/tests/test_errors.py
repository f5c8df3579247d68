"""The core's errors as Python exceptions: the class that fits each error's code, its message
exactly as the core words it (a file's path in front where the core leaves that to its caller),
the code's name and lgpio's code as attributes, and nothing printed on the way."""
import errno
import os
import subprocess
import sys

import pytest


@pytest.fixture
def files(tmp_path):
    """A file that is no picture, a folder, and a font file that is no font."""
    (tmp_path / "notes.png").write_text("no picture\n")
    (tmp_path / "notes.ttf").write_bytes(b"\0" * 64)
    return tmp_path


CASES = [
    # (call, exception, errc, errno, message); {d} is the fixture's folder
    (lambda p, d: p.image(f"{d}/missing.png"), FileNotFoundError, "not_found", errno.ENOENT,
     "{d}/missing.png: No such file or directory"),
    (lambda p, d: p.image(f"{d}/notes.png", 5, 5), OSError, "bad_format", None,
     "{d}/notes.png: not a PNG, JPEG or BMP picture"),
    (lambda p, d: p.image(str(d)), OSError, "bad_format", None, "{d}: not a regular file"),
    (lambda p, d: p.image_fit(f"{d}/notes.png", 0, 0, 10, 10), OSError, "bad_format", None,
     "{d}/notes.png: not a PNG, JPEG or BMP picture"),
    (lambda p, d: p.image_fit(f"{d}/missing.png", 0, 0, 16385, 1), OSError, "too_large", None,
     "{d}/missing.png: box of 16385 x 1 pixels: each side must be 1 to 16384, in all at most "
     "16777216"),
    (lambda p, d: p.text(0, 0, "a", font=f"{d}/missing.ttf"), FileNotFoundError, "not_found",
     errno.ENOENT, "cannot open {d}/missing.ttf: No such file or directory"),
    (lambda p, d: p.measure_text("a", font="No Such Family Zzq"), FileNotFoundError, "not_found",
     errno.ENOENT, 'no font named "No Such Family Zzq" is installed'),
    (lambda p, d: p.measure_text("a", font=f"{d}/notes.ttf"), OSError, "bad_format", None,
     "{d}/notes.ttf is not a font file"),
]


@pytest.mark.parametrize("call, exception, errc, number, message", CASES,
                         ids=["missing file", "no picture", "a folder", "fit no picture",
                              "box too large", "missing font file", "unknown family",
                              "no font file"])
def test_each_error_is_raised_as_its_code_fits_with_the_cores_message(
        panel, files, capfd, call, exception, errc, number, message):
    panel.clear(0x3333)
    with pytest.raises(OSError) as raised:
        call(panel, files)
    error = raised.value
    assert type(error) is exception
    assert str(error) == message.format(d=files)
    assert (error.errc, error.errno, error.lgpio) == (errc, number, 0)
    assert (panel.frame == 0x3333).all()  # nothing drawn
    assert capfd.readouterr() == ("", "")


def test_a_panel_whose_board_is_gone_refuses_with_valueerror_and_closes_quietly(board):
    import lcdhat
    panel = lcdhat.Panel()
    board.reset()  # the board powered up afresh: the module's board is closed first
    for call in (lambda: panel.update(full=True), lambda: panel.backlight(10)):
        with pytest.raises(ValueError) as raised:
            call()
        assert raised.value.errc == "closed" and str(raised.value) == "the board is closed"
    panel.close()  # nothing left to blank: no error
    assert panel.closed
    assert lcdhat.Panel().rotation == 0  # a fresh bring-up on the fresh board


@pytest.mark.skipif(not os.environ.get("LCDHAT_HATSIM") or not os.environ.get("LCDHAT_MODULE_DIR"),
                    reason="run by CTest, which names hatsim and the module's build")
@pytest.mark.parametrize("script", [
    "import lcdhat; lcdhat.Panel()",
    "import lcdhat; p = lcdhat.Panel(); k = lcdhat.Keys(); p.text(0, 0, 'hi'); p.update()\n"
    "try:\n    p.image('/nonexistent/x.png')\nexcept OSError:\n    pass\n"])
def test_under_hatsim_the_installed_package_prints_nothing(tmp_path, script):
    done = subprocess.run(
        [os.environ["LCDHAT_HATSIM"], "--", sys.executable, "-c", script],
        env={**os.environ, "PYTHONPATH": os.environ["LCDHAT_MODULE_DIR"]},
        capture_output=True, text=True, timeout=120, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout == ""
    assert "exited with status 0" in done.stderr and "lcdhat" not in done.stderr
