// What the script keywords do to one box: find it among the selected boxes or by class, move,
// size, show, layer, order, delete it, send it messages, and colour or remove one of its cords.
#include <algorithm>
#include <vector>

#include <qib/qib_flow.h>
#include <qib/qib_obex.h>
#include <qib/qib_script.h>

#include "kernel/live.h"
#include "patcher/box.h"
#include "patcher/boxnames.h"
#include "patcher/deps.h"
#include "patcher/lines.h"
#include "patcher/patcher.h"
#include "patcher/patchline.h"
#include "patcher/objectsetter.h"
#include "patcher/screen.h"

namespace qib {
namespace {

// The boxes being sent a message by a script, innermost last.
std::vector<t_box *> &sending()
{
    // Works as a stack, because handling one message may run a script that sends another. A box
    // can be on it more than once.
    static std::vector<t_box *> s;
    return s;
}

// Marks a box for the length of a scope, so the mark goes away on every way out. Copying is
// forbidden because a second destructor would pop a mark that belongs to another send.
class Sending {
public:
    explicit Sending(t_box *b) { sending().push_back(b); }
    ~Sending() { sending().pop_back(); }
    Sending(const Sending &) = delete;
    Sending &operator=(const Sending &) = delete;
};

// A box is of a class by its object's class or, for a name another class answers (an alias),
// by the first word of its text.
bool of_class(t_box *b, t_symbol *cls)
{
    // Without a live inner object the box's own class counts, as for boxes that are themselves the
    // object.
    t_symbol *c =
        b->b_firstin && live_contains(b->b_firstin) ? object_classname(b->b_firstin) : object_classname(b);
    if (c == cls)
        return true;
    auto *t = static_cast<const t_atombuf *>(b->b_binbuf);
    return t && t->a_argc > 0 && t->a_argv[0].a_type == A_SYM && t->a_argv[0].a_w.w_sym == cls;
}

t_patchline *find_cord(t_patcher *p, t_box *from, long outlet, t_box *to, long inlet, const char *what)
{
    long ins = 0, outs = 0;
    box_iocount(from, nullptr, &outs);
    // Numbers count from 0, so a box with 2 outlets takes 0 and 1. Checking the range first gives
    // a more exact message than a failed search.
    if (outlet < 0 || outlet >= outs) {
        qib_error("%s: no outlet %ld", what, outlet);
        return nullptr;
    }
    box_iocount(to, &ins, nullptr);
    if (inlet < 0 || inlet >= ins) {
        qib_error("%s: no inlet %ld", what, inlet);
        return nullptr;
    }
    // The list also holds cords that arrive at the box, hence the test of both ends as well as
    // both numbers.
    std::vector<t_patchline *> cords = patcher_cordsat(p, from);
    for (t_patchline *l : cords)
        if (l->l_box1 == from && l->l_box2 == to && patchline_outnum(l) == outlet &&
            patchline_innum(l) == inlet)
            return l;
    qib_error("%s: unable to find connection", what);
    return nullptr;
}

// Selects the box alone for the length of a change, then redraws it.
template <class F> void alone_selected(t_patcher *p, t_box *b, F change)
{
    // The earlier selection is remembered in a local list and put back after the change. The box
    // itself is left out of it, since its own flag is saved separately.
    std::vector<t_box *> was;
    for (t_box *q = p->p_box; q; q = q->b_next)
        if (q->b_selected && q != b) {
            was.push_back(q);
            q->b_selected = 0;
        }
    char mine = static_cast<char>(b->b_selected);
    b->b_selected = 1;
    change();
    b->b_selected = static_cast<unsigned>(mine);
    // Boxes are tested again because a remembered pointer may no longer be live after the change.
    for (t_box *q : was)
        if (live_contains(q))
            q->b_selected = 1;
    box_redraw(b);
}

} // namespace

// The backmost selected box, or null.
t_box *first_selected(t_patcher *p)
{
    if (!ispatcher(p))
        return nullptr;
    for (t_box *b = p->p_box; b; b = b->b_next)
        if (b->b_selected && live_contains(b))
            return b;
    return nullptr;
}

// Looks through the whole stack, not just its top: if A's handler sends to B, both count as busy
// until their own sends return.
bool box_is_sending(t_box *b) { return std::find(sending().begin(), sending().end(), b) != sending().end(); }

} // namespace qib

