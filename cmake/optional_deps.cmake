# Libraries the kernel's platform layer links. Each is added here when the step that needs it lands.
set(QIB_OPTIONAL_LIBS "")
find_package(PkgConfig REQUIRED)
