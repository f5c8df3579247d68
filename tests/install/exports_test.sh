#!/bin/sh
# The shared library exports its documented interface and nothing else: its dynamic symbol
# table, read with nm, against tests/install/exported_interface.txt. Fails on every symbol it
# defines that the list does not name, and on every listed name that its header declares but
# the library does not export. The library's objects (the same, in the static library
# OBJECTS) are compiled with hidden visibility: every symbol they leave visible carries
# LCDHAT_API and must be in the list too, or the version script made from the list would hide
# it without a word.
#   exports_test.sh NM READELF LIBRARY OBJECTS SOURCE_DIR BOARD_INSIDE(0|1)
set -eu
nm=$1 readelf=$2 library=$3 objects=$4 source=$5 board_inside=$6
list=$source/tests/install/exported_interface.txt

faults=0
fault() {
    echo "FAIL: $*" >&2
    faults=$((faults + 1))
}

# "TYPE NAME" for each defined dynamic symbol, demangled, a function's name without its
# parameters.
exported=$("$nm" -D -C --defined-only "$library" | awk '{
    type = $2; $1 = ""; $2 = ""; sub(/^  /, ""); sub(/\(.*$/, ""); sub(/@.*$/, "")
    print type " " $0 }')
[ -n "$exported" ] || fault "$library exports nothing"

# The listed names this build may export, and those it must.
allowed="" required=""
while read -r name header kind; do
    case $name in '' | '#'*) continue ;; esac
    if [ "$kind" = board ] && [ "$board_inside" != 1 ]; then
        continue
    fi
    allowed="$allowed $name"
    if [ -f "$source/$header" ] && grep -qw "$name" "$source/$header"; then
        required="$required $name"
    fi
done <"$list"

echo "$exported" | while read -r type name; do
    case " $allowed " in *" $name "*) continue ;; esac
    case $type:$name in
    # The sanitizers' instrumentation of the exported records, in a sanitizer build.
    *:__asan_* | *:__odr_asan* | *:__ubsan_* | *:__sancov_*) continue ;;
    esac
    echo "FAIL: $library exports $name ($type), which is not its documented interface" >&2
    echo x
done >"${TMPDIR:-/tmp}/exports_test.$$"
extra=$(wc -l <"${TMPDIR:-/tmp}/exports_test.$$")
rm -f "${TMPDIR:-/tmp}/exports_test.$$"
[ "$extra" = 0 ] || fault "$extra symbols beyond the documented interface"

# What the objects mark LCDHAT_API: their defined global symbols of default visibility, but
# for the standard library's template instantiations, which its headers mark visible, and the
# sanitizers' instrumentation of the exported records in a sanitizer build.
marked=$("$readelf" -sW --demangle "$objects" |
    awk '$5 != "LOCAL" && $6 == "DEFAULT" && $7 != "UND" && NF >= 8 {
        $1 = $2 = $3 = $4 = $5 = $6 = $7 = ""; sub(/^ +/, ""); print }' |
    grep -Ev '^(typeinfo( name)? for |vtable for |guard variable for )?([a-z_ ]+ )?(std|__gnu_cxx)::' |
    grep -Ev '^(__odr_asan|__asan_|__ubsan_|__sancov_)' | sed 's/(.*//' | sort -u)
[ -n "$marked" ] || fault "$objects marks nothing LCDHAT_API"
for name in $marked; do
    case " $allowed " in *" $name "*) ;; *) fault "$name carries LCDHAT_API but is not in $list" ;; esac
done

names=$(echo "$exported" | cut -d' ' -f2-)
for name in $required; do
    echo "$names" | grep -qx "$name" || fault "$library does not export $name, which its header declares"
done

# Where the library links the real lgpio, lgpio's functions come from there.
if [ "$board_inside" != 1 ]; then
    echo "$names" | grep -x 'lg[A-Z][A-Za-z]*\|lgu[A-Z][A-Za-z]*' >/dev/null &&
        fault "$library defines lgpio functions although it links the real lgpio"
fi

[ "$faults" = 0 ] || exit 1
echo "$(echo "$exported" | wc -l) symbols exported, all of them documented; every declared name exported"
