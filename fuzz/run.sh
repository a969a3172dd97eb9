#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS from its seed
# corpus in fuzz/corpus/<target>/, all targets at once. Fails if any target
# crashes or breaks a property; prints one line per target with its exec count.
#
#   bash fuzz/run.sh BUILD_DIR SECONDS
#
# New inputs are written into BUILD_DIR/corpus/<target>/ (the committed seeds
# are only read); a crash leaves its reproducer in BUILD_DIR/crashes/<target>/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?usage: fuzz/run.sh BUILD_DIR SECONDS}"
seconds="${2:?usage: fuzz/run.sh BUILD_DIR SECONDS}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DVTX_BUILD_FUZZ=ON -DVTX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target vtx_fuzz_all >/dev/null

targets=()
for dir in "$root"/fuzz/corpus/*/; do
  name="$(basename "$dir")"
  if [ -x "$build/out/$name" ]; then
    targets+=("$name")
  else
    echo "$name: not built (a part it needs is missing)"
  fi
done

pids=()
for name in "${targets[@]}"; do
  mkdir -p "$build/corpus/$name" "$build/crashes/$name"
  # The committed seeds stay read-only: new inputs go to the build's corpus.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/out/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/crashes/$name/" \
      "$build/corpus/$name" "$root/fuzz/corpus/$name" >"$build/$name.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  name="${targets[$i]}"
  if wait "${pids[$i]}"; then verdict="ok"; else verdict="FAILED"; failed=1; fi
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$name.log" | tail -1)"
  echo "$name: $verdict, ${execs:-?} execs in ${seconds}s"
  if [ "$verdict" = FAILED ]; then
    grep -E 'ERROR|property broken|SUMMARY|Test unit written' "$build/$name.log" | head -5 | sed 's/^/  /'
  fi
done
exit "$failed"
