"""The board's keys: lcdhat.Key and lcdhat.Action (enums that compare equal to their names as
strings), lcdhat.KeyEvent, and lcdhat.Keys, the compiled module's keys giving KeyEvent objects,
waited for in a thread or in asyncio."""
import asyncio
import atexit
import collections
import enum
import numbers
import threading
import weakref

from . import _lcdhat


class Key(enum.StrEnum):
    """A key of the board. Each is its name as a str: Key.UP == "UP", Key.CENTER == "Center"."""

    K1 = "K1"
    K2 = "K2"
    K3 = "K3"
    K4 = "K4"
    L = "L"
    R = "R"
    UP = "UP"
    DOWN = "DOWN"
    LEFT = "LEFT"
    RIGHT = "RIGHT"
    CENTER = "Center"


class Action(enum.StrEnum):
    """What a key did: PRESS, RELEASE, REPEAT (still held: after the repeat delay, then every
    repeat interval) or HOLD (held for the hold time: once a press). Each is its str:
    Action.PRESS == "press"."""

    PRESS = "press"
    RELEASE = "release"
    REPEAT = "repeat"
    HOLD = "hold"


def _member(enum_type, value, what):
    try:
        return enum_type(value)
    except ValueError:
        names = ", ".join(m.value for m in enum_type)
        raise ValueError(f"no {what} {value!r}: the {what}s are {names}") from None


class KeyEvent:
    """One key event: key (a Key), action (an Action) and held_ms, how long the key had been
    down at the event (0 for a press). Compares equal to an event of the same key, action and
    time whether they are given as enums or as strings."""

    __slots__ = ("key", "action", "held_ms")

    def __init__(self, key, action, held_ms=0):
        if isinstance(held_ms, bool) or not isinstance(held_ms, numbers.Integral) or held_ms < 0:
            raise ValueError(f"held_ms is an integer from 0, not {held_ms!r}")
        object.__setattr__(self, "key", _member(Key, key, "key"))
        object.__setattr__(self, "action", _member(Action, action, "action"))
        object.__setattr__(self, "held_ms", int(held_ms))

    def __setattr__(self, name, value):
        raise AttributeError("a KeyEvent cannot be changed")

    def __eq__(self, other):
        if not isinstance(other, KeyEvent):
            return NotImplemented
        return (self.key, self.action, self.held_ms) == (other.key, other.action, other.held_ms)

    def __hash__(self):
        return hash((str(self.key), str(self.action), self.held_ms))

    def __reduce__(self):  # copied and pickled through __init__, which checks
        return (KeyEvent, (str(self.key), str(self.action), self.held_ms))

    def __repr__(self):
        return (f"KeyEvent(key={str(self.key)!r}, action={str(self.action)!r}, "
                f"held_ms={self.held_ms})")


# Readers of asyncio waits that are running, stopped at the interpreter's exit.
_readers = weakref.WeakSet()


class _Reader:
    """The one thread of a Keys object that waits for its keys on behalf of an event loop: it
    puts each event in the object's queue of events and wakes the loop's waits. It ends when
    the loop is closed or stop() is called; its waits are short (20 ms), so it ends soon after.
    The events stay in the object's queue, so that none is lost when a loop ends before it has
    taken them: the next loop's waits (or wait()) get them."""

    slice_s = 0.02

    def __init__(self, keys, loop):
        self.loop = loop
        self.ready = asyncio.Event()
        self._keys = keys
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, name="lcdhat keys", daemon=True)
        _readers.add(self)
        self._thread.start()

    def serves(self, loop):
        return self.loop is loop and self._thread.is_alive()

    def stop(self):
        self._stop.set()
        if self._thread is not threading.current_thread():
            self._thread.join()

    def _run(self):
        while not self._stop.is_set() and not self.loop.is_closed():
            raw = _lcdhat.Keys.wait(self._keys, self.slice_s)
            if raw is None:
                continue
            self._keys._pending.append(KeyEvent(*raw))
            try:
                self.loop.call_soon_threadsafe(self.ready.set)
            except RuntimeError:  # the loop was closed meanwhile
                return


@atexit.register
def _stop_readers():
    for reader in list(_readers):
        reader.stop()


class Keys(_lcdhat.Keys):
    """The board's eleven keys as events.

    Keys() opens the GPIO chip where no Panel has, and claims the keys' lines (OSError with
    lgpio's reason where the chip cannot be opened). From then on the keys are sampled whatever
    the program does (a show(), drawing, time.sleep()): every 3 ms while a key is down, every
    idle poll while all are up. Each press, repeat, hold and release waits, with its time held,
    for wait(): a tap during a long show() in a single-threaded loop still arrives. A press
    counts once the key has stayed down 10 ms. At most 256 events wait; past that the oldest
    are dropped, and dropped() counts them.

    In asyncio, `async for event in keys:` and `await keys.next(timeout)` wait without blocking
    the event loop: one thread of this object reads the keys for the loop (the first such wait
    starts it; it ends with the loop, or when wait() is called, which then gives the events it
    read and the loop did not take). Waiting with wait() in one thread and asyncio in another at
    the same time is not supported.
    """

    def __init__(self):
        super().__init__()
        self._reader = None
        self._pending = collections.deque()  # events read for asyncio, not yet taken

    def wait(self, timeout=None):
        """The next KeyEvent, oldest first, or None when none came within timeout seconds
        (None: wait for ever, 0: just look). Other threads may use the panel meanwhile, and
        Ctrl-C ends the wait."""
        if self._reader is not None:  # asyncio's reader stops first: one reads the keys
            self._reader.stop()
            self._reader = None
        if self._pending:
            return self._pending.popleft()
        raw = super().wait(timeout)
        return None if raw is None else KeyEvent(*raw)

    def held(self):
        """The keys held down now, as a set of Key."""
        return {Key(name) for name in super().held()}

    def _loop_reader(self):
        loop = asyncio.get_running_loop()
        if self._reader is None or not self._reader.serves(loop):
            # The reader of a loop that has ended may still be in its last short wait: it stops
            # first, so that an event it reads goes to the queue before this loop looks there
            # (else it would wake only the old loop, and this one would wait for nothing).
            if self._reader is not None:
                self._reader.stop()
            self._reader = _Reader(self, loop)
        return self._reader

    async def next(self, timeout=None):
        """The next KeyEvent, or None when none came within timeout seconds (None: for ever),
        without blocking the event loop; cancelling the wait loses no event."""
        if timeout is not None:
            if isinstance(timeout, bool) or not isinstance(timeout, numbers.Real) or \
                    not timeout >= 0:
                raise ValueError(f"the timeout is None or a number of seconds from 0, "
                                 f"not {timeout!r}")
        reader = self._loop_reader()
        try:
            async with asyncio.timeout(timeout):
                while not self._pending:
                    reader.ready.clear()
                    if not self._pending:
                        await reader.ready.wait()
        except TimeoutError:
            return None
        return self._pending.popleft()

    def __aiter__(self):
        return self

    async def __anext__(self):
        return await self.next()
