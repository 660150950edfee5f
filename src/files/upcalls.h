// The calls the files layer makes up into the layers above it, in one table. Start-up fills it
// (wire_upcalls); until then every entry answers what a program without that layer would.
// Main thread, like the loader.
#pragma once

#include <string>

#include <qib/qib_files.h>
#include <qib/qib_message.h>

namespace qib {

struct FilesUpcalls {
    // Loads an external's code from the file found for classname; 0 when the class now exists.
    // Unfilled: not loaded (posts once that externals are not available).
    short (*external_load)(const char *name, short path, t_symbol *classname);
    // Evaluates a document's lines and answers the top patcher they made, or the top object of a
    // document that makes something else (see patcher_evaluate). Unfilled: nothing is made.
    void *(*patcher_evaluate)(t_binbuf *b, short argc, t_atom *argv, bool document, bool loadbang);
    // The same for a binary document's atoms (see patcher_evaluate_atoms). Unfilled: nothing.
    void *(*patcher_evaluate_atoms)(long count, t_atom *atoms, short argc, t_atom *argv, bool loadbang);
    // Marks a patcher as the contents of the abstraction `name`. Unfilled: nothing.
    void (*patcher_setclass)(void *patcher, t_symbol *name);
    // Opens a document that is not a patcher in a text window; false when it was not opened
    // (the loader then reports it). Unfilled: false.
    bool (*open_as_text)(const char *name, short path, t_binbuf *contents);
    // The loadbang queue around an outermost load. Unfilled: nothing.
    void (*loadbang_clearqueue)();
    void (*loadbang_dequeue)();
    // Looks a name up in the open collectives: 0 with the collective's path id and the entry's
    // type when found. Unfilled: not found (-1).
    short (*collective_filesearch)(char *name, short *path, t_fourcc *type, const t_fourcc *types, short n);
    // Given the bytes after an enciphered binary patcher's header, replaces them by the plain
    // stream and answers true. Unfilled: false (the file is refused).
    bool (*binfile_decipher)(std::string &bytes);
    // Adds a resource to the program's temporary resource file, where resource lookups find it:
    // 0, -194 when one of that type and id (or name) is there, -1 when there is no such file.
    // Unfilled: -1.
    short (*resource_install)(t_fourcc type, short id, const std::string &name, std::string bytes);
    // Records a document opened from outside in the recent-files list. Unfilled: nothing.
    short (*recent_add)(const char *name, short path, t_fourcc type);
};

extern FilesUpcalls g_files_up;

} // namespace qib
