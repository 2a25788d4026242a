#!/usr/bin/env bash
# local-cloud-server beside the embedded local cloud on one store: a full
# changes/zone fetch of 10,000 notes of 2 KB in pages of 200 and a 200-operation
# records/modify, each against the same work through the embedded cloud; then
# one small request on fresh and on kept-alive connections (a GET, and a POST
# from a client that writes head and body apart), alone and while 40
# slow clients hold connections open, partway through their heads or bodies.
# Usage: bench/server.sh  (builds Release into build-bench/ first; set
# CK_BENCH_BUILD_DIR to build elsewhere)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/build_release.sh"
build_release server_bench
"$build/bench/server_bench"
