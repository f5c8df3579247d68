"""gpiozero's Button on K1 (GPIO17) through gpiozero's default pin factory, which is lgpio's
where lgpio's module is the first that loads: when_pressed, when_held with is_held and
held_time, when_released, wait_for_press with and without running out, wait_for_release, for a
key script that presses K1 once and lets it go after more than 0.5 s.

    gpiozero_button.py [--as-shipped]

Each event is held to the edge that lgpio's alert delivers on gpiozero's own handle: it must
come at most 0.15 s after it (the callbacks' own delay), when_held hold_time after the press.

gpiozero before 2.0 names lgpio's bias flags by their earlier names (SET_BIAS_DISABLE,
SET_BIAS_PULL_UP, SET_BIAS_PULL_DOWN), which lgpio 0.2.2's module no longer has (SET_PULL_NONE,
SET_PULL_UP, SET_PULL_DOWN): the script gives the module those names, with the same values,
before it imports gpiozero. With --as-shipped it gives none; where that gpiozero then cannot
make a pin with lgpio 0.2.2, the run is skipped (exit status 77) with the reason."""
import importlib.metadata
import sys
import threading
import time
import warnings

import lgpio

SKIPPED = 77
EARLY, LATE = 0.02, 0.15
bias_names = (('SET_BIAS_DISABLE', 'SET_PULL_NONE'), ('SET_BIAS_PULL_UP', 'SET_PULL_UP'),
              ('SET_BIAS_PULL_DOWN', 'SET_PULL_DOWN'))

as_shipped = '--as-shipped' in sys.argv[1:]
if not as_shipped:
    given = [old for old, new in bias_names if not hasattr(lgpio, old)]
    for old, new in bias_names:
        if old in given:
            setattr(lgpio, old, getattr(lgpio, new))
    if given:
        print(f'note: lgpio\'s module given {", ".join(given)}', file=sys.stderr)

# gpiozero warns of each pin factory it falls back from (RPi.GPIO, where it is not installed).
warnings.simplefilter('ignore')
from gpiozero import Button, Device  # noqa: E402

try:
    button = Button(17, hold_time=0.3)
except AttributeError as e:
    if as_shipped and any(old in str(e) for old, _ in bias_names):
        version = importlib.metadata.version('gpiozero')
        print(f'skipped: gpiozero {version} as shipped asks lgpio\'s module for a name that '
              f'lgpio 0.2.2 no longer has ({e}); gpiozero 2 uses the new names', file=sys.stderr)
        sys.exit(SKIPPED)
    raise

factory = Device.pin_factory
print(f'Device.pin_factory: {type(factory).__module__}.{type(factory).__name__}, '
      f'gpiochip {factory.chip}')
print(f'Button: {button.pin}, pull_up {button.pull_up}, is_pressed {button.is_pressed}, '
      f'hold_time {button.hold_time}')

# K1's edges as lgpio's alerts give them on gpiozero's own handle: their times on the board's
# clock, and when they came on the monotonic clock, which gpiozero's events are held to.
edges = []


def on_edge(chip, gpio, level, tick):
    edges.append((level, tick / 1e9, time.monotonic()))


edge_callback = lgpio.callback(factory._handle, 17, lgpio.BOTH_EDGES, on_edge)
events = {}
held = threading.Event()


def on_pressed():
    events['when_pressed'] = (time.monotonic(), '')


def on_held(device):
    events['when_held'] = (time.monotonic(), f', is_held {device.is_held}')
    held.set()


def on_released(device):
    events['when_released'] = (time.monotonic(),
                               f', is_held {device.is_held}, held_time {device.held_time}')


button.when_pressed = on_pressed
button.when_held = on_held
button.when_released = on_released

ran_out = button.wait_for_press(timeout=0.2)
if edges:
    print('too slow: K1 was pressed before gpiozero was ready to wait for it')
    sys.exit(1)
print(f'wait_for_press(timeout=0.2) before the press: {ran_out}, is_pressed {button.is_pressed}')
print(f'wait_for_press(timeout=5): {button.wait_for_press(timeout=5)}, '
      f'is_pressed {button.is_pressed}')
if held.wait(5):
    time.sleep(0.2)
    held_time = button.held_time
    about = 'about 0.2 s' if 0.18 <= held_time <= 0.2 + LATE else f'{held_time:.3f} s'
    print(f'held_time 0.2 s after when_held: {about}, is_held {button.is_held}')
print(f'wait_for_release(timeout=5): {button.wait_for_release(timeout=5)}, '
      f'is_pressed {button.is_pressed}')
print(f'wait_for_press(timeout=0.3) after the release: {button.wait_for_press(timeout=0.3)}')
edge_callback.cancel()
print('K1\'s edges: ' + ', '.join(f'level {level} at {t:.6f} s' for level, t, _ in edges))


def at(name, came, after):
    """Where gpiozero's event lies against when `came` (a monotonic time) plus `after`."""
    if name not in events:
        return f'{name}: not called'
    t, seen = events[name]
    late = t - (came + after)
    when = 'at' if after == 0 else f'{after:g} s after'
    if -EARLY <= late <= LATE:
        return f'{name} {when} the {"press" if name != "when_released" else "release"}{seen}'
    return f'{name} {late:+.3f} s from {when} the edge{seen}'


if len(edges) == 2:
    press, release = edges[0][2], edges[1][2]
    print(at('when_pressed', press, 0))
    print(at('when_held', press, button.hold_time))
    print(at('when_released', release, 0))
button.close()
print(f'closed {button.closed}')
