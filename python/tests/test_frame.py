"""The frame view: the frame buffer itself as numpy, in every rotation; written, then sent by
update() with only what changed."""
import numpy as np
import pytest

import lcdhat
from conftest import rgb565


@pytest.mark.parametrize("rotation", [0, 90, 180, 270])
def test_writes_to_the_view_reach_the_panel_where_the_picture_is_seen(board, rotation):
    panel = lcdhat.Panel(rotation=rotation)
    panel.clear(0)
    panel.update()
    frame = panel.frame
    assert frame.shape == (240, 240) and frame.dtype == np.dtype(">u2")
    assert frame.base is not None  # a view, no copy
    frame[5, 200] = 0xF800         # one pixel near the top right of the picture
    frame[230:240, 0:3] = 0x07E0   # a small block at its bottom left
    board.clear_trace()
    panel.update()
    seen = np.rot90(board.view(), k=rotation // 90)  # turned back to the picture's orientation
    expected = np.zeros((240, 240), np.uint16)
    expected[5, 200] = 0xF800
    expected[230:240, 0:3] = 0x07E0
    assert np.array_equal(seen, expected)
    windows, _ = board.sent()
    assert sum(w[4] for w in windows) < 2 * 240 * 240 // 4  # far less than the whole frame
    assert np.array_equal(panel.frame, expected)


def test_the_view_is_the_frame_buffer_that_show_and_clear_write(panel, random_picture):
    frame = panel.frame
    panel.show(random_picture)
    assert np.array_equal(frame, rgb565(random_picture))  # the same memory, no copy taken
    panel.clear((0, 0, 255))
    assert np.all(frame == 0x001F)


def test_update_sends_nothing_unchanged_and_everything_when_full(panel, board):
    panel.clear(0x1234)
    panel.update()
    board.clear_trace()
    panel.update()
    assert board.sent() == ([], 0)
    panel.update(full=True)
    assert board.sent()[0] == [(0, 0, 240, 240, 115_200)]

