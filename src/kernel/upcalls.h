// The calls the kernel makes into the layers above it, in one table. Every entry starts at a
// default that answers what the kernel does without that layer; start-up fills the table
// (wire_upcalls in src/app/startup.cpp). Filled on the main thread before other threads start;
// read from any thread.
#pragma once

#include <cstddef>
#include <string>

#include <qib/qib_types.h>

#include "kernel/console_object.h"

namespace qib {

struct KernelUpcalls {
    // Dispatch (the object model). The typed wrapper a class keeps for a direct-only method, or
    // null. For a class that looks up attributes: the attribute method entry for a selector that
    // reads ("getfoo") or writes ("foo") an attribute and is allowed, or null; *refused is set
    // when the selector names an attribute that refuses the access (no report then).
    t_messlist *(*typedwrapper)(t_class *c, t_symbol *sel);
    t_messlist *(*attr_method)(void *x, t_symbol *sel, bool *refused);

    // The console. console_changed: text to be shown was stored (text from bug waits for the
    // next redraw caused by something else); called with no console lock held. atom_text: one
    // atom as postatom shows it (empty text posts nothing). clipboard_put: text onto the
    // clipboard as 'TEXT'. console_window_methods: the window layer's methods of the console
    // object, read once when its class is built; null entries are not registered. file_path: the
    // POSIX path of a file name (one name, never a path) in the folder of a path id, false when
    // there is none (saving the console).
    void (*console_changed)(bool redraw);
    std::string (*atom_text)(const t_atom *a);
    void (*clipboard_put)(const char *bytes, std::size_t size);
    const ConsoleWindowMethods *(*console_window_methods)();
    bool (*file_path)(const char *name, short vol, std::string &path);

    // Building classes and freeing objects. freeobject_unregister drops one registration
    // reference (*still_registered set when one remains); freeobject_obex_free frees what the
    // object model keeps for an object; freeobject_purge drops its clocks, cords and queued
    // calls. strip_suffix: a file name without its file-type suffix; user_object_name: a name
    // for the patcher's list of user objects; class_store_filevolume: the folder a class's file
    // came from.
    void (*freeobject_unregister)(void *x, long *still_registered);
    void (*freeobject_obex_free)(void *x);
    void (*freeobject_purge)(void *x);
    t_symbol *(*strip_suffix)(t_symbol *filename);
    void (*user_object_name)(t_symbol *name);
    void (*class_store_filevolume)(t_class *c, short vol);
    // The object model's class records: class_addmethod adds an entry to a class of the newer
    // model (the typed helpers of method_table.h call it); class_space_store files a class under
    // its name in a name space ("box", "nobox") unless one of that name is there.
    t_qib_err (*class_addmethod)(t_class *c, method fn, const char *name, ...);
    void (*class_space_store)(t_symbol *space, t_class *c);

    // The compatibility calls that forward to later layers: the external time source's time and
    // the MIDI layer's external time format, the default path, box sizes, text boxes, dragging,
    // the temporary resource file and the program's packed version number.
    double (*external_time)();
    short (*external_format)();
    short (*default_path)();
    void (*box_size)(void *box, short width, short height, short update);
    void (*text_box)(void *patcher, t_symbol *s, short argc, t_atom *argv);
    void (*set_noworrymove)(short flag);
    short (*temp_resfile)();
    long (*app_version)();
};

extern KernelUpcalls g_kernel_up;

} // namespace qib
