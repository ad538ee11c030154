#!/bin/sh
# Installs what a fresh Debian 12 machine lacks to build, test and run Quillon.
# Does nothing when everything is already there, so `make` stays quick.
set -eu

# clang, its libFuzzer runtime and llvm-symbolizer are for the fuzzers (make fuzz); dpkg-dev and file
# for the package (make package), clang-tidy for make lint; xvfb for the dialog tests that need a real X
# server (they start their own), and xauth for `xvfb-run -a make run`; python3-serial for the pyserial
# client that make bench measures the host's exchange against; libssl-dev for TLS on a network line, and
# ser2net with the openssl command for the tests, which bridge the simulated module to loopback, with
# certificates of their own. python3-dev and python3-pybind11 build `import quillon`, python3-pytest tests it.
# at-spi2-core, dbus-daemon and the AT-SPI client of python3-gi (gir1.2-atspi-2.0) read the dialog from outside,
# as a screen reader does.
packages="cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev \
qt6-base-dev qt6-serialport-dev qt6-qpa-plugins libgl-dev \
fonts-dejavu-core libasan8 libubsan1 libtsan2 dpkg-dev file clang-tidy \
clang libclang-rt-14-dev llvm xvfb xauth python3-serial \
libssl-dev ser2net openssl \
python3 python3-dev python3-pybind11 python3-pytest \
at-spi2-core dbus-daemon python3-gi gir1.2-atspi-2.0"

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

[ -z "$missing" ] && exit 0

echo "Installing:$missing"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Need root (or sudo) to install:$missing" >&2; exit 1; }
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $missing
