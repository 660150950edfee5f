#!/usr/bin/env bash
# Builds the kernel for fuzzing (fuzz/build-kernel.sh), links the picture-reader fuzz target against it and runs it for the given number of seconds
# (default 60), seeded with the picture fixtures. Findings are written to build/fuzz/.
set -euo pipefail
source "$(dirname "$0")/build-kernel.sh"
seconds="${1:-60}"
clang++ -std=c++20 -O1 ${flags} -fsanitize=fuzzer -DQIB_BUILDING_KERNEL=1 -I"${root}/include" -I"${root}/src" \
  "${root}/fuzz/picture_fuzz.cpp" ${libs} \
  -o "${out}/picture_fuzz"
mkdir -p "${out}/picture_corpus"
cp -n "${root}"/tests/fixtures/gfx/*.pict "${out}/picture_corpus/" 2>/dev/null || true
"${out}/picture_fuzz" -max_total_time="${seconds}" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="${out}/" \
  "${out}/picture_corpus"
