// The patcher's "script" method: keywords that make, name, connect, move, show, hide, layer,
// delete and replace boxes and send messages to them by name. Scripts that arrive off the main
// thread wait for it, in order; deleting or replacing a box while it is being sent a message
// waits until the message has been handled.
#include <cstdarg>
#include <vector>

#include <qib/qib_flow.h>
#include <qib/qib_script.h>

#include "files/load_context.h"
#include "kernel/live.h"
#include "kernel/thread.h"
#include "patcher/boxnames.h"
#include "patcher/patcher.h"
#include "patcher/patchline.h"

namespace qib {
namespace {

// Longer scripts are cut to this many words without a message. The cap also keeps every count well
// inside the short that defer_low and typedmess take.
constexpr long kMaxWords = 255;
constexpr long LONG_ = 1, SYM_ = 3;

t_symbol *kw(const char *s) { return gensym(s); }

// A float or symbol reads as 0 here, so an unchecked optional word, such as the colour after
// connect, falls back to 0 instead of misreading the atom's union.
long as_long(const t_atom &a) { return a.a_type == A_LONG ? static_cast<long>(a.a_w.w_long) : 0; }
t_atom long_atom(long n)
{
    t_atom a;
    a.a_type = A_LONG;
    a.a_w.w_long = n;
    return a;
}
// Any other atom gives ps_ and not null, so the result can go straight into a name lookup.
t_symbol *as_sym(const t_atom &a) { return a.a_type == A_SYM ? a.a_w.w_sym : ps_; }

// Runs a script later on the main thread, as it arrived.
void *script_later(t_patcher *p, t_symbol *s, short argc, t_atom *argv)
{
    // The patcher may have been freed while the script sat in the queue, so it is tested again
    // before use.
    if (ispatcher(p))
        patcher_script(p, s, argc, argv);
    return nullptr;
}

// Runs one keyword later, once the box it names has finished what it is doing.
void *keyword_later(t_patcher *p, t_symbol *keyword, short argc, t_atom *argv)
{
    // The keyword was already split from its arguments, so this enters patcher_doscript directly.
    // The box is looked up by name again there, and if it is still being sent a message the
    // keyword is queued once more.
    if (ispatcher(p))
        patcher_doscript(p, keyword, argc, argv);
    return nullptr;
}

// True means the keyword has been queued and the caller must do nothing more. Without this, a box
// whose own message handler scripts its deletion would be freed while patcher_sendbox or
// patcher_sendobj is still running a method on it.
bool defer_if_sending(t_patcher *p, t_symbol *keyword, long argc, t_atom *argv)
{
    t_box *b = argc > 0 ? patcher_getnamedbox(p, as_sym(argv[0])) : nullptr;
    if (!b || !box_is_sending(b))
        return false;
    defer_low(p, reinterpret_cast<method>(keyword_later), keyword, static_cast<short>(argc), argv);
    return true;
}

// A new box from a line keyword and its arguments, as a "#P" line makes it: the new head of
// the box list, or null.
t_box *make_box(t_patcher *p, t_symbol *line, long argc, t_atom *argv, void **result)
{
    // New boxes go in at the head of the list, so a changed head is the sign that one was made.
    // The live_contains test rejects a head that is not a live object.
    t_box *before = p->p_box;
    void *r = typedmess(&p->p_ob, line, static_cast<short>(argc), argv);
    if (result)
        *result = r;
    return p->p_box != before && live_contains(p->p_box) ? p->p_box : nullptr;
}

// The error is printed only when the line's method answered something but no new box heads the
// list. A null answer with no box passes in silence.
void script_new(t_patcher *p, t_symbol *name, t_symbol *line, long argc, t_atom *argv)
{
    p->p_scriptmakingnew = 1;
    void *r = nullptr;
    if (t_box *b = make_box(p, line, argc, argv, &r))
        patcher_forceboxname(p, b, name);
    else if (r)
        qib_error("instantiating object via scripting: name=%s", name->s_name);
    p->p_scriptmakingnew = 0;
}

// What a cord of a replaced box was, by box pointer, to be made again at the new box.
struct KeptCord {
    // from and to may hold the address of the replaced box after it is freed. They are then only
    // compared with it and swapped for the new box, and must not be dereferenced before that.
    t_box *from, *to;
    long outlet, inlet;
    char hidden, color;
    int segments;
    short x[kCordPoints - 1], y[kCordPoints - 1];
};

// Takes cords at both ends of the box, so incoming and outgoing ones are kept alike. It has to run
// while the box and its cords still exist.
std::vector<KeptCord> keep_cords(t_patcher *p, t_box *b)
{
    std::vector<KeptCord> kept;
    std::vector<t_patchline *> cords = patcher_cordsat(p, b);
    for (t_patchline *l : cords) {
        KeptCord k{};
        k.from = l->l_box1;
        k.to = l->l_box2;
        k.outlet = patchline_outnum(l);
        k.inlet = patchline_innum(l);
        k.hidden = static_cast<char>(l->l_hidden);
        k.color = static_cast<char>(l->l_color);
        k.segments = l->l_segments;
        // Only the inner points are stored, since the ends follow from the boxes. A cord of 3
        // segments stores points 1 and 2 at indexes 0 and 1, and script_replace later passes a
        // count of 2 to patchline_setbends.
        for (int i = 1; i < l->l_segments && i < kCordPoints - 1; ++i) {
            k.x[i - 1] = patchline_x(l, i);
            k.y[i - 1] = patchline_y(l, i);
        }
        // A cord whose outlet or inlet number comes back negative could not be connected again by
        // number, so it is dropped.
        if (k.outlet >= 0 && k.inlet >= 0)
            kept.push_back(k);
    }
    return kept;
}

// Puts box b, now at the head of the list, back between prev and next.
void reseat_box(t_patcher *p, t_box *b, t_box *prev)
{
    // The unlinking below only works on the head of the list. If something else has become the
    // head, the box stays where it is.
    if (p->p_box != b || prev == nullptr)
        return;
    p->p_box = b->b_next;
    b->b_next = prev->b_next;
    prev->b_next = b;
    // The list was relinked by hand, so the patcher's index has to be told that its order is out
    // of date.
    p->p_index->order_dirty = true;
}

void script_replace(t_patcher *p, t_symbol *name, t_symbol *line, long argc, t_atom *argv)
{
    // Without a box of that name the keyword acts as "new", with the same name and line.
    t_box *old = patcher_lookupbox(p, name, "replace");
    if (!old) {
        script_new(p, name, line, argc, argv);
        return;
    }
    // The new box is made first: when nothing can be made the old one stays as it was.
    p->p_scriptmakingnew = 1;
    t_box *made = make_box(p, line, argc, argv, nullptr);
    if (!made) {
        p->p_scriptmakingnew = 0;
        return;
    }
    t_box *prev = nullptr;
    // The scan runs after the new box has joined the list. From made, A, old, C it finds prev = A;
    // once old is gone, reseat_box turns made, A, C into A, made, C, so the new box takes the old
    // one's place in the drawing order.
    for (t_box *q = p->p_box; q && q != old; q = q->b_next)
        prev = q;
    std::vector<KeptCord> kept = keep_cords(p, old);
    // The name comes off the old box before that box is freed, and before the new box is given the
    // same name.
    patcher_deleteboxname(p, old);
    patcher_deleteobj(p, old);
    patcher_forceboxname(p, made, name);
    // The old box sat after prev (prev is the new box itself when old followed it directly).
    if (prev != made)
        reseat_box(p, made, prev);
    for (const KeptCord &k : kept) {
        // A cord that ran from the old box to itself gets the new box at both ends. If the box at
        // the other end is no longer live, the cord is skipped.
        t_box *from = k.from == old ? made : k.from;
        t_box *to = k.to == old ? made : k.to;
        if (!live_contains(from) || !live_contains(to))
            continue;
        LoadContext &ctx = LoadContext::current();
        char was = ctx.hide;
        ctx.hide = k.hidden;
        // Cleared so that a cord from an earlier connection cannot be taken for this one. Bends
        // are applied only if last_connect was set by this call and joins the expected two boxes.
        ctx.last_connect = nullptr;
        void *made_cord = patcher_connectobj(p, from, k.outlet, to, k.inlet, 1, k.color);
        ctx.hide = was;
        t_patchline *last = ctx.last_connect;
        if (made_cord && last && last->l_box1 == from && last->l_box2 == to) {
            if (k.segments > 1 && k.segments < kCordPoints)
                patchline_setbends(last, k.segments - 1, k.x, k.y);
            outlet_notify(last->l_outlet);
        }
    }
    p->p_scriptmakingnew = 0;
}

// The words are source box, outlet, destination box, inlet and an optional colour. The caller has
// checked the first four. The outlet is notified only when the cord was really made, coloured or
// removed.
void script_connect(t_patcher *p, t_symbol *keyword, long argc, t_atom *argv)
{
    t_box *a = patcher_lookupbox(p, as_sym(argv[0]), keyword->s_name);
    t_box *b = a ? patcher_lookupbox(p, as_sym(argv[2]), keyword->s_name) : nullptr;
    if (!a || !b)
        return;
    long outlet = as_long(argv[1]), inlet = as_long(argv[3]);
    long color = argc > 4 ? as_long(argv[4]) : 0;
    if (keyword == kw("connect")) {
        if (patcher_connectobj(p, a, outlet, b, inlet, 1, color))
            patcher_connect_outlet_notify(a, outlet);
    } else if (keyword == kw("connectcolor")) {
        if (patcher_colorconnectobj(p, a, outlet, b, inlet, color))
            patcher_connect_outlet_notify(a, outlet);
    } else if (patcher_disconnectobj(p, a, outlet, b, inlet)) {
        patcher_connect_outlet_notify(a, outlet);
    }
}

void script_offsetfrom(t_patcher *p, t_atom *argv)
{
    t_box *b = patcher_lookupbox(p, as_sym(argv[0]), "offsetfrom");
    t_box *other = b ? patcher_lookupbox(p, as_sym(argv[1]), "offsetfrom") : nullptr;
    if (!b || !other)
        return;
    // A nonzero third word measures from the other box's bottom right corner, zero from its top
    // left. With a rectangle of left 10, top 20, right 60, bottom 40 and offsets 5 5, the box
    // moves to 65, 45 or to 15, 25.
    bool corner = as_long(argv[2]) != 0;
    long x = (corner ? other->b_rect.right : other->b_rect.left) + as_long(argv[3]);
    long y = (corner ? other->b_rect.bottom : other->b_rect.top) + as_long(argv[4]);
    patcher_moveobj(p, b, x, y, 0);
}

} // namespace
} // namespace qib

