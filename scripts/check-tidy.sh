#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy, every finding an error) over the
# C++ sources, in parallel, with a compile database configured with clang in
# build-tidy/. With a git ref as argument, only the sources changed since it.
#   scripts/check-tidy.sh          # every source
#   scripts/check-tidy.sh main     # what this branch changed
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-tidy
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DVTX_BUILD_BENCH=ON >/dev/null
files=()
if [ $# -gt 0 ]; then
  mapfile -t files < <(git diff --name-only --diff-filter=d "$1" -- '*.cpp' '*.c')
  if [ ${#files[@]} -eq 0 ]; then echo "tidy: no changed sources"; exit 0; fi
else
  mapfile -t files < <(git ls-files '*.cpp' '*.c')
fi
# run-clang-tidy takes regular expressions: anchor each path.
patterns=()
for f in "${files[@]}"; do patterns+=("^$PWD/${f//./\\.}\$"); done
run-clang-tidy -p "$dir" -j "$(nproc)" -quiet "${patterns[@]}"
echo "tidy: clean"
