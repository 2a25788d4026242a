#!/usr/bin/env bash
# The helper through its web backend and a local-cloud-server, beside the helper
# on the embedded local cloud, each on a fresh store: a push of 400 notes of 2 KB,
# a push and a pull of one 50 MB note, a full pull of 10,000 notes; the helper's
# peak memory on the 50 MB push and pull.
# Usage: bench/web.sh  (builds Release into build-bench/ first; set
# CK_BENCH_BUILD_DIR to build elsewhere)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/build_release.sh"
build_release cloudkit-helper local-cloud-server
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset CORVANTIS_ICLOUD_PROTOCOL_ONLY CORVANTIS_ICLOUD_CONTAINER
python3 "$root/bench/web_bench.py" "$build/cloudkit-helper" "$build/local-cloud-server" "$work"
