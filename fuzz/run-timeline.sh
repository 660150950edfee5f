#!/usr/bin/env bash
# Builds the kernel for fuzzing (fuzz/build-kernel.sh), links the timeline file fuzz target against it and runs it for the given number of
# seconds (default 60), seeded with tests/fixtures/timeline/fuzz. Findings are written to build/fuzz/.
#   fuzz/run-timeline.sh [seconds]
set -euo pipefail
source "$(dirname "$0")/build-kernel.sh"
seeds="${root}/tests/fixtures/timeline/fuzz"
seconds="${1:-60}"
clang++ -std=c++20 -O1 ${flags} -fsanitize=fuzzer -DQIB_BUILDING_KERNEL=1 -DQIB_FIXTURES="\"${root}/tests/fixtures\"" \
  -I"${root}/include" -I"${root}/src" "${root}/fuzz/timeline_fuzz.cpp" \
  ${libs} -o "${out}/timeline_fuzz"
mkdir -p "${out}/timeline_corpus"
cp -n "${seeds}"/* "${out}/timeline_corpus/" 2>/dev/null || true
"${out}/timeline_fuzz" -max_total_time="${seconds}" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="${out}/" "${out}/timeline_corpus"
