#!/bin/sh
# Builds the Debian package from a build folder into a scratch folder and checks it: the files it holds
# (against packaging/package-files.txt), the runtime dependencies it declares, its copyright file, the
# pages and pictures its README links to, the desktop entry, and that the programs it carries start and
# answer --version.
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

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >/dev/null
deb=$(ls "$scratch"/quillon_*_amd64.deb)

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | LC_ALL=C sort > "$scratch/files"
diff -u "$top/packaging/package-files.txt" "$scratch/files" || fail "the package's files differ from packaging/package-files.txt"

depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libqt6serialport6 libqt6core6 qt6-qpa-plugins libstdc++6; do
    case "$depends" in
        *"$needed"*) ;;
        *) fail "Depends lacks $needed: $depends" ;;
    esac
done

dpkg-deb -x "$deb" "$scratch/root"
doc="$scratch/root/usr/share/doc/quillon"
# Debian's machine-readable copyright format: its header, and a paragraph for every file.
grep -qxF "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "$doc/copyright" ||
    fail "copyright is not in Debian's machine-readable format"
grep -qxF "Files: *" "$doc/copyright" || fail "copyright has no paragraph for every file"
for field in Upstream-Name Copyright License; do
    grep -q "^$field: ." "$doc/copyright" || fail "copyright has no $field"
done
# Every page and picture the README and its pages link to is where the link points.
for page in "$doc/README.md" "$doc"/docs/*.md; do
    grep -o '\]([^)]*)' "$page" | sed 's/^](\(.*\))$/\1/; s/#.*//' | grep -v '^[a-z]*:' | grep . > "$scratch/links" || true
    while read -r link; do
        [ -f "$(dirname "$page")/$link" ] || fail "$(basename "$page") links to $link, which the package lacks"
    done < "$scratch/links"
done

desktop="$scratch/root/usr/share/applications/quillon.desktop"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop"
fi
# The simulated module's action starts with enrolled slots, so that Verify can be tried at once.
simulate=$(awk '/^\[/ {action = ($0 == "[Desktop Action simulate]")} action && /^Exec=/' "$desktop")
[ "$simulate" = "Exec=quillon --simulate --enrolled 3" ] || fail "the simulate action runs '$simulate'"
for program in quillon quillonctl quillon-sim; do
    "$scratch/root/usr/bin/$program" --version | grep -q "^$program " || fail "$program --version does not answer"
done
echo "check-package: $(basename "$deb") holds $(wc -l < "$scratch/files") files; Depends: $depends"
