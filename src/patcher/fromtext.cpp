#include "patcher/fromtext.h"
#include "patcher/upcalls.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "files/load_context.h"
#include "flow/recovery.h"
#include "message/binbuf.h"
#include "message/eval.h"
#include "patcher/loadbang.h"
#include "patcher/deps.h"
#include "patcher/lines.h"
#include "patcher/placeholder.h"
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
    static t_symbol *ps_vpreset = gensym("vpreset");
    // A preset's lines while no class makes presets: kept for the placeholder of its box.
    void *r = s == ps_vpreset && !getml(g_qib_qnewobj, s)
                  ? vpreset_lines_new(s, argc, argv)
                  : typedmess(g_qib_qnewobj, s, static_cast<short>(argc), argv);
    if (r && x->load)
        x->load->made.push_back(static_cast<t_object *>(r));
    return r;
}

void tracker_setup(long)
{
    c_new(gensym("#N"), nullptr, sizeof(Tracker), 0, 0);
    add_method<&tracker_anything>("anything");
}

// Visits the patcher, its boxes, the objects in them and the same for every subpatcher, however
// deep.
template <class Visit> void visit_held(t_patcher *top, Visit visit)
{
    std::unordered_set<t_patcher *> seen;
    std::vector<t_patcher *> todo{top};
    while (!todo.empty()) {
        t_patcher *p = todo.back();
        todo.pop_back();
        if (!seen.insert(p).second)
            continue;
        visit(p);
        for (t_box *b = p->p_box; b; b = b->b_next) {
            visit(b);
            if (b->b_firstin) {
                if (ispatcher(b->b_firstin))
                    todo.push_back(reinterpret_cast<t_patcher *>(b->b_firstin));
                else
                    visit(b->b_firstin);
            }
        }
    }
}

// What visit_held visits, sorted: a list of one word an entry, made at its size, costs the end of
// a large load less than a set of nodes.
std::vector<void *> collect_held(t_patcher *top)
{
    std::size_t n = 0;
    visit_held(top, [&](void *) { ++n; });
    std::vector<void *> held;
    held.reserve(n);
    visit_held(top, [&](void *o) { held.push_back(o); });
    std::sort(held.begin(), held.end());
    return held;
}

// Patchers open around the lines about to be read: the one "#P" names and those it was pushed
// over, counted up to the limit.
int open_patchers()
{
    static t_symbol *ps_P = gensym("#P");
    int n = 0;
    for (t_object *t = symbol_thing(ps_P); n <= kMaxPatcherDepth && ispatcher(t);
         t = reinterpret_cast<t_patcher *>(t)->p_pushed)
        ++n;
    return n;
}

// Follows "#N vpatcher" and "#P pop" through a document's messages, one atom at a time: whether
// the patchers it opens would nest deeper than `room`.
class NestingScan {
public:
    explicit NestingScan(int room) : room_(room) {}
    void atom(const t_atom &a)
    {
        static t_symbol *ps_N = gensym("#N");
        static t_symbol *ps_P = gensym("#P");
        static t_symbol *ps_vpatcher = gensym("vpatcher");
        static t_symbol *ps_pop = gensym("pop");
        if (a.a_type == A_SEMI || a.a_type == A_COMMA) {
            at_ = 0;
            head_ = nullptr;
            return;
        }
        const t_symbol *s = a.a_type == A_SYM ? a.a_w.w_sym : nullptr;
        if (at_ == 0)
            head_ = s;
        else if (at_ == 1 && head_ == ps_N && s == ps_vpatcher && ++open_ > room_)
            too_deep_ = true;
        else if (at_ == 1 && head_ == ps_P && s == ps_pop && open_ > 0)
            --open_;
        ++at_;
    }
    bool too_deep() const { return too_deep_; }

private:
    int room_;
    int open_ = 0;
    long at_ = 0;
    const t_symbol *head_ = nullptr;
    bool too_deep_ = false;
};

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
    short failed = binbuf_text_spending(b, h, static_cast<long>(length));
    sysmem_freehandle(h);
    if (failed) {
        freeobject(b);
        return nullptr;
    }
    void *r = nullptr;
    {
        // Only this call holds the lines it read: they are evaluated where they lie and spent.
        PrivateBinbuf in_place(b);
        r = patcher_evaluate(b, 0, nullptr, false, true);
    }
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

// Whether the lines would open patchers nested deeper than the limit, counting those already open
// around them.
bool nests_too_deeply(const Lines &lines)
{
    NestingScan scan(kMaxPatcherDepth - open_patchers());
    if (lines.binbuf) {
        long index = 0, offset = 0;
        t_atom a;
        while (!scan.too_deep() && !binbuf_getatom(lines.binbuf, &index, &offset, &a))
            scan.atom(a);
    } else {
        for (long i = 0; i < lines.count && !scan.too_deep(); ++i)
            scan.atom(lines.atoms[i]);
    }
    return scan.too_deep();
}

// The file the innermost load reading one reads, for errors.
const char *loading_file_name()
{
    for (const LoadContext *c = &LoadContext::current(); c; c = c->parent)
        if (c->file)
            return c->file->s_name;
    return "patcher";
}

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
    if (nests_too_deeply(lines)) {
        qib_error("%s: patchers nested too deeply", loading_file_name());
        return nullptr;
    }
    // A stack overflow while the lines are read or their loadbang runs unwinds to here unless a
    // pass or a load around them already holds the recovery point.
    RecoveryScope recovery;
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
    // A timeline document's top object is its timeline.
    t_object *timeline = !result && n && live_contains(n) && g_patcher_up.istimeline(n) ? n : nullptr;
    ctx.evaluating = false;
    std::vector<t_patcher *> orphans;
    for (t_patcher *q : ctx.popped)
        if (q && live_contains(q) && q != result && !q->p_vnewobj)
            orphans.push_back(q);
    for (t_patcher *q : orphans)
        if (ispatcher(q))
            freeobject(q);
    // Objects "#N" lines made that no box took.
    const std::vector<void *> held = result ? collect_held(result) : std::vector<void *>{};
    const std::vector<t_object *> made = std::move(ctx.made); // freeing patchers edits ctx.made
    for (t_object *o : made)
        if (!std::binary_search(held.begin(), held.end(), static_cast<void *>(o)) && live_contains(o) &&
            (!result || o != &result->p_ob) && o != timeline &&
            !(ispatcher(o) && reinterpret_cast<t_patcher *>(o)->p_vnewobj))
            freeobject(o);
    if (outermost && loadbang)
        loadbang_dequeue();
    if (timeline)
        return timeline;
    // A document whose lines make some other top object (a table) answers that object.
    if (!result && made_top && live_contains(made_top) && !ispatcher(made_top))
        return made_top;
    return result;
}

} // namespace

} // namespace qib
