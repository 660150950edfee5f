// The hand-over of the kernel's functions to the plug-in API library (libqibapi.so). At the very
// start of start-up the library is found and loaded, abi_set(1) is called, and for each
// publication of src/plugins/api/publications.txt, in order, its fset_ setter is called with the
// kernel function's address. The fixed variables it defines are filled once the symbols exist.
// Main thread, start-up and shut-down only.
#pragma once

#include <string>

namespace qib {

// Where the library is looked for: QIB_API_LIBRARY when set (a missing file means none), else
// beside the executable, else the system-wide library folder. Empty when there is none.
std::string api_library_path();

} // namespace qib

extern "C" {
void machoglue_init(void);
void machoglue_fill_variables(void); // once the symbol table and the object model's symbols exist
void machoglue_close(void);
int machoglue_loaded(void);
}
