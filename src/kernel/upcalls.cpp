/*
 * Gives each kernel upcall a default and defines the table that starts out holding them, so no
 * entry is null before start-up fills it. Some defaults quietly return a neutral answer; others
 * first report the feature through upcall_unavailable. A static initializer registers list, which
 * compares each pointer in the table with its default to tell whether it has been replaced. A new
 * entry therefore needs three things here: a default, a line in list and an initializer in the
 * table.
 */
#include "kernel/upcalls.h"

#include "kernel/upcall.h"

namespace qib {

namespace {

t_messlist *no_typedwrapper(t_class *, t_symbol *) { return nullptr; }
// Leaves the refused flag as it was, so the flag means something only if the caller cleared it
// before the call.
t_messlist *no_attr_method(void *, t_symbol *, bool *) { return nullptr; }

void no_console_changed(bool) {}
std::string no_atom_text(const t_atom *) { return {}; }
void no_clipboard_put(const char *, std::size_t) { upcall_unavailable("kernel.clipboard_put"); }
const ConsoleWindowMethods *no_console_window_methods()
{
    // Static, so that the returned address stays valid after the call.
    static const ConsoleWindowMethods none;
    return &none;
}
bool no_file_path(const char *, short, std::string &)
{
    // The path string is left unchanged; only the false result tells the caller that there is
    // none.
    upcall_unavailable("kernel.file_path");
    return false;
}

// The result must be written: without it the caller would read whatever its variable held before.
// 0 means that no registration remains.
void no_freeobject_unregister(void *, long *still_registered) { *still_registered = 0; }
void no_freeobject_obex_free(void *) {}
void no_freeobject_purge(void *) {}
// Hands back the same symbol, suffix included, so the caller still has a usable name.
t_symbol *no_strip_suffix(t_symbol *filename) { return filename; }
void no_user_object_name(t_symbol *) {}
void no_class_store_filevolume(t_class *, short) {}
t_qib_err no_class_addmethod(t_class *, method, const char *, ...)
{
    // The variable arguments are not read, so nothing is added to the class and the caller gets an
    // error code.
    upcall_unavailable("kernel.class_addmethod");
    return QIB_ERR_GENERIC;
}
void no_class_space_store(t_symbol *, t_class *) { upcall_unavailable("kernel.class_space_store"); }

double no_external_time() { return 0; }
short no_external_format() { return 0; }
short no_default_path() { return 0; }
void no_box_size(void *, short, short, short) { upcall_unavailable("kernel.box_size"); }
void no_text_box(void *, t_symbol *, short, t_atom *) { upcall_unavailable("kernel.text_box"); }
void no_set_noworrymove(short) {}
short no_temp_resfile()
{
    upcall_unavailable("kernel.temp_resfile");
    return 0;
}

// The version the program reports when it cannot read its own: 4.6.0.
long no_app_version() { return 0x460; }

void list(std::vector<UpcallState> &out)
{
    // Each line must name the same default as the table's initializer below; with a different one
    // the entry would count as bound from the start.
    const KernelUpcalls &u = g_kernel_up;
    upcall_state(out, "kernel.typedwrapper", u.typedwrapper, no_typedwrapper);
    upcall_state(out, "kernel.attr_method", u.attr_method, no_attr_method);
    upcall_state(out, "kernel.console_changed", u.console_changed, no_console_changed);
    upcall_state(out, "kernel.atom_text", u.atom_text, no_atom_text);
    upcall_state(out, "kernel.clipboard_put", u.clipboard_put, no_clipboard_put);
    upcall_state(out, "kernel.console_window_methods", u.console_window_methods, no_console_window_methods);
    upcall_state(out, "kernel.file_path", u.file_path, no_file_path);
    upcall_state(out, "kernel.freeobject_unregister", u.freeobject_unregister, no_freeobject_unregister);
    upcall_state(out, "kernel.freeobject_obex_free", u.freeobject_obex_free, no_freeobject_obex_free);
    upcall_state(out, "kernel.freeobject_purge", u.freeobject_purge, no_freeobject_purge);
    upcall_state(out, "kernel.strip_suffix", u.strip_suffix, no_strip_suffix);
    upcall_state(out, "kernel.user_object_name", u.user_object_name, no_user_object_name);
    upcall_state(out, "kernel.class_store_filevolume", u.class_store_filevolume, no_class_store_filevolume);
    upcall_state(out, "kernel.class_addmethod", u.class_addmethod, no_class_addmethod);
    upcall_state(out, "kernel.class_space_store", u.class_space_store, no_class_space_store);
    upcall_state(out, "kernel.external_time", u.external_time, no_external_time);
    upcall_state(out, "kernel.external_format", u.external_format, no_external_format);
    upcall_state(out, "kernel.default_path", u.default_path, no_default_path);
    upcall_state(out, "kernel.box_size", u.box_size, no_box_size);
    upcall_state(out, "kernel.text_box", u.text_box, no_text_box);
    upcall_state(out, "kernel.set_noworrymove", u.set_noworrymove, no_set_noworrymove);
    upcall_state(out, "kernel.temp_resfile", u.temp_resfile, no_temp_resfile);
    upcall_state(out, "kernel.app_version", u.app_version, no_app_version);
}

// The variable exists for its initializer, which registers list before main_thread work such as
// start-up can ask for the states.
const bool s_listed = upcall_register(list);

} // namespace

// constinit has the table filled at compile time, so static initializers in other files already
// find the defaults in it. The initializers must keep the order of the struct's fields, and a
// field left out would be null.
constinit KernelUpcalls g_kernel_up = {
    .typedwrapper = no_typedwrapper,
    .attr_method = no_attr_method,
    .console_changed = no_console_changed,
    .atom_text = no_atom_text,
    .clipboard_put = no_clipboard_put,
    .console_window_methods = no_console_window_methods,
    .file_path = no_file_path,
    .freeobject_unregister = no_freeobject_unregister,
    .freeobject_obex_free = no_freeobject_obex_free,
    .freeobject_purge = no_freeobject_purge,
    .strip_suffix = no_strip_suffix,
    .user_object_name = no_user_object_name,
    .class_store_filevolume = no_class_store_filevolume,
    .class_addmethod = no_class_addmethod,
    .class_space_store = no_class_space_store,
    .external_time = no_external_time,
    .external_format = no_external_format,
    .default_path = no_default_path,
    .box_size = no_box_size,
    .text_box = no_text_box,
    .set_noworrymove = no_set_noworrymove,
    .temp_resfile = no_temp_resfile,
    .app_version = no_app_version,
};

} // namespace qib
