#!/usr/bin/env bash
# Builds the kernel for fuzzing (fuzz/build-kernel.sh), links the tables fuzz target against it and runs it for the given number of seconds
# (default 60). Findings are written to build/fuzz/.
set -euo pipefail
source "$(dirname "$0")/build-kernel.sh"
seconds="${1:-60}"
clang++ -std=c++20 -O1 ${flags} -fsanitize=fuzzer -DQIB_BUILDING_KERNEL=1 -I"${root}/include" -I"${root}/src" \
  "${root}/fuzz/tables_fuzz.cpp" ${libs} \
  -o "${out}/tables_fuzz"
mkdir -p "${out}/tables_corpus"
"${out}/tables_fuzz" -max_total_time="${seconds}" -max_len=8192 -artifact_prefix="${out}/" \
  "${out}/tables_corpus"
