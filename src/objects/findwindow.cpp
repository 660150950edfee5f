// [findwindow]: the Find window's link to the program's one search state. It takes the search
// text and the options, reports the target window back (its owner's class, its title, whether
// it has a selection, the options) and starts searches and replacements, each after the message
// that asked for it.
#include "objects/class_util.h"
#include "objects/registry_names.h"
#include "toolkit/find.h"
#include "toolkit/window.h"

namespace qib::objects {
namespace {

// Reads and writes the one search state that find_state() hands out, and keeps a pointer to it
// from creation on. Option messages set flags in that state at once, while text messages go
// through a deferral before they fill the find or replace buffer and, given a target window, act
// on it. A bang reads the state back through the four outlets. Creation picks the target and
// enters the object in the state, and freeing withdraws that entry.
struct t_findwindow {
    t_object f_ob;
    t_outlet *f_class, *f_title, *f_selection, *f_options;
    t_findstate *f_state;
};
t_messlist *s_findwindow_class = nullptr;

t_symbol *none() { return gensym("<none>"); }

t_symbol *title_of(t_wind *w)
{
    std::string t = host::host().title(w->w_wptr);
    // An empty host title falls back to the window's own name. The length scan stops one short of
    // the array's size, so a name that fills the array without a terminator can't be read past its
    // end.
    if (t.empty())
        t.assign(w->w_name, strnlen(w->w_name, sizeof w->w_name - 1));
    return gensym(t.c_str());
}

// Outlets fire from options through selection and title to class, so whatever the class outlet
// triggers finds the other three values already delivered.
void findwindow_bang(t_findwindow *x)
{
    t_findstate *s = x->f_state;
    bool have = findstate_havetarget(s);
    t_atom options[4];
    set_long(options[0], s->f_wrap ? 1 : 0);
    set_long(options[1], s->f_ignorecase ? 1 : 0);
    set_long(options[2], s->f_multi ? 1 : 0);
    set_long(options[3], s->f_replaceargs ? 1 : 0);
    outlet_list(x->f_options, nullptr, 4, options);
    // With no target the other three outlets still fire, with 0 and the placeholder, so a receiver
    // doesn't go on showing the details of an earlier window.
    if (!have) {
        outlet_int(x->f_selection, 0);
        outlet_anything(x->f_title, none(), 0, nullptr);
        outlet_anything(x->f_class, none(), 0, nullptr);
        return;
    }
    t_wind *w = s->f_target;
    outlet_int(x->f_selection, findstate_targethasselection(s) ? 1 : 0);
    outlet_anything(x->f_title, title_of(w), 0, nullptr);
    // The owner is checked for being alive before its name is read. A window without a live owner
    // reports the placeholder class.
    t_object *owner = w->w_assoc && is_live_object(w->w_assoc) ? w->w_assoc : nullptr;
    outlet_anything(x->f_class, owner ? ob_name(owner) : none(), 0, nullptr);
}

void findwindow_wrap(t_findwindow *x, t_atom_long n) { x->f_state->f_wrap = n != 0; }
void findwindow_ignorecase(t_findwindow *x, t_atom_long n) { x->f_state->f_ignorecase = n != 0; }
void findwindow_multi(t_findwindow *x, t_atom_long n) { x->f_state->f_multi = n != 0; }
void findwindow_replaceargs(t_findwindow *x, t_atom_long n) { x->f_state->f_replaceargs = n != 0; }

void set_find(t_findstate *s, long argc, t_atom *argv)
{
    findstate_preparebuf(&s->f_findbuf, &s->f_findsym, argc, argv);
}
void set_replace(t_findstate *s, long argc, t_atom *argv)
{
    findstate_preparebuf(&s->f_replacebuf, &s->f_replacesym, argc, argv);
}

// Runs after the deferral. The wrap mark is reset first because this is a new search, and the text
// is stored even when there is no target to search.
void *findwindow_dofind(t_findwindow *x, t_symbol *, short argc, t_atom *argv)
{
    t_findstate *s = x->f_state;
    s->f_wrapped = 0;
    set_find(s, argc, argv);
    if (findstate_havetarget(s))
        findagain(s->f_target);
    return nullptr;
}
// Replaces only the replacement text. The search text and the wrap mark stay as the last search
// left them.
void *findwindow_doreplace(t_findwindow *x, t_symbol *, short argc, t_atom *argv)
{
    t_findstate *s = x->f_state;
    set_replace(s, argc, argv);
    if (findstate_havetarget(s))
        replace(s->f_target);
    return nullptr;
}
void *findwindow_doreplaceall(t_findwindow *x, t_symbol *, short argc, t_atom *argv)
{
    t_findstate *s = x->f_state;
    set_replace(s, argc, argv);
    if (findstate_havetarget(s))
        findstate_replaceall(s);
    return nullptr;
}
void *findwindow_doenterfind(t_findwindow *x, t_symbol *, short argc, t_atom *argv)
{
    set_find(x->f_state, argc, argv);
    return nullptr;
}
void *findwindow_doenterreplace(t_findwindow *x, t_symbol *, short argc, t_atom *argv)
{
    set_replace(x->f_state, argc, argv);
    return nullptr;
}

// Each handler given as Do gets its own wrapper, so the message returns at once and Do runs later.
// The count is narrowed because the deferred handlers take a short.
template <auto Do> void later(t_findwindow *x, t_symbol *s, long argc, t_atom *argv)
{
    defer_medium(x, to_method(Do), s, static_cast<short>(argc), argv);
}

void findwindow_free(t_findwindow *x)
{
    t_findstate &s = find_state();
    // Only the object entered last may clear the links. If A and then B were created, freeing A
    // leaves B's entry alone.
    if (s.f_findwindow == &x->f_ob) {
        s.f_findwindow = nullptr;
        s.f_findpatcher = nullptr;
    }
}

void c_findwindow(long)
{
    c_new(gensym("findwindow"), to_method(findwindow_free), sizeof(t_findwindow), 0, 0);
    add_method<&findwindow_bang>(ps_bang);
    add_method<&later<&findwindow_dofind>>("find");
    add_method<&later<&findwindow_doreplace>>("replace");
    add_method<&later<&findwindow_doreplaceall>>("replaceall");
    add_method<&later<&findwindow_doenterfind>>("enterfind");
    add_method<&later<&findwindow_doenterreplace>>("enterreplace");
    add_method<&findwindow_wrap>("wrap");
    add_method<&findwindow_ignorecase>("ignorecase");
    add_method<&findwindow_multi>("multi");
    add_method<&findwindow_replaceargs>("replaceargs");
    add_direct<&noassist>(ps_assist);
    findstate_clear();
}

void *findwindow_new()
{
    auto *x = static_cast<t_findwindow *>(obj_new(&s_findwindow_class, to_method(c_findwindow)));
    if (!x)
        return nullptr;
    t_findstate &s = find_state();
    x->f_state = &s;
    // "#P" is looked up during creation, while it stands for the patcher that is being filled.
    s.f_findpatcher = symbol_thing(gensym("#P"));
    s.f_findwindow = &x->f_ob;
    s.f_target = find_asked_target();
    s.f_targetindex = 0;
    // Outlets are made from right to left, so the class outlet, made last, ends up leftmost.
    x->f_options = outlet_new(x, nullptr);
    x->f_selection = outlet_new(x, nullptr);
    x->f_title = outlet_new(x, nullptr);
    x->f_class = outlet_new(x, nullptr);
    return x;
}

} // namespace

void register_find_object() { registry_add_box<&findwindow_new>("findwindow"); }

} // namespace qib::objects
