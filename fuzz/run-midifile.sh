#!/usr/bin/env bash
# Builds the kernel for fuzzing (fuzz/build-kernel.sh), links the sequence-file fuzz target against it and runs it for the given number
# of seconds (default 60), seeded with tests/fixtures/midi/seeds. Findings are written to build/fuzz/.
set -euo pipefail
source "$(dirname "$0")/build-kernel.sh"
seconds="${1:-60}"
clang++ -std=c++20 -O1 ${flags} -fsanitize=fuzzer -DQIB_BUILDING_KERNEL=1 -I"${root}/include" -I"${root}/src" \
  "${root}/fuzz/midifile_fuzz.cpp" ${libs} -o "${out}/midifile_fuzz"
mkdir -p "${out}/midifile_corpus"
cp -n "${root}/tests/fixtures/midi/seeds"/* "${out}/midifile_corpus/" 2>/dev/null || true
"${out}/midifile_fuzz" -max_total_time="${seconds}" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="${out}/" "${out}/midifile_corpus"
