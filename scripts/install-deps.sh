#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, if any is missing.
# Needs root (or sudo) only when something has to be installed.
set -euo pipefail
# rpcbind is there for its rpcinfo; its daemon is not needed, and while it (or
# anything) holds port 111 the tests that put vtxsim's portmapper there skip.
# tshark (with dumpcap) decodes the HiSLIP test's loopback capture.
packages=(cmake make g++ libgtest-dev libgmock-dev libbenchmark-dev valgrind clang
          clang-format clang-tidy libclang-rt-14-dev python3 python3-pyvisa python3-pyvisa-py
          nlohmann-json3-dev locales-all pkgconf python3-pytest dpkg-dev file lintian libedit-dev
          librsvg2-bin libxml2-utils lxi-tools python3-serial strace rpcbind python3-venv
          libcpp-httplib-dev libjs-chart.js chromium python3-websocket prometheus doxygen
          tshark)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