using namespace qib;

extern "C" {

t_box *patcher_selectintobox(t_patcher *p)
{
    if (!ispatcher(p))
        return nullptr;
    for (t_box *b = p->p_box; b; b = b->b_next)
        if (b->b_selected)
            return b;
    return nullptr;
}

t_box *patcher_nthintobox(t_patcher *p, long argc, t_atom *argv)
{
    if (!ispatcher(p) || argc < 2 || argv[0].a_type != A_SYM || argv[1].a_type != A_LONG)
        return nullptr;
    t_symbol *cls = argv[0].a_w.w_sym;
    long n = static_cast<long>(argv[1].a_w.w_long);
    long seen = 0;
    // The count goes up only on a box of the class. For a button, a slider and a button, n = 2
    // answers the third box. A zero or negative n skips the search and ends in the error.
    for (t_box *b = p->p_box; b && n > 0; b = b->b_next)
        if (of_class(b, cls) && ++seen == n)
            return b;
    qib_error("script: instance %ld of %s not found", n, cls->s_name);
    return nullptr;
}

t_box *patcher_classintobox(t_patcher *p, long argc, t_atom *argv)
{
    if (!ispatcher(p) || argc < 1 || argv[0].a_type != A_SYM)
        return nullptr;
    // Boxes without text can't match. A failed search answers null with no message, unlike
    // patcher_nthintobox.
    for (t_box *b = p->p_box; b; b = b->b_next)
        if (b->b_binbuf && of_class(b, argv[0].a_w.w_sym) &&
            atombuf_match(static_cast<const t_atombuf *>(b->b_binbuf), argc, argv))
            return b;
    return nullptr;
}

void patcher_moveobj(t_patcher *p, t_box *b, long x, long y, long relative)
{
    if (!ispatcher(p) || !b || b->b_patcher != p)
        return;
    // For a box whose left edge is at 40, a relative x of 10 becomes 50. box_move is then given a
    // position in either case.
    if (relative) {
        x += b->b_rect.left;
        y += b->b_rect.top;
    }
    // A hidden box still has cords (and may be an inlet box whose owner orders its inlets by
    // it): its cord ends follow it as a shown box's do.
    box_move(b, x, y, 1);
    // The bounds of the boxes and the scroll bars matter only when there is a port to show them
    // in.
    if (patcher_hasport(p))
        patcher_span(p);
}

void patcher_sizeobj(t_patcher *p, t_box *b, long width, long height)
{
    if (!ispatcher(p) || !b || b->b_patcher != p)
        return;
    c_box_size(b, width, height, 1);
    box_redraw(b);
}

void patcher_showobj(t_patcher *p, t_box *b, long show)
{
    if (!ispatcher(p) || !b || b->b_patcher != p)
        return;
    // Erasing comes before the flag changes, while b_hidden still describes what is on the screen.
    box_erase(b);
    b->b_hidden = show ? 0 : 1;
    if (patcher_hasport(p)) {
        if (show)
            box_redraw(b);
        patcher_span(p);
    }
}

void patcher_ignoreobj(t_patcher *p, t_box *b, long flag)
{
    if (ispatcher(p) && b && b->b_patcher == p)
        b->b_ignoreclick = flag ? 1 : 0;
}

void patcher_layerobj(t_patcher *p, t_box *b, long flag)
{
    if (!ispatcher(p) || !b || b->b_patcher != p)
        return;
    // Background boxes are drawn before foreground ones, so this flag can change what covers the
    // box without moving it in the list.
    alone_selected(p, b, [&] { b->b_background = flag ? 1 : 0; });
}

// The box list runs back to front: the front is its tail.
void patcher_orderobj(t_patcher *p, t_box *b, long front)
{
    if (!ispatcher(p) || !b || b->b_patcher != p)
        return;
    alone_selected(p, b, [&] {
        // Walking by the address of each link lets the head be unlinked like any other box. From
        // A, B, C, bringing A to the front gives B, C, A, and sending C to the back gives C, A, B.
        t_box **pp = &p->p_box;
        while (*pp && *pp != b)
            pp = &(*pp)->b_next;
        if (!*pp)
            return;
        *pp = b->b_next;
        // Needed when the box becomes the tail: a leftover link to its old neighbour would close
        // the list into a loop.
        b->b_next = nullptr;
        if (front) {
            t_box **tail = &p->p_box;
            while (*tail)
                tail = &(*tail)->b_next;
            *tail = b;
        } else {
            b->b_next = p->p_box;
            p->p_box = b;
        }
        p->p_index->order_dirty = true;
    });
}

void patcher_deleteobj(t_patcher *p, t_box *b)
{
    // Liveness is tested before b_patcher is read, because the pointer may be to a box already
    // gone.
    if (!ispatcher(p) || !b || !live_contains(b) || b->b_patcher != p)
        return;
    // The lockout is held while the box is freed, then set back to what it was, so a caller that
    // already held it keeps it.
    long was = lockout_set(1);
    freeobject(&b->b_ob);
    lockout_set(was);
}

void patcher_sendbox(t_box *b, long argc, t_atom *argv)
{
    if (!b || !live_contains(b))
        return;
    // Until this goes out of scope, a scripted delete or replace of the box is queued by
    // defer_if_sending.
    Sending mark(b);
    patcher_sendmessage(b, argc, argv);
}

void patcher_sendobj(t_box *b, long argc, t_atom *argv)
{
    if (!b || !live_contains(b))
        return;
    Sending mark(b);
    // Falls back to the box when it has no live inner object. The mark is on the box either way,
    // since scripts name boxes.
    void *target = b->b_firstin && live_contains(b->b_firstin) ? static_cast<void *>(b->b_firstin) : b;
    patcher_sendmessage(target, argc, argv);
}

void patcher_sendmessage(void *target, long argc, t_atom *argv)
{
    if (!target || argc < 1 || !argv)
        return;
    short n = static_cast<short>(argc > 255 ? 255 : argc);
    // The first word decides the message: 5 alone is sent as an int, 5 6 as a list, and set 5 as
    // "set" with one argument. Other atom types are dropped.
    switch (argv[0].a_type) {
    case A_LONG:
        typedmess(target, n == 1 ? ps_int : ps_list, n, argv);
        break;
    case A_FLOAT:
        typedmess(target, n == 1 ? ps_float : ps_list, n, argv);
        break;
    case A_SYM:
        typedmess(target, argv[0].a_w.w_sym, static_cast<short>(n - 1), argv + 1);
        break;
    default:
        break;
    }
}

long patcher_colorconnectobj(t_patcher *p, t_box *from, long outlet, t_box *to, long inlet, long color)
{
    if (!ispatcher(p) || !from || !to)
        return 0;
    t_patchline *l = find_cord(p, from, outlet, to, inlet, "connectcolor");
    if (!l)
        return 0;
    l->l_color = cord_color(color);
    patcher_spoolbox(p, from);
    return 1;
}

long patcher_disconnectobj(t_patcher *p, t_box *from, long outlet, t_box *to, long inlet)
{
    if (!ispatcher(p) || !from || !to)
        return 0;
    t_patchline *l = find_cord(p, from, outlet, to, inlet, "disconnect");
    if (!l)
        return 0;
    freeobject(l);
    return 1;
}

void patcher_connect_outlet_notify(t_box *b, long outlet)
{
    if (!b || !b->b_firstin)
        return;
    struct outlet *o = b->b_ob.o_outlet;
    // Outlet 2 takes two steps from the first. Running off the end leaves null and nothing is
    // notified.
    for (long n = outlet; o && n > 0; --n)
        o = flow::outlet_next(o);
    // A negative number would skip the loop and leave the first outlet, so it is ruled out here.
    if (o && outlet >= 0)
        outlet_notify(o);
}

// The name and image editors of the first selected box.
void patcher_wobjectname(t_patcher *p)
{
    if (t_box *b = first_selected(p))
        objectnamer_open(b->b_firstin ? b->b_firstin : &b->b_ob, p, b);
}
void patcher_wobjectimage(t_patcher *p)
{
    if (t_box *b = first_selected(p))
        objectimage_open(b->b_firstin ? b->b_firstin : &b->b_ob, p, b);
}

} // extern "C"