using namespace qib;

extern "C" {

// Answers 0 when the arguments fit and 1 when they don't, so callers go on when it is zero. Words
// beyond the first n are not looked at, which lets keywords take optional ones.
long patcher_checkscript(long argc, t_atom *argv, long n, ...)
{
    if (argc < n || (n > 0 && !argv))
        return 1;
    va_list ap;
    va_start(ap, n);
    long bad = 0;
    for (long i = 0; i < n; ++i) {
        int type = va_arg(ap, int);
        if ((type == LONG_ && argv[i].a_type != A_LONG) || (type == SYM_ && argv[i].a_type != A_SYM))
            bad = 1;
    }
    va_end(ap);
    return bad;
}

void *patcher_script(t_patcher *p, t_symbol *s, long argc, t_atom *argv)
{
    if (!ispatcher(p) || argc < 1 || argv[0].a_type != A_SYM)
        return nullptr;
    // Being on the main thread is not enough: with isr() true the script is queued as well, since
    // keywords create and free objects and draw.
    if (!on_main_thread() || isr()) {
        // On the main thread's queue, in the order they came.
        defer_low(p, reinterpret_cast<method>(script_later), s,
                  static_cast<short>(argc > kMaxWords ? kMaxWords : argc), argv);
        return nullptr;
    }
    patcher_doscript(p, argv[0].a_w.w_sym, argc - 1, argv + 1);
    return nullptr;
}

void patcher_doscript(t_patcher *p, t_symbol *k, long argc, t_atom *argv)
{
    // Every keyword needs at least one argument. One sent alone is ignored here, before the
    // unknown keyword message could be reached.
    if (!ispatcher(p) || !k || argc < 1 || !argv)
        return;
    if (argc > kMaxWords)
        argc = kMaxWords;
    if (k == kw("comment"))
        return;
    if (k == kw("hidden")) {
        if (argv[0].a_type != A_SYM)
            return;
        // The flag is raised only for the keyword that follows and then put back to its earlier
        // value, not to 0, so one "hidden" inside another leaves the outer one in force.
        LoadContext &ctx = LoadContext::current();
        char was = ctx.hide;
        ctx.hide = 1;
        patcher_doscript(p, argv[0].a_w.w_sym, argc - 1, argv + 1);
        ctx.hide = was;
    } else if (k == kw("new")) {
        if (!patcher_checkscript(argc, argv, 2, SYM_, SYM_))
            script_new(p, as_sym(argv[0]), as_sym(argv[1]), argc - 2, argv + 2);
    } else if (k == kw("newdefault")) {
        if (patcher_checkscript(argc, argv, 4, SYM_, LONG_, LONG_, SYM_))
            return;
        // An object box of the class at (x, y) in the patcher's font.
        std::vector<t_atom> line(static_cast<std::size_t>(argc));
        line[0] = long_atom(as_long(argv[1]));
        line[1] = long_atom(as_long(argv[2]));
        line[2] = long_atom(100);
        // Font number in the upper bits, size in the low byte: font 3 at size 12 gives 196620.
        line[3] = long_atom((static_cast<long>(p->p_deffont) << 16) | (p->p_defsize & 0xFF));
        for (long i = 3; i < argc; ++i)
            line[static_cast<std::size_t>(i + 1)] = argv[i];
        line.resize(static_cast<std::size_t>(argc + 1));
        script_new(p, as_sym(argv[0]), kw("newex"), static_cast<long>(line.size()), line.data());
    } else if (k == kw("replace")) {
        // The argument check comes first, so a malformed line is never queued. If defer_if_sending
        // queues the keyword, nothing is replaced now.
        if (!patcher_checkscript(argc, argv, 2, SYM_, SYM_) && !defer_if_sending(p, k, argc, argv))
            script_replace(p, as_sym(argv[0]), as_sym(argv[1]), argc - 2, argv + 2);
    } else if (k == kw("class")) {
        if (patcher_checkscript(argc, argv, 2, SYM_, SYM_))
            return;
        // Makes no box: it finds one by its class and words and gives it the name in the first
        // argument.
        if (t_box *b = patcher_classintobox(p, argc - 1, argv + 1))
            patcher_forceboxname(p, b, as_sym(argv[0]));
    } else if (k == kw("selected")) {
        if (patcher_checkscript(argc, argv, 1, SYM_))
            return;
        if (t_box *b = patcher_selectintobox(p)) {
            patcher_forceboxname(p, b, as_sym(argv[0]));
            post("made variable %s", as_sym(argv[0])->s_name);
        }
    } else if (k == kw("nth")) {
        if (patcher_checkscript(argc, argv, 3, SYM_, SYM_, LONG_))
            return;
        // The words are the new name, a class and a number counted from 1.
        if (t_box *b = patcher_nthintobox(p, argc - 1, argv + 1))
            patcher_forceboxname(p, b, as_sym(argv[0]));
    } else if (k == kw("connect") || k == kw("connectcolor") || k == kw("disconnect")) {
        if (!patcher_checkscript(argc, argv, 4, SYM_, LONG_, SYM_, LONG_))
            script_connect(p, k, argc, argv);
    } else if (k == kw("move") || k == kw("offset") || k == kw("size")) {
        if (patcher_checkscript(argc, argv, 3, SYM_, LONG_, LONG_))
            return;
        if (t_box *b = patcher_lookupbox(p, as_sym(argv[0]), k->s_name)) {
            if (k == kw("size"))
                patcher_sizeobj(p, b, as_long(argv[1]), as_long(argv[2]));
            else
                patcher_moveobj(p, b, as_long(argv[1]), as_long(argv[2]), k == kw("offset"));
        }
    } else if (k == kw("offsetfrom")) {
        if (!patcher_checkscript(argc, argv, 5, SYM_, SYM_, LONG_, LONG_, LONG_))
            script_offsetfrom(p, argv);
    } else if (k == kw("background")) {
        if (patcher_checkscript(argc, argv, 2, SYM_, LONG_))
            return;
        if (t_box *b = patcher_lookupbox(p, as_sym(argv[0]), k->s_name))
            patcher_layerobj(p, b, as_long(argv[1]));
    } else if (k == kw("hide") || k == kw("show") || k == kw("delete") || k == kw("send") ||
               k == kw("sendbox") || k == kw("ignoreclick") || k == kw("respondtoclick") ||
               k == kw("bringtofront") || k == kw("sendtoback")) {
        if (patcher_checkscript(argc, argv, 1, SYM_))
            return;
        // Only "delete" has to wait, because the other keywords in this group leave the box in
        // existence.
        if (k == kw("delete") && defer_if_sending(p, k, argc, argv))
            return;
        t_box *b = patcher_lookupbox(p, as_sym(argv[0]), k->s_name);
        if (!b)
            return;
        if (k == kw("hide") || k == kw("show")) {
            patcher_showobj(p, b, k == kw("show"));
        } else if (k == kw("delete")) {
            // The name is removed first, while the box it belongs to is still valid.
            patcher_deleteboxname(p, b);
            patcher_deleteobj(p, b);
        } else if (k == kw("send")) {
            // "send" reaches the object inside the box, "sendbox" the box itself. With no words
            // after the name, patcher_sendmessage does nothing.
            patcher_sendobj(b, argc - 1, argv + 1);
        } else if (k == kw("sendbox")) {
            patcher_sendbox(b, argc - 1, argv + 1);
        } else if (k == kw("ignoreclick") || k == kw("respondtoclick")) {
            patcher_ignoreobj(p, b, k == kw("ignoreclick"));
        } else {
            // Only "bringtofront" and "sendtoback" get this far.
            patcher_orderobj(p, b, k == kw("bringtofront"));
        }
    } else {
        qib_error("patcher: unknown script keyword %s", k->s_name);
    }
}

} // extern "C"
