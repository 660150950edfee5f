#!/usr/bin/env bash
# Links the alsaseq codec fuzz target (the codec is plain C over libasound) and runs it for the
# given number of seconds (default 60). Findings are written to build/fuzz/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${root}/build/fuzz"
mkdir -p "${out}/alsaseq_corpus"
seconds="${1:-60}"
for c in alsaseq_codec alsaseq_lib; do
  clang -c -O1 -g -fsanitize=fuzzer-no-link,address,undefined -D_GNU_SOURCE \
    "${root}/plugins/mididrivers/${c}.c" -o "${out}/${c}.o"
done
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -D_GNU_SOURCE \
  "${root}/fuzz/alsaseq_fuzz.cpp" "${out}/alsaseq_codec.o" "${out}/alsaseq_lib.o" -lasound -o "${out}/alsaseq_fuzz"
"${out}/alsaseq_fuzz" -max_total_time="${seconds}" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="${out}/" \
  "${out}/alsaseq_corpus"
