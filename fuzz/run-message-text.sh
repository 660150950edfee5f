#!/usr/bin/env bash
# Builds the message-text fuzz target with clang (libFuzzer, AddressSanitizer, UBSan) over the
# runtime sources and runs it for the given number of seconds (default 60).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${root}/build/fuzz"
mkdir -p "${out}/corpus"
seconds="${1:-60}"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -DQIB_BUILDING_KERNEL=1 -I"${root}/include" -I"${root}/src" \
  "${root}/fuzz/message_text_fuzz.cpp" "${root}"/src/runtime/*.cpp -lpthread -ldl \
  -o "${out}/message_text_fuzz"
"${out}/message_text_fuzz" -max_total_time="${seconds}" -max_len=8192 -artifact_prefix="${out}/" "${out}/corpus"
