#!/usr/bin/env bash
# Builds the kernel for fuzzing (fuzz/build-kernel.sh), links the collective fuzz target against it
# and runs it for the given number of seconds (default 60), seeded with the collectives of
# tests/fixtures/collectives. Findings are written to build/fuzz/.
#   fuzz/run-collective.sh [seconds]
set -euo pipefail
source "$(dirname "$0")/build-kernel.sh"
seconds="${1:-60}"
clang++ -std=c++20 -O1 ${flags} -fsanitize=fuzzer -DQIB_BUILDING_KERNEL=1 \
  -I"${root}/include" -I"${root}/src" "${root}/fuzz/collective_fuzz.cpp" ${libs} -o "${out}/collective_fuzz"
corpus="${out}/collective_corpus"
mkdir -p "${corpus}"
cp "${root}"/tests/fixtures/collectives/*.qbf "${corpus}/"
"${out}/collective_fuzz" -max_total_time="${seconds}" -artifact_prefix="${out}/" "${corpus}"
