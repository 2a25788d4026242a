#!/usr/bin/env bash
# Push throughput into the local cloud: one note whose 50 MB content travels as
# an attachment, and 400 notes of 2 KB, beside `cat` and `cp` of the same bytes;
# peak and settled memory of the helper.
# Usage: bench/push.sh  (builds Release into build-bench/ first; set
# CK_BENCH_BUILD_DIR to build elsewhere)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/build_release.sh"
build_release cloudkit-helper
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp"
# A store, state and temporary directory of the benchmark's own; cloud mode.
export CORVANTIS_ICLOUD_LOCAL_STORE="$work/store" CORVANTIS_ICLOUD_STATE_DIR="$work/state"
export TMPDIR="$work/tmp"
unset CORVANTIS_ICLOUD_PROTOCOL_ONLY CORVANTIS_ICLOUD_CONTAINER
python3 "$root/bench/push_bench.py" "$build/cloudkit-helper" "$work"
