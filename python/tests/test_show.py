"""show(): pictures of every kind into the frame buffer and onto the panel, upright and turned,
sending only what changed; and the refusals."""
import re
import threading

import numpy as np
import pytest
from PIL import Image

import lcdhat
from conftest import rgb565


def test_a_random_picture_lands_pixel_for_pixel(panel, board, random_picture):
    panel.show(random_picture)
    expected = rgb565(random_picture)
    assert np.array_equal(panel.frame, expected)
    assert np.array_equal(board.view(), expected)  # upright, as a person holding the board sees


@pytest.mark.parametrize("mode", ["RGB", "RGBA", "L", "P", "1", "CMYK", "I", "LA"])
def test_every_pillow_mode_shows_as_its_rgb_conversion(panel, board, random_picture, mode):
    picture = Image.fromarray(random_picture, "RGB").convert(mode)
    panel.show(picture)
    expected = rgb565(np.asarray(picture.convert("RGB")))
    assert np.array_equal(panel.frame, expected)
    assert np.array_equal(board.view(), expected)


def numpy_forms(rgb):
    """The same picture as each array form show() takes, contiguous or not."""
    value = rgb565(rgb)
    wide = np.zeros((480, 720, 3), np.uint8)
    wide[::2, ::3] = rgb
    return {
        "uint8 RGB": rgb,
        "uint8 RGB, Fortran order": np.asfortranarray(rgb),
        "uint8 RGB, every other pixel of a larger array": wide[::2, ::3],
        "uint8 RGB, mirrored twice": rgb[::-1, ::-1][::-1, ::-1],
        "uint16 RGB565": value,
        "uint16 RGB565, big-endian": value.astype(">u2"),
        "uint16 RGB565, transposed twice": np.ascontiguousarray(value.T).T,
    }


@pytest.mark.parametrize("form", list(numpy_forms(np.zeros((240, 240, 3), np.uint8))))
def test_both_numpy_forms_in_any_layout(panel, random_picture, form):
    panel.show(numpy_forms(random_picture)[form])
    assert np.array_equal(panel.frame, rgb565(random_picture))


@pytest.mark.parametrize("rotation", [0, 90, 180, 270])
def test_rotation_turns_the_picture_clockwise(board, random_picture, rotation):
    panel = lcdhat.Panel(rotation=rotation)
    panel.show(random_picture)
    turned = np.rot90(rgb565(random_picture), k=-rotation // 90)  # k < 0: clockwise
    assert np.array_equal(board.view(), turned)
    # The frame view is indexed as the picture is seen, whatever the rotation.
    assert np.array_equal(panel.frame, rgb565(random_picture))


def test_unchanged_sends_nothing_and_a_small_change_only_its_rectangle(panel, board,
                                                                     random_picture):
    panel.show(random_picture)
    assert board.sent()[0] == [(0, 0, 240, 240, 115_200)]  # first frame after bring-up: all

    board.clear_trace()
    panel.show(random_picture.copy())
    assert board.sent() == ([], 0)

    changed = random_picture.copy()
    changed[100:110, 30:50] ^= 0xFF  # 20 x 10 pixels of the upright picture
    board.clear_trace()
    panel.show(Image.fromarray(changed))
    windows, link_bytes = board.sent()
    # Upright is the raster turned half round: columns 190..209, rows 130..139 of the panel.
    assert windows == [(190, 130, 210, 140, 20 * 10 * 2)]
    assert link_bytes < 450
    assert np.array_equal(board.view(), rgb565(changed))

    board.clear_trace()
    panel.show(changed, full=True)
    assert board.sent()[0] == [(0, 0, 240, 240, 115_200)]


def test_a_wholly_changed_picture_goes_whole_as_full_sends_it(panel, board, random_picture):
    changed = 255 - random_picture
    changed[0, :100] = random_picture[0, :100]  # a few pixels as the panel holds them
    sends = []
    for full in (False, True):
        panel.show(random_picture)
        board.clear_trace()
        start = board.now()
        panel.show(changed, full=full)
        sends.append((board.sent(), board.now() - start))
        assert np.array_equal(board.view(), rgb565(changed))
    (plain, plain_link), (full, full_link) = sends
    assert plain == full == ([(0, 0, 240, 240, 115_200)], 115_211)  # one window, 11 set-up bytes
    assert plain_link == full_link


def test_showing_the_frame_view_itself_leaves_the_picture_as_it_was(board, random_picture):
    panel = lcdhat.Panel(rotation=90)
    panel.show(random_picture)
    panel.show(panel.frame)
    panel.show(panel.frame[:, :])
    assert np.array_equal(panel.frame, rgb565(random_picture))
    assert np.array_equal(board.view(), np.rot90(rgb565(random_picture), k=-1))


@pytest.mark.parametrize(
    "picture, text",
    [
        (Image.new("RGB", (320, 240)),
         "the picture is 320 x 240 pixels; the panel shows 240 x 240"),
        (Image.new("L", (240, 239)), "the picture is 240 x 239 pixels"),
        (np.zeros((240, 320, 3), np.uint8), "shape (240, 320, 3); the panel takes (240, 240, 3)"),
        (np.zeros((240, 240, 4), np.uint8), "shape (240, 240, 4)"),
        (np.zeros((240, 240), np.uint8), "shape (240, 240); the panel takes (240, 240, 3)"),
        (np.zeros((240, 240, 3), np.uint16),
         "shape (240, 240, 3); the panel takes (240, 240) for uint16"),
        (np.zeros(57600, np.uint16), "shape (57600,)"),
    ],
)
def test_a_picture_of_another_size_is_refused_naming_both(panel, picture, text):
    panel.clear(0x1234)
    with pytest.raises(ValueError, match=re.escape(text)):
        panel.show(picture)
    assert np.all(panel.frame == 0x1234)


@pytest.mark.parametrize(
    "picture, text",
    [
        (np.zeros((240, 240, 3), np.float32), "not float32"),
        (np.zeros((240, 240), np.int16), "not int16"),
        (np.zeros((240, 240, 3), np.int64), "not int64"),
        pytest.param(b"\0" * 172_800, "not bytes", id="bytes"),
        pytest.param([[0] * 240] * 240, "not list", id="list"),
        (None, "not NoneType"),
    ],
)
def test_what_is_no_picture_is_a_type_error(panel, board, picture, text):
    with pytest.raises(TypeError, match=text):
        panel.show(picture)
    assert board.sent() == ([], 0)


def test_threads_showing_at_once_never_tear_a_frame(panel, board, random_picture):
    pictures = [random_picture, 255 - random_picture]
    def show_often(picture):
        for _ in range(30):
            panel.show(picture)
    threads = [threading.Thread(target=show_often, args=(p,)) for p in pictures]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    shown = board.view()
    assert any(np.array_equal(shown, rgb565(p)) for p in pictures)
    assert np.array_equal(panel.frame, shown)
