#!/bin/sh
# `make run` builds the three programs it runs and nothing else: its commands, taken from `make -n`, are
# carried out against a fresh build folder, the configure for real and the build as a dry run, and the
# build would make the programs and no test.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config"
mkdir -p "$HOME"

# A display is named so that make gets past its check for one.
DISPLAY=:0 make -s -n -C "$top" run BUILD="$scratch/build" > "$scratch/commands"
configure=$(grep '^cmake -S ' "$scratch/commands")
builds=$(grep '^cmake --build ' "$scratch/commands")
[ -n "$configure" ] && [ -n "$builds" ] || { echo "check-make-run: no configure or build in:" >&2; cat "$scratch/commands" >&2; exit 1; }
(cd "$top" && sh -c "$configure")
echo "$builds" | while read -r build; do
    (cd "$top" && sh -c "$build -- -n")
done > "$scratch/steps"

for program in console/quillon cli/quillonctl simulator/quillon-sim; do
    grep -q "Linking CXX executable $program\$" "$scratch/steps" || {
        echo "check-make-run: make run does not build $program" >&2
        exit 1
    }
done
if grep -q "tests/" "$scratch/steps"; then
    echo "check-make-run: make run builds tests:" >&2
    grep "tests/" "$scratch/steps" | head -5 >&2
    exit 1
fi
grep -q "^$scratch/build/console/quillon --simulate" "$scratch/commands" || {
    echo "check-make-run: make run does not start the quillon it builds" >&2
    exit 1
}
echo "check-make-run: make run builds $(grep -c 'Linking CXX executable' "$scratch/steps") programs and no test"
