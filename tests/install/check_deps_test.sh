#!/bin/sh
# tools/check-deps against dpkg databases made for each case (DPKG_ADMINDIR, which dpkg and
# dpkg-checkbuilddeps read): a package counts as installed only for the architecture it is needed
# for (a foreign copy, libgif-dev:arm64, is not the machine's own; a cross build needs the Pi's),
# at the version debian/control asks for, and a missing one is named. In each database every
# package that debian/control names is installed for both architectures, but the case's own.
#   check_deps_test.sh SOURCE_DIR
set -eu
source=$1
T=$(mktemp -d "${TMPDIR:-/tmp}/check-deps-test.XXXXXX")
trap 'rm -rf "$T"' EXIT
native=$(dpkg --print-architecture)
foreign=arm64 cross=aarch64
[ "$native" != arm64 ] || { foreign=armhf cross=armhf; }

# Every package name that debian/control's Build-Depends gives for a build ($@: its options), as
# dpkg-checkbuilddeps names them against an empty database.
mkdir -p "$T/empty/updates"
: >"$T/empty/status"
names() {
    dpkg-checkbuilddeps --admindir="$T/empty" "$@" "$source/debian/control" 2>&1 |
        sed -n 's/^dpkg-checkbuilddeps: error: [Uu]nmet build dependencies: //p' |
        sed 's/([^)]*)//g; s/\[[^]]*\]//g' | tr ' |' '\n\n' | sed 's/:.*//' | grep -v '^$'
}
all=$( (names; names -P cross -a "$foreign") | sort -u)
[ -n "$all" ] || { echo "FAIL: no package names read from debian/control" >&2; exit 1; }

# A database with every package but $1 installed for both architectures, and $1 as the copies
# $2 ("ARCH:VERSION" comma-separated).
database() {
    db=$T/db
    rm -rf "$db"
    mkdir -p "$db/updates"
    echo "$foreign" >"$db/arch"
    for other in $all; do
        [ "$other" != "$1" ] || continue
        for arch in "$native" "$foreign"; do
            printf 'Package: %s\nStatus: install ok installed\nArchitecture: %s\nMulti-Arch: same\nVersion: 99\n\n' \
                "$other" "$arch"
        done
    done >"$db/status"
    for copy in $(echo "$2" | tr ',' ' '); do
        arch=${copy%%:*}
        [ "$arch" != native ] || arch=$native
        [ "$arch" != foreign ] || arch=$foreign
        printf 'Package: %s\nStatus: install ok installed\nArchitecture: %s\nMulti-Arch: same\nVersion: %s\n\n' \
            "$1" "$arch" "${copy#*:}"
    done >>"$db/status"
}

fails=0
# case name | package | its installed copies (native|foreign|all:VERSION, comma-separated) |
# check-deps' options | expected exit status
while IFS='|' read -r name pkg copies options expected; do
    [ -n "$name" ] || continue
    database "$pkg" "$copies"
    status=0
    options=$(echo "$options" | sed "s/CROSS/$cross/")
    # shellcheck disable=SC2086
    DPKG_ADMINDIR=$T/db CI= sh "$source/tools/check-deps" $options </dev/null >"$T/out" 2>&1 || status=$?
    if [ "$status" != "$expected" ]; then
        echo "FAIL: $name: exit status $status, not $expected" >&2
        cat "$T/out" >&2
        fails=$((fails + 1))
    elif [ "$expected" = 1 ] && ! grep -q "missing Debian packages.*[: ]$pkg\( \|:\|$\)" "$T/out"; then
        echo "FAIL: $name: the missing package is not named" >&2
        cat "$T/out" >&2
        fails=$((fails + 1))
    elif [ "$expected" = 1 ] && ! grep -q "^install them with:  sudo apt-get build-dep.* ./" "$T/out"; then
        echo "FAIL: $name: no line that installs it" >&2
        cat "$T/out" >&2
        fails=$((fails + 1))
    fi
done <<'CASES'
host copy|libgif-dev|native:5.2||0
only a foreign copy|libgif-dev|foreign:5.2||1
host and foreign copies|libgif-dev|foreign:5.2,native:5.2||0
not installed|libgif-dev|||1
a version older than asked for|cmake|native:3.20||1
a version as new as asked for|cmake|native:3.25||0
a cross build: the Pi's copy is there|libgif-dev|foreign:5.2,native:5.2|--cross CROSS|0
a cross build: only the host's copy|libgif-dev|native:5.2|--cross CROSS|1
a cross build: the cross compiler missing|qemu-user||--cross CROSS|1
a cross build does not need the window|libsdl2-dev||--cross CROSS|0
the fuzzers' compiler, asked for|clang-19||--fuzz|1
the fuzzers' compiler, not asked for|clang-19|||0
CASES

# The release it names, from os-release files of each kind, where every package is installed
# and where one is missing.
database libgif-dev native:5.2
while IFS='|' read -r name lines said; do
    printf '%b' "$lines" >"$T/os-release"
    for missing in no yes; do
        [ "$missing" = no ] || database libgif-dev ""
        LCDHAT_OS_RELEASE=$T/os-release DPKG_ADMINDIR=$T/db CI= sh "$source/tools/check-deps" \
            </dev/null >"$T/out" 2>&1 || true
        if ! grep -q "^check-deps: $said: " "$T/out"; then
            echo "FAIL: $name (a package missing: $missing): not said as '$said'" >&2
            cat "$T/out" >&2
            fails=$((fails + 1))
        fi
    done
    database libgif-dev native:5.2
done <<'RELEASES'
Debian 12|ID=debian\nVERSION_ID="12"\nVERSION_CODENAME=bookworm\n|Debian 12 (bookworm)
Debian 13|ID=debian\nVERSION_ID="13"\nVERSION_CODENAME=trixie\n|Debian 13 (trixie)
Debian 13 before its release (testing: a codename, no number)|ID=debian\nVERSION_CODENAME=trixie\n|Debian 13 (trixie)
another system|ID=ubuntu\nVERSION_ID="24.04"\nPRETTY_NAME="Ubuntu 24.04 LTS"\n|Ubuntu 24.04 LTS, neither Debian 12 nor 13
RELEASES
[ "$fails" = 0 ] || exit 1
echo "check-deps: every case as expected"
