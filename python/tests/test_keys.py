"""Keys: events of keys pressed on the simulated board at set times, the keys held, the
timeouts, and the refusals."""
import asyncio

import pytest

import lcdhat
from lcdhat import KeyEvent


@pytest.fixture
def keys(board):
    k = lcdhat.Keys()
    k.set_timing(500, 100, 1000)
    k.set_idle_poll(3)  # the keys' settings outlive a fresh board
    return k


def events_until_quiet(keys, quiet=0.5):
    """Every event until none comes for `quiet` seconds, as (key, action, held_ms) tuples."""
    out = []
    while (e := keys.wait(quiet)) is not None:
        out.append((e.key, e.action, e.held_ms))
    return out


def test_a_tap_is_a_press_and_a_release_with_the_time_held(keys, board):
    t = board.now()
    board.press("UP", t + 0.1)
    board.release("UP", t + 0.4)
    events = events_until_quiet(keys)
    assert [(k, a) for k, a, _ in events] == [("UP", "press"), ("UP", "release")]
    assert events[0][2] == 0
    assert 295 <= events[1][2] <= 305


def test_a_key_held_long_repeats_and_holds_then_two_keys_keep_their_order(keys, board):
    t = board.now()
    board.press("K1", t + 0.1)
    board.press("Center", t + 0.2)
    board.release("Center", t + 0.3)
    board.release("K1", t + 1.35)
    actions = [(k, a) for k, a, _ in events_until_quiet(keys)]
    assert actions == [
        ("K1", "press"), ("Center", "press"), ("Center", "release"),
        *[("K1", "repeat")] * 5,           # 0.5 s after the press, then every 0.1 s
        ("K1", "hold"),                    # 1 s after the press
        *[("K1", "repeat")] * 3,
        ("K1", "release"),
    ]


def test_held_names_the_keys_down_now(keys, board):
    t = board.now()
    board.press("LEFT", t + 0.01)
    board.press("R", t + 0.01)
    assert keys.wait(0.1) is not None
    assert keys.held() == {"LEFT", "R"}
    board.release("R", t + 0.2)
    while keys.wait(0.3) is not None:
        pass
    assert keys.held() == {"LEFT"}


@pytest.mark.parametrize("timeout", [0, 0.25, 1])
def test_no_event_within_the_timeout_gives_none_after_it(keys, board, timeout):
    start = board.now()
    assert keys.wait(timeout) is None
    assert board.now() - start == pytest.approx(timeout, abs=0.005)


def test_a_longer_idle_poll_reads_less_and_still_gives_the_press(keys, board):
    board.clear_trace()
    assert keys.wait(1) is None
    reads_every_3_ms = board.key_reads()
    keys.set_idle_poll(20)
    board.clear_trace()
    assert keys.wait(1) is None
    reads_every_20_ms = board.key_reads()
    assert reads_every_3_ms >= 330
    # wait() looks in 20 ms slices, reading at each slice's start and end.
    assert reads_every_20_ms <= 102
    t = board.now()
    board.press("K2", t + 0.0123)
    board.release("K2", t + 0.2123)
    assert keys.wait(1) == KeyEvent("K2", "press")
    assert t + 0.0223 <= board.now() <= t + 0.0123 + 0.030 + 0.001
    assert keys.wait(1).action == "release"
    assert t + 0.2123 <= board.now() <= t + 0.2123 + 0.003 + 0.001


def test_a_tap_during_a_whole_frame_show_in_one_thread_arrives_with_its_time_held(
        keys, board, random_picture):
    """A single-threaded loop: show() a whole new frame (about 115 ms at 8 MHz), then look at
    the keys. The 50 ms tap fell entirely within the show(); it arrives all the same."""
    panel = lcdhat.Panel()
    panel.show(random_picture)
    assert keys.wait(0) is None
    t = board.now()
    board.press("DOWN", t + 0.030)
    board.release("DOWN", t + 0.080)
    panel.show(255 - random_picture)
    assert board.now() - t > 0.110
    assert keys.wait(0) == KeyEvent("DOWN", "press")
    release = keys.wait(0)
    assert release.key == "DOWN" and release.action == "release"
    assert 47 <= release.held_ms <= 53  # within the 3 ms poll period of 50
    assert keys.wait(0) is None
    assert keys.dropped() == 0
    panel.close()


def test_refusals(board):
    lcdhat._sim.reset(chips=[])
    with pytest.raises(OSError, match="no gpiochip is the header's") as raised:
        lcdhat.Keys()
    assert raised.value.lgpio == -78
    lcdhat._sim.reset()
    keys = lcdhat.Keys()
    for bad in (-1, float("nan"), float("inf")):
        with pytest.raises(ValueError, match="seconds from 0"):
            keys.wait(bad)
    with pytest.raises(ValueError, match=r"not \(500, -1, 1000\)"):
        keys.set_timing(500, -1, 1000)
    for bad in (2, 0, -3, 101):
        with pytest.raises(ValueError, match=f"3 to 100 milliseconds, not {bad}$"):
            keys.set_idle_poll(bad)


def test_key_events_compare_and_print_as_values():
    e = KeyEvent("UP", "release", 300)
    assert e == KeyEvent(key="UP", action="release", held_ms=300) != KeyEvent("UP", "press")
    assert repr(e) == "KeyEvent(key='UP', action='release', held_ms=300)"
    assert len({e, KeyEvent("UP", "release", 300)}) == 1


