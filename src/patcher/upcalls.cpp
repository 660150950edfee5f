/*
 * Fills a table of function pointers with defaults, so the patcher can call through it without a
 * null test before start-up installs other functions. Outside the clipboard pair the defaults do
 * nothing and answer null, 0 or false; that pair shares one string kept in this process. A lister
 * registered during static initialisation reports each entry beside its default.
 */
#include "patcher/upcalls.h"

#include "kernel/upcall.h"

namespace qib {
namespace {

t_class *no_closebang_class() { return nullptr; }
short no_boxcolor_saveprefs() { return 0; }

struct Board {
    std::string text;
    bool has_text = false;
};
Board &board()
{
    static Board b;
    return b;
}
void local_text_put(const std::string &text) { board() = {text, true}; }
bool local_text_get(std::string &text)
{
    // The caller's text is overwritten even when the answer is false; the flag tells an empty text
    // that was put from none put at all.
    text = board().text;
    return board().has_text;
}

bool no_istimeline(void *) { return false; }
void no_timeline_gettitle(void *, void *) {}
void no_actobj(void *, long) {}
void *no_uibox_line(t_patcher *, t_symbol *, long, t_atom *) { return nullptr; }
long no_pvar(void *, void *, void *) { return 0; }
void no_timeline_classupdate(t_symbol *) {}

} // namespace

// Filled by position, so the order must be that of the struct's members. The compiler can't catch
// a swap between entries of one type, such as the three pvar calls.
PatcherUpcalls g_patcher_up = {
    no_closebang_class,
    no_boxcolor_saveprefs,
    local_text_put,
    local_text_get,
    no_istimeline,
    no_timeline_gettitle,
    no_actobj,
    no_uibox_line,
    no_pvar,
    no_pvar,
    no_pvar,
    no_timeline_classupdate,
};

namespace {

void list_entries(std::vector<UpcallState> &out)
{
    const PatcherUpcalls &t = g_patcher_up;
    upcall_state(out, "patcher.closebang_class", t.closebang_class, no_closebang_class);
    upcall_state(out, "patcher.boxcolor_saveprefs", t.boxcolor_saveprefs, no_boxcolor_saveprefs);
    upcall_state(out, "patcher.clipboard_text_put", t.clipboard_text_put, local_text_put);
    upcall_state(out, "patcher.clipboard_text_get", t.clipboard_text_get, local_text_get);
    upcall_state(out, "patcher.istimeline", t.istimeline, no_istimeline);
    upcall_state(out, "patcher.timeline_gettitle", t.timeline_gettitle, no_timeline_gettitle);
    upcall_state(out, "patcher.actobj", t.actobj, no_actobj);
    upcall_state(out, "patcher.uibox_line", t.uibox_line, no_uibox_line);
    upcall_state(out, "patcher.pvar_connectsym", t.pvar_connectsym, no_pvar);
    upcall_state(out, "patcher.pvar_disconnectsym", t.pvar_disconnectsym, no_pvar);
    upcall_state(out, "patcher.pvar_clearconnectsym", t.pvar_clearconnectsym, no_pvar);
    upcall_state(out, "patcher.timeline_classupdate", t.timeline_classupdate, no_timeline_classupdate);
}

const bool s_listed = upcall_register(list_entries);

} // namespace
} // namespace qib
