#!/bin/sh
# tools/check-deps counts a package as installed only for the architecture it is needed for: a
# foreign copy (libgif-dev:arm64) is not the host's. dpkg-query and dpkg are stand-ins that
# answer as dpkg does for a machine with the packages of each case.
#   check_deps_test.sh SOURCE_DIR
set -eu
source=$1
T=$(mktemp -d "${TMPDIR:-/tmp}/check-deps-test.XXXXXX")
trap 'rm -rf "$T"' EXIT
mkdir "$T/bin"
# dpkg-query -W -f=FORMAT PKG[:ARCH]: one line per installed copy, with ${Status} and
# ${Architecture} filled in. The case's package ($STUB_PACKAGE) has the copies of $T/installed
# ("PKG ARCH" lines); every other package the script asks for is there, for the host.
cat >"$T/bin/dpkg-query" <<'STUB'
#!/bin/sh
format=$2 pkg=${3%%:*} want=
case $3 in *:*) want=${3#*:} ;; esac
fill() {
    printf "$(echo "$format" | sed 's/^-f=//; s/\${Status}/install ok installed/; s/\${Architecture}/'"$1"'/')"
}
if [ "$pkg" != "$STUB_PACKAGE" ]; then
    fill amd64
    exit 0
fi
found=1
while read -r name arch; do
    [ "$name" = "$pkg" ] || continue
    [ -z "$want" ] || [ "$want" = "$arch" ] || continue
    fill "$arch"
    found=0
done <"$STUB_INSTALLED"
exit $found
STUB
cat >"$T/bin/dpkg" <<'STUB'
#!/bin/sh
case $1 in
--print-architecture) echo amd64 ;;
--print-foreign-architectures) echo arm64 ;;
esac
STUB
chmod +x "$T/bin/dpkg-query" "$T/bin/dpkg"

fails=0
# case name | installed copies (PKG ARCH, comma-separated) | package asked for | expected exit status
while IFS='|' read -r name copies pkg expected; do
    [ -n "$name" ] || continue
    echo "$copies" | tr ',' '\n' >"$T/installed"
    status=0
    PATH=$T/bin:$PATH STUB_INSTALLED=$T/installed STUB_PACKAGE=${pkg%%:*} CI= sh "$source/tools/check-deps" "$pkg" \
        >"$T/out" 2>&1 || status=$?
    if [ "$status" != "$expected" ]; then
        echo "FAIL: $name: exit status $status, not $expected" >&2
        cat "$T/out" >&2
        fails=$((fails + 1))
    elif [ "$expected" = 1 ] && ! grep -q "missing Debian packages:.* $pkg\( \|$\)" "$T/out"; then
        echo "FAIL: $name: the missing package is not named" >&2
        cat "$T/out" >&2
        fails=$((fails + 1))
    fi
done <<'CASES'
host copy|libgif-dev amd64|libgif-dev|0
only a foreign copy|libgif-dev arm64|libgif-dev|1
host and foreign copies|libgif-dev arm64,libgif-dev amd64|libgif-dev|0
a package for all architectures|fonts-dejavu-core all|fonts-dejavu-core|0
not installed||libgif-dev|1
a foreign package asked by its architecture|libgif-dev arm64,libgif-dev amd64|libgif-dev:arm64|0
a foreign package missing where the host has it|libgif-dev amd64|libgif-dev:arm64|1
CASES
[ "$fails" = 0 ] || exit 1
echo "check-deps: every case as expected"
