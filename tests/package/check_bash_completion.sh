#!/usr/bin/env bash
# Loads the bash completion script that vellix-cli writes and checks what it offers for a
# few command lines, as bash itself would ask for them.
#   tests/package/check_bash_completion.sh VELLIX_CLI
# Completion functions run as bash runs them: without errexit (compgen finding nothing is not
# an error).
set -uo pipefail
script=$("$1" completions bash) || exit 1
eval "$script"

failures=0
# expect "WORDS..." "OFFERED": the last word is the one being completed (may be empty).
expect() {
  read -r -a COMP_WORDS <<<"$1"
  if [[ $1 == *" " ]]; then COMP_WORDS+=(""); fi
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _vellix_cli
  local offered="${COMPREPLY[*]}"
  if [ "$offered" != "$2" ]; then
    echo "'$1' offered '$offered', expected '$2'" >&2
    failures=$((failures + 1))
  fi
}

expect "vellix-cli st" "status"
expect "vellix-cli -c /tmp/config.toml quo" "quotes"
expect "vellix-cli place AAPL " "BUY SELL"
expect "vellix-cli place AAPL b" ""
expect "vellix-cli place --type " "LIMIT MARKET STOP STOP_LIMIT TRAIL TRAIL_LIMIT"
expect "vellix-cli place AAPL BUY 10 --exit-tif " "DAY GTC"
expect "vellix-cli place AAPL BUY 10 --trail-" "--trail-percent"
expect "vellix-cli mod" "modify"
expect "vellix-cli cancel-all --" "--help --yes --json"
expect "vellix-cli protect AAPL AAPL --remove-" "--remove-stop-loss --remove-take-profit"
expect "vellix-cli orders --w" "--wide"
expect "vellix-cli place AAPL BUY 10 --tif " "DAY GTC IOC FOK"
expect "vellix-cli place --price 187.5 AAPL " "BUY SELL"
expect "vellix-cli place AAPL BUY 10 --position-effect C" "CLOSING"
expect "vellix-cli cancel --" "--help --yes --json"
expect "vellix-cli completions " "bash zsh fish"
expect "vellix-cli help locate-" "locate-accept locate-decline"
expect "vellix-cli --" "--help --config --client-id --version"
[ "$failures" -eq 0 ] && echo "completions as expected"
exit "$failures"
