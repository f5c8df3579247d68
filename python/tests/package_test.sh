#!/bin/sh
# The python3-lcdhat package as a user gets it, run by CTest (python/CMakeLists.txt): the
# packages of this build (lcdhat and python3-lcdhat) unpacked into a fresh root; with the
# build tree hidden (an empty folder mounted over it in a mount namespace of its own), the
# system Python imports the package from there, its compiled module finds the packaged library,
# and the packaged key-test example runs under the packaged hatsim with a key script.
# Where the build links the real lgpio (LGPIO_DIR, its folder, is set), a copy of it outside the
# build tree stands in for the one a Pi has installed.
# The settings come from the environment: BUILD, CPACK, PREFIX, PYTHON_DIR, PYTHON, LGPIO_DIR and
# PYTHON_ENV, the settings that a sanitizer build's Python needs (the runtimes it preloads;
# they are given to Python and hatsim only, not to cpack).
set -eu

fail() {
    echo "FAIL: $*" >&2
    for f in "$T"/*.err "$T"/*.out; do
        [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }
    done
    exit 1
}

if [ "${1:-}" = run_hidden ]; then
    root=$T/root
    modules=$root$PREFIX/$PYTHON_DIR
    # shellcheck disable=SC2086
    env $PYTHON_ENV PYTHONPATH="$modules" "$PYTHON" -c 'import lcdhat; print(lcdhat._lcdhat.__file__)' \
        >"$T/import.out" 2>"$T/import.err" || fail "the packaged module does not import"
    case $(cat "$T/import.out") in
    "$modules"/lcdhat/_lcdhat.*.so) ;;
    *) fail "the module came from $(cat "$T/import.out"), not from the package" ;;
    esac
    [ -f "$modules/lcdhat/__init__.pyi" ] || fail "no type stub beside the package's modules"
    printf '2.0 press UP\n2.3 release UP\n2.5 press Center\n2.8 release Center\n' >"$T/keys"
    status=0
    # shellcheck disable=SC2086
    env $PYTHON_ENV PYTHONPATH="$modules" timeout 300 "$root$PREFIX/bin/hatsim" --keys "$T/keys" --until 3 -- \
        "$PYTHON" "$root$PREFIX/share/doc/python3-lcdhat/examples/key_test.py" \
        >"$T/run.out" 2>"$T/run.err" || status=$?
    [ "$status" = 0 ] || fail "the packaged example under the packaged hatsim exited with $status"
    tail -n 2 "$T/run.out" | tr -d '\r' | cmp -s - "$T/expected" ||
        fail "the example did not print the two presses"
    grep -q "^hatsim: run ended at --until 3 s: .* 0 protocol warnings$" "$T/run.err" ||
        fail "no clean end at --until"
    exit 0
fi

T=$(mktemp -d "${TMPDIR:-/tmp}/lcdhat-python-package.XXXXXX")
trap 'rm -rf "$T"' EXIT
export T
if [ -n "${LGPIO_DIR:-}" ]; then
    mkdir "$T/syslib"
    cp -P "$LGPIO_DIR"/liblgpio.so* "$T/syslib/"
    LD_LIBRARY_PATH=$T/syslib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
    export LD_LIBRARY_PATH
fi
"$CPACK" --config "$BUILD/CPackConfig.cmake" -B "$T/packages" >"$T/cpack.out" 2>&1 ||
    fail "cpack failed"
for deb in "$T"/packages/lcdhat_*.deb "$T"/packages/python3-lcdhat_*.deb; do
    [ -f "$deb" ] || fail "no package $deb"
    dpkg -x "$deb" "$T/root"
done
dpkg-deb -f "$T"/packages/python3-lcdhat_*.deb Depends | grep -q "^lcdhat (= " ||
    fail "python3-lcdhat does not depend on lcdhat"
printf 'UP Press\nCenter Press\n' >"$T/expected"

# The hidden run is a child, not exec'd, so that the trap above removes the folder afterwards.
for how in "unshare --mount" "unshare --user --map-root-user --mount"; do
    if $how true 2>/dev/null; then
        status=0
        $how sh -c 'mount -t tmpfs lcdhat-hidden "$0" && exec "$@"' "$BUILD" sh "$0" run_hidden ||
            status=$?
        exit $status
    fi
done
echo "note: no mount namespace here, so the build tree stays in sight" >&2
sh "$0" run_hidden
