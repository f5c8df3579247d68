"""Drawing with Pillow and numpy: colours by name and RGB565 both ways, filled boxes, pictures
of any size pasted and fitted (upright as their EXIF says), show(fit=True), and the ImageDraw
canvas that sends only what it changed."""
import re

import numpy as np
import pytest
from PIL import Image

import lcdhat
from conftest import rgb565


@pytest.mark.parametrize(
    "args, value",
    [((255, 0, 0), 0xF800), (((0, 255, 0),), 0x07E0), (("blue",), 0x001F), (("#ff8000",), 0xFC00),
     (("white",), 0xFFFF), ((0x1234,), 0x1234), ((8, 4, 8), 0x0821),
     ((np.uint8(255), 0, 0), 0xF800)])
def test_rgb565_of_parts_tuples_names_and_values(args, value):
    assert lcdhat.rgb565(*args) == value


def test_rgb_undoes_rgb565_for_every_value_and_spans_the_range():
    values = range(0x10000)
    assert all(lcdhat.rgb565(*lcdhat.rgb(v)) == v for v in values)
    assert lcdhat.rgb(0xFFFF) == (255, 255, 255) and lcdhat.rgb(0) == (0, 0, 0)
    assert lcdhat.rgb(0x8410) == (132, 130, 132)
    for bad, error in ((True, TypeError), ((1, 2, 3), TypeError), (-1, ValueError)):
        with pytest.raises(error):
            lcdhat.rgb(bad)


@pytest.mark.parametrize("name, value", [("red", 0xF800), ("navy", 0x0010), ("#0f0", 0x07E0)])
def test_colour_names_in_every_drawing_call(panel, name, value):
    panel.clear(name)
    assert np.all(panel.frame == value)
    panel.clear(0)
    panel.fill((0, 0, 10, 10), name)
    width = panel.text(20, 20, "Hi", size=30, color=name)
    assert width > 0 and np.count_nonzero(panel.frame == value) > 100


@pytest.mark.parametrize(
    "box, rows, columns",
    [((10, 20, 30, 5), (20, 25), (10, 40)), ((-5, -5, 10, 10), (0, 5), (0, 5)),
     ((230, 235, 50, 50), (235, 240), (230, 240)), ((0, 0, 0, 10), (0, 0), (0, 0)),
     ((300, 0, 10, 10), (0, 0), (0, 0)), ((-2**40, 0, 2**41, 1), (0, 1), (0, 240))])
def test_fill_paints_the_box_clipped_at_the_edges(panel, box, rows, columns):
    panel.clear(0)
    panel.fill(box, (255, 255, 255))
    expected = np.zeros((240, 240), np.uint16)
    expected[rows[0]:rows[1], columns[0]:columns[1]] = 0xFFFF
    assert np.array_equal(panel.frame, expected)


@pytest.fixture
def quarters():
    """A 6 x 4 picture: red, green / blue, white quarters."""
    pixels = np.zeros((4, 6, 3), np.uint8)
    pixels[:2, :3], pixels[:2, 3:] = (255, 0, 0), (0, 255, 0)
    pixels[2:, :3], pixels[2:, 3:] = (0, 0, 255), (255, 255, 255)
    return pixels


@pytest.mark.parametrize("position", [(0, 0), (100, 50), (-2, -1), (236, 238), (-6, 0),
                                      (240, 0), (2**40, 5)])
def test_paste_puts_a_picture_of_any_size_clipped(panel, quarters, position):
    x, y = position
    for picture in (Image.fromarray(quarters), quarters, rgb565(quarters),
                    rgb565(quarters).astype(">u2")):
        panel.clear(0x0841)
        panel.paste(picture, position)
        expected = np.full((240 + 12, 240 + 12), 0x0841, np.uint16)
        if -6 < x < 240 and -4 < y < 240:  # placed on a frame widened by 6 on every side
            expected[y + 6:y + 10, x + 6:x + 12] = rgb565(quarters)
        assert np.array_equal(panel.frame, expected[6:246, 6:246]), type(picture)


def test_paste_blends_transparency_over_the_frame(panel):
    rgba = np.zeros((2, 3, 4), np.uint8)
    rgba[..., 0] = 255                   # red, at alpha 255, 128 and 0
    rgba[:, :, 3] = [255, 128, 0]
    panel.clear((0, 0, 255))
    panel.paste(Image.fromarray(rgba, "RGBA"), (10, 10))
    row = panel.frame[10, 10:13]
    assert row[0] == 0xF800 and row[2] == 0x001F
    r, b = row[1] >> 11, row[1] & 0x1F
    assert abs(r - 16) <= 1 and abs(b - 15) <= 1  # half of each
    panel.paste(rgba, (10, 20))                   # the array the same
    assert np.array_equal(panel.frame[20, 10:13], row)


WIDENED = [(0x0000, (0, 0, 0)), (0xFFFF, (255, 255, 255)), (0x0821, (8, 4, 8)),
           (0x8410, (132, 130, 132)), (0x7BEF, (123, 125, 123)), (0x1234, (16, 69, 165))]


