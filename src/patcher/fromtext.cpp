#include "patcher/fromtext.h"

#include <cstring>
#include <unordered_set>
#include <vector>

#include "files/load_context.h"
#include "message/binbuf.h"
#include "patcher/loadbang.h"
#include "patcher/deps.h"
#include "patcher/lines.h"
#include "kernel/method_table.h"
#include "kernel/live.h"

namespace qib {

namespace {

// Stands in for the registry under "#N" while a text is read, so that objects its lines make
// outside any box can be found afterwards.
struct Tracker {
    t_object ob;
    LoadContext *load;
};

t_messlist *s_tracker_class = nullptr;

void *tracker_anything(Tracker *x, t_symbol *s, long argc, t_atom *argv)
{
    void *r = typedmess(g_qib_qnewobj, s, static_cast<short>(argc), argv);
    if (r && x->load)
        x->load->made.push_back(static_cast<t_object *>(r));
    return r;
}

void tracker_setup(long)
{
    c_new(gensym("#N"), nullptr, sizeof(Tracker), 0, 0);
    add_method<&tracker_anything>("anything");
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

namespace {

// The lines of one load: a binbuf (a document or other text), or a binary document's atoms.
struct Lines {
    t_binbuf *binbuf = nullptr;
    long count = 0;
    t_atom *atoms = nullptr;
};

void *evaluate_lines(const Lines &lines, short argc, t_atom *argv, bool document, bool loadbang);

} // namespace

void *patcher_evaluate(t_binbuf *b, short argc, t_atom *argv, bool document, bool loadbang)
{
    return evaluate_lines(Lines{b, 0, nullptr}, argc, argv, document, loadbang);
}

void *patcher_evaluate_atoms(long count, t_atom *atoms, short argc, t_atom *argv, bool loadbang)
{
    return evaluate_lines(Lines{nullptr, count, atoms}, argc, argv, true, loadbang);
}

namespace {

// The file whose lines these are: the loader's context around this evaluation, if it reads one.
t_symbol *file_of(const LoadContext &ctx)
{
    for (const LoadContext *c = ctx.parent; c && !c->evaluating; c = c->parent)
        if (c->file)
            return c->file;
    return nullptr;
}

void *evaluate_lines(const Lines &lines, short argc, t_atom *argv, bool document, bool loadbang)
{
    static t_symbol *ps_P = gensym("#P");
    static t_symbol *ps_N = gensym("#N");
    LoadContext ctx; // the lines' own, nested in the caller's (the loader's, for a file)
    const bool outermost = !ctx.inside_evaluation();
    if (outermost && loadbang)
        loadbang_clearqueue();
    ctx.evaluating = true;
    ctx.set_newest(nullptr);
    auto *tracker =
        static_cast<Tracker *>(obj_new(&s_tracker_class, reinterpret_cast<method>(tracker_setup)));
    void *made_top = nullptr;
    {
        LoadBindings bindings;
        if (tracker) {
            tracker->load = &ctx;
            symbol_setthing(ps_N, &tracker->ob);
        }
        long was = lockout_set(1);
        t_binbuf *b = lines.binbuf;
        made_top = !b         ? atoms_loadeval(lines.count, lines.atoms, argc, argv, true)
                   : document ? binbuf_loadeval(b, argc, argv, nullptr)
                              : (binbuf_eval(b, argc, argv, nullptr), nullptr);
        // Lines that never reached their "pop": a file cut short keeps what it has, and says so.
        if (symbol_thing(ps_P) != bindings.patcher())
            if (t_symbol *file = file_of(ctx))
                qib_error("%s: the file ends before its patcher does", file->s_name);
        for (t_object *t = symbol_thing(ps_P); t != bindings.patcher(); t = symbol_thing(ps_P)) {
            if (ispatcher(t))
                patcher_pop(reinterpret_cast<t_patcher *>(t), 0);
            else if (isbotcher(t))
                botcher_end(t);
            else
                break;
        }
        lockout_set(was);
    } // "#N", "#P" and "#B" are bound as they were before the lines
    if (tracker)
        freeobject(tracker);
    t_object *n = ctx.newest();
    ctx.set_newest(nullptr);
    t_patcher *result = n && ispatcher(n) ? reinterpret_cast<t_patcher *>(n) : nullptr;
    if (n && isbotcher(n))
        freeobject(n);
    ctx.evaluating = false;
    std::vector<t_patcher *> orphans;
    for (t_patcher *q : ctx.popped)
        if (q && live_contains(q) && q != result && !q->p_vnewobj)
            orphans.push_back(q);
    for (t_patcher *q : orphans)
        if (ispatcher(q))
            freeobject(q);
    // Objects "#N" lines made that no box took.
    std::unordered_set<void *> held;
    if (result)
        collect_held(result, held);
    const std::vector<t_object *> made = std::move(ctx.made); // freeing patchers edits ctx.made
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

} // namespace

} // namespace qib
