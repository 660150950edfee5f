#!/usr/bin/env bash
# Links the instance-request fuzz target (the parser alone: no Qt, no kernel) and runs it for the
# given number of seconds (default 60). Findings are written to build/fuzz/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${root}/build/fuzz"
mkdir -p "${out}/instance_request_corpus"
seconds="${1:-60}"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I"${root}/src" \
  "${root}/fuzz/instance_request_fuzz.cpp" "${root}/src/platform/host/qt/qt_instance_request.cpp" \
  -o "${out}/instance_request_fuzz"
printf 'qib-open\n/a.pat\n\n' > "${out}/instance_request_corpus/seed"
"${out}/instance_request_fuzz" -max_total_time="${seconds}" -max_len=16384 -artifact_prefix="${out}/" \
  "${out}/instance_request_corpus"
