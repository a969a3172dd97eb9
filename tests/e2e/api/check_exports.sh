#!/bin/sh
# The plug-in exports exactly one dynamic symbol: API_GetFuncTable.
set -eu
symbols=$(nm -D --defined-only "$1" | awk '{print $NF}')
if [ "$symbols" != "API_GetFuncTable" ]; then
  echo "expected only API_GetFuncTable, found:"; echo "$symbols"
  exit 1
fi
echo "exports: $symbols"
