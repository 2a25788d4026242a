# Sourced by the benchmark scripts: installs what is missing and builds the
# named targets in Release into $CK_BENCH_BUILD_DIR (default build-bench/),
# setting `build` to that directory. Expects `root` to be the project root.
build_release() {  # targets...
  build=${CK_BENCH_BUILD_DIR:-$root/build-bench}
  "$root/scripts/install-deps" >/dev/null
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCK_BUILD_TESTS=OFF \
    -DCK_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" --target "$@" -j"$(nproc)" >/dev/null
}
