"""FrameRate: a loop kept at its rate on a clock of the test's own, frames that run late,
and the refusals."""
import pytest

import lcdhat


class Clock:
    """A clock that moves only when slept on or told to."""

    def __init__(self):
        self.now, self.slept = 100.0, []

    def __call__(self):
        return self.now

    def sleep(self, seconds):
        self.slept.append(round(seconds, 6))
        self.now += seconds


@pytest.mark.parametrize(
    "work, slept",
    [
        # Each frame's work in seconds at 10 fps, and what wait() slept after it.
        ([0.0, 0.03, 0.03, 0.03], [0.1, 0.1, 0.07, 0.07, 0.07]),
        # A frame late by less than a period keeps the schedule: the next is short.
        ([0.0, 0.15, 0.02], [0.1, 0.1, 0.03]),
        # Late by more than a period: starts afresh from then, with no burst to catch up.
        ([0.0, 0.35, 0.0, 0.0], [0.1, 0.1, 0.1, 0.1]),
    ],
)
def test_wait_keeps_the_rate_and_starts_afresh_when_far_behind(work, slept):
    clock = Clock()
    rate = lcdhat.FrameRate(10, clock=clock, sleep=clock.sleep)
    rate.wait()                      # the first frame's start: no sleep
    rate.wait()                      # the first period
    for seconds in work:
        clock.now += seconds
        rate.wait()
    assert clock.slept == slept


def test_effective_fps_measures_the_calls():
    clock = Clock()
    rate = lcdhat.FrameRate(25, clock=clock, sleep=clock.sleep)
    assert rate.effective_fps() == 0
    for _ in range(60):
        rate.wait()
    assert rate.effective_fps() == pytest.approx(25)
    for _ in range(30):
        clock.now += 0.1             # now each frame takes 0.1 s: 10 a second
        rate.wait()
    assert rate.effective_fps() == pytest.approx(10)


@pytest.mark.parametrize("fps, error", [
    (0, ValueError), (-5, ValueError), (float("nan"), ValueError), (float("inf"), ValueError),
    (1001, ValueError), ("30", TypeError), (True, TypeError)])
def test_refusals(fps, error):
    with pytest.raises(error):
        lcdhat.FrameRate(fps)


def test_a_real_loop_keeps_its_rate():
    import time
    rate = lcdhat.FrameRate(100)
    start = time.monotonic()
    for _ in range(21):
        rate.wait()
    assert 0.19 <= time.monotonic() - start < 0.5
