// The search state, the walk over the searchable windows, and the Edit menu's find and replace
// entry points. A window is searchable when its owner answers "find"; the Find window itself
// never is.
#include "toolkit/find.h"

#include <qib/qib_files.h>
#include <qib/qib_kernel.h>

#include <string>
#include <vector>

#include "kernel/method_table.h"
#include "message/atomtext.h"
#include "toolkit/syswindow.h"
#include "toolkit/window.h"
#include "toolkit/window_owner.h"

namespace qib {
namespace {

t_findstate s_find_state{};
t_wind *s_find_target = nullptr;

bool is_find_window(const t_findstate *x, const t_wind *w)
{
    return x->f_findpatcher && w->w_assoc == x->f_findpatcher;
}

// Front to back, visible windows whose owner has "find", without the Find window.
std::vector<t_wind *> searchable(const t_findstate *x)
{
    std::vector<t_wind *> out;
    static t_symbol *ps_find = gensym("find");
    for (host::NativeWindow *nw : host::host().window_list()) {
        t_wind *w = syswindow_wind(nw);
        if (!w || !wind_is_live(w) || !syswindow_isvisible(nw) || is_find_window(x, w))
            continue;
        t_object *owner = wind_owner(w);
        if (owner && zgetfn(owner, ps_find))
            out.push_back(w);
    }
    return out;
}

// Calls the target owner's "find" or "freplace"; a missing method gets the dispatcher's error.
method owner_method(const t_findstate *x, const char *sel)
{
    t_object *owner = wind_owner(x->f_target);
    if (!owner)
        return nullptr;
    method fn = zgetfn(owner, gensym(sel));
    if (!fn)
        qib_error("%s: doesn't understand \"%s\"", ob_name(owner)->s_name, sel);
    return fn;
}

long owner_find(t_findstate *x)
{
    long found = 0;
    if (method fn = owner_method(x, "find"))
        owner_call(fn, wind_owner(x->f_target), x, &found);
    return found;
}

void owner_replace(t_findstate *x)
{
    if (method fn = owner_method(x, "freplace"))
        owner_call(fn, wind_owner(x->f_target), x);
}

// Outside multi mode (or without a target) a window other than the target becomes it.
void take_window(t_findstate *x, t_wind *w)
{
    // Asked from the Find window itself: the search goes on in the window it names.
    if ((x->f_multi && x->f_target) || (w && is_find_window(x, w)))
        return;
    if (w != x->f_target) {
        x->f_target = w;
        x->f_targetindex = 0;
        x->f_newfind = 1;
    }
}

std::string atoms_as_text(long argc, const t_atom *argv)
{
    std::string s;
    for (long i = 0; i < argc; ++i) {
        if (i)
            s += ' ';
        // A word is searched for as it reads, without the escapes message text would give it.
        if (argv[i].a_type == A_SYM && argv[i].a_w.w_sym)
            s += argv[i].a_w.w_sym->s_name;
        else
            s += atoms_to_message_text(&argv[i], 1);
    }
    return s;
}

} // namespace

t_findstate &find_state() { return s_find_state; }
t_wind *&find_asked_target() { return s_find_target; }

void findstate_clear()
{
    t_findstate &x = s_find_state;
    if (x.f_findbuf)
        atombuf_free(x.f_findbuf);
    if (x.f_replacebuf)
        atombuf_free(x.f_replacebuf);
    x = t_findstate{};
    x.f_newfind = 1;
}

bool findstate_verifytarget(t_findstate *x)
{
    if (!x->f_target)
        return false;
    size_t it = 0;
    for (t_wind *w = syswindow_first(it); w; w = syswindow_next(it))
        if (w == x->f_target)
            return wind_is_live(w);
    return false;
}

void findstate_chasetarget(t_findstate *x)
{
    std::vector<t_wind *> list = searchable(x);
    if (list.empty()) {
        x->f_target = nullptr;
        x->f_targetindex = 0;
        return;
    }
    if (x->f_targetindex < 0 || x->f_targetindex >= static_cast<long>(list.size()))
        x->f_targetindex = 0;
    x->f_target = list[static_cast<size_t>(x->f_targetindex)];
}

bool findstate_havetarget(t_findstate *x)
{
    if (findstate_verifytarget(x))
        return true;
    if (x->f_multi)
        findstate_chasetarget(x);
    else {
        x->f_target = nullptr;
        x->f_targetindex = 0;
    }
    return x->f_target != nullptr;
}

void findstate_nexttarget(t_findstate *x)
{
    std::vector<t_wind *> list = searchable(x);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == x->f_target) {
            if (i + 1 < list.size()) {
                x->f_target = list[i + 1];
                x->f_targetindex = static_cast<long>(i + 1);
                return;
            }
            break;
        }
    x->f_target = nullptr;
    x->f_targetindex = 0;
}

