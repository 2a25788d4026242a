#!/usr/bin/env bash
# Local cloud throughput: a full fetch of 10,000 notes of 2 KB and a modify of
# 400 records, beside a plain SQLite loop on the same rows; and one 50 MB asset.
# Usage: bench/local_cloud.sh  (builds Release into build-bench/ first)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps" >/dev/null
cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DCK_BUILD_TESTS=OFF \
  -DCK_BUILD_BENCH=ON >/dev/null
cmake --build "$root/build-bench" --target local_cloud_bench -j"$(nproc)" >/dev/null
"$root/build-bench/bench/local_cloud_bench"
