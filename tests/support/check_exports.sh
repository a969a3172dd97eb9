#!/bin/sh
# A shared library's dynamic exports are exactly the names given, no more and
# no fewer: check_exports.sh LIBRARY NAME...
set -eu
library=$1
shift
found=$(nm -D --defined-only "$library" | awk '{print $NF}' | sort)
expected=$(printf '%s\n' "$@" | sort)
if [ "$found" != "$expected" ]; then
  echo "exports of $library differ from the expected list"
  echo "missing:"; echo "$expected" | while read -r n; do echo "$found" | grep -qx "$n" || echo "  $n"; done
  echo "extra:"; echo "$found" | while read -r n; do echo "$expected" | grep -qx "$n" || echo "  $n"; done
  exit 1
fi
echo "exports:" $found
