#!/usr/bin/env bash
# Local cloud throughput: a full fetch of 10,000 notes of 2 KB and a modify of
# 400 records, beside a plain SQLite loop on the same rows; and one 50 MB asset.
# Usage: bench/local_cloud.sh  (builds Release into build-bench/ first; set
# CK_BENCH_BUILD_DIR to build elsewhere)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/build_release.sh"
build_release local_cloud_bench
"$build/bench/local_cloud_bench"
