#!/usr/bin/env bash
# Builds the kernel for fuzzing (fuzz/build-kernel.sh), links the binary-reader fuzz target against it and runs it for the given number of seconds
# (default 60), seeded with tests/fixtures/loader/fuzz. Findings are written to build/fuzz/.
#   fuzz/run-loader.sh [seconds]
#   fuzz/run-loader.sh seeds      rewrites the seed corpus with the writer (fuzz/loader_seeds.cpp)
set -euo pipefail
source "$(dirname "$0")/build-kernel.sh"
seeds="${root}/tests/fixtures/loader/fuzz"
if [ "${1:-}" = seeds ]; then
  clang++ -std=c++20 -O1 -fsanitize=address,undefined -fno-sanitize=function -g -DQIB_BUILDING_KERNEL=1 \
    -I"${root}/include" -I"${root}/src" "${root}/fuzz/loader_seeds.cpp" ${libs} -o "${out}/loader_seeds"
  mkdir -p "${seeds}"
  "${out}/loader_seeds" "${seeds}"
  exit 0
fi
seconds="${1:-60}"
clang++ -std=c++20 -O1 ${flags} -fsanitize=fuzzer -DQIB_BUILDING_KERNEL=1 -DQIB_FIXTURES="\"${root}/tests/fixtures\"" \
  -I"${root}/include" -I"${root}/src" "${root}/fuzz/loader_fuzz.cpp" ${libs} -o "${out}/loader_fuzz"
mkdir -p "${out}/loader_corpus"
cp -n "${seeds}"/* "${out}/loader_corpus/" 2>/dev/null || true
"${out}/loader_fuzz" -max_total_time="${seconds}" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="${out}/" "${out}/loader_corpus"
