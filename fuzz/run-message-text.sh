#!/usr/bin/env bash
# Builds the kernel with clang for fuzzing (libFuzzer coverage, AddressSanitizer, UBSan), links
# the message-text fuzz target against it and runs it for the given number of seconds
# (default 60). Findings are written to build/fuzz/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${root}/build/fuzz"
seconds="${1:-60}"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function -fno-sanitize-recover=undefined -g"
cmake -S "${root}" -B "${out}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQIB_WERROR=OFF -DQIB_BENCH=OFF \
  -DCMAKE_C_FLAGS="${flags}" -DCMAKE_CXX_FLAGS="${flags}" >/dev/null
cmake --build "${out}" --target qib_kernel -j8 >/dev/null
clang++ -std=c++20 -O1 ${flags} -fsanitize=fuzzer -DQIB_BUILDING_KERNEL=1 -I"${root}/include" -I"${root}/src" \
  "${root}/fuzz/message_text_fuzz.cpp" "${out}/libqib_kernel.a" $(pkg-config --libs freetype2 fontconfig libpng) -lpthread -ldl \
  -o "${out}/message_text_fuzz"
mkdir -p "${out}/message_text_corpus"
"${out}/message_text_fuzz" -max_total_time="${seconds}" -max_len=8192 -artifact_prefix="${out}/" \
  "${out}/message_text_corpus"
