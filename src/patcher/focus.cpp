// The keyboard focus box: the one box of the program that hears typed keys and the clipboard
// commands of the Edit menu. A patcher whose window goes inactive keeps its focus box for when it
// is active again. And the editor's services this program does not have, which do nothing.
#include <qib/qib_boxes.h>

#include "kernel/classes.h"
#include "kernel/live.h"
#include "kernel/method_table.h"
#include "patcher/patcher.h"
#include "patcher/screen.h"

namespace qib {

namespace {

// Can be left pointing at a box that is gone; focus() checks it and drops such a box before
// answering.
t_box *s_hilite_box = nullptr;

// The order matters: live_contains has to pass before b_patcher may be read, since b can point at
// a freed box.
bool live_box(t_box *b) { return b && live_contains(b) && b->b_patcher && ispatcher(b->b_patcher); }

t_box *focus()
{
    if (s_hilite_box && !live_box(s_hilite_box))
        s_hilite_box = nullptr;
    return s_hilite_box;
}

// b_hilited is set before "bhilite" goes out, so the method already sees the new state; box_spool
// follows whether or not the class has the method.
void tell(t_box *b, long on)
{
    static t_symbol *ps_bhilite = gensym("bhilite");
    b->b_hilited = on ? 1 : 0;
    if (method m = zgetfn(&b->b_ob, ps_bhilite))
        call_method<void *(void *, long)>(m, &b->b_ob, on);
    box_spool(b);
}

// Leaves s_hilite_box alone, so a caller giving up the program's focus has to clear or replace it
// afterwards.
void unhilite(t_box *b)
{
    if (b->b_patcher->p_hilited == b)
        b->b_patcher->p_hilited = nullptr;
    tell(b, 0);
}

// Whether q is p or lies inside it.
bool within(t_patcher *q, t_patcher *p)
{
    // Looks at 256 levels at most, so a loop in the parent chain can't hang the search.
    for (int depth = 0; q && depth < 256; ++depth, q = patcher_parentpatcher(q))
        if (q == p)
            return true;
    return false;
}

} // namespace

// Only compares pointers: b is not read and gets no "bhilite", and its patcher's p_hilited is left
// as it is.
void hilite_forget(t_box *b)
{
    if (s_hilite_box == b)
        s_hilite_box = nullptr;
}

} // namespace qib

using namespace qib;