def test_the_frames_picture_and_blending_widen_and_pack_exactly(panel):
    # The frame's values widened as the library widens them (each field's top bits repeated),
    # from the frame's high-byte-first values, in a slice of it as in a whole frame.
    values = [v for v, _ in WIDENED]
    panel.clear(0)
    panel.frame[3, 5:5 + len(values)] = values
    picture = panel.picture()
    assert [picture.getpixel((5 + i, 3)) for i in range(len(values))] == [c for _, c in WIDENED]
    assert [lcdhat.rgb(v) for v in values] == [c for _, c in WIDENED]
    # Blending widens what lies under, mixes, and packs by truncation: black at alpha 128 over
    # white is (127, 127, 127), which is 0x7BEF; over 0x8410, widened, it is (66, 65, 66): 0x4208.
    panel.frame[0, 0], panel.frame[0, 1] = 0xFFFF, 0x8410
    over = np.zeros((1, 2, 4), np.uint8)
    over[..., 3] = 128
    panel.paste(over, (0, 0))
    assert list(panel.frame[0, :2]) == [0x7BEF, 0x4208]


def phone_photo(path, orientation):
    """A 40 x 20 JPEG, left half red and right half blue as stored, with an EXIF orientation."""
    pixels = np.zeros((20, 40, 3), np.uint8)
    pixels[:, :20] = (255, 0, 0)
    pixels[:, 20:] = (0, 0, 255)
    exif = Image.Exif()
    exif[0x0112] = orientation
    Image.fromarray(pixels).save(path, exif=exif.tobytes(), quality=95)
    return Image.open(path)


def red_and_blue(area):
    """Where the red and where the blue pixels of an area lie: their mean (row, column)."""
    r, b = area >> 11, area & 0x1F
    return (np.argwhere((r > 24) & (b < 8)).mean(axis=0),
            np.argwhere((b > 24) & (r < 8)).mean(axis=0))


@pytest.mark.parametrize(
    "orientation, tall, red_before_blue",
    [(1, False, "left"), (6, True, "above"), (8, True, "below"), (3, False, "right")])
def test_image_fit_of_a_pil_picture_is_upright_as_its_exif_says(panel, tmp_path, orientation,
                                                               tall, red_before_blue):
    photo = phone_photo(tmp_path / "photo.jpg", orientation)
    panel.clear(0)
    panel.image_fit(photo, 20, 20, 100, 100)
    ink = np.argwhere(panel.frame != 0)
    (top, left), (bottom, right) = ink.min(axis=0), ink.max(axis=0)
    height, width = bottom - top + 1, right - left + 1
    assert (height, width) == ((100, 50) if tall else (50, 100))
    assert (top, left) == ((20, 45) if tall else (45, 20))  # centred in the box
    red, blue = red_and_blue(panel.frame)
    where = {"left": red[1] < blue[1], "right": red[1] > blue[1],
             "above": red[0] < blue[0], "below": red[0] > blue[0]}
    assert where[red_before_blue]


def test_show_fit_scales_any_pil_picture_centred_on_black(panel, board, tmp_path):
    wide = Image.new("RGB", (480, 240), (0, 255, 0))
    panel.show(wide, fit=True)
    shown = board.view()
    assert np.all(shown[60:180] == 0x07E0) and np.all(shown[:60] == 0) and np.all(shown[180:] == 0)
    panel.show(phone_photo(tmp_path / "photo.jpg", 6), fit=True)  # upright: 120 x 240
    ink = np.argwhere(board.view() != 0)
    assert ink[:, 1].min() == 60 and ink[:, 1].max() == 179
    with pytest.raises(TypeError, match=re.escape("show(fit=True) takes a PIL.Image.Image")):
        panel.show(np.zeros((240, 240, 3), np.uint8), fit=True)


def test_image_of_a_pil_picture_is_drawn_upright_at_its_size(panel, tmp_path):
    panel.clear(0)
    panel.image(phone_photo(tmp_path / "photo.jpg", 6), 5, 7)
    ink = np.argwhere(panel.frame != 0)
    assert ink.min(axis=0).tolist() == [7, 5] and ink.max(axis=0).tolist() == [46, 24]


def stored_with_orientation(path, orientation):
    """A 37 x 21 picture of noise (every turn shows) saved with an EXIF orientation."""
    pixels = np.random.default_rng(orientation).integers(0, 256, (21, 37, 3), dtype=np.uint8)
    exif = Image.Exif()
    exif[0x0112] = orientation
    options = {"quality": 90} if path.suffix == ".jpg" else {}
    Image.fromarray(pixels).save(path, exif=exif.tobytes(), **options)
    return path


