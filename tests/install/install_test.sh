#!/bin/bash
# Installs the build tree into a temporary prefix and uses it as a newcomer
# would: hosts built with pkg-config and with find_package drive vtxsim through
# the installed plug-in, also through a symbolic link from another folder, from
# a moved copy of the tree, and with nothing on any search path; the installed
# vtxctl and Python package run their demos.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR C_COMPILER PYTHON
set -euo pipefail
build=$1 source=$2 cc=$3 python=$4
work=$(mktemp -d /tmp/vtx4000-install.XXXXXX)
sim_pid=""
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
unset LD_LIBRARY_PATH VTX_VISA_LIBRARY VTX_VISA_TRACE PKG_CONFIG_PATH

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

# The layout.
pc=$(find "$prefix" -name vtx4000.pc)
[ -n "$pc" ] || fail "no vtx4000.pc installed"
export PKG_CONFIG_PATH=$(dirname "$pc")
plugindir=$(pkg-config --variable=plugindir vtx4000)
for f in "$plugindir/libvtx4000.so" "$plugindir/libvtxivi.so.1" "$plugindir/libvtxvisa.so.1" \
         "$prefix/include/vtx4000/vtx4000_plugin.h" "$prefix/bin/vtxctl" "$prefix/bin/vtxsim" \
         "$prefix/share/doc/vtx4000/README.md"; do
    [ -e "$f" ] || fail "not installed: $f"
done
# The installed README's links into the manual resolve where it is installed.
docdir="$prefix/share/doc/vtx4000"
for target in $(grep -o '](docs/[^)#]*' "$docdir/README.md" | cut -c3- | sort -u); do
    [ -e "$docdir/$target" ] || fail "the installed README links to $target, not installed"
done
for f in "$plugindir"/* "$prefix"/bin/*; do
    readelf -d "$f" | grep -q 'RUNPATH.*\[\$ORIGIN\]' || fail "no RUNPATH \$ORIGIN on $f"
done
readelf -d "$plugindir/libvtxivi.so.1" | grep -q 'SONAME.*\[libvtxivi.so.1\]' || fail "engine SONAME"

# Hosts built with pkg-config and with find_package.
"$cc" $(pkg-config --cflags vtx4000) \
    -DVTX4000_PLUGIN="\"$(pkg-config --variable=plugindir vtx4000)/libvtx4000.so\"" \
    "$source/tests/install/consumer/host.c" -o "$work/host_pkgconfig" -ldl
cmake -S "$source/tests/install/consumer" -B "$work/consumer" -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_PREFIX_PATH="$prefix" >"$work/consumer.log"
cmake --build "$work/consumer" >>"$work/consumer.log"

# The installed simulator as a LAN-to-GPIB gateway, and the bundled VISA pointed at it.
"$prefix/bin/vtxsim" --gateway --listen 127.0.0.1:0 >"$work/sim.out" &
sim_pid=$!
for _ in $(seq 100); do grep -q '^listening on' "$work/sim.out" && break; sleep 0.05; done
endpoint=$(sed -n 's/^listening on //p' "$work/sim.out")
[ -n "$endpoint" ] || fail "vtxsim did not start"
export VTX_VISA_LIBRARY=bundled VTX_VISA_GPIB0=$endpoint

expect_volts() {  # expect_volts WHAT COMMAND...
    local what=$1; shift
    local out
    out=$("$@" 2>&1) || fail "$what: $out"
    [ "$out" = "measured 5.000 V" ] || fail "$what printed: $out"
    echo "ok: $what"
}
expect_volts "pkg-config host" "$work/host_pkgconfig"
expect_volts "find_package host" "$work/consumer/host"
mkdir "$work/elsewhere"
ln -s "$plugindir/libvtx4000.so" "$work/elsewhere/libvtx4000.so"
expect_volts "through a symbolic link" "$work/host_pkgconfig" "$work/elsewhere/libvtx4000.so"
cp -a "$prefix" "$work/moved"
moved_plugin=${plugindir/$prefix/$work/moved}/libvtx4000.so
expect_volts "moved copy, no search path" env -u LD_LIBRARY_PATH "$work/host_pkgconfig" "$moved_plugin"

# The plug-in alone in a folder: found through the loader's path ...
cp "$plugindir/libvtx4000.so" "$work/alone.so"
expect_volts "plug-in alone, platform on LD_LIBRARY_PATH" \
    env LD_LIBRARY_PATH="$plugindir" "$work/host_pkgconfig" "$work/alone.so"
# ... and without it, the trace names every place tried.
if env VTX_VISA_TRACE="$work/trace" "$work/host_pkgconfig" "$work/alone.so" >"$work/alone.out" 2>&1; then
    fail "the plug-in alone found an engine"
fi
grep -q 'failed: Cannot load IVI engine' "$work/alone.out" || fail "alone: $(cat "$work/alone.out")"
grep -q "bind IVI engine failed; tried: $work/libvtxivi.so.1 (.*); .*; libvtxivi.so.1 (" "$work/trace" ||
    fail "trace: $(cat "$work/trace")"
echo "ok: a failed search names what it tried"

# The installed tools and Python package.
unset VTX_VISA_LIBRARY VTX_VISA_GPIB0
"$work/moved/bin/vtxctl" --sim demo >"$work/vtxctl.out" || fail "vtxctl: $(cat "$work/vtxctl.out")"
echo "ok: installed vtxctl --sim demo"
pythondir=$(dirname "$(find "$prefix" -path '*-packages/vtx4000/__init__.py')")
out=$(cd "$work" && PYTHONPATH=$(dirname "$pythondir") "$python" -m vtx4000 --sim demo) ||
    fail "python: $out"
case "$out" in "demo: 12.3460 V"*) echo "ok: installed python3 -m vtx4000 --sim demo" ;;
    *) fail "python printed: $out" ;; esac