extern "C" {

void hilite_settarget(t_patcher *p, t_box *b)
{
    t_box *was = focus();
    // With no focus box in the program, a box that p still has lit counts as the old one, so that
    // it is turned off too.
    if (p && p->p_hilited && p->p_hilited != was && live_box(p->p_hilited))
        was = was ? was : p->p_hilited;
    if (was == b && (!b || b->b_patcher->p_hilited == b))
        return;
    if (was && was != b)
        unhilite(was);
    // Set before tell, so a "bhilite" method that asks hilite_box gets b. The old box was told
    // while it was still the focus.
    s_hilite_box = b;
    if (!b) {
        if (p)
            p->p_hilited = nullptr;
        return;
    }
    b->b_patcher->p_hilited = b;
    tell(b, 1);
    // The outermost shown patcher holding the box forgets any focus box it kept.
    t_patcher *top = nullptr;
    for (t_patcher *q = b->b_patcher; q; q = patcher_parentpatcher(q))
        if (patcher_window_shown(q))
            top = q;
    // Otherwise a later hilite_activate of that patcher could bring back the older box in place of
    // b.
    if (top)
        top->p_savehilitebox = nullptr;
}

void hilite_deactivate(t_patcher *p)
{
    t_box *b = focus();
    if (!b && p->p_hilited && live_box(p->p_hilited))
        b = p->p_hilited;
    if (!b || !within(b->b_patcher, p))
        return;
    // Kept on p, the patcher being deactivated, even when the box lies in a patcher inside it.
    p->p_savehilitebox = b;
    unhilite(b);
    if (s_hilite_box == b)
        s_hilite_box = nullptr;
}

void hilite_activate(t_patcher *p)
{
    t_box *b = p->p_savehilitebox;
    // A kept box is used once. It may have been freed or moved elsewhere since it was saved, hence
    // the tests that follow.
    p->p_savehilitebox = nullptr;
    if (!b || !live_box(b) || !within(b->b_patcher, p))
        return;
    // The current box is turned off here because s_hilite_box is emptied next, and
    // hilite_settarget would no longer find it there.
    if (t_box *cur = focus(); cur && cur != b)
        unhilite(cur);
    s_hilite_box = nullptr;
    hilite_settarget(b->b_patcher, b);
}

short hilite_clear(void)
{
    t_box *b = focus();
    if (!b)
        return 0;
    unhilite(b);
    s_hilite_box = nullptr;
    return 1;
}

void hilite_clearall(void) { hilite_clear(); }

// Drops the focus without telling the box: its b_hilited and its patcher's p_hilited stay as they
// were.
void hilite_setclear(void) { s_hilite_box = nullptr; }

t_box *hilite_box(void) { return focus(); }

long hilite_keyevent(long key, long modifiers, long keycode)
{
    t_box *b = focus();
    if (!b)
        return 0;
    static t_symbol *ps_key = gensym("key");
    method m = zgetfn(&b->b_ob, ps_key);
    if (!m) {
        qib_error("%s: doesn't understand \"key\"", class_of(&b->b_ob)->c_sym->s_name);
        return 0;
    }
    return static_cast<long>(reinterpret_cast<intptr_t>(
        call_method<void *(void *, long, long, long)>(m, &b->b_ob, key, modifiers, keycode)));
}

// Answers 1 whenever there is a focus box, even one without the method; hilite_chkmenu is the call
// that tests for the method.
short hilite_menuevent(t_symbol *selector)
{
    t_box *b = focus();
    if (!b)
        return 0;
    if (method m = selector ? zgetfn(&b->b_ob, selector) : nullptr)
        call_method<void *(void *)>(m, &b->b_ob);
    return 1;
}

short hilite_chkmenu(t_symbol *selector)
{
    t_box *b = focus();
    return b && selector && zgetfn(&b->b_ob, selector) ? 1 : 0;
}

void hilite_font(short font, short size)
{
    t_box *b = focus();
    static t_symbol *ps_bfont = gensym("bfont");
    if (b)
        if (method m = zgetfn(&b->b_ob, ps_bfont))
            call_method<void *(void *, long, long)>(m, &b->b_ob, font, size);
}

short hilite_selected(void)
{
    t_box *b = focus();
    static t_symbol *ps_bselected = gensym("bselected");
    if (!b)
        return 0;
    method m = zgetfn(&b->b_ob, ps_bselected);
    if (!m)
        return 0;
    // Starting both at 0 makes a method that writes neither count as no selection. A range of 3 to
    // 7 answers 1, and 3 to 3 answers 0.
    long start = 0, end = 0;
    call_method<void *(void *, long *, long *)>(m, &b->b_ob, &start, &end);
    return end > start ? 1 : 0;
}

void patcher_nohilite(t_patcher *p)
{
    if (p->p_freed) {
        // Being freed: only forget the box.
        if (s_hilite_box && s_hilite_box->b_patcher == p)
            s_hilite_box = nullptr;
        p->p_hilited = nullptr;
        return;
    }
    if (t_box *b = focus(); b && b->b_patcher == p)
        hilite_settarget(p, nullptr);
    else if (p->p_hilited && live_box(p->p_hilited)) {
        unhilite(p->p_hilited);
    }
    // Also clears a p_hilited whose box is no longer live, which neither branch above touches.
    p->p_hilited = nullptr;
}

// ---- The editor's services: absent, so they do nothing ----

void assist_string(long, long, long, long, long, char *, ...) {}
void assist_drawstr(void *, char *) {}
void assist_queue(void *, void *) {}
void finder_addclass(const char *, const char *) {}
void assist_text(void *, char *) {}
void assist_sprintf(char *, const char *, ...) {}
void stdassist(void *, void *, long, long, char *) {}
void doassist(void *, void *, long, long, char *) {}
short assist_check(void) { return 0; }
void assist_erase(void) {}
void assist_clear(void) {}
void assist_change(void) {}
void assist_reset(void) {}
void assist_activate(t_patcher *, short) {}
void assist_freepatcher(t_patcher *) {}
void patcher_clearassist(t_patcher *) {}
void patcher_drawassist(t_patcher *) {}
void patcher_assist(t_patcher *, t_box *, t_point) {}
void finder_starttext(void) {}
short finder_symaddclass(t_symbol *, t_symbol *) { return 0; }
short finder_isactive(void) { return 0; }
long finder_numgroups(void) { return 0; }
void *finder_firstentry(long) { return nullptr; }
void *finder_nextentry(void *) { return nullptr; }
t_symbol *finder_entrysym(void *) { return nullptr; }
// Answers a symbol with an empty name, not null as finder_entrysym does.
t_symbol *finder_groupsym(long) { return gensym(""); }

} // extern "C"
