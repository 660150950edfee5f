#include "patcher/fromtext.h"

#include <cstring>
#include <unordered_set>
#include <vector>

#include "patcher/loadbang.h"
#include "patcher/deps.h"
#include "patcher/lines.h"
#include "kernel/live.h"

namespace qib {

namespace {

// Stands in for the registry under "#N" while a text is read, so that objects its lines make
// outside any box can be found afterwards.
struct Tracker {
    t_object ob;
};

t_messlist *s_tracker_class = nullptr;
std::vector<t_object *> *s_made = nullptr;

void *tracker_anything(Tracker *, t_symbol *s, long argc, t_atom *argv)
{
    void *r = typedmess(g_qib_qnewobj, s, static_cast<short>(argc), argv);
    if (r && s_made)
        s_made->push_back(static_cast<t_object *>(r));
    return r;
}

void tracker_setup(long)
{
    c_new(gensym("#N"), nullptr, sizeof(Tracker), 0, 0);
    addmess(reinterpret_cast<method>(tracker_anything), "anything", ARG_GIMME, 0);
}

void collect_held(t_patcher *p, std::unordered_set<void *> &held)
{
    held.insert(p);
    for (t_box *b = p->p_box; b; b = b->b_next) {
        held.insert(b);
        if (b->b_firstin) {
            held.insert(b->b_firstin);
            if (ispatcher(b->b_firstin))
                collect_held(reinterpret_cast<t_patcher *>(b->b_firstin), held);
        }
    }
}

} // namespace

t_patcher *patcher_fromtext(const char *text, std::size_t length)
{
    patcher_init();
    t_binbuf *b = binbuf_new();
    if (!b)
        return nullptr;
    char **h = sysmem_newhandle(length ? length : 1);
    if (!h) {
        freeobject(b);
        return nullptr;
    }
    if (length)
        std::memcpy(*h, text, length);
    short failed = binbuf_text(b, h, static_cast<long>(length));
    sysmem_freehandle(h);
    if (failed) {
        freeobject(b);
        return nullptr;
    }
    void *r = patcher_evaluate(b, 0, nullptr, false, true);
    freeobject(b);
    return static_cast<t_patcher *>(r && ispatcher(r) ? r : nullptr);
}

void *patcher_evaluate(t_binbuf *b, short argc, t_atom *argv, bool document, bool loadbang)
{
    static t_symbol *ps_P = gensym("#P");
    static t_symbol *ps_B = gensym("#B");
    static t_symbol *ps_N = gensym("#N");
    auto *tracker =
        static_cast<Tracker *>(obj_new(&s_tracker_class, reinterpret_cast<method>(tracker_setup)));
    std::vector<t_object *> made;
    std::vector<t_object *> *outer_made = s_made;
    s_made = &made;
    t_object *savedN = symbol_thing(ps_N);
    if (tracker)
        symbol_setthing(ps_N, &tracker->ob);
    t_object *savedP = symbol_thing(ps_P);
    t_object *savedB = symbol_thing(ps_B);
    const bool outermost = !outer_made;
    if (outermost && loadbang)
        loadbang_clearqueue();
    std::vector<t_patcher *> popped;
    std::vector<t_patcher *> *outer_popped = g_patcher_popped;
    g_patcher_popped = &popped;
    g_qib_newest = nullptr;
    g_qib_hidethisobject = 0;
    long was = lockout_set(1);
    void *made_top =
        document ? binbuf_loadeval(b, argc, argv, nullptr) : (binbuf_eval(b, argc, argv, nullptr), nullptr);
    // Lines that never reached their "pop".
    for (t_object *t = symbol_thing(ps_P); t != savedP; t = symbol_thing(ps_P)) {
        if (ispatcher(t))
            patcher_pop(reinterpret_cast<t_patcher *>(t), 0);
        else if (isbotcher(t))
            botcher_end(t);
        else
            break;
    }
    symbol_setthing(ps_P, savedP);
    symbol_setthing(ps_B, savedB);
    lockout_set(was);
    symbol_setthing(ps_N, savedN);
    s_made = outer_made;
    if (tracker)
        freeobject(tracker);
    t_object *n = g_qib_newest;
    g_qib_newest = nullptr;
    t_patcher *result = n && ispatcher(n) ? reinterpret_cast<t_patcher *>(n) : nullptr;
    if (n && isbotcher(n))
        freeobject(n);
    g_patcher_popped = outer_popped;
    std::vector<t_patcher *> orphans;
    for (t_patcher *q : popped)
        if (q && live_contains(q) && q != result && !q->p_vnewobj)
            orphans.push_back(q);
    for (t_patcher *q : orphans)
        if (ispatcher(q))
            freeobject(q);
    // Objects "#N" lines made that no box took.
    std::unordered_set<void *> held;
    if (result)
        collect_held(result, held);
    for (t_object *o : made)
        if (!held.count(o) && live_contains(o) && (!result || o != &result->p_ob) &&
            !(ispatcher(o) && reinterpret_cast<t_patcher *>(o)->p_vnewobj))
            freeobject(o);
    if (outermost && loadbang)
        loadbang_dequeue();
    // A document whose lines make some other top object (a table) answers that object.
    if (!result && made_top && live_contains(made_top) && !ispatcher(made_top))
        return made_top;
    return result;
}

} // namespace qib
