/*
 * Fills the table g_files_up with default functions, so that a call through any entry has a target
 * before the upper layers are wired in. The defaults answer a failure value or do nothing, and
 * some also pass the call's name to upcall_unavailable. list_entries hands each entry, beside its
 * default, to upcall_state, and is itself registered during static initialisation.
 */
#include "files/upcalls.h"

#include "files/loader.h"
#include "kernel/upcall.h"

namespace qib {
namespace {

short no_external_load(const char *, short, t_symbol *)
{
    upcall_unavailable("files.external_load");
    return -1;
}

void *no_patcher_evaluate(t_binbuf *, short, t_atom *, bool, bool)
{
    upcall_unavailable("files.patcher_evaluate");
    return nullptr;
}

void *no_patcher_evaluate_atoms(long, t_atom *, short, t_atom *, bool)
{
    upcall_unavailable("files.patcher_evaluate_atoms");
    return nullptr;
}

void no_patcher_setclass(void *, t_symbol *) {}

// The loader reports the file itself.
bool no_open_as_text(const char *, short, t_binbuf *) { return false; }

void no_loadbang() {}

// Answers -1 for not found and leaves name, path and type as they were.
short no_collective_filesearch(char *, short *, t_fourcc *, const t_fourcc *, short) { return -1; }

bool no_binfile_decipher(std::string &)
{
    upcall_unavailable("files.binfile_decipher");
    return false;
}

short no_resource_install(t_fourcc, short, const std::string &, std::string)
{
    upcall_unavailable("files.resource_install");
    return -1;
}

short no_recent_add(const char *, short, t_fourcc) { return 0; }

} // namespace

// Designated initialisers must follow the order of declaration in FilesUpcalls, and an entry left
// out would be null, so a new entry needs a default here and a line in list_entries. no_loadbang
// serves both queue calls.
FilesUpcalls g_files_up = {
    .external_load = no_external_load,
    .patcher_evaluate = no_patcher_evaluate,
    .patcher_evaluate_atoms = no_patcher_evaluate_atoms,
    .patcher_setclass = no_patcher_setclass,
    .open_as_text = no_open_as_text,
    .loadbang_clearqueue = no_loadbang,
    .loadbang_dequeue = no_loadbang,
    .collective_filesearch = no_collective_filesearch,
    .binfile_decipher = no_binfile_decipher,
    .resource_install = no_resource_install,
    .recent_add = no_recent_add,
};

namespace {

void list_entries(std::vector<UpcallState> &out)
{
    // The table is read when the listing runs, so it shows the entries as filled at that moment.
    const FilesUpcalls &t = g_files_up;
    upcall_state(out, "files.external_load", t.external_load, no_external_load);
    upcall_state(out, "files.patcher_evaluate", t.patcher_evaluate, no_patcher_evaluate);
    upcall_state(out, "files.patcher_evaluate_atoms", t.patcher_evaluate_atoms, no_patcher_evaluate_atoms);
    upcall_state(out, "files.patcher_setclass", t.patcher_setclass, no_patcher_setclass);
    upcall_state(out, "files.open_as_text", t.open_as_text, no_open_as_text);
    upcall_state(out, "files.loadbang_clearqueue", t.loadbang_clearqueue, no_loadbang);
    upcall_state(out, "files.loadbang_dequeue", t.loadbang_dequeue, no_loadbang);
    upcall_state(out, "files.collective_filesearch", t.collective_filesearch, no_collective_filesearch);
    upcall_state(out, "files.binfile_decipher", t.binfile_decipher, no_binfile_decipher);
    upcall_state(out, "files.resource_install", t.resource_install, no_resource_install);
    upcall_state(out, "files.recent_add", t.recent_add, no_recent_add);
}

// The variable exists so that its initialiser makes the call at start-up.
const bool s_listed = upcall_register(list_entries);

} // namespace
} // namespace qib
