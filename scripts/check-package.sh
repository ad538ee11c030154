#!/bin/sh
# Builds the Debian package from a build folder into a scratch folder and checks it: the files it holds
# (against packaging/package-files.txt), the runtime dependencies it declares, the desktop entry, and that
# the programs it carries start and answer --version.
set -eu
build=$(cd "$1" && pwd)
top=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >/dev/null
deb=$(ls "$scratch"/quillon_*_amd64.deb)

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort > "$scratch/files"
if ! diff -u "$top/packaging/package-files.txt" "$scratch/files"; then
    echo "check-package: the package's files differ from packaging/package-files.txt" >&2
    exit 1
fi

depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libqt6serialport6 libqt6core6 qt6-qpa-plugins libstdc++6; do
    case "$depends" in
        *"$needed"*) ;;
        *) echo "check-package: Depends lacks $needed: $depends" >&2; exit 1 ;;
    esac
done

dpkg-deb -x "$deb" "$scratch/root"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$scratch/root/usr/share/applications/quillon.desktop"
fi
for program in quillon quillonctl quillon-sim; do
    "$scratch/root/usr/bin/$program" --version | grep -q "^$program " || {
        echo "check-package: $program --version does not answer" >&2
        exit 1
    }
done
echo "check-package: $(basename "$deb") holds $(wc -l < "$scratch/files") files; Depends: $depends"
