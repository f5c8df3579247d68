#!/bin/sh
# The demonstration's run as a digest, the same on every architecture (x86-64, aarch64, armhf)
# and in every build: the program's console output and every window the panel received
# (--frames-every-window), each by the SHA-256 of its decoded pixels (FRAME_PIXELS writes them
# as a binary PPM; a PNG's own bytes change with zlib's version while its pixels do not),
# compared with demo_run.sha256. The run is `make demo`'s: hatsim with app/demo.keys until 16
# simulated seconds, from the build folder, where the demo's bitmap is. Then the same run with
# plain --frames: the demo finishes each picture in one window, so its frames are those
# windows, with the same names, each under the backlight's 90 %.
#   demo_digest_test.sh BUILD_DIR SOURCE_DIR [FRAME_PIXELS]
# FRAME_PIXELS defaults to BUILD_DIR/tests/install/frame_pixels. With WRITE_DIGEST=1 it writes
# demo_run.sha256 instead of comparing.
set -eu
build=$1 source=$2
pixels=${3:-$(cd "$build" && pwd)/tests/install/frame_pixels}
expected=$source/tests/install/demo_run.sha256
T=$(mktemp -d "${TMPDIR:-/tmp}/lcdhat-digest.XXXXXX")
trap 'rm -rf "$T"' EXIT

cd "$build"
status=0
./hatsim --keys "$source/app/demo.keys" --frames "$T/frames" --frames-every-window --until 16 \
    >"$T/out" 2>"$T/err" || status=$?
[ "$status" = 0 ] || { cat "$T/err" >&2; echo "FAIL: hatsim exited with $status" >&2; exit 1; }
./hatsim --keys "$source/app/demo.keys" --frames "$T/pictures" --until 16 >"$T/out2" 2>"$T/err" ||
    status=$?
[ "$status" = 0 ] || { cat "$T/err" >&2; echo "FAIL: hatsim exited with $status" >&2; exit 1; }
cmp -s "$T/out" "$T/out2" || { echo "FAIL: the two runs' console output differs" >&2; exit 1; }
(cd "$T/frames" && ls) >"$T/windows"
(cd "$T/pictures" && ls) >"$T/names"
if ! diff -u "$T/windows" "$T/names" >&2; then
    echo "FAIL: the frames are not the windows (lines with + are the frames)" >&2
    exit 1
fi
while read -r name; do
    "$pixels" --dim 90 "$T/frames/$name" >"$T/window-pixels" &&
        "$pixels" "$T/pictures/$name" >"$T/picture-pixels" ||
        { echo "FAIL: cannot decode $name" >&2; exit 1; }
    cmp -s "$T/window-pixels" "$T/picture-pixels" ||
        { echo "FAIL: frame $name is not its window under the backlight's 90 %" >&2; exit 1; }
done <"$T/names"
{
    echo "$(sha256sum <"$T/out" | cut -d' ' -f1)  console output"
    for frame in "$T"/frames/frame-*.png; do
        "$pixels" "$frame" >"$T/pixels" || { echo "FAIL: cannot decode $frame" >&2; exit 1; }
        echo "$(sha256sum <"$T/pixels" | cut -d' ' -f1)  ${frame##*/}"
    done
} >"$T/digest"

if [ "${WRITE_DIGEST:-0}" = 1 ]; then
    cp "$T/digest" "$expected"
    exit 0
fi
if ! diff -u "$expected" "$T/digest" >&2; then
    echo "FAIL: the demo's run differs from $expected (lines with + are this run's)" >&2
    echo "--- console output" >&2
    cat "$T/out" >&2
    exit 1
fi
echo "the demo's console output and $(($(wc -l <"$T/digest") - 1)) windows match the digest, and" \
    "its frames are those windows under the backlight"
