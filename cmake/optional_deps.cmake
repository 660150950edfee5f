# Libraries the kernel's platform layer links. Each is added here when the step that needs it lands.
set(QIB_OPTIONAL_LIBS "")
find_package(PkgConfig REQUIRED)

# Drawing layer: glyphs (FreeType, the standard rasteriser of outline fonts), finding the
# DejaVu files outside Debian's folder (fontconfig) and PNG snapshots of worlds (libpng,
# the reference PNG codec).
# All three are opened at their first use (src/platform/text/text.cpp, src/platform/images/png.cpp,
# through src/platform/dl/system_lib.h): FreeType at the first text measured or drawn, fontconfig
# only when the fonts are not in Debian's folder, libpng at the first PNG. The kernel takes their
# headers only; what calls them directly (a test) links PkgConfig::QIB_FREETYPE or ::QIB_PNG.
pkg_check_modules(QIB_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(QIB_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(QIB_PNG REQUIRED IMPORTED_TARGET libpng)
add_library(qib_fontconfig_headers INTERFACE)
target_include_directories(qib_fontconfig_headers INTERFACE ${QIB_FONTCONFIG_INCLUDE_DIRS})
add_library(qib_freetype_headers INTERFACE)
target_include_directories(qib_freetype_headers INTERFACE ${QIB_FREETYPE_INCLUDE_DIRS})
add_library(qib_png_headers INTERFACE)
target_include_directories(qib_png_headers INTERFACE ${QIB_PNG_INCLUDE_DIRS})
list(APPEND QIB_OPTIONAL_LIBS qib_freetype_headers qib_fontconfig_headers qib_png_headers)

# Image import: JPEG through libjpeg and GIF through giflib, the reference decoders of their formats
# (giflib ships no pkg-config file, so it is found as a plain library). The decoders open them at
# the first image of their kind (src/platform/dl/system_lib.h): the kernel takes their headers only.
find_package(JPEG REQUIRED)
find_library(QIB_GIF_LIBRARY gif REQUIRED)
find_path(QIB_GIF_INCLUDE gif_lib.h REQUIRED)
add_library(qib_gif INTERFACE)
target_include_directories(qib_gif INTERFACE ${QIB_GIF_INCLUDE})
add_library(qib_jpeg_headers INTERFACE)
target_include_directories(qib_jpeg_headers INTERFACE ${JPEG_INCLUDE_DIRS})
list(APPEND QIB_OPTIONAL_LIBS qib_jpeg_headers qib_gif)

# Sketch engine: OpenGL through EGL on Mesa's surfaceless platform, and GLU (the standard
# off-screen GL stack of Linux).
pkg_check_modules(QIB_EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(QIB_GL REQUIRED IMPORTED_TARGET gl)
pkg_check_modules(QIB_GLU REQUIRED IMPORTED_TARGET glu)
list(APPEND QIB_OPTIONAL_LIBS PkgConfig::QIB_EGL PkgConfig::QIB_GL PkgConfig::QIB_GLU)
