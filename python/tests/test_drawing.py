"""Text and pictures from files drawn through the module: into the frame buffer as seen in
every rotation, sent by update(), and their refusals with the library's reasons."""
import pathlib

import numpy as np
import pytest
from PIL import Image

import lcdhat
from conftest import rgb565


@pytest.fixture
def card(tmp_path):
    """A 16 x 8 PNG: left half red, right half blue, one green pixel at (0, 0)."""
    pixels = np.zeros((8, 16, 3), np.uint8)
    pixels[:, :8] = (255, 0, 0)
    pixels[:, 8:] = (0, 0, 255)
    pixels[0, 0] = (0, 255, 0)
    path = tmp_path / "card.png"
    Image.fromarray(pixels).save(path)
    return path, pixels


@pytest.mark.parametrize("rotation", [0, 90, 180, 270])
def test_text_lands_where_it_is_seen_in_every_rotation(board, rotation):
    panel = lcdhat.Panel(rotation=rotation)
    panel.clear(0)
    width = panel.text(20, 100, "Hello", size=24, color=(255, 255, 0))
    assert (width, 23, 6) == panel.measure_text("Hello", size=24)
    ink = np.argwhere(panel.frame != 0)
    assert np.all(panel.frame & 0x001F == 0)  # yellow over black: blends without blue
    assert (panel.frame == 0xFFE0).sum() > 50  # solid yellow stems, blended edges around them
    (top, left), (bottom, right) = ink.min(axis=0), ink.max(axis=0)
    assert 20 <= left and right < 20 + width
    assert 100 <= top and bottom < 100 + 23 + 6
    board.clear_trace()
    panel.update()
    assert np.array_equal(np.rot90(board.view(), k=rotation // 90), panel.frame)


def test_drawing_sends_nothing_until_update(panel, board):
    panel.text(0, 0, "x")
    panel.clear((1, 2, 3))
    assert board.sent() == ([], 0)


@pytest.mark.parametrize(
    "kwargs, error, text",
    [
        ({"size": 0}, ValueError, "1 to 1000 pixels, not 0"),
        ({"size": 1001}, ValueError, "not 1001"),
        ({"text": "a\0b"}, ValueError, "the text holds a NUL"),
        ({"font": "/no/such/font.ttf"}, OSError, "cannot open /no/such/font.ttf: No such file"),
        ({"font": 12}, TypeError, "font is None"),
        ({"color": (0, 0)}, ValueError, "three parts"),
    ],
)
def test_text_refusals(panel, kwargs, error, text):
    args = {"x": 0, "y": 0, "text": "abc", **kwargs}
    with pytest.raises(error, match=text):
        panel.text(**args)
    assert np.all(panel.frame == panel.frame[0, 0])  # nothing drawn


@pytest.mark.parametrize("rotation", [0, 270])
def test_a_picture_file_is_drawn_at_its_place_and_size(board, card, rotation):
    path, pixels = card
    panel = lcdhat.Panel(rotation=rotation)
    panel.clear(0)
    panel.image(path, 200, 50)
    panel.image(str(path), 230, 0)  # a str as well; clipped at the right edge
    expected = np.zeros((240, 240), np.uint16)
    expected[50:58, 200:216] = rgb565(pixels)
    expected[0:8, 230:240] = rgb565(pixels)[:, :10]
    assert np.array_equal(panel.frame, expected)


def test_a_picture_fitted_into_a_box_keeps_its_aspect_and_the_rest(panel, card):
    path, _ = card
    panel.clear(0x1111)
    panel.image_fit(path, 10, 10, 64, 64)
    box = panel.frame[10:74, 10:74]
    assert (box == 0xF800).sum() + (box == 0x001F).sum() >= 32 * 32 * 0.9  # 64 x 32 of it
    changed = np.argwhere(panel.frame != 0x1111)
    assert changed.min(axis=0).tolist() >= [10, 10] and changed.max(axis=0).tolist() <= [73, 73]
    assert (panel.frame != 0x1111).sum() <= 64 * 32


def test_picture_refusals_say_why_and_draw_nothing(panel, tmp_path):
    not_a_picture = tmp_path / "notes.png"
    not_a_picture.write_text("no picture\n")
    panel.clear(0x2222)
    cases = [
        (lambda: panel.image(tmp_path / "missing.png", 0, 0), OSError, "No such file"),
        (lambda: panel.image(pathlib.Path(not_a_picture), 0, 0), OSError, "notes.png"),
        (lambda: panel.image_fit(tmp_path / "missing.jpg", 0, 0, 10, 10), OSError, "No such file"),
        (lambda: panel.image_fit(not_a_picture, 0, 0, 0, 10), ValueError, "at least 1 x 1"),
        (lambda: panel.image("a\0b", 0, 0), ValueError, "NUL"),
        (lambda: panel.image(None, 0, 0), TypeError, ""),
    ]
    for call, error, text in cases:
        with pytest.raises(error, match=text):
            call()
    assert np.all(panel.frame == 0x2222)
