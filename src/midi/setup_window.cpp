// The MIDI Setup window: a patcher made at run time from the three shipped "MidiSetup" patchers,
// embedded as bpatchers, whose named boxes show each port's enabled flag, name, letter and
// channel offset. The boxes get copies of the values; the window holds no port record, and it is
// built again when ports come or go while it is open.
#include <algorithm>
#include <cstring>
#include <string>

#include "midi/sysmidi.h"
#include "patcher/boxnames.h"
#include "patcher/bpatcher.h"
#include "patcher/lines.h"
#include "kernel/live.h"
#include "patcher/patcher.h"
#include "patcher/screen.h"
#include "patcher/window_settings.h"

namespace qib::midi {
namespace {

constexpr long kRow = 21;

t_patcher *s_setup = nullptr;                  // the window's patcher, or null
t_box *s_inbox = nullptr, *s_outbox = nullptr; // its input and output bpatchers
t_qelem *s_rebuild = nullptr;

bool setup_live() { return s_setup && ispatcher(s_setup); }

t_atom sym_atom(t_symbol *s)
{
    t_atom a;
    atom_setsym(&a, s);
    return a;
}
t_atom long_atom(long n)
{
    t_atom a;
    atom_setlong(&a, n);
    return a;
}

// An embedded patcher box showing the shipped patcher file `name`.
t_box *add_bpatcher(t_patcher *p, long left, long top, long width, long height, const char *name)
{
    t_atom a[8] = {long_atom(left), long_atom(top), long_atom(width),       long_atom(height),
                   long_atom(0),    long_atom(0),   sym_atom(gensym(name)), long_atom(0)};
    return patcher_bpatcher(p, gensym("bpatcher"), 8, a);
}

void set_box(t_patcher *inner, const char *prefix, const char *what, long n, const t_atom &value)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s-%s-%ld", prefix, what, n);
    t_box *b = patcher_getnamedbox(inner, gensym(name));
    if (!b || !b->b_firstin)
        return; // a box without the expected name is skipped
    typedmess(b->b_firstin, ps_set, 1, const_cast<t_atom *>(&value));
}

void fill(t_box *box, long io)
{
    if (!setup_live() || !box || !live_contains(box))
        return;
    t_patcher *inner = patcher_subpatcherfrombox(box);
    if (!inner)
        return;
    const char *prefix = io ? "input" : "output";
    struct Row {
        long enabled, abbrev, offset;
        std::string name;
    };
    std::vector<Row> rows;
    {
        std::lock_guard<std::recursive_mutex> lock(sys()->lists);
        for (Port *p : ports(io)) {
            const t_midiportinfo &q = p->info;
            std::string name = q.p_name ? q.p_name->s_name : "";
            if (name.size() >= 31)
                name.resize(10);
            rows.push_back({long(q.p_enabled), long(q.p_abbrev), long(q.p_chanoffset) / 16, name});
        }
    }
    // The values are copied before any box hears of them: a box's answer may change the ports.
    long n = 0;
    for (const Row &r : rows) {
        ++n;
        set_box(inner, prefix, "enable", n, long_atom(r.enabled));
        set_box(inner, prefix, "name", n, sym_atom(gensym(r.name.c_str())));
        set_box(inner, prefix, "abbrev", n, long_atom(r.abbrev));
        set_box(inner, prefix, "offset", n, long_atom(r.offset));
    }
}

void rebuild(void *)
{
    if (!setup_live())
        return;
    freeobject(&s_setup->p_ob); // its "pclose" forgets it
    s_setup = nullptr;
    sysmidi_setup();
}

} // namespace

void sysmidi_setinputdata() { fill(s_inbox, 1); }
void sysmidi_setoutputdata() { fill(s_outbox, 0); }

void sysmidi_setup()
{
    System *s = sys();
    if (!s || !s->object)
        return;
    if (setup_live()) {
        patcher_vis(s_setup);
        return;
    }
    long nin = 0, nout = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(s->lists);
        nin = static_cast<long>(s->inports.size());
        nout = static_cast<long>(s->outports.size());
    }
    long n = std::max(nin, nout);
    t_patcher *p = vpatcher_new(0, 0, 588, kRow * n + 100);
    if (!p)
        return;
    s_setup = p;
    s_inbox = s_outbox = nullptr;
    patcher_settitle(p, "MIDI Setup");
    if (p->p_wind)
        p->p_wind->w_keeptitle = 1;
    p->p_noedit = 1;
    p->p_assoc = s->object;
    t_atom nogrow[2] = {sym_atom(gensym("flags")), sym_atom(gensym("nogrow"))};
    patcher_window_keyword(p, gensym("flags"), 2, nogrow);
    t_atom exec = sym_atom(gensym("exec"));
    patcher_window_keyword(p, gensym("exec"), 1, &exec);
    patcher_pop(p, 1); // shown; "#P" and "#B" are given back
    void *saved = patcher_thing(p);
    if (nin)
        s_inbox = add_bpatcher(p, 20, 0, 260, kRow * nin + 30, "MidiSetup Input");
    if (nout)
        s_outbox = add_bpatcher(p, 300, 0, 260, kRow * nout + 30, "MidiSetup Output");
    add_bpatcher(p, 20, kRow * n + 50, 440, 30, "MidiSetup Buttons");
    patcher_thing(saved);
    sysmidi_setinputdata();
    sysmidi_setoutputdata();
}

void sysmidi_pclose(t_patcher *p)
{
    if (p && p != s_setup)
        return;
    s_setup = nullptr;
    s_inbox = s_outbox = nullptr;
    // What the window changed is kept at once, not only when the program quits.
    sysmidi_saveprefs();
}

t_object *sysmidi_setupwindow() { return setup_live() ? &s_setup->p_ob : nullptr; }

void sysmidi_setupchanged()
{
    if (!setup_live())
        return;
    // Later, from the main thread's queue: ports change inside drivers' calls.
    if (!s_rebuild)
        s_rebuild = qelem_new(nullptr, reinterpret_cast<method>(rebuild));
    qelem_set(s_rebuild);
}

} // namespace qib::midi

extern "C" {

void sysmidi_setup(void) { qib::midi::sysmidi_setup(); }
void sysmidi_setinputdata(void) { qib::midi::sysmidi_setinputdata(); }
void sysmidi_setoutputdata(void) { qib::midi::sysmidi_setoutputdata(); }

} // extern "C"