@pytest.mark.parametrize("suffix", [".png", ".jpg"])
@pytest.mark.parametrize("orientation", range(1, 9))
def test_a_file_is_upright_as_its_exif_says_as_its_pil_picture_is(panel, tmp_path, suffix,
                                                                  orientation):
    path = stored_with_orientation(tmp_path / f"photo{suffix}", orientation)
    panel.clear(0)
    panel.image(str(path), 10, 30)  # the library's decoder and turn
    from_file = panel.frame.copy()
    panel.clear(0)
    panel.image(Image.open(path), 10, 30)  # Pillow's, with ImageOps.exif_transpose
    assert np.array_equal(from_file, panel.frame)
    ink = np.argwhere(from_file != 0)
    width, height = (37, 21) if orientation < 5 else (21, 37)
    assert ink.min(axis=0).tolist() == [30, 10]
    assert ink.max(axis=0).tolist() == [30 + height - 1, 10 + width - 1]

    for box in ((0, 0, 120, 120), (3, 5, 17, 200)):  # shrunk, and grown along one side
        panel.clear(0)
        panel.image_fit(str(path), *box)
        fitted_file = panel.frame.copy()
        panel.clear(0)
        panel.image_fit(Image.open(path), *box)
        assert np.array_equal(fitted_file, panel.frame), box
    panel.clear(0)
    panel.image_fit(str(path), 0, 0, 120, 120)
    fitted_file = panel.frame.copy()
    tall = orientation >= 5
    ink = np.argwhere(fitted_file != 0)
    height, width = ink.max(axis=0) - ink.min(axis=0) + 1
    assert (height > width) == tall


def test_the_canvas_draws_on_the_frame_and_sends_only_its_change(panel, board):
    panel.clear("navy")
    panel.update()
    board.clear_trace()
    with panel.canvas() as draw:
        draw.rectangle((100, 100, 109, 104), fill="yellow")
    windows, _ = board.sent()
    assert sum(w[4] for w in windows) <= 2 * 10 * 5 * 2
    expected = np.full((240, 240), 0x0010, np.uint16)
    expected[100:105, 100:110] = 0xFFE0
    assert np.array_equal(board.view(), expected)


def test_the_canvas_shows_nothing_after_an_exception_and_takes_a_background(panel, board):
    panel.clear(0)
    panel.update()
    board.clear_trace()
    with pytest.raises(ZeroDivisionError):
        with panel.canvas() as draw:
            draw.rectangle((0, 0, 239, 239), fill="red")
            1 / 0
    assert board.sent() == ([], 0) and np.all(panel.frame == 0)
    with panel.canvas("green") as draw:
        draw.point((0, 0), fill="white")
    assert panel.frame[0, 0] == 0xFFFF and np.all(panel.frame[1:] == lcdhat.rgb565("green"))
    with pytest.raises(ValueError, match="the background is 10 x 10 pixels"):
        with panel.canvas(Image.new("RGB", (10, 10))):
            pass


def test_the_picture_of_the_frame_shows_as_itself(panel, board, random_picture):
    panel.show(random_picture)
    board.clear_trace()
    picture = panel.picture()
    assert picture.size == (240, 240) and picture.mode == "RGB"
    panel.show(picture)
    assert board.sent() == ([], 0)


def test_fitting_into_a_huge_box_costs_what_shows(panel):
    import time
    start = time.monotonic()
    panel.image_fit(Image.new("RGB", (64, 64), "red"), -2**30, -2**30, 2**31 - 1, 2**31 - 1)
    assert np.all(panel.frame == 0xF800)
    panel.image_fit(Image.new("RGB", (2, 1), "blue"), -2**40, 0, 2**41, 2**40)
    assert np.all(panel.frame == 0x001F)
    assert time.monotonic() - start < 1


@pytest.mark.parametrize("box", [(-50, 100, 400, 200), (10, 10, 100, 60), (200, -30, 90, 90)])
def test_the_part_of_a_fitted_picture_that_shows_is_the_whole_one_cut(panel, box):
    x, y, w, h = box
    ramp = np.zeros((50, 100, 3), np.uint8)
    ramp[..., 0] = np.linspace(0, 255, 100)[np.newaxis, :]
    ramp[..., 2] = np.linspace(0, 255, 50)[:, np.newaxis]
    picture = Image.fromarray(ramp)
    panel.clear(0)
    panel.image_fit(picture, *box)
    fitted = picture.resize((w, min(h, round(50 / 100 * w))) if 100 * h > 50 * w
                            else (round(100 / 50 * h), h),
                            Image.Resampling.BOX if w < 100 else Image.Resampling.BILINEAR)
    whole = np.zeros((1000, 1000), np.uint16)
    left, top = 400 + x + (w - fitted.width) // 2, 400 + y + (h - fitted.height) // 2
    whole[top:top + fitted.height, left:left + fitted.width] = rgb565(np.asarray(fitted))
    expected = whole[400:640, 400:640]
    assert np.array_equal(expected != 0, panel.frame != 0)
    red = lambda v: (v >> 11).astype(int)  # noqa: E731
    assert np.abs(red(expected) - red(panel.frame)).max() <= 1
