"""A Python program that asks after the Pi's model files the ways Python programs do: it opens
its gpiochip through lgpio's module, then for each path asks os.path.exists, isfile and isdir,
os.stat and os.lstat, os.access and pathlib, reads the files with open() and lists the folders
with os.listdir and os.scandir. One line a path, as the C program's; a line "DISAGREE" where
two ways see different files."""
import errno
import os
import pathlib
import stat
import sys

import lgpio

faults = 0


def disagree(path, how):
    global faults
    print(f'DISAGREE {path}: {how}')
    faults += 1


def look(path):
    exists = os.path.exists(path)
    if exists != pathlib.Path(path).exists():
        disagree(path, 'os.path.exists and pathlib')
    if exists != os.access(path, os.R_OK):
        disagree(path, 'os.path.exists and os.access')
    if not exists:
        try:
            os.stat(path)
        except OSError as e:
            print(f'{path}: missing ({errno.errorcode[e.errno]})')
        else:
            disagree(path, 'os.path.exists and os.stat')
        return
    st, lst = os.stat(path), os.lstat(path)
    if (st.st_dev, st.st_ino, st.st_size, st.st_mode) != \
            (lst.st_dev, lst.st_ino, lst.st_size, lst.st_mode):
        disagree(path, 'os.stat and os.lstat')
    if os.path.isdir(path):
        names = sorted(os.listdir(path))
        if names != sorted(e.name for e in os.scandir(path)):
            disagree(path, 'os.listdir and os.scandir')
        print(f'{path}: folder of {len(names)}: {" ".join(names)}')
    elif os.path.isfile(path):
        with open(path, 'rb') as f:
            got = len(f.read())
        print(f'{path}: file of {st.st_size} bytes, {got} read')
    else:
        print(f'{path}: of type {stat.S_IFMT(st.st_mode):06o}')


chip = lgpio.gpiochip_open(0)
_, lines, _, label = lgpio.gpio_get_chip_info(chip)
print(f'gpiochip 0: {label}, {lines} lines')
lgpio.gpiochip_close(chip)
for path in sys.argv[1:]:
    look(path)
sys.exit(1 if faults else 0)
