#!/usr/bin/env bash
# local-cloud-server's peak memory while it takes one request body at the 8 MiB
# limit of the database routes, for the shapes that cost the most: one long
# text, one thick with escapes, strings of a few KB down to a hundred-odd
# bytes, as many numbers as allowed, an object of many keys; two of them also
# chunked. A fresh server for each body, so that its peak (VmHWM) is that
# body's alone.
# Usage: bench/server_memory.sh  (builds Release into build-bench/ first; set
# CK_BENCH_BUILD_DIR to build elsewhere)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/build_release.sh"
build_release local-cloud-server
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/server_memory_bench.py" "$build/local-cloud-server" "$work"