def test_keys_and_actions_are_enums_that_are_their_strings(keys, board):
    t = board.now()
    board.press("Center", t + 0.05)
    board.press("UP", t + 0.06)
    event = keys.wait(1)
    assert event.key is lcdhat.Key.CENTER and event.action is lcdhat.Action.PRESS
    assert event.key == "Center" and event.action == "press"
    assert f"{event.key} {event.action}" == "Center press"
    assert event == KeyEvent("Center", "press") == KeyEvent(lcdhat.Key.CENTER, "press")
    assert hash(event) == hash(KeyEvent("Center", "press"))
    keys.wait(1)
    assert keys.held() == {"Center", "UP"} == {lcdhat.Key.CENTER, lcdhat.Key.UP}
    assert "Center" in keys.held() and all(isinstance(k, lcdhat.Key) for k in keys.held())


@pytest.mark.parametrize(
    "args, error, text",
    [(("UPP", "press"), ValueError, "no key 'UPP': the keys are K1, K2"),
     (("UP", "pressed"), ValueError, "no action 'pressed': the actions are press, release"),
     (("UP", "press", -1), ValueError, "held_ms is an integer from 0"),
     (("UP", "press", 1.5), ValueError, "held_ms is an integer from 0")])
def test_key_events_of_no_key_or_action_are_refused(args, error, text):
    with pytest.raises(error, match=text):
        KeyEvent(*args)


def test_a_key_event_cannot_be_changed_but_copies_and_pickles():
    import copy
    import pickle
    e = KeyEvent("L", "hold", 1000)
    with pytest.raises(AttributeError):
        e.key = "R"
    assert e.key == "L"
    for again in (copy.copy(e), copy.deepcopy(e), pickle.loads(pickle.dumps(e))):
        assert again == e and again.key is lcdhat.Key.L and again.held_ms == 1000


def run(coroutine):
    return asyncio.run(asyncio.wait_for(coroutine, 30))


def test_async_for_gives_the_events_in_order(keys, board):
    t = board.now()
    board.press("K4", t + 0.1)
    board.release("K4", t + 0.2)
    board.press("DOWN", t + 0.3)
    board.release("DOWN", t + 0.35)

    async def four():
        got = []
        async for event in keys:
            got.append((event.key, event.action))
            if len(got) == 4:
                return got
    assert run(four()) == [("K4", "press"), ("K4", "release"), ("DOWN", "press"),
                           ("DOWN", "release")]


def test_await_next_times_out_with_none_and_leaves_the_loop_free(keys, board):
    async def main():
        ticks = 0

        async def tick():
            nonlocal ticks
            while True:
                await asyncio.sleep(0.001)
                ticks += 1
        ticker = asyncio.create_task(tick())
        got = await keys.next(timeout=0.2)
        ticker.cancel()
        return got, ticks
    got, ticks = run(main())
    assert got is None
    assert ticks >= 20  # the loop ran other work while the keys were waited for


def test_cancelled_waits_lose_no_event(keys, board):
    t = board.now()
    expected = []
    for n, key in enumerate(["R", "L", "K1", "K2"]):
        board.press(key, t + 0.1 + 0.2 * n)
        board.release(key, t + 0.2 + 0.2 * n)
        expected += [(key, "press"), (key, "release")]

    async def main():
        got = []
        while len(got) < len(expected):
            # A wait cancelled at once (the board's clock runs far ahead of ours, so it may
            # have got its event already), then one that is let finish.
            waiting = asyncio.create_task(keys.next())
            await asyncio.sleep(0)
            waiting.cancel()
            try:
                got.append(await waiting)
            except asyncio.CancelledError:
                pass
            if (event := await keys.next(timeout=10)) is not None:
                got.append(event)
        return [(e.key, e.action) for e in got]
    assert run(main()) == expected


def test_each_event_loop_gets_the_events_after_the_last_one_ended(keys, board):
    # The press in one loop, the release in the next and then in wait(): the thread of a loop
    # that has ended hands on what it read meanwhile.
    for key in ("K1", "K2"):
        t = board.now()
        board.press(key, t + 0.05)
        board.release(key, t + 0.1)
        assert run(keys.next(timeout=10)) == KeyEvent(key, "press")
        assert run(keys.next(timeout=10)).action == "release"
    t = board.now()
    board.press("L", t + 0.05)
    board.release("L", t + 0.1)
    assert run(keys.next(timeout=10)) == KeyEvent("L", "press")
    assert keys.wait(10).action == "release"
    with pytest.raises(ValueError, match="seconds from 0"):
        run(keys.next(timeout=-1))


@pytest.mark.parametrize("waits", ["keys.wait()", "asyncio.run(keys.next())"])
def test_ctrl_c_ends_a_wait_for_ever(waits):
    import os
    import signal
    import subprocess
    import sys
    script = ("import asyncio, lcdhat\nlcdhat._sim.reset()\nkeys = lcdhat.Keys()\n"
              f"print('waiting', flush=True)\n{waits}\n")
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env={**os.environ})
    try:
        while (line := child.stdout.readline()) != "waiting\n":  # after the chip's message
            assert line
        child.send_signal(signal.SIGINT)
        _, err = child.communicate(timeout=10)
    finally:
        child.kill()
    assert child.returncode != 0
    if waits.startswith("asyncio"):
        # asyncio.run cancels its task on Ctrl-C: it says KeyboardInterrupt, or, where the
        # signal met the task inside a wait that had already been cancelled once, CancelledError.
        assert "KeyboardInterrupt" in err or "CancelledError" in err, err
    else:
        assert "KeyboardInterrupt" in err
