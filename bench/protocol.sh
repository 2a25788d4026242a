#!/usr/bin/env bash
# Line throughput of the helper in protocol-only mode, beside `jq -c` and `cat`
# on the same streams: 200,000 hello lines, and one line carrying a 50 MB string.
# Usage: bench/protocol.sh  (builds Release into build-bench/ first; set
# CK_BENCH_BUILD_DIR to build elsewhere)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/build_release.sh"
build_release cloudkit-helper line_write_floor
helper="$build/cloudkit-helper"
floor="$build/bench/line_write_floor"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

lines=200000
python3 - "$work" "$lines" <<'PY'
import sys
work, n = sys.argv[1], int(sys.argv[2])
with open(f"{work}/hellos.jsonl", "w") as f:
    for i in range(n):
        f.write('{"cmd":"hello","req":%d}\n' % i)
with open(f"{work}/big.jsonl", "w") as f:
    f.write('{"cmd":"hello","req":"' + "x" * (50 * 1024 * 1024) + '"}\n')
PY

# Seconds until the command's last expected line arrives (the helper then waits
# its fixed two seconds before exiting; that wait is not throughput).
time_cmd() {  # name input expected-lines command...
  local name=$1 input=$2 expect=$3; shift 3
  local start
  start=$(date +%s.%N)
  "$@" <"$input" | { head -n "$expect" >/dev/null; date +%s.%N >"$work/done.$name"; cat >/dev/null; }
  echo "$(cat "$work/done.$name") - $start" | bc -l
}

peak_kb() {  # input command...
  local input=$1; shift
  /usr/bin/time -f %M "$@" <"$input" 2>&1 >/dev/null | tail -n1
}

# Best and median of several runs: the machine's other work makes single runs noisy.
runs=5
best_median() {  # name input expected-lines command...
  local name=$1 input=$2 expect=$3; shift 3
  for _ in $(seq "$runs"); do time_cmd "$name" "$input" "$expect" "$@"; done |
    sort -g | awk '{t[NR]=$1} END {print t[1], t[int((NR+1)/2)]}'
}

bytes_big=$(stat -c %s "$work/big.jsonl")
printf '%-26s %9s %9s %14s\n' "stream / tool (${runs} runs)" "best s" "median s" "best rate"
tool_cmd() {  # sets cmd to the command line of the named tool
  case $1 in
    helper) cmd=("$helper" --no-cloudkit) ;;
    jq) cmd=(jq -c .) ;;
    cat) cmd=(cat) ;;
    floor) cmd=("$floor" "$lines") ;;  # one write(2) per line, nothing else
  esac
}

for tool in helper jq cat floor; do
  tool_cmd "$tool"
  read -r best median < <(best_median "$tool" "$work/hellos.jsonl" "$lines" "${cmd[@]}")
  printf '%-26s %9.3f %9.3f %11.0f l/s\n' "200k hellos / $tool" "$best" "$median" \
    "$(echo "$lines / $best" | bc -l)"
done
for tool in helper jq cat; do
  tool_cmd "$tool"
  read -r best median < <(best_median "$tool" "$work/big.jsonl" 1 "${cmd[@]}")
  printf '%-26s %9.3f %9.3f %10.0f MB/s\n' "50 MB line / $tool" "$best" "$median" \
    "$(echo "$bytes_big / 1048576 / $best" | bc -l)"
done
kb=$(peak_kb "$work/big.jsonl" "$helper" --no-cloudkit)
printf 'helper peak memory on the 50 MB line: %d MB (%.1f x the line)\n' $((kb / 1024)) \
  "$(echo "$kb * 1024 / $bytes_big" | bc -l)"
