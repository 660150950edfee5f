// Patch cords. Making a cord adds the connection to the outlet and records where the cord lies;
// freeing it removes the connection. Because an outlet serves its connections from the head of
// its list, each outlet's list is kept ordered by where its cords end: furthest right first, and
// of two at the same x the lower one first. A cord added in that order needs no resort, which is
// what keeps loading a saved file linear.
//
// An outlet with many cords also keeps a sorted view of them once a resort has put them in order
// (CordOrder): while nothing but new cords of that outlet and cords of other outlets has changed,
// the next resort places the new cord by a search of that view and moves nodes in place, instead
// of sorting every cord of the outlet again. Any other change drops the view, and the next resort
// is a full one, which gives the same order the view would.
#include "patcher/patchline.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <set>
#include <unordered_map>

#include "files/load_context.h"
#include "patcher/box.h"
#include "patcher/deps.h"
#include "patcher/lines.h"
#include "patcher/placeholder.h"
#include "kernel/classes.h"
#include "kernel/console.h"
#include "kernel/live.h"

namespace qib {

namespace {

// Where one cord of a sorted outlet ends, and its connection.
struct CordEnd {
    short x, y;
    t_patchline *cord;
    flow::Conn *conn;
};

struct EndLess {
    bool operator()(const CordEnd &a, const CordEnd &b) const
    {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    }
};

// An outlet whose cords are in order: they lie together in the patcher's cord list, ordered as
// `cords` (left end first, so their keys fall along it), and the outlet's connections are exactly
// theirs, served in the reverse order. Only `pending`, a cord made since, lies outside.
struct CordOrder {
    unsigned long changes = 0; // the outlet's o_changes when the order was last whole
    t_patchline *pending = nullptr;
    std::multiset<CordEnd, EndLess> cords;
};

// Outlets with fewer cords are simply resorted.
constexpr std::size_t kOrderedFrom = 8;
// Room left between keys when an outlet's keys are renumbered.
constexpr unsigned long long kKeyGap = 1ull << 16;

} // namespace

struct CordOrders {
    std::unordered_map<struct outlet *, CordOrder> by_outlet;
};

namespace {

t_messlist *s_patchline_class = nullptr;
short clamp16(long v) { return static_cast<short>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

t_patcher *cord_patcher(t_patchline *l) { return l->l_box1 ? l->l_box1->b_patcher : nullptr; }

CordOrder *order_of(t_patcher *p, struct outlet *o)
{
    if (!p || !p->p_index || !p->p_index->cord_orders || !o)
        return nullptr;
    auto &m = p->p_index->cord_orders->by_outlet;
    auto it = m.find(o);
    return it == m.end() ? nullptr : &it->second;
}

void order_forget(t_patcher *p, struct outlet *o)
{
    if (p && p->p_index && p->p_index->cord_orders && o)
        p->p_index->cord_orders->by_outlet.erase(o);
}

// A cord of the outlet is changing in a way the view cannot follow.
void order_touch(t_patcher *p, t_patchline *l)
{
    if (CordOrder *c = order_of(p, l->l_outlet))
        if (c->pending != l)
            order_forget(p, l->l_outlet);
}

void raw_unlink(t_patcher *p, t_patchline *l)
{
    if (l->l_prev)
        l->l_prev->l_next = l->l_next;
    else if (p->p_line == l)
        p->p_line = l->l_next;
    if (l->l_next)
        l->l_next->l_prev = l->l_prev;
    l->l_next = l->l_prev = nullptr;
}

void raw_push_head(t_patcher *p, t_patchline *l)
{
    l->l_prev = nullptr;
    l->l_next = p->p_line;
    if (p->p_line)
        p->p_line->l_prev = l;
    p->p_line = l;
}

void raw_insert_after(t_patchline *pos, t_patchline *l)
{
    l->l_prev = pos;
    l->l_next = pos->l_next;
    if (pos->l_next)
        pos->l_next->l_prev = l;
    pos->l_next = l;
}

void list_unlink(t_patcher *p, t_patchline *l)
{
    order_forget(p, l->l_outlet);
    raw_unlink(p, l);
}

void list_push_head(t_patcher *p, t_patchline *l)
{
    if (CordOrder *c = order_of(p, l->l_outlet)) {
        if (c->pending)
            order_forget(p, l->l_outlet);
        else
            c->pending = l;
    }
    raw_push_head(p, l);
    patchline_keyroom(p, 1);
    l->l_key = ++p->p_index->cord_key;
}

void index_add(t_patcher *p, t_box *b, t_patchline *l) { p->p_index->cords_at.add(b, l); }

void index_remove(t_patcher *p, t_box *b, t_patchline *l) { p->p_index->cords_at.remove(b, l); }

// The bend points belong to the patcher, which keeps them for the cord.
CordBends *bends_of(const t_patchline *l)
{
    t_patcher *p = l->l_bent && l->l_box1 ? l->l_box1->b_patcher : nullptr;
    if (!p || !p->p_index)
        return nullptr;
    auto it = p->p_index->bends.find(l);
    return it == p->p_index->bends.end() ? nullptr : &it->second;
}

// The cord's bend points, given a place of their own if it has none; null when it belongs to no
// patcher.
CordBends *bends_for(t_patchline *l)
{
    if (CordBends *b = bends_of(l))
        return b;
    t_patcher *p = l->l_box1 ? l->l_box1->b_patcher : nullptr;
    if (!p || !p->p_index)
        return nullptr;
    CordBends &b = p->p_index->bends[l];
    b = CordBends{};
    l->l_bent = 1;
    return &b;
}

void bends_release(t_patchline *l)
{
    if (bends_of(l))
        l->l_box1->b_patcher->p_index->bends.erase(l);
    l->l_bent = 0;
}

struct outlet *nth_outlet(t_box *b, long n)
{
    struct outlet *o = b->b_firstin ? b->b_ob.o_outlet : nullptr;
    for (; o && n > 0; --n)
        o = flow::outlet_next(o);
    return n == 0 ? o : nullptr;
}

// The receiver for inlet n of a box: its working object for inlet 0 when the object is its own
// first inlet, else an inlet of the header's list.
void *nth_inlet(t_box *b, long n)
{
    if (!b->b_firstin)
        return nullptr;
    if (b->b_drawfirstin) {
        if (n == 0)
            return b->b_firstin;
        --n;
    }
    struct inlet *i = b->b_ob.o_inlet;
    for (; i && n > 0; --n)
        i = flow::inlet_next(i);
    return n == 0 ? i : nullptr;
}

const char *working_class_name(t_box *b)
{
    if (b->b_firstin && live_contains(b->b_firstin))
        return class_of(b->b_firstin)->c_sym->s_name;
    return "<unknown>";
}

void cord_end(t_patchline *l, short &x, short &y)
{
    x = l->l_end.x;
    y = l->l_end.y;
}

bool end_before(t_patchline *a, t_patchline *b)
{
    short ax, ay, bx, by;
    cord_end(a, ax, ay);
    cord_end(b, bx, by);
    return ax < bx || (ax == bx && ay < by);
}

t_patchline *merge(t_patchline *a, t_patchline *b)
{
    t_patchline head{};
    t_patchline *tail = &head;
    while (a && b) {
        // Ties go to the first half, which keeps the sort stable.
        if (end_before(b, a)) {
            tail->l_next = b;
            b = b->l_next;
        } else {
            tail->l_next = a;
            a = a->l_next;
        }
        tail = tail->l_next;
    }
    tail->l_next = a ? a : b;
    return head.l_next;
}

t_patchline *nsort(t_patchline *first, long n)
{
    if (n <= 1) {
        if (first)
            first->l_next = nullptr;
        return first;
    }
    long half = n / 2;
    t_patchline *mid = first;
    for (long k = 0; k < half; ++k)
        mid = mid->l_next;
    t_patchline *rest = mid;
    // Cut the first half off before sorting either half.
    t_patchline *q = first;
    for (long k = 1; k < half; ++k)
        q = q->l_next;
    q->l_next = nullptr;
    t_patchline *a = nsort(first, half);
    t_patchline *b = nsort(rest, n - half);
    return merge(a, b);
}

void patchline_free_method(t_patchline *l) { patchline_free(l); }

void patchline_setup(long)
{
    c_new(gensym("patchline"), reinterpret_cast<method>(patchline_free_method), sizeof(t_patchline), 1, 0);
}

// The cords that leave outlet o of box a, in the order of the patcher's cord list.
std::vector<t_patchline *> cords_of_outlet(t_patcher *p, t_box *a, struct outlet *o)
{
    std::vector<t_patchline *> out;
    for (t_patchline *l : patcher_cordsat(p, a))
        if (l->l_outlet == o && l->l_box1 == a)
            out.push_back(l);
    std::sort(out.begin(), out.end(), [](t_patchline *x, t_patchline *y) { return x->l_key > y->l_key; });
    return out;
}

// Keeps the view of an outlet that a full resort has just put in order (sorted cords, the list's
// head holding them in that order), when its connections are exactly theirs.
void order_keep(t_patcher *p, struct outlet *o, const std::vector<t_patchline *> &sorted)
{
    if (sorted.size() < kOrderedFrom)
        return;
    std::vector<flow::Conn *> conns;
    conns.reserve(sorted.size());
    for (flow::Conn *c = o->o_dll; c; c = c->d_next) {
        if (conns.size() == sorted.size() ||
            flow::conn_receiver(c) != sorted[sorted.size() - 1 - conns.size()]->l_inlet)
            return;
        conns.push_back(c);
    }
    if (conns.size() != sorted.size())
        return;
    if (!p->p_index->cord_orders)
        p->p_index->cord_orders = std::make_shared<CordOrders>();
    CordOrder &order = p->p_index->cord_orders->by_outlet[o];
    order.changes = o->o_changes;
    order.pending = nullptr;
    order.cords.clear();
    for (std::size_t k = 0; k < sorted.size(); ++k) {
        short x, y;
        cord_end(sorted[k], x, y);
        order.cords.emplace_hint(order.cords.end(), CordEnd{x, y, sorted[k], conns[sorted.size() - 1 - k]});
    }
}

// The resort of an outlet in order whose one new cord is at the head of the cord list: the same
// result as a full resort. The new cord is the newest, so among cords with the same end it sorts
// first, and it is served after them. False when the view does not hold.
bool resort_from_order(t_patcher *p, t_box *a, struct outlet *o)
{
    CordOrder *c = order_of(p, o);
    if (!c)
        return false;
    t_patchline *l = c->pending;
    if (!l || c->cords.empty() || p->p_line != l || l->l_box1 != a || o->o_changes != c->changes + 1 ||
        !o->o_dll || flow::conn_receiver(o->o_dll) != l->l_inlet || flow::outlet_chained(o))
        return false;
    short x, y;
    cord_end(l, x, y);
    auto it = c->cords.lower_bound(CordEnd{x, y, nullptr, nullptr});
    flow::Conn *mine = o->o_dll;
    long was = lockout_set(1);
    if (it != c->cords.end())
        flow::conn_move_after(o, mine, it->conn);
    lockout_set(was);
    // The outlet's cords go to the head of the cord list, the new one in its place.
    raw_unlink(p, l);
    t_patchline *first = c->cords.begin()->cord;
    t_patchline *last = c->cords.rbegin()->cord;
    if (t_patchline *before = first->l_prev) {
        before->l_next = last->l_next;
        if (last->l_next)
            last->l_next->l_prev = before;
        first->l_prev = nullptr;
        last->l_next = p->p_line;
        if (p->p_line)
            p->p_line->l_prev = last;
        p->p_line = first;
    }
    bool renumber = false;
    if (it == c->cords.begin()) {
        raw_push_head(p, l); // its key is the largest already
    } else {
        t_patchline *prev = std::prev(it)->cord;
        raw_insert_after(prev, l);
        unsigned long long hi = prev->l_key;
        unsigned long long lo = it == c->cords.end() ? 0 : it->cord->l_key;
        if (it == c->cords.end() && hi >= 2)
            l->l_key = hi - std::min(kKeyGap, hi / 2);
        else if (hi > lo && hi - lo >= 2)
            l->l_key = lo + (hi - lo) / 2;
        else
            renumber = true;
    }
    c->cords.emplace_hint(it, CordEnd{x, y, l, mine});
    if (renumber) {
        patchline_keyroom(p, (c->cords.size() + 1) * kKeyGap);
        unsigned long long k = p->p_index->cord_key;
        for (auto r = c->cords.rbegin(); r != c->cords.rend(); ++r)
            r->cord->l_key = k += kKeyGap;
        p->p_index->cord_key = k + kKeyGap;
    }
    c->pending = nullptr;
    c->changes = o->o_changes;
    return true;
}

} // namespace

t_messlist *patchline_class()
{
    if (!s_patchline_class) {
        c_setup(nullptr, nullptr, 0, nullptr);
        patchline_setup(0);
        c_install(&s_patchline_class);
    }
    return s_patchline_class;
}

namespace {

// Point k of a cord (0 its start, l_segments its end), through its bends where it has them.
template <class Coord> short cord_coordinate(const t_patchline *l, int k, short start, short end, Coord bend)
{
    if (k <= 0)
        return start;
    if (k >= l->l_segments)
        return end;
    const CordBends *b = bends_of(l);
    return b ? bend(*b, k - 1) : 0;
}

} // namespace

short patchline_x(const t_patchline *l, int k)
{
    return cord_coordinate(l, k, l->l_start.x, l->l_end.x, [](const CordBends &b, int i) { return b.x[i]; });
}

short patchline_y(const t_patchline *l, int k)
{
    return cord_coordinate(l, k, l->l_start.y, l->l_end.y, [](const CordBends &b, int i) { return b.y[i]; });
}

void patchline_setpoint(t_patchline *l, int k, short x, short y)
{
    if (k <= 0) {
        l->l_start = {x, y};
    } else if (k >= l->l_segments) {
        l->l_end = {x, y};
    } else if (CordBends *b = bends_for(l)) {
        b->x[k - 1] = x;
        b->y[k - 1] = y;
    }
}

void patchline_setbends(t_patchline *l, int n, const short *x, const short *y)
{
    n = std::clamp(n, 0, kCordPoints - 2);
    CordBends *b = n > 0 ? bends_for(l) : nullptr;
    if (!b) {
        bends_release(l);
        l->l_segments = 1;
        return;
    }
    std::copy(x, x + n, b->x);
    std::copy(y, y + n, b->y);
    l->l_segments = static_cast<signed char>(n + 1);
}

void patchline_offset(t_patchline *l, long dx, long dy)
{
    auto by = [](short v, long d) { return static_cast<short>(v + d); };
    l->l_start = {by(l->l_start.x, dx), by(l->l_start.y, dy)};
    l->l_end = {by(l->l_end.x, dx), by(l->l_end.y, dy)};
    if (CordBends *b = bends_of(l)) {
        for (int k = 0; k < kCordPoints - 2; ++k) {
            b->x[k] = by(b->x[k], dx);
            b->y[k] = by(b->y[k], dy);
        }
    }
}

CordList patcher_cordsat(t_patcher *p, t_box *b)
{
    if (!p || !p->p_index)
        return {};
    return p->p_index->cords_at.at(b);
}

std::vector<t_patchline *> patcher_takecordsat(t_patcher *p, t_box *b)
{
    if (!p || !p->p_index)
        return {};
    return p->p_index->cords_at.take(b);
}

t_patchline *patchline_new(t_patcher *p, t_box *from, struct outlet *o)
{
    static t_symbol *ps_signal = gensym("signal");
    if (g_qib_memislow)
        return nullptr;
    auto *l = static_cast<t_patchline *>(newobject(patchline_class()));
    if (!l)
        return nullptr;
    l->l_segments = 1;
    l->l_outlet = o;
    list_push_head(p, l);
    l->l_box1 = from;
    index_add(p, from, l);
    short x = clamp16(from->b_rect.left + flow::outlet_xloc(o) + 5);
    short y = from->b_rect.bottom;
    l->l_start = l->l_end = {x, y};
    if (flow::outlet_type(o) == ps_signal)
        l->l_signal = 1;
    l->l_hidden = LoadContext::current().hide || (g_qib_hidethisobject & 1) ? 1 : 0;
    return l;
}

void patchline_free(t_patchline *l)
{
    t_patcher *p = cord_patcher(l);
    if (l->l_inlet && l->l_outlet)
        outlet_rm(l->l_outlet, l->l_inlet);
    if (p && p->p_index) {
        list_unlink(p, l);
        index_remove(p, l->l_box1, l);
        if (l->l_box2 != l->l_box1)
            index_remove(p, l->l_box2, l);
        bends_release(l);
    }
    LoadContext::forget(l);
    l->l_inlet = nullptr;
    l->l_box1 = l->l_box2 = nullptr;
}

void patcher_freecords(t_patcher *p)
{
    // Every cord goes, so the index of cords at each box goes at once rather than cord by cord.
    if (p->p_index) {
        p->p_index->cords_at.clear();
        p->p_index->cord_orders.reset();
    }
    while (p->p_line)
        freeobject(p->p_line);
    if (p->p_index) {
        decltype(p->p_index->bends)().swap(p->p_index->bends);
    }
}

void patchline_setends(t_patchline *l, long x1, long y1, long x2, long y2)
{
    int n = l->l_segments;
    short sx1 = clamp16(x1), sy1 = clamp16(y1), sx2 = clamp16(x2), sy2 = clamp16(y2);
    if (sx2 != l->l_end.x || sy2 != l->l_end.y)
        order_touch(cord_patcher(l), l);
    l->l_start.y = sy1;
    l->l_end.y = sy2;
    if (n <= 2) {
        l->l_start.x = sx1;
        l->l_end.x = sx2;
        return;
    }
    // A cord with an upright first or last segment keeps it upright.
    if (sx1 != l->l_start.x) {
        if (l->l_start.x == patchline_x(l, 1))
            patchline_setpoint(l, 1, sx1, patchline_y(l, 1));
        l->l_start.x = sx1;
    }
    if (sx2 != l->l_end.x) {
        if (patchline_x(l, n - 1) == l->l_end.x && patchline_y(l, n - 2) == patchline_y(l, n - 1))
            patchline_setpoint(l, n - 1, sx2, patchline_y(l, n - 1));
        l->l_end.x = sx2;
    }
}

void patchline_newends(t_patchline *l, long resort)
{
    t_box *a = l->l_box1, *b = l->l_box2;
    if (!a || !b || !l->l_outlet)
        return;
    long x1 = a->b_rect.left + flow::outlet_xloc(l->l_outlet) + 5;
    long y1 = a->b_rect.bottom;
    long ix = (l->l_inlet && l->l_inlet != b->b_firstin)
                  ? flow::inlet_xloc(static_cast<struct inlet *>(l->l_inlet))
                  : 0;
    long x2 = b->b_rect.left + ix + 5;
    long y2 = b->b_rect.top - 1;
    if (x1 != l->l_start.x || y1 != l->l_start.y || x2 != l->l_end.x || y2 != l->l_end.y)
        patchline_setends(l, x1, y1, x2, y2);
    if (resort)
        patchline_resortoutlet(l);
}

void patchline_resortoutlet(t_patchline *l)
{
    if (l->l_box1 && l->l_outlet)
        box_resortoutlet(l->l_box1, l->l_outlet);
}

t_patchline *patchline_sort(t_patchline *first)
{
    // The list is reordered as a whole: no outlet's cords are known to lie together any more.
    if (t_patcher *p = first ? cord_patcher(first) : nullptr)
        if (p->p_index && p->p_index->cord_orders)
            p->p_index->cord_orders->by_outlet.clear();
    long n = 0;
    for (t_patchline *l = first; l; l = l->l_next)
        ++n;
    return nsort(first, n);
}

void box_resortoutlet(t_box *a, struct outlet *o)
{
    t_patcher *p = a->b_patcher;
    if (!p || !o->o_dll || !o->o_dll->d_next)
        return;
    if (resort_from_order(p, a, o))
        return;
    order_forget(p, o);
    std::vector<t_patchline *> cords = cords_of_outlet(p, a, o);
    std::stable_sort(cords.begin(), cords.end(), end_before);
    if (flow::outlet_chained(o))
        bug("outlet chaining 1");
    long was = lockout_set(1);
    // Walk from the tail towards the head, putting each cord's connection in place, the cord
    // that ends furthest left nearest the tail.
    flow::Conn *cur = flow::conn_tail(o);
    for (t_patchline *l : cords) {
        if (cur && flow::conn_receiver(cur) == l->l_inlet) {
            cur = flow::conn_prev(cur);
            continue;
        }
        if (!cur) {
            bug("resort 2");
            break;
        }
        flow::Conn *n = cur;
        while (n && flow::conn_receiver(n) != l->l_inlet)
            n = flow::conn_prev(n);
        if (!n) {
            bug("resort 3 (%s %s)", working_class_name(a), l->l_box2 ? working_class_name(l->l_box2) : "?");
            continue;
        }
        flow::conn_move_after(o, n, cur);
    }
    if (!cords.empty())
        if (flow::Conn *c = flow::conn_find(o, cords.back()->l_inlet))
            flow::conn_move_to_head(o, c);
    lockout_set(was);
    // The outlet's cords go to the head of the patcher's list in sorted order.
    for (auto it = cords.rbegin(); it != cords.rend(); ++it) {
        list_unlink(p, *it);
        list_push_head(p, *it);
    }
    order_keep(p, o, cords);
}

void patcher_resortbox(t_patcher *p, t_box *b)
{
    std::vector<t_patchline *> cords = patcher_cordsat(p, b);
    for (t_patchline *l : cords)
        patchline_newends(l, 0);
    for (t_patchline *l : cords)
        if (l->l_box2 == b)
            patchline_resortoutlet(l);
    for (struct outlet *o = b->b_firstin ? b->b_ob.o_outlet : nullptr; o; o = flow::outlet_next(o))
        box_resortoutlet(b, o);
}

void patchline_keyroom(t_patcher *p, unsigned long long needed)
{
    PatcherIndex &ix = *p->p_index;
    if (needed <= kCordKeyMax && ix.cord_key <= kCordKeyMax - needed)
        return;
    unsigned long long n = 0;
    for (t_patchline *l = p->p_line; l; l = l->l_next)
        ++n;
    unsigned long long key = n;
    for (t_patchline *l = p->p_line; l; l = l->l_next)
        l->l_key = key--;
    ix.cord_key = n;
}

long patchline_outnum(t_patchline *l)
{
    if (!l->l_box1)
        return -1;
    long n = 0;
    for (struct outlet *o = l->l_box1->b_ob.o_outlet; o; o = flow::outlet_next(o), ++n)
        if (o == l->l_outlet)
            return n;
    return 0;
}

long patchline_innum(t_patchline *l)
{
    t_box *b = l->l_box2;
    if (!b)
        return -1;
    if (b->b_drawfirstin && l->l_inlet == b->b_firstin)
        return 0;
    long n = 0;
    for (struct inlet *i = b->b_ob.o_inlet; i; i = flow::inlet_next(i), ++n)
        if (i == l->l_inlet)
            return n + (b->b_drawfirstin ? 1 : 0);
    return 0;
}

void patcher_connect(t_patcher *p, long a, long o, long b, long i)
{
    if (a < 0 || o < 0 || b < 0 || i < 0 || a == b || g_qib_memislow)
        return;
    t_box *from = patcher_nthbox(p, a);
    t_box *to = patcher_nthbox(p, b);
    if (!from || !to) {
        qib_error("connection out of range");
        return;
    }
    patcher_connectobj(p, from, o, to, i, 0, 0);
}

void *patcher_hook(t_patcher *p, t_box *from, long o, t_box *to, long i)
{
    // The boxes come from a message: only boxes of this patcher are taken.
    bool found_from = false, found_to = false;
    for (t_box *b = p->p_box; b && !(found_from && found_to); b = b->b_next) {
        found_from |= b == from;
        found_to |= b == to;
    }
    if (!found_from || !found_to) {
        qib_error("patcher_hook: box is not in this patcher");
        return nullptr;
    }
    struct outlet *out = o >= 0 ? nth_outlet(from, o) : nullptr;
    if (!out) {
        qib_error("patcher_hook: outlet out of range");
        return nullptr;
    }
    void *in = i >= 0 ? nth_inlet(to, i) : nullptr;
    if (!in) {
        qib_error("patcher_hook: inlet out of range");
        return nullptr;
    }
    if (outlet_add(out, in)) {
        qib_error("patcher_hook: inlet and outlet don't match");
        return nullptr;
    }
    t_patchline *l = patchline_new(p, from, out);
    if (!l) {
        outlet_rm(out, in);
        return nullptr;
    }
    l->l_inlet = in;
    l->l_box2 = to;
    if (to != from)
        index_add(p, to, l);
    patchline_newends(l, 0);
    return p;
}

std::vector<LineWas> patcher_baglines(t_patcher *p, t_box *b, bool free_them)
{
    std::vector<LineWas> saved;
    patcher_enum(p);
    std::vector<t_patchline *> mine;
    for (t_patchline *l = p->p_line; l; l = l->l_next)
        if (l->l_box1 == b || l->l_box2 == b)
            mine.push_back(l);
    for (t_patchline *l : mine) {
        LineWas w;
        linewas_assign(&w, l);
        saved.push_back(w);
        if (free_them)
            freeobject(l);
    }
    for (t_box *q = p->p_box; q; q = q->b_next)
        q->b_temp = q == b ? 1 : 0;
    return saved;
}

void patcher_restorelines(t_patcher *p, const std::vector<LineWas> &saved)
{
    LoadContext &ctx = LoadContext::current();
    for (const LineWas &w : saved) {
        ctx.hide = w.hidden;
        ctx.last_connect = nullptr;
        patcher_connect(p, w.box1, w.index1, w.box2, w.index2);
        t_patchline *l = ctx.last_connect;
        if (l) {
            outlet_notify(l->l_outlet);
            l->l_color = w.color;
            if (w.segments > 1 && w.segments < kCordPoints)
                patchline_setbends(l, w.segments - 1, w.x, w.y);
            l->l_selected = 0;
        }
        ctx.hide = 0;
    }
}

} // namespace qib

using namespace qib;

extern "C" {

void *patcher_connectobj(t_patcher *p, t_box *from, long outno, t_box *to, long inno, long check, long color)
{
    if (!p || !from || !to || outno < 0 || inno < 0)
        return nullptr;
    struct outlet *o = nth_outlet(from, outno);
    if (!o) {
        if (from->b_bogus && isbogus(from))
            o = bogus_makeoutlet(from, outno);
        if (!o) {
            if (!from->b_bogus)
                qib_error("connect: outlet %ld of %s out of range", outno, working_class_name(from));
            return nullptr;
        }
    }
    void *in = nth_inlet(to, inno);
    if (!in) {
        if (to->b_bogus && isbogus(to))
            in = bogus_makeinlet(to, inno);
        if (!in) {
            if (!to->b_bogus)
                qib_error("connect: inlet %ld of %s out of range", inno, working_class_name(to));
            return nullptr;
        }
    }
    void *former_first = outlet_get(o);
    t_patchline *first_cord = p->p_line;
    if (check && !outlet_canadd(o, in))
        return nullptr;
    if (outlet_add(o, in)) {
        qib_error("patcher_connect: inlet and outlet don't match");
        return nullptr;
    }
    LoadContext &ctx = LoadContext::current();
    char hide_was = ctx.hide;
    if (color < 0) {
        ctx.hide = 1;
        color = ~color;
    }
    t_patchline *l = patchline_new(p, from, o);
    ctx.last_connect = l;
    ctx.hide = hide_was;
    if (!l) {
        // No cord, so no connection either: a connection nobody can see or remove is worse.
        outlet_rm(o, in);
        return nullptr;
    }
    l->l_inlet = in;
    l->l_box2 = to;
    l->l_color = cord_color(color);
    if (to != from)
        index_add(p, to, l);
    patchline_newends(l, 0);
    if (to->b_bogus) {
        std::vector<t_patchline *> at = patcher_cordsat(p, to);
        for (t_patchline *c : at)
            if (c->l_box2 == to)
                patchline_newends(c, 0);
    }
    if (!former_first)
        return p;
    bool in_place = false;
    if (first_cord && first_cord->l_outlet == o && first_cord->l_inlet == former_first) {
        short nx, ny, fx, fy;
        cord_end(l, nx, ny);
        cord_end(first_cord, fx, fy);
        in_place = nx > fx || (nx == fx && ny > fy);
    }
    if (!in_place)
        box_resortoutlet(from, o);
    return p;
}

long connect_raw(void *from, long outno, void *to, long inno)
{
    if (!from || !to || !live_contains(from) || !live_contains(to))
        return 1;
    auto *src = static_cast<t_object *>(from);
    auto *dst = static_cast<t_object *>(to);
    struct outlet *o = outno >= 0 ? src->o_outlet : nullptr;
    for (long n = outno; o && n > 0; --n)
        o = flow::outlet_next(o);
    if (!o) {
        qib_error("server_connect: outlet out of range");
        return 1;
    }
    void *in = nullptr;
    long n = inno;
    if (n >= 0) {
        if (!class_of(dst)->c_noinlet) {
            if (n == 0)
                in = dst;
            --n;
        }
        if (!in && n >= 0) {
            struct inlet *i = dst->o_inlet;
            for (; i && n > 0; --n)
                i = flow::inlet_next(i);
            in = i;
        }
    }
    if (!in) {
        qib_error("server_connect: inlet out of range");
        return 1;
    }
    if (outlet_add(o, in)) {
        qib_error("server_connect: inlet and outlet don't match");
        return 1;
    }
    return 0;
}

// A cord whose outlet and inlet fields hold numbers (an outlet of its source box, an inlet of its
// destination box) is connected again by them.
long patchline_reconnect(t_patchline *l)
{
    if (!l || !l->l_box1 || !l->l_box2)
        return 0;
    auto o = static_cast<long>(reinterpret_cast<std::intptr_t>(l->l_outlet));
    auto i = static_cast<long>(reinterpret_cast<std::intptr_t>(l->l_inlet));
    if (g_qib_debug)
        post("redoing %lx %lx %ld %ld",
             static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(l->l_box1)),
             static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(l->l_box2)), o, i);
    auto name = [](t_box *b) {
        return b->b_firstin && live_contains(b->b_firstin) ? class_of(b->b_firstin)->c_sym->s_name
                                                           : "<unknown>";
    };
    struct outlet *out = o >= 0 ? nth_outlet(l->l_box1, o) : nullptr;
    if (!out) {
        qib_error("connect: outlet %ld of %s out of range", o, name(l->l_box1));
        l->l_outlet = nullptr;
        l->l_inlet = nullptr;
        return 0;
    }
    void *in = i >= 0 ? nth_inlet(l->l_box2, i) : nullptr;
    if (!in) {
        qib_error("connect: inlet %ld of %s out of range", i, name(l->l_box2));
        l->l_outlet = out;
        l->l_inlet = nullptr;
        return 0;
    }
    l->l_outlet = out;
    if (outlet_add(out, in)) {
        qib_error("patcher_connect: inlet and outlet don't match");
        l->l_inlet = nullptr;
        return 0;
    }
    l->l_inlet = in;
    return 1;
}

long patchline_index1(t_patchline *l)
{
    if (!l || !l->l_box1 || !l->l_box1->b_ob.o_outlet)
        return 0;
    return patchline_outnum(l);
}

long patchline_index2(t_patchline *l) { return l ? patchline_innum(l) : -1; }

} // extern "C"
