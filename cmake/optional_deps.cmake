# Libraries the kernel's platform layer links. Each is added here when the step that needs it lands.
set(QIB_OPTIONAL_LIBS "")
find_package(PkgConfig REQUIRED)

# Drawing layer: glyphs (FreeType, the standard rasteriser of outline fonts), finding the
# DejaVu files outside Debian's folder (fontconfig) and PNG snapshots of worlds (libpng,
# the reference PNG codec).
pkg_check_modules(QIB_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(QIB_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(QIB_PNG REQUIRED IMPORTED_TARGET libpng)
list(APPEND QIB_OPTIONAL_LIBS PkgConfig::QIB_FREETYPE PkgConfig::QIB_FONTCONFIG PkgConfig::QIB_PNG)
