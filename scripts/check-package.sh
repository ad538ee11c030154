#!/bin/sh
# Builds the Debian packages from a build folder into a scratch folder and checks each: quillon (the programs),
# libquillon1, libquillon-dev and python3-quillon. For each, the files it holds (against
# packaging/PACKAGE-files.txt, packaging/package-files.txt for quillon), the dependencies it declares and its
# copyright file; then, unpacked together into a scratch root (never the machine's own folders), that the
# programs start and answer --version, that the library has its SONAME, that a program builds against the
# headers with pkg-config and runs, and that `import quillon` loads from there.
set -eu
build=$(cd "$1" && pwd)
top=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config"
mkdir -p "$HOME"
fail() {
    echo "check-package: $*" >&2
    exit 1
}
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >/dev/null
root="$scratch/root"

# Each package: its files (a link named as itself), its Depends, and the copyright Debian wants in each.
check() {
    package=$1
    list=$2
    shift 2
    deb="$scratch/${package}_${version}_amd64.deb"
    [ -f "$deb" ] || fail "no $package package: $(ls "$scratch")"
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print ($(NF-1) == "->") ? $(NF-2) : $NF}' | LC_ALL=C sort > "$scratch/files"
    diff -u "$top/packaging/$list" "$scratch/files" || fail "the files of $package differ from packaging/$list"
    depends=$(dpkg-deb -f "$deb" Depends)
    for needed in "$@"; do
        case "$depends" in
            *"$needed"*) ;;
            *) fail "$package: Depends lacks $needed: $depends" ;;
        esac
    done
    dpkg-deb -x "$deb" "$root"
    copyright="$root/usr/share/doc/$package/copyright"
    # Debian's machine-readable copyright format: its header, and a paragraph for every file.
    grep -qxF "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "$copyright" ||
        fail "$package: copyright is not in Debian's machine-readable format"
    grep -qxF "Files: *" "$copyright" || fail "$package: copyright has no paragraph for every file"
    for field in Upstream-Name Copyright License; do
        grep -q "^$field: ." "$copyright" || fail "$package: copyright has no $field"
    done
    echo "check-package: $(basename "$deb") holds $(wc -l < "$scratch/files") files; Depends: $depends"
}

check quillon package-files.txt libqt6widgets6 libqt6serialport6 libqt6core6 qt6-qpa-plugins libstdc++6
check libquillon1 libquillon1-files.txt libc6 libstdc++6
check libquillon-dev libquillon-dev-files.txt "libquillon1 (= $version)"
check python3-quillon python3-quillon-files.txt "libquillon1 (= $version)" "python3 (>= 3.11~)" "python3 (<< 3.12)"

doc="$root/usr/share/doc/quillon"
# Every page and picture the README and its pages link to is where the link points.
for page in "$doc/README.md" "$doc"/docs/*.md; do
    # Code blocks are left out: a C++ lambda reads as a link.
    awk '/^```/ {code = !code; next} !code' "$page" | grep -o '\]([^)]*)' | sed 's/^](\(.*\))$/\1/; s/#.*//' | grep -v '^[a-z]*:' | grep . > "$scratch/links" || true
    while read -r link; do
        [ -f "$(dirname "$page")/$link" ] || fail "$(basename "$page") links to $link, which the package lacks"
    done < "$scratch/links"
done

desktop="$root/usr/share/applications/quillon.desktop"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop"
fi
# The simulated module's action starts with enrolled slots, so that Verify can be tried at once.
simulate=$(awk '/^\[/ {action = ($0 == "[Desktop Action simulate]")} action && /^Exec=/' "$desktop")
[ "$simulate" = "Exec=quillon --simulate --enrolled 3" ] || fail "the simulate action runs '$simulate'"
for program in quillon quillonctl quillon-sim; do
    "$root/usr/bin/$program" --version | grep -q "^$program " || fail "$program --version does not answer"
done

# The library as the packages lay it out: its SONAME, a program built with pkg-config, the Python package.
libdir="$root/usr/lib/x86_64-linux-gnu"
objdump -p "$libdir/libquillon.so.1" | grep -q "SONAME *libquillon.so.1$" || fail "libquillon.so.1 has no SONAME"
[ "$(readlink "$libdir/libquillon.so")" = libquillon.so.1 ] || fail "libquillon.so does not point to libquillon.so.1"
export LD_LIBRARY_PATH="$libdir"
# shellcheck disable=SC2046
c++ -o "$scratch/door_controller" "$top/examples/cpp/door_controller.cpp" \
    $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs quillon)
"$scratch/door_controller" | grep -qx "door open for slot 2" || fail "a program built against the package failed"
PYTHONPATH="$root/usr/lib/python3/dist-packages" /usr/bin/python3 -c '
import sys, quillon
assert quillon.__file__.startswith(sys.argv[1]), quillon.__file__
with quillon.Simulator(enrolled=2) as port, quillon.open(port) as module:
    assert module.get_enroll_count() == 2
' "$root" || fail "import quillon from the package failed"
echo "check-package: the four packages unpack together; their programs, library and Python package work"
