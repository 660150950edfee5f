#!/usr/bin/env bash
# Builds the kernel for fuzzing (fuzz/build-kernel.sh), links the file-name conversion fuzz target
# against it and runs it for the given number of seconds (default 60). Findings go to build/fuzz/.
#   fuzz/run-file-names.sh [seconds]
set -euo pipefail
source "$(dirname "$0")/build-kernel.sh"
seconds="${1:-60}"
clang++ -std=c++20 -O1 ${flags} -fsanitize=fuzzer -DQIB_BUILDING_KERNEL=1 -I"${root}/include" -I"${root}/src" \
  "${root}/fuzz/file_names_fuzz.cpp" ${libs} -o "${out}/file_names_fuzz"
mkdir -p "${out}/file_names_corpus"
"${out}/file_names_fuzz" -max_total_time="${seconds}" -max_len=1024 -artifact_prefix="${out}/" \
  "${out}/file_names_corpus"
