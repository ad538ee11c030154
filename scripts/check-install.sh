#!/bin/sh
# `make install` of a build folder into a scratch prefix (never the machine's own folders), then the C++
# example built outside the tree against it twice, with find_package(Quillon) and with pkg-config, and run;
# and `import quillon` from there.
set -eu
build=$(cd "$1" && pwd)
top=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home"
mkdir -p "$HOME"
prefix="$scratch/prefix"
fail() {
    echo "check-install: $*" >&2
    exit 1
}

for component in Library Development Python; do
    cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null
done
libdir=$(cd "$prefix" && ls -d lib/*/libquillon.so.1 | xargs dirname)
export LD_LIBRARY_PATH="$prefix/$libdir"

# find_package(Quillon), from a folder of its own.
cmake -S "$top/examples/cpp" -B "$scratch/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/cmake-build" >/dev/null
"$scratch/cmake-build/door_controller" > "$scratch/cmake-run" || fail "the example built with CMake failed"
grep -qx "door open for slot 2" "$scratch/cmake-run" || fail "the example built with CMake said: $(cat "$scratch/cmake-run")"

# pkg-config quillon, as a Makefile would use it.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
[ "$(pkg-config --modversion quillon)" = "$(sed -n 's/^#define QUILLON_VERSION_STRING "\(.*\)"/\1/p' \
    "$prefix/include/quillon/Version.h")" ] || fail "pkg-config gives another version than the headers"
# shellcheck disable=SC2046
c++ -o "$scratch/door_controller" "$top/examples/cpp/door_controller.cpp" $(pkg-config --cflags --libs quillon)
"$scratch/door_controller" | grep -qx "door open for slot 2" || fail "the example built with pkg-config failed"

# The Python package, from the prefix alone.
python=${PYTHON:-/usr/bin/python3}
site=$(cd "$prefix" && ls -d lib/python3*/dist-packages)
PYTHONPATH="$prefix/$site" "$python" -c '
import sys, quillon
assert quillon.__file__.startswith(sys.argv[1]), quillon.__file__
with quillon.Simulator(enrolled=1) as port, quillon.open(port) as module:
    assert module.get_enroll_count() == 1
' "$prefix" || fail "import quillon from the prefix failed"
echo "check-install: installed into a scratch prefix; the example builds with CMake and pkg-config and runs"
