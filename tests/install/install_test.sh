#!/bin/sh
# Tests of an installation and of the Debian packages, run by CTest (tests/install):
#   installed_demo_runs_on_the_simulated_board   cmake --install to a fresh prefix; the
#       installed hatsim runs the installed demo on the simulated board and ends at --until
#   hatsim_without_board_library_refuses   the installed hatsim without its board library does
#       not start the program (which would drive the real board): a message and exit status 2
#   installed_status_runs_and_its_unit_is_installed   the installed lcdhat-status runs under
#       the installed hatsim and shows the machine; its systemd unit names it where it is
#       installed (the packages hold both: package_builds_and_runs_the_example)
#   installed_setup_prepares_an_sd_card   the installed lcdhat-setup puts its firmware file and
#       block on a root standing for an SD card mounted elsewhere, and takes them out again,
#       giving back config.txt's bytes
#   package_builds_and_runs_the_example   the packages of this build unpacked into a fresh root;
#       the README's example built against them with find_package(lcdhat) and with pkg-config,
#       and run under the installed hatsim
#   package_needs_only_what_it_ships_or_depends_on   the packages of this build: every library
#       that each of their ELF files needs ships in the package or belongs to a package of its
#       Depends (tools/check-package-deps)
# While the installed files are used the build tree is hidden (an empty folder mounted over it
# in a mount namespace of its own), so that nothing can come from there. Where the build links
# the real lgpio, a copy of it outside the build tree stands in for the one a Pi has installed.
# The settings come from the environment (BUILD, SOURCE, CMAKE, CPACK, CXX, REAL_LGPIO, ...).
set -eu
case_name=$1

