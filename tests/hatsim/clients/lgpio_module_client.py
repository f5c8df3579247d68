"""A script written against lgpio's own Python module: it claims K2 with the pull-up and polls
it, and waits on K1's alerts through the module's notification thread."""
import threading
import time

import lgpio

K1, K2 = 17, 18
chip = lgpio.gpiochip_open(0)
lgpio.gpio_claim_input(chip, K2, lgpio.SET_PULL_UP)
print('K2', lgpio.gpio_read(chip, K2))
edges = []
both = threading.Event()


def on_edge(gpiochip, gpio, level, tick):
    edges.append((gpio, level, tick))
    if len(edges) == 2:
        both.set()


lgpio.gpio_claim_alert(chip, K1, lgpio.BOTH_EDGES, lgpio.SET_PULL_UP)
callback = lgpio.callback(chip, K1, lgpio.BOTH_EDGES, on_edge)
while lgpio.gpio_read(chip, K2) == 1:
    time.sleep(0.005)
print('K2', lgpio.gpio_read(chip, K2))
print('waited', both.wait(5))
for gpio, level, tick in edges:
    print(f'K1 gpio={gpio} level={level} at={tick / 1e9:.6f}')
mode = lgpio.gpio_get_mode(chip, K1)
print(f'mode 0x{mode:x}')
callback.cancel()
lgpio.gpiochip_close(chip)
