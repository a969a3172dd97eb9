#!/usr/bin/env bash
# The bash completions, loaded by bash as bash-completion loads them: a
# command word and an option complete, and every command and option that
# vtxctl's --help names is offered (so the script follows the program).
# Usage: completion_test.sh COMPLETIONS_DIR VTXCTL VTXSIM
set -u
dir=$1 vtxctl=$2 vtxsim=$3
source "$dir/vtxctl"
source "$dir/vtxsim"
failed=0
complete_line() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    local name=${1##*/}
    COMPREPLY=()
    "_$name"
    echo "${COMPREPLY[*]}"
}
expect() {
    local want=$1
    shift
    local got
    got=$(complete_line "$@")
    if [[ " $got " != *" $want "* ]]; then
        echo "FAIL: '$*' completes to '$got', not '$want'"
        failed=1
    fi
}
expect set-voltage vtxctl set-vo
expect read-current vtxctl --sim read-c
expect off vtxctl output o
expect --step vtxctl sweep voltage --from 0 --st
expect idn vtxctl visa id
expect --gateway "$vtxsim" --gat
expect --help "$vtxsim" -
[[ $(complete_line vtxctl sweep voltage --csv /nonexist-dir/) == "" ]] || failed=1
help=$("$vtxctl" --help)
for word in $(sed -n '/^commands:/,/^$/p' <<<"$help" | grep -oE '^  [a-z-]+'); do
    expect "$word" vtxctl "${word:0:2}"
done
for option in $(sed -n '/^options:/,/^$/p' <<<"$help" | grep -oE -- '--[a-z-]+'); do
    expect "$option" vtxctl "${option:0:4}"
done
expect --server vtxctl --se
exit $failed
