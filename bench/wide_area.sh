#!/usr/bin/env bash
# The web backend across a slow link: a local-cloud-server behind a proxy that
# delays every packet (bench/latency_proxy.py), at 0 and 50 ms round trip; see
# bench/wide_area_bench.py for the cases. CORVANTIS_ICLOUD_WEB_TRANSFERS, when
# set, reaches the helpers.
# Usage: bench/wide_area.sh  (builds Release into build-bench/ first; set
# CK_BENCH_BUILD_DIR to build elsewhere)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/build_release.sh"
build_release cloudkit-helper local-cloud-server
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
transfers=${CORVANTIS_ICLOUD_WEB_TRANSFERS-}
unset CORVANTIS_ICLOUD_PROTOCOL_ONLY CORVANTIS_ICLOUD_CONTAINER
[ -n "$transfers" ] && export CORVANTIS_ICLOUD_WEB_TRANSFERS=$transfers
python3 "$root/bench/wide_area_bench.py" "$build/cloudkit-helper" "$build/local-cloud-server" "$work"
