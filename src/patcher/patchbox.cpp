// The readers that turn a box line or a "#N" construction message into a call of a box maker,
// and the writer of the simple one-line save format.
#include "patcher/patchbox.h"

#include <vector>

#include "files/load_context.h"
#include "kernel/method_table.h"
#include "message/binbuf.h"
#include "patcher/upcalls.h"

namespace qib {

short g_qib_autoupdate = 1;

namespace {

bool is_long(const t_atom &a) { return a.a_type == A_LONG; }

// The patcher a construction message names: a symbol bound to it, or (from a "#P user" line)
// the patcher itself.
t_patcher *named_patcher(long argc, t_atom *argv)
{
    if (argc < 1 || !argv)
        return nullptr;
    t_object *o = nullptr;
    if (argv[0].a_type == A_SYM && argv[0].a_w.w_sym)
        o = symbol_thing(argv[0].a_w.w_sym);
    else if (argv[0].a_type == A_OBJ)
        o = argv[0].a_w.w_obj;
    return o && ispatcher(o) ? reinterpret_cast<t_patcher *>(o) : nullptr;
}

// Left, top, size and e1 to e5 of a "#P" line's atoms; narrow takes each as 16 bits.
void read_positions(long argc, t_atom *argv, long defsize, bool narrow, long out[8])
{
    auto take = [&](const t_atom &a) {
        return narrow ? box_value16(a.a_w.w_long) : static_cast<long>(a.a_w.w_long);
    };
    out[0] = out[1] = 50;
    out[2] = defsize;
    for (int i = 3; i < 8; ++i)
        out[i] = 0;
    if (argc >= 2 && is_long(argv[0]) && is_long(argv[1])) {
        out[0] = take(argv[0]);
        out[1] = take(argv[1]);
    }
    if (argc >= 3 && is_long(argv[2]))
        out[2] = take(argv[2]);
    for (int i = 3; i < 8; ++i)
        if (argc > i && is_long(argv[i]))
            out[i] = take(argv[i]);
}

} // namespace

void add_patcher_uibox_methods()
{
    add_method<&patcher_button>("button");
    add_method<&patcher_toggle>("toggle");
    add_method<&patcher_slider>("slider");
    add_method<&patcher_number>("number");
    add_method<&patcher_flonum>("flonum");
    add_method<&patcher_vpicture>("vpicture");
}

// A "#P" line of a built-in user-interface box: the object library makes the box; a box that is
// not made leaves the newest object as it was.
void *patcher_uibox(t_patcher *p, const char *keyword, long argc, t_atom *argv)
{
    void *made = g_patcher_up.uibox_line(p, gensym(keyword), argc, argv);
    if (made)
        LoadContext::current().set_newest(static_cast<t_object *>(made));
    return nullptr;
}

} // namespace qib

using namespace qib;

extern "C" {

void *getpatbox(method maker, long argc, t_atom *argv, long defsize)
{
    t_patcher *p = named_patcher(argc, argv);
    if (!p) {
        qib_error("getpatbox: bad patcher");
        return nullptr;
    }
    long left = 50, top = 50, size = box_value16(defsize);
    if (argc > 2 && is_long(argv[1]) && is_long(argv[2])) {
        left = box_value16(argv[1].a_w.w_long);
        top = box_value16(argv[2].a_w.w_long);
    }
    if (argc > 3 && is_long(argv[3]))
        size = box_value16(argv[3].a_w.w_long);
    long rest = argc > 4 ? argc - 4 : 0;
    if (!maker)
        return nullptr;
    return call_method<void *(t_patcher *, long, long, long, long, t_atom *)>(maker, p, left, top, size, rest,
                                                                              rest ? argv + 4 : nullptr);
}

void *patchbox(t_patcher *p, method maker, long argc, t_atom *argv, long defsize)
{
    long v[8];
    read_positions(argc, argv, box_value16(defsize), true, v);
    if (!maker)
        return nullptr;
    return call_method<void *(t_patcher *, long, long, long, long, long, long, long, long)>(
        maker, p, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}

void *lpatchbox(void *first, method maker, long argc, t_atom *argv, long defsize)
{
    long v[8];
    read_positions(argc, argv, defsize, false, v);
    if (!maker)
        return nullptr;
    return call_method<void *(void *, long, long, long, long, long, long, long, long)>(
        maker, first, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}

void general_save(t_symbol *classname, const t_boxrect *r, void *binbuf, long hidden, long, long last)
{
    if (!classname || !r || !binbuf)
        return;
    std::vector<t_atom> line;
    box_line_head(line, classname, hidden != 0, false);
    line_add_long(line, r->left);
    line_add_long(line, r->top);
    line_add_long(line, r->right - r->left);
    line_add_long(line, box_value16(last));
    binbuf_insert(static_cast<t_binbuf *>(binbuf), nullptr, static_cast<short>(line.size()), line.data());
}

void *patcher_button(t_patcher *p, t_symbol *, long argc, t_atom *argv)
{
    return patcher_uibox(p, "button", argc, argv);
}
void *patcher_toggle(t_patcher *p, t_symbol *, long argc, t_atom *argv)
{
    return patcher_uibox(p, "toggle", argc, argv);
}
void *patcher_slider(t_patcher *p, t_symbol *, long argc, t_atom *argv)
{
    return patcher_uibox(p, "slider", argc, argv);
}
void *patcher_number(t_patcher *p, t_symbol *, long argc, t_atom *argv)
{
    return patcher_uibox(p, "number", argc, argv);
}
void *patcher_flonum(t_patcher *p, t_symbol *, long argc, t_atom *argv)
{
    return patcher_uibox(p, "flonum", argc, argv);
}
void *patcher_vpicture(t_patcher *p, t_symbol *, long argc, t_atom *argv)
{
    return patcher_uibox(p, "vpicture", argc, argv);
}

} // extern "C"
