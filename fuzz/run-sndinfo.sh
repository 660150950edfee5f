#!/usr/bin/env bash
# Builds the kernel for fuzzing (fuzz/build-kernel.sh), links the sound-file header fuzz target against it and runs it for the given
# number of seconds (default 60), seeded with the real sound files the tests read. Findings are written to build/fuzz/.
set -euo pipefail
source "$(dirname "$0")/build-kernel.sh"
seconds="${1:-60}"
clang++ -std=c++20 -O1 ${flags} -fsanitize=fuzzer -DQIB_BUILDING_KERNEL=1 -I"${root}/include" -I"${root}/src" \
  "${root}/fuzz/sndinfo_fuzz.cpp" ${libs} \
  -o "${out}/sndinfo_fuzz"
mkdir -p "${out}/sndinfo_corpus"
for f in /usr/lib/python3.11/test/audiodata/pluck-* /usr/lib/python3.11/test/sndhdrdata/* /usr/lib/python3.11/test/audiotest.au; do
  [ -f "$f" ] && head -c 4096 "$f" > "${out}/sndinfo_corpus/$(basename "$f")"
done
"${out}/sndinfo_fuzz" -max_total_time="${seconds}" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="${out}/" \
  "${out}/sndinfo_corpus"
