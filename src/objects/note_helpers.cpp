// Note helpers: makenote sends a note and its note-off after a duration, stripnote passes only
// note-ons, sustain holds note-offs while its switch is on. A note pair goes out right to left:
// the velocity first, then the key.

#include "kernel/critical.h"
#include "objects/class_util.h"
#include "objects/registry_names.h"
#include "objects/timebase.h"

namespace qib::objects {
namespace {

// ---- makenote ----

struct t_makenote;

// One pending note-off. The ring's head lives inside the makenote and points to itself when
// nothing is pending; new notes go in before the head, so head.l_next is the oldest.
struct t_linknote {
    t_atom_long l_pit;
    t_clock *l_clock;
    t_symbol *l_setclock; // the time base the clock was set on, whatever "clock" says later
    t_makenote *l_who;
    t_linknote *l_next;
    t_linknote *l_prev;
};

struct t_makenote {
    t_object m_ob;
    t_outlet *m_outlet; // right: velocity
    t_atom_long m_vel;
    t_atom_long m_dur;
    t_linknote m_linknote;
    t_symbol *m_setclock;
    t_outlet *m_keyout; // left: key
};
t_messlist *s_makenote_class;

void ring_init(t_linknote *head) { head->l_next = head->l_prev = head; }
bool ring_empty(const t_linknote *head) { return head->l_next == head; }
void ring_unlink(t_linknote *l)
{
    l->l_prev->l_next = l->l_next;
    l->l_next->l_prev = l->l_prev;
    l->l_next = l->l_prev = l;
}
void ring_append(t_linknote *head, t_linknote *l)
{
    l->l_prev = head->l_prev;
    l->l_next = head;
    head->l_prev->l_next = l;
    head->l_prev = l;
}

// Takes a note-off off its ring and its time base, and frees it.
void linknote_free(t_linknote *l)
{
    ring_unlink(l);
    timebase_unset(l->l_setclock, l->l_clock);
    clock_free(l->l_clock);
    freebytes(l, sizeof(t_linknote));
}

void note_out(t_makenote *x, t_atom_long vel, t_atom_long key)
{
    outlet_int(x->m_outlet, vel);
    outlet_int(x->m_keyout, key);
}

// The clock fired: the note-off is freed before it goes out, so whatever the output does to
// the makenote (stop, clear, more notes) never meets it.
void linknote_bang(t_linknote *l)
{
    t_makenote *x = l->l_who;
    t_atom_long key = l->l_pit;
    linknote_free(l);
    note_out(x, 0, key);
}

void makenote_int(t_makenote *x, t_atom_long key)
{
    note_out(x, x->m_vel, key);
    auto *l = reinterpret_cast<t_linknote *>(getbytes(sizeof(t_linknote)));
    if (!l)
        return;
    l->l_pit = key;
    l->l_who = x;
    l->l_setclock = x->m_setclock;
    l->l_clock = clock_new(l, to_method(linknote_bang));
    if (!l->l_clock) {
        freebytes(l, sizeof(t_linknote));
        return;
    }
    ring_append(&x->m_linknote, l);
    timebase_fdelay(l->l_setclock, l->l_clock, static_cast<double>(x->m_dur));
}
void makenote_float(t_makenote *x, double f) { makenote_int(x, trunc_long(f)); }
void makenote_in1(t_makenote *x, t_atom_long n) { x->m_vel = n; }
void makenote_in2(t_makenote *x, t_atom_long n) { x->m_dur = n; }

// Moves every pending note-off to a ring of the caller's, oldest first, so notes that the
// output starts meanwhile stay pending on the makenote.
void makenote_take(t_makenote *x, t_linknote *taken)
{
    ring_init(taken);
    t_linknote *head = &x->m_linknote;
    if (ring_empty(head))
        return;
    taken->l_next = head->l_next;
    taken->l_prev = head->l_prev;
    taken->l_next->l_prev = taken;
    taken->l_prev->l_next = taken;
    ring_init(head);
}

void makenote_flush(t_makenote *x, bool send)
{
    LockoutGuard lockout;
    CriticalGuard region(nullptr);
    t_linknote taken;
    makenote_take(x, &taken);
    while (!ring_empty(&taken)) {
        t_linknote *l = taken.l_next;
        t_atom_long key = l->l_pit;
        linknote_free(l);
        if (send)
            note_out(x, 0, key);
    }
}
void makenote_stop(t_makenote *x) { makenote_flush(x, true); }
void makenote_clear(t_makenote *x) { makenote_flush(x, false); }

void makenote_clock(t_makenote *x, opt<t_symbol *> s_arg)
{
    t_symbol *s = s_arg;
    if (timebase_acceptable(s))
        x->m_setclock = s;
}

void makenote_free(t_makenote *x) { makenote_stop(x); }

void c_makenote(long)
{
    c_new(gensym("makenote"), to_method(makenote_free), sizeof(t_makenote), 0, 0);
    add_method<&makenote_int>(ps_int);
    add_method<&makenote_in1>(ps_in1);
    add_method<&makenote_in2>(ps_in2);
    add_method<&makenote_stop>(gensym("stop"));
    add_method<&makenote_clear>(gensym("clear"));
    add_method<&makenote_float>(ps_float);
    add_method<&makenote_clock>(gensym("clock"));
    add_direct<&noassist>(ps_assist);
}

void *makenote_new(opt<long> vel, opt<long> dur)
{
    auto *x = static_cast<t_makenote *>(obj_new(&s_makenote_class, to_method(c_makenote)));
    if (!x)
        return nullptr;
    x->m_vel = vel;
    x->m_dur = dur;
    x->m_setclock = ps_;
    ring_init(&x->m_linknote);
    intin(x, 2);
    intin(x, 1);
    x->m_outlet = intout(x);
    x->m_keyout = intout(x);
    return x;
}

// ---- stripnote ----

struct t_stripnote {
    t_object n_ob;
    t_atom_long n_n; // the velocity last received
    t_outlet *n_out2;
    t_outlet *n_keyout;
};
t_messlist *s_stripnote_class;

void stripnote_int(t_stripnote *x, t_atom_long key)
{
    if (x->n_n == 0)
        return;
    outlet_int(x->n_out2, x->n_n);
    outlet_int(x->n_keyout, key);
}
void stripnote_float(t_stripnote *x, double f) { stripnote_int(x, trunc_long(f)); }
void stripnote_in1(t_stripnote *x, t_atom_long n) { x->n_n = n; }

void c_stripnote(long)
{
    c_new(gensym("stripnote"), nullptr, sizeof(t_stripnote), 0, 0);
    add_method<&stripnote_int>(ps_int);
    add_method<&stripnote_float>(ps_float);
    add_method<&stripnote_in1>(ps_in1);
    add_direct<&noassist>(ps_assist);
}

void *stripnote_new()
{
    auto *x = static_cast<t_stripnote *>(obj_new(&s_stripnote_class, to_method(c_stripnote)));
    if (!x)
        return nullptr;
    x->n_n = 0;
    intin(x, 1);
    x->n_out2 = intout(x);
    x->n_keyout = intout(x);
    return x;
}

// ---- sustain ----

struct slink {
    t_atom_long l_pit;
    slink *l_next;
};

struct t_sustain {
    t_object s_ob;
    t_atom_long s_vel;
    t_atom_long s_sust;
    t_outlet *s_out2;
    slink *s_slink; // held keys, most recent first
    t_outlet *s_keyout;
};
t_messlist *s_sustain_class;

void sustain_int(t_sustain *x, t_atom_long key)
{
    if (x->s_vel == 0 && x->s_sust) {
        auto *l = reinterpret_cast<slink *>(getbytes(sizeof(slink)));
        if (!l)
            return;
        l->l_pit = key;
        l->l_next = x->s_slink;
        x->s_slink = l;
        return;
    }
    outlet_int(x->s_out2, x->s_vel);
    outlet_int(x->s_keyout, key);
}
void sustain_float(t_sustain *x, double f) { sustain_int(x, trunc_long(f)); }
void sustain_in1(t_sustain *x, t_atom_long n) { x->s_vel = n; }

// Empties the held list, sending each key as a note-off when asked. The list is taken first, so
// keys held again by the output are kept for the next release.
void sustain_release(t_sustain *x, bool send)
{
    slink *l = x->s_slink;
    x->s_slink = nullptr;
    while (l) {
        slink *next = l->l_next;
        t_atom_long key = l->l_pit;
        freebytes(l, sizeof(slink));
        if (send) {
            outlet_int(x->s_out2, 0);
            outlet_int(x->s_keyout, key);
        }
        l = next;
    }
}
void sustain_in2(t_sustain *x, t_atom_long n)
{
    x->s_sust = n;
    if (n == 0)
        sustain_release(x, true);
}
void sustain_clear(t_sustain *x) { sustain_release(x, false); }
void sustain_free(t_sustain *x) { sustain_clear(x); }

void c_sustain(long)
{
    c_new(gensym("sustain"), to_method(sustain_free), sizeof(t_sustain), 0, 0);
    add_method<&sustain_int>(ps_int);
    add_method<&sustain_float>(ps_float);
    add_method<&sustain_clear>(gensym("clear"));
    add_method<&sustain_in1>(ps_in1);
    add_method<&sustain_in2>(ps_in2);
    add_direct<&noassist>(ps_assist);
}

void *sustain_new(opt<long> vel, opt<long> sust)
{
    auto *x = static_cast<t_sustain *>(obj_new(&s_sustain_class, to_method(c_sustain)));
    if (!x)
        return nullptr;
    x->s_vel = vel;
    x->s_sust = sust;
    x->s_slink = nullptr;
    intin(x, 2);
    intin(x, 1);
    x->s_out2 = intout(x);
    x->s_keyout = intout(x);
    return x;
}

} // namespace

void register_note_helper_objects()
{
    registry_add_box<&makenote_new>("makenote");
    registry_add_box<&stripnote_new>("stripnote");
    registry_add_box<&sustain_new>("sustain");
}

} // namespace qib::objects