void findstate_nextwindow(t_findstate *x)
{
    if (findstate_verifytarget(x))
        findstate_nexttarget(x);
    else
        findstate_chasetarget(x);
    x->f_newfind = 1;
}

bool findstate_targethasselection(t_findstate *x)
{
    if (!findstate_verifytarget(x))
        return false;
    t_menuinfo info;
    char undo[256] = "", redo[256] = "";
    wind_getmenuinfo(x->f_target, &info, undo, redo);
    return info.i_cut != 0;
}

void findstate_preparebuf(t_atombuf **buffer, t_symbol **symbol, long argc, const t_atom *argv)
{
    if (argc < 0 || (argc && !argv))
        argc = 0;
    if (*buffer)
        atombuf_free(*buffer);
    *buffer = atombuf_new(argc, argv);
    *symbol = gensym(atoms_as_text(argc, argv).c_str());
}

const char *findstate_findtext(const t_findstate *x) { return x->f_findsym ? x->f_findsym->s_name : ""; }
const char *findstate_replacetext(const t_findstate *x)
{
    return x->f_replacesym ? x->f_replacesym->s_name : "";
}

long findstate_replaceall(t_findstate *x)
{
    if (!*findstate_findtext(x)) {
        qib_error("replace all: there is no text to find");
        return 0;
    }
    x->f_newfind = 1;
    x->f_replaceall = 1;
    x->f_multi = 0;
    x->f_wrapped = 0;
    t_wind *w = x->f_target;
    if (!w)
        return 0;
    // One sweep from the top, never wrapping: each search starts after the text the last
    // replacement put in, so a replacement that holds the find text is not found again. The
    // sweep is also bounded by the length the text had when it began.
    x->f_replacing = 1;
    long count = 0;
    while (findagain(w)) {
        replace(w);
        ++count;
        if (count > x->f_state2 - 20000 || x->f_target != w)
            break;
    }
    x->f_replacing = 0;
    return count;
}

} // namespace qib

using namespace qib;

extern "C" {

void find(t_wind *w)
{
    t_findstate &x = s_find_state;
    s_find_target = w;
    if (x.f_findpatcher && is_live_object(x.f_findpatcher)) {
        x.f_target = w;
        x.f_targetindex = 0;
        x.f_newfind = 1;
        if (t_wind *fw = wind_of_owner(x.f_findpatcher))
            wind_vis(fw);
        if (x.f_findwindow && is_live_object(x.f_findwindow))
            typedmess(x.f_findwindow, ps_bang, 0, nullptr);
        return;
    }
    if (!stringload("Find"))
        qib_error("find: can't find the patcher file \"Find\"");
}

long findagain(t_wind *w)
{
    t_findstate *x = &s_find_state;
    take_window(x, w);
    if (!findstate_verifytarget(x))
        return 0;
    // Each window is searched once at most.
    size_t tries = searchable(x).size() + 1;
    for (size_t i = 0; i < tries && x->f_target; ++i) {
        if (owner_find(x)) {
            wind_vis(x->f_target);
            x->f_newfind = 0;
            return 1;
        }
        if (!x->f_multi) {
            x->f_newfind = 0;
            return 0;
        }
        findstate_nextwindow(x);
    }
    return 0;
}

void replace(t_wind *w)
{
    t_findstate *x = &s_find_state;
    if (!x->f_multi)
        take_window(x, w);
    if (findstate_verifytarget(x))
        owner_replace(x);
}

long replaceandfind(t_wind *w)
{
    replace(w);
    return findagain(w);
}

long replaceall(t_wind *w)
{
    t_findstate *x = &s_find_state;
    take_window(x, w);
    if (!findstate_verifytarget(x))
        return 0;
    return findstate_replaceall(x);
}

long find_hastext(void) { return *findstate_findtext(&s_find_state) ? 1 : 0; }

} // extern "C"
