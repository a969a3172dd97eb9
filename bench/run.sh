#!/usr/bin/env bash
# Runs every benchmark once and writes bench/RESULTS.md: the plug-in against
# vtxsim (unpinned, then the raw-query group again with the client and the
# simulator on one core), the engine operations, and instructions per query
# under callgrind (grouped by library in the report) and system calls per
# query under strace, for the plug-in through the gateway, the driver stack on
# a plain socket and the bare client, and instructions with simulated cache
# misses per voltage set and read; the bench server's readings per second
# against the plug-in's own. Benchmarks never assert; report.py compares
# with floors.
#
#   bash bench/run.sh [BUILD_DIR]      (default build-bench)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build-bench}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
results="$build/bench-results"
queries=2000
operations=500

cmake -S "$root" -B "$build" -DVTX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target vtx_plugin_bench vtx_driver_socket_bench vtx_engine_bench \
  vtx_endless_bench vtx_roads_bench vtx_bare_server vtxctl >/dev/null
rm -rf "$results" && mkdir -p "$results"
out="$build/out"
# Five repetitions of every benchmark; report.py takes their medians.
repeat=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)

echo "plug-in benchmarks (unpinned)"
"$out/vtx_plugin_bench" "${repeat[@]}" --benchmark_out="$results/plugin.json" --benchmark_out_format=json
echo "raw query, client and simulator pinned to core 0"
# The simulator and the PyVISA client are children of the benchmark and
# inherit its affinity.
taskset -c 0 "$out/vtx_plugin_bench" "${repeat[@]}" --benchmark_filter='RawQuery' \
  --benchmark_out="$results/plugin_pinned.json" --benchmark_out_format=json
echo "driver stack on a plain socket, unpinned and pinned"
"$out/vtx_driver_socket_bench" "${repeat[@]}" --benchmark_out="$results/driver_socket.json" --benchmark_out_format=json
taskset -c 0 "$out/vtx_driver_socket_bench" "${repeat[@]}" --benchmark_out="$results/driver_socket_pinned.json" \
  --benchmark_out_format=json
echo "raw query on each road (the stand-in libgpib.so.0 on the loader's path)"
LD_LIBRARY_PATH="$out/libgpib-standin" "$out/vtx_roads_bench" "${repeat[@]}" \
  --benchmark_out="$results/roads.json" --benchmark_out_format=json
echo "engine operations"
"$out/vtx_engine_bench" "${repeat[@]}" --benchmark_out="$results/engine.json" --benchmark_out_format=json

echo "a gateway that never stops sending (once each: every case waits out a time-out)"
"$out/vtx_endless_bench" --benchmark_out="$results/endless.json" --benchmark_out_format=json

# The command line that runs N raw queries of one path with callgrind's
# collection around them only.
counted() {
  case "$1" in
    socket) echo "$out/vtx_driver_socket_bench --queries $2" ;;
    *) echo "$out/vtx_plugin_bench --callgrind $1 $2" ;;
  esac
}

echo "instructions per query (callgrind, $queries queries per path)"
for path in plugin socket bare; do
  # shellcheck disable=SC2046
  valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$results/callgrind.$path" \
    $(counted "$path" "$queries") >"$results/callgrind.$path.log" 2>&1
  sed -n 's/^summary: *//p' "$results/callgrind.$path" >"$results/callgrind.$path.total"
done

echo "instructions and simulated cache misses per voltage set and read (callgrind, $operations each)"
for path in set read; do
  # No spin: the pause's spinning would count as the operation's instructions.
  VTX_PAUSE_SPIN_US=0 valgrind --tool=callgrind --cache-sim=yes --collect-atstart=no \
    --callgrind-out-file="$results/callgrind.$path" \
    "$out/vtx_plugin_bench" --callgrind "$path" "$operations" >"$results/callgrind.$path.log" 2>&1
done

echo "commands of one open (VISA trace), to check the floor's count of pauses"
VTX_VISA_TRACE="$results/open.trace" "$out/vtx_plugin_bench" --callgrind plugin 0 >/dev/null 2>&1 || true

echo "system calls per query (strace -c, $queries queries per path, minus a run without queries)"
for path in plugin socket bare; do
  for n in 0 "$queries"; do
    # shellcheck disable=SC2046
    strace -c -o "$results/strace.$path.$n" $(counted "$path" "$n") >/dev/null 2>&1
  done
done

/usr/bin/python3 "$root/bench/report.py" "$results" "$queries" "$operations" >"$root/bench/RESULTS.md"
/usr/bin/python3 "$root/bench/roads_report.py" "$results/roads.json" >>"$root/bench/RESULTS.md"
echo "bench server: readings per second, event latency, CPU and memory (10 s per size)"
/usr/bin/python3 "$root/bench/serve_bench.py" "$out" 10 >>"$root/bench/RESULTS.md"
echo "wrote bench/RESULTS.md"
