#!/bin/sh
# Runs a client program under hatsim in a folder of its own and holds its standard output to
# the expected text, and its standard error to the lines it must hold. A client that exits with
# status 77 has been skipped: so is the test (its reason shown).
#   run_client.sh HATSIM EXPECTED 'LINE|LINE...' HATSIM-ARGS... -- PROGRAM [ARGS...]
set -eu
hatsim=$1 expected=$2 lines=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
(cd "$work" && "$hatsim" "$@" >"$work/out" 2>"$work/err") || status=$?
if [ "$status" = 77 ]; then
    # The client's own word that it cannot run here, with its reason on standard error.
    cat "$work/err" >&2
    exit 77
fi
faults=0
if [ "$status" != 0 ]; then
    echo "FAIL: exit status $status" >&2
    faults=1
fi
if ! diff -u "$expected" "$work/out" >&2; then
    echo "FAIL: the output differs from $expected" >&2
    faults=1
fi
old_ifs=$IFS
IFS='|'
for line in $lines; do
    if ! grep -qF -- "$line" "$work/err"; then
        echo "FAIL: standard error does not say: $line" >&2
        faults=1
    fi
done
IFS=$old_ifs
if [ "$faults" != 0 ]; then
    echo "--- standard error:" >&2
    cat "$work/err" >&2
    exit 1
fi
echo "as expected: $expected"
