"""A frame-rate regulator: a loop that calls wait() once a frame runs at a steady rate."""
import collections
import math
import numbers
import time


class FrameRate:
    """Keeps a loop at fps frames a second: call wait() once a frame, after drawing it.

    wait() sleeps until the frame's time has come: frame n ends n periods after the first
    wait(). A frame that took longer than its period is not slept after; once a loop is behind
    by more than a period it starts afresh from now rather than rushing to catch up. Its clock
    and sleep are time.monotonic and time.sleep, so under hatsim they are the board's where
    hatsim gives the program the board's clock.
    """

    def __init__(self, fps, *, clock=time.monotonic, sleep=time.sleep):
        if isinstance(fps, bool) or not isinstance(fps, numbers.Real):
            raise TypeError(f"fps is a number, not {type(fps).__name__}")
        if not (0 < fps <= 1000 and math.isfinite(fps)):
            raise ValueError(f"fps lies above 0 up to 1000 frames a second, not {fps!r}")
        self.fps = fps
        self._period = 1 / fps
        self._clock, self._sleep = clock, sleep
        self._due = None
        self._ends = collections.deque(maxlen=max(2, math.ceil(fps)))

    def wait(self):
        """Sleeps until the frame's time, then returns the seconds slept (0 for a late one)."""
        now = self._clock()
        slept = 0.0
        if self._due is None:
            self._due = now
        elif now < self._due:
            slept = self._due - now
            self._sleep(slept)
            now = self._clock()
        elif now - self._due > self._period:
            self._due = now  # behind by more than a frame: start afresh
        self._due += self._period
        self._ends.append(now)
        return slept

    def effective_fps(self):
        """Frames a second over the last second's wait() calls (about fps calls); 0 before
        two."""
        if len(self._ends) < 2 or self._ends[-1] == self._ends[0]:
            return 0.0
        return (len(self._ends) - 1) / (self._ends[-1] - self._ends[0])
