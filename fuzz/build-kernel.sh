# Sourced by the fuzz run scripts: builds the kernel with clang for fuzzing (libFuzzer coverage,
# AddressSanitizer, UBSan) into build/fuzz and sets root, out, flags and libs for the caller.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${root}/build/fuzz"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function -fno-sanitize-recover=undefined -g"
cmake -S "${root}" -B "${out}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQIB_WERROR=OFF -DQIB_BENCH=OFF \
  -DCMAKE_C_FLAGS="${flags}" -DCMAKE_CXX_FLAGS="${flags}" >/dev/null
cmake --build "${out}" --target qib_kernel -j8 >/dev/null
libs="${out}/libqib_kernel.a $(pkg-config --libs freetype2 fontconfig libpng egl gl glu) -ljpeg -lgif -lpthread -ldl"