fail() {
    echo "FAIL: $*" >&2
    for f in "$T"/*.err "$T"/*.out; do
        [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }
    done
    exit 1
}

# Runs a command with the build tree hidden.
hidden() {
    for how in "unshare --mount" "unshare --user --map-root-user --mount"; do
        if $how true 2>/dev/null; then
            $how sh -c 'mount -t tmpfs lcdhat-hidden "$0" && exec "$@"' "$BUILD" "$@"
            return
        fi
    done
    echo "note: no mount namespace here, so the build tree stays in sight" >&2
    "$@"
}

# What a case does once its files are installed, with the build tree hidden.
run_hidden() {
    prefix=$T/prefix
    case $case_name in
    installed_demo_runs_on_the_simulated_board)
        mkdir "$T/run"
        cd "$T/run"
        cp "$prefix/share/lcdhat/1.3inch_demo1.bmp" .
        status=0
        timeout 300 "$prefix/bin/hatsim" --until 8 --frames "$T/frames" >"$T/demo.out" \
            2>"$T/demo.err" || status=$?
        [ "$status" = 0 ] || fail "installed hatsim exited with $status"
        grep -q "^hatsim: run ended at --until 8 s: " "$T/demo.err" ||
            fail "the run did not end at --until on the simulated board"
        frames=$(find "$T/frames" -name 'frame-*.png' | wc -l)
        [ "$frames" -gt 1 ] || fail "the panel got $frames frames"
        grep -q "protocol warnings\?$" "$T/demo.err" || fail "no summary"
        [ ! -e "$prefix/include/lcdhat/app" ] || fail "the demo's own headers were installed"
        ;;
    installed_status_runs_and_its_unit_is_installed)
        cd "$T"
        status=0
        timeout 300 "$prefix/bin/hatsim" --until 4 --frames "$T/frames" -- \
            "$prefix/bin/lcdhat-status" >"$T/status.out" 2>"$T/status.err" || status=$?
        [ "$status" = 0 ] || fail "the installed lcdhat-status under hatsim exited with $status"
        grep -q "^lcdhat-status: showing the status, refreshed every 1 s" "$T/status.out" ||
            fail "lcdhat-status did not start"
        [ -n "$(find "$T/frames" -name 'frame-*.png')" ] || fail "the panel got no frame"
        unit=$prefix/lib/systemd/system/lcdhat-status.service
        [ -f "$unit" ] || fail "no unit $unit"
        grep -qx "ExecStart=$PREFIX/bin/lcdhat-status" "$unit" ||
            fail "the unit does not start $PREFIX/bin/lcdhat-status"
        for setting in Restart=on-failure WantedBy=multi-user.target DynamicUser=yes \
            "SupplementaryGroups=gpio spi" ProtectSystem=strict NoNewPrivileges=yes; do
            grep -qx "$setting" "$unit" || fail "the unit lacks $setting"
        done
        if command -v systemd-analyze >/dev/null 2>&1; then
            # Every setting known to this systemd; the program is where ExecStart says only
            # once installed there.
            if ! systemd-analyze verify "$unit" >"$T/verify.out" 2>&1 &&
                grep -v "is not executable: No such file or directory$" "$T/verify.out" |
                grep -q .; then
                fail "systemd-analyze verify: $(cat "$T/verify.out")"
            fi
        fi
        ;;
    installed_setup_prepares_an_sd_card)
        sd=$T/sd
        mkdir -p "$sd/boot/firmware"
        printf 'dtparam=audio=on\r\n[pi4]\r\narm_boost=1' >"$sd/boot/firmware/config.txt"
        cp "$sd/boot/firmware/config.txt" "$T/original.txt"
        "$prefix/bin/lcdhat-setup" kernel --root "$sd" >"$T/kernel.out" 2>"$T/kernel.err" ||
            fail "the installed lcdhat-setup kernel failed"
        grep -q "^  dtoverlay=mipi-dbi-spi,spi0-0," "$T/kernel.out" || fail "it did not show the block"
        [ -s "$sd/lib/firmware/lcdhat.bin" ] || fail "no firmware file"
        "$prefix/bin/lcdhat-setup" library --root "$sd" >"$T/library.out" 2>"$T/library.err" ||
            fail "the installed lcdhat-setup library failed"
        cmp -s "$T/original.txt" "$sd/boot/firmware/config.txt" ||
            fail "library did not give back config.txt as it was"
        [ ! -e "$sd/lib/firmware/lcdhat.bin" ] || fail "the firmware file stayed"
        ;;
    hatsim_without_board_library_refuses)
        cd "$T"
        status=0
        "$prefix/bin/hatsim" --until 1 -- /bin/sh -c "touch $T/started" >"$T/refuse.out" \
            2>"$T/refuse.err" || status=$?
        [ "$status" = 2 ] || fail "hatsim exited with $status instead of 2"
        grep -q "^hatsim: cannot find the simulated board's library (looked for .*$LIBDIR/libhatsim_board.so.*); not starting /bin/sh, which would run on the real board$" \
            "$T/refuse.err" || fail "no clear message"
        [ ! -e "$T/started" ] || fail "the program was started"
        ;;
    package_builds_and_runs_the_example)
        root_prefix=$T/root$PREFIX
        lib=$root_prefix/$LIBDIR
        link_flags=""
        [ -z "$LGPIO_DIR" ] || link_flags="-Wl,-rpath-link,$T/syslib"
        mkdir "$T/ex"
        cp "$SOURCE/tests/install/example.cpp" "$T/ex/"
        cp "$SOURCE/tests/install/CMakeLists.example.txt" "$T/ex/CMakeLists.txt"
        cd "$T/ex"
        # shellcheck disable=SC2046,SC2086
        PKG_CONFIG_PATH=$lib/pkgconfig PKG_CONFIG_LIBDIR=$lib/pkgconfig \
            "$CXX" $SANITIZE_FLAGS example.cpp $(PKG_CONFIG_PATH=$lib/pkgconfig \
            PKG_CONFIG_LIBDIR=$lib/pkgconfig pkg-config --cflags --libs lcdhat) $link_flags \
            -o example-pkgconfig >"$T/pkgconfig.out" 2>"$T/pkgconfig.err" ||
            fail "the example does not build with pkg-config"
        toolchain=""
        [ -z "$TOOLCHAIN" ] || toolchain="-DCMAKE_TOOLCHAIN_FILE=$TOOLCHAIN"
        "$CMAKE" -S . -B build -DCMAKE_PREFIX_PATH="$root_prefix" -DCMAKE_CXX_COMPILER="$CXX" \
            $toolchain -DCMAKE_CXX_FLAGS="$SANITIZE_FLAGS" \
            -DCMAKE_EXE_LINKER_FLAGS="$SANITIZE_FLAGS $link_flags" >"$T/cmake.out" \
            2>"$T/cmake.err" || fail "the example's CMake project does not configure"
        "$CMAKE" --build build >>"$T/cmake.out" 2>>"$T/cmake.err" ||
            fail "the example does not build with find_package(lcdhat)"
        for way in pkgconfig cmake; do
            program=./example-pkgconfig
            [ "$way" = cmake ] && program=./build/example
            status=0
            LD_LIBRARY_PATH=$lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} timeout 300 \
                "$root_prefix/bin/hatsim" --until 5 --frames "$T/frames-$way" -- "$program" \
                >"$T/run-$way.out" 2>"$T/run-$way.err" || status=$?
            [ "$status" = 0 ] || fail "the $way example under hatsim exited with $status"
            grep -q "exited with status 0: 1 frame," "$T/run-$way.err" ||
                fail "the $way example did not show one frame on the simulated board"
        done
        cmp -s "$T"/frames-pkgconfig/frame-*.png "$T"/frames-cmake/frame-*.png ||
            fail "the two builds of the example show different pictures"
        ;;
    esac
}

if [ "$case_name" = run_hidden ]; then
    case_name=$2
    run_hidden
    exit 0
fi

T=$(mktemp -d "${TMPDIR:-/tmp}/lcdhat-install.XXXXXX")
trap 'rm -rf "$T"' EXIT
export T
if [ "$REAL_LGPIO" = 1 ]; then
    mkdir "$T/syslib"
    cp -P "$LGPIO_DIR"/liblgpio.so* "$T/syslib/"
    LD_LIBRARY_PATH=$T/syslib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
    export LD_LIBRARY_PATH
fi

case $case_name in
installed_demo_runs_on_the_simulated_board | installed_status_runs_and_its_unit_is_installed | \
    installed_setup_prepares_an_sd_card)
    "$CMAKE" --install "$BUILD" --prefix "$T/prefix" >"$T/install.out" 2>&1 ||
        fail "cmake --install failed"
    ;;
hatsim_without_board_library_refuses)
    if [ "$REAL_LGPIO" != 1 ]; then
        echo "skipped: this build's demo links the simulated board itself, so hatsim has no" \
            "board library to miss (the case of a build against the real lgpio)"
        exit 77
    fi
    "$CMAKE" --install "$BUILD" --prefix "$T/prefix" >"$T/install.out" 2>&1 ||
        fail "cmake --install failed"
    rm "$T/prefix/$LIBDIR/libhatsim_board.so"
    ;;
package_needs_only_what_it_ships_or_depends_on)
    "$CPACK" --config "$BUILD/CPackConfig.cmake" -B "$T/packages" >"$T/cpack.out" 2>&1 ||
        fail "cpack failed"
    "$SOURCE/tools/check-package-deps" "$T"/packages/*.deb >"$T/check.out" 2>"$T/check.err" ||
        fail "a package needs a library that it neither ships nor depends on"
    cat "$T/check.out"
    exit 0
    ;;
package_builds_and_runs_the_example)
    "$CPACK" --config "$BUILD/CPackConfig.cmake" -B "$T/packages" >"$T/cpack.out" 2>&1 ||
        fail "cpack failed"
    for deb in "$T"/packages/lcdhat_*.deb "$T"/packages/lcdhat-dev_*.deb; do
        [ -f "$deb" ] || fail "no package $deb"
        dpkg -x "$deb" "$T/root"
    done
    for file in bin/lcdhat-status lib/systemd/system/lcdhat-status.service bin/lcdhat-setup; do
        [ -f "$T/root$PREFIX/$file" ] || fail "the packages lack $PREFIX/$file"
    done
    # lcdhat-x where the configuration builds it (a cross build's too, with the target's X
    # libraries); a package of a build without it has none.
    if [ "${X_PROGRAM:-0}" = 1 ]; then
        [ -f "$T/root$PREFIX/bin/lcdhat-x" ] || fail "the packages lack $PREFIX/bin/lcdhat-x"
    else
        [ ! -e "$T/root$PREFIX/bin/lcdhat-x" ] || fail "the packages have a $PREFIX/bin/lcdhat-x that was not built"
    fi
    ;;
*)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
hidden sh "$0" run_hidden "$case_name"
