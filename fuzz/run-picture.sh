#!/usr/bin/env bash
# Builds the kernel with clang for fuzzing (libFuzzer coverage, AddressSanitizer, UBSan), links
# the picture-reader fuzz target against it and runs it for the given number of seconds
# (default 60), seeded with the picture fixtures. Findings are written to build/fuzz/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${root}/build/fuzz"
seconds="${1:-60}"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function -fno-sanitize-recover=undefined -g"
cmake -S "${root}" -B "${out}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQIB_WERROR=OFF -DQIB_BENCH=OFF \
  -DCMAKE_C_FLAGS="${flags}" -DCMAKE_CXX_FLAGS="${flags}" >/dev/null
cmake --build "${out}" --target qib_kernel -j8 >/dev/null
clang++ -std=c++20 -O1 ${flags} -fsanitize=fuzzer -DQIB_BUILDING_KERNEL=1 -I"${root}/include" -I"${root}/src" \
  "${root}/fuzz/picture_fuzz.cpp" "${out}/libqib_kernel.a" $(pkg-config --libs freetype2 fontconfig libpng) -lpthread -ldl \
  -o "${out}/picture_fuzz"
mkdir -p "${out}/picture_corpus"
cp -n "${root}"/tests/fixtures/gfx/*.pict "${out}/picture_corpus/" 2>/dev/null || true
"${out}/picture_fuzz" -max_total_time="${seconds}" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="${out}/" \
  "${out}/picture_corpus"
