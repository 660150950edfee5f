#!/usr/bin/env bash
# Builds the kernel for fuzzing (fuzz/build-kernel.sh), links the image decoder fuzz target against it and runs it for the given
# number of seconds (default 60), seeded with small PNG, JPEG and GIF files made by netpbm and ImageMagick. Findings are written
# to build/fuzz/.
set -euo pipefail
source "$(dirname "$0")/build-kernel.sh"
seconds="${1:-60}"
clang++ -std=c++20 -O1 ${flags} -fsanitize=fuzzer -DQIB_BUILDING_KERNEL=1 -I"${root}/include" -I"${root}/src" \
  "${root}/fuzz/images_fuzz.cpp" ${libs} \
  -o "${out}/images_fuzz"
corpus="${out}/images_corpus"
mkdir -p "${corpus}"
convert -size 7x5 gradient:red-blue "${corpus}/seed.ppm"
pnmtopng "${corpus}/seed.ppm" > "${corpus}/seed.png"
convert "${corpus}/seed.ppm" -quality 80 "${corpus}/seed.jpg"
convert "${corpus}/seed.ppm" -interlace JPEG "${corpus}/progressive.jpg"
ppmtogif "${corpus}/seed.ppm" > "${corpus}/seed.gif" 2>/dev/null
convert -size 3x3 xc:red -size 3x3 xc:lime -set delay 10 "${corpus}/anim.gif"
rm -f "${corpus}/seed.ppm"
"${out}/images_fuzz" -max_total_time="${seconds}" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="${out}/" \
  "${corpus}"
