"""Bringing the board up, its failures, and the calls that check their arguments."""
import re

import numpy as np
import pytest

import lcdhat


def test_bring_up_opens_the_panel_at_the_clock_asked(board):
    panel = lcdhat.Panel(rotation=90, spi_hz=16_000_000)
    assert panel.rotation == 90
    assert board.now() > 1.5  # the panel's bring-up timing ran on the board
    assert board.warnings() == []
    # A second Panel while this one is open is refused, and this one stays as it was.
    board.clear_trace()
    with pytest.raises(RuntimeError, match=r"a Panel is open already \(rotation 90\)"):
        lcdhat.Panel(rotation=180, spi_hz=16_000_000)
    assert panel.rotation == 90 and not panel.closed
    # Once it is closed, the next one comes up on the same board: no second bring-up.
    panel.close(keep=True)
    again = lcdhat.Panel(rotation=180, spi_hz=16_000_000)
    assert board.sent() == ([], 0)
    assert again.rotation == 180


@pytest.mark.parametrize(
    "chips, spi, reason, code",
    [
        ([], True, r"no gpiochip is the header's .*; chips found: none that could be opened$", -78),
        ([4], True, r"no gpiochip is the header's .*; chips found: gpiochip4 \(pinctrl-rp1\)$",
         -78),
        ([0], False,
         r"open SPI /dev/spidev0\.0 .*raspi-config.*: can not open SPI device \(lgpio -28\)$",
         -28),
    ],
)
def test_a_board_that_cannot_come_up_raises_oserror_with_lgpios_reason(chips, spi, reason, code,
                                                                       capfd):
    lcdhat._sim.reset(chips=chips, spi=spi)
    with pytest.raises(OSError, match=reason) as raised:
        lcdhat.Panel()
    assert raised.value.lgpio == code and raised.value.errc == "not_found"
    # The reason is the exception's alone: nothing reaches the console.
    assert capfd.readouterr() == ("", "")


def test_after_a_failed_bring_up_a_later_panel_comes_up(board):
    lcdhat._sim.reset(spi=False)
    with pytest.raises(OSError):
        lcdhat.Panel()
    lcdhat._sim.reset()
    assert lcdhat.Panel().rotation == 0


@pytest.mark.parametrize(
    "kwargs, error, text",
    [
        ({"rotation": 45}, ValueError, "rotation is 0, 90, 180 or 270"),
        ({"rotation": -90}, ValueError, "not -90"),
        ({"spi_hz": 999}, ValueError, "spi_hz lies in 1000 to 62500000, not 999"),
        ({"spi_hz": 62_500_001}, ValueError, "not 62500001"),
        ({"rotation": "90"}, TypeError, ""),
    ],
)
def test_panel_refuses_arguments_out_of_range(board, kwargs, error, text):
    with pytest.raises(error, match=re.escape(text)):
        lcdhat.Panel(**kwargs)
    assert board.now() == 0  # refused before the board was touched


def test_a_second_clock_is_refused_once_the_panel_is_up(board):
    lcdhat.Panel(spi_hz=8_000_000).close()
    with pytest.raises(ValueError, match="up already with the link at 8000000 Hz"):
        lcdhat.Panel(spi_hz=32_000_000)


def test_backlight_sets_the_duty_and_refuses_out_of_range(panel, board):
    assert board.backlight_duty() == pytest.approx(90)
    panel.backlight(25)
    board.sleep(2)  # a new PWM setting starts with the next 1 ms cycle
    assert board.backlight_duty() == pytest.approx(25)
    for bad in (-1, 100.5, float("nan")):
        with pytest.raises(ValueError, match="0 to 100 percent"):
            panel.backlight(bad)
    board.sleep(2)
    assert board.backlight_duty() == pytest.approx(25)


@pytest.mark.parametrize(
    "color, value",
    [((255, 0, 0), 0xF800), ([0, 255, 0], 0x07E0), ((0, 0, 255), 0x001F), (0x1234, 0x1234),
     ((7, 3, 7), 0x0000), ((8, 4, 8), 0x0821)],
)
def test_clear_fills_the_frame_with_a_tuple_or_rgb565_colour(panel, color, value):
    panel.clear(color)
    assert np.all(panel.frame == value)


@pytest.mark.parametrize(
    "color, error",
    [(0x10000, ValueError), (-1, ValueError), ((256, 0, 0), ValueError), ((1, 2), ValueError),
     ((1.0, 2, 3), TypeError), ("no such colour", ValueError), (True, TypeError),
     (None, TypeError), (2**70, ValueError), ((0, 2**64, 0), ValueError)],
)
def test_clear_refuses_what_is_no_colour(panel, color, error):
    panel.clear(0x1111)
    with pytest.raises(error):
        panel.clear(color)
    assert np.all(panel.frame == 0x1111)
