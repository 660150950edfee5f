#!/usr/bin/env bash
# Builds the kernel for fuzzing (fuzz/build-kernel.sh), links the 'cfrg' walk fuzz target against it and runs it for the given number of seconds
# (default 60). Findings are written to build/fuzz/.
set -euo pipefail
source "$(dirname "$0")/build-kernel.sh"
seconds="${1:-60}"
clang++ -std=c++20 -O1 ${flags} -fsanitize=fuzzer -DQIB_BUILDING_KERNEL=1 -I"${root}/include" -I"${root}/src" \
  "${root}/fuzz/cfrg_fuzz.cpp" ${libs} \
  -o "${out}/cfrg_fuzz"
mkdir -p "${out}/cfrg_corpus"
"${out}/cfrg_fuzz" -max_total_time="${seconds}" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="${out}/" \
  "${out}/cfrg_corpus"
