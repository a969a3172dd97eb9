#!/usr/bin/env bash
# Installs the Debian packages that are missing for what is asked:
#   install-deps.sh build   building the libraries and tools, and `make demo`
#   install-deps.sh [test]  that, and what the tests, checks and the package add
# Needs root (or sudo) only when something has to be installed.
set -euo pipefail
build_packages=(cmake make g++ pkgconf python3 nlohmann-json3-dev libedit-dev libcpp-httplib-dev)
# rpcbind is there for its rpcinfo; its daemon is not needed, and while it (or
# anything) holds port 111 the tests that put vtxsim's portmapper there skip.
# tshark (with dumpcap) decodes the HiSLIP test's loopback capture; doxygen
# builds the headers' reference (make docs).
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev valgrind clang clang-format clang-tidy
               libclang-rt-14-dev python3-pyvisa python3-pyvisa-py locales-all python3-pytest
               dpkg-dev file lintian librsvg2-bin libxml2-utils lxi-tools python3-serial strace
               rpcbind python3-venv libjs-chart.js chromium python3-websocket prometheus doxygen
               tshark)
case ${1:-test} in
  build) packages=("${build_packages[@]}") ;;
  test) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [build|test]" >&2; exit 2 ;;
esac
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
