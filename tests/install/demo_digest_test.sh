#!/bin/sh
# The demonstration's run as a digest, the same on every architecture (x86-64, aarch64, armhf)
# and in every build: the program's console output and every frame the panel received, each by
# the SHA-256 of its decoded pixels (FRAME_PIXELS writes them as a binary PPM; a PNG's own bytes
# change with zlib's version while its pixels do not), compared with demo_run.sha256. The run
# is `make demo`'s: hatsim with app/demo.keys until 16 simulated seconds, from the build folder,
# where the demo's bitmap is.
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
./hatsim --keys "$source/app/demo.keys" --frames "$T/frames" --until 16 >"$T/out" 2>"$T/err" ||
    status=$?
[ "$status" = 0 ] || { cat "$T/err" >&2; echo "FAIL: hatsim exited with $status" >&2; exit 1; }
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
echo "the demo's console output and $(($(wc -l <"$T/digest") - 1)) frames match the digest"
