// The hand-over of the kernel's functions to the plug-in API library (libqibapi.so). At the very
// start of start-up the library is found and loaded, abi_set(1) is called, and the publications
// of src/plugins/api/publications.txt are handed over: all in one call (qibapi_fill) to a library
// built from the same table, else, in order, each through its fset_ setter with the kernel
// function's address. The fixed variables it defines are filled once the symbols exist.
// Main thread, start-up and shut-down only.
#pragma once

#include <string>

namespace qib {

namespace dl {
struct Library;
}

// Hands the publications to an opened library: in one call when `at_once` and the library takes
// it (answers true), else through the setters one by one (answers false).
bool publish_table(dl::Library *lib, bool at_once);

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
