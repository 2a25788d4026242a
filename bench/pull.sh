#!/usr/bin/env bash
# Pull throughput from the local cloud: 10,000 notes of 2 KB, and one note whose
# 50 MB content comes back from an attachment, beside `cat` of the same bytes.
# Usage: bench/pull.sh  (builds Release into build-bench/ first; set
# CK_BENCH_BUILD_DIR to build elsewhere, CK_BENCH_WORK to an existing directory
# to keep the seeded store there and reuse it on the next run)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/build_release.sh"
build_release cloudkit-helper
if [ -n "${CK_BENCH_WORK:-}" ]; then
  work=$CK_BENCH_WORK
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
# A store and state directory of the benchmark's own; cloud mode.
export CORVANTIS_ICLOUD_LOCAL_STORE="$work/store" CORVANTIS_ICLOUD_STATE_DIR="$work/state"
unset CORVANTIS_ICLOUD_PROTOCOL_ONLY CORVANTIS_ICLOUD_CONTAINER
python3 "$root/bench/pull_bench.py" "$build/cloudkit-helper" "$work"
