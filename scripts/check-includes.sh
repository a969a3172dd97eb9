#!/usr/bin/env bash
# CI: the folders of the bundled VISA include one way only.
#   platform/visa (the session layer) -> platform/visa/transports -> platform/wire
# platform/wire, the leaf of wire codecs, includes nothing of ours but the
# plain VISA types (platform/visa.h); the transports include nothing of the
# session layer above them; the shared headers directly in platform/ include
# nothing of platform/visa/; vtxsim takes only the wire codecs of platform/.
# Any include between the three folders that closes a circle fails too.
# Prints every offending include as file:line and exits 1.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
fail() {
    echo "check-includes: $1" >&2
    status=1
}

# "file:line:target" for every quoted include of the files under $1.
includes_under() {
    grep -rHnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' --include='*.h' --include='*.cpp' \
        --include='*.def' "$@" | sed -E 's/^([^:]+:[0-9]+):.*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1:\2/'
}

# The folder of an included path, among the three; empty for any other.
folder_of() {
    case "$1" in
        platform/wire/*) echo platform/wire ;;
        platform/visa/transports/*) echo platform/visa/transports ;;
        platform/visa/*) echo platform/visa ;;
        *) echo "" ;;
    esac
}

while IFS=: read -r file line target; do
    case "$target" in
        platform/wire/* | platform/visa.h) ;;
        *) fail "$file:$line: the wire codecs include $target (only platform/wire/ and platform/visa.h)" ;;
    esac
done < <(includes_under platform/wire)

while IFS=: read -r file line target; do
    if [ "$(folder_of "$target")" = platform/visa ]; then
        fail "$file:$line: a transport includes $target of the session layer above it"
    fi
done < <(includes_under platform/visa/transports)

while IFS=: read -r file line target; do
    case "$file" in platform/*/*) continue ;; esac
    case "$target" in
        platform/visa/*) fail "$file:$line: a shared header of platform/ includes $target" ;;
    esac
done < <(includes_under platform/*.h platform/*.def)

while IFS=: read -r file line target; do
    case "$target" in
        platform/wire/*) ;;
        platform/*) fail "$file:$line: vtxsim includes $target (only the wire codecs, platform/wire/)" ;;
    esac
done < <(includes_under tools/vtxsim)

# Folder to folder edges among the three, for tsort to find a circle in.
edges=$(
    while IFS=: read -r file line target; do
        from=$(folder_of "$file")
        to=$(folder_of "$target")
        if [ -n "$to" ] && [ "$from" != "$to" ]; then echo "$from $to"; fi
    done < <(includes_under platform/visa platform/wire) | sort -u
)
if [ -n "$edges" ] && ! echo "$edges" | tsort >/dev/null 2>&1; then
    fail "the folders include each other in a circle: $(echo "$edges" | tr '\n' ';')"
fi

exit "$status"
