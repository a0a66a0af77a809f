#!/usr/bin/env bash
# The manual pages list the same switches and commands as the programs' --help.
# Usage: check_manpages.sh DIALVANE DIALVANE_SIM DIALVANE_PAGE DIALVANE_SIM_PAGE
set -euo pipefail
dialvane=$1 sim=$2 dialvane_page=$3 sim_page=$4
status=0

# Switches: "/NAME:" and "--name", wherever they appear.
switches() { grep -oE '(/[A-Z]+:|--[a-z]+)' | sort -u; }
# Commands of the simulated system: the leading words of each entry, up to the first
# argument (upper case or a bracket).
help_commands() {
    sed -n 's/^  \([a-z-][a-z -]*[a-z]\)\( [A-Z[].*\|  .*\)$/\1/p' | sed 's/  .*//' | sort -u
}
page_commands() {
    awk '/^\.TP/ { getline; print }' |
        sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' |
        sed -n 's/^\([a-z-][a-z -]*[a-z]\)\( [A-Z[].*\)\{0,1\}$/\1/p' | sort -u
}

compare() {
    local what=$1 expected=$2 actual=$3
    if [[ "$expected" != "$actual" ]]; then
        echo "FAIL: $what differ"
        diff <(echo "$expected") <(echo "$actual") || true
        status=1
    else
        echo "PASS: $what: $(echo "$expected" | tr '\n' ' ')"
    fi
}

compare "dialvane switches (--help, manual page)" \
    "$("$dialvane" --help | switches)" "$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$dialvane_page" | sed 's/\\-/-/g' | switches)"
compare "dialvane-sim commands (--help, manual page)" \
    "$("$sim" --help | help_commands)" "$(sed -n '/^\.SH COMMANDS/,/^\.SH /p' "$sim_page" | page_commands)"
exit $status
