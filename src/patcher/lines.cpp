// The "#P" keywords the patcher itself answers while its lines are read: cords by box number,
// hidden boxes and cords, window title, the end of a patcher's lines, and the small settings
// lines. The box-making keywords belong to the box classes.
#include "patcher/lines.h"
#include "patcher/upcalls.h"
#include "patcher/screen.h"
#include "patcher/window_settings.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "files/load_context.h"
#include "patcher/loadbang.h"
#include "patcher/box.h"
#include "patcher/fontnames.h"
#include "patcher/patchline.h"
#include "patcher/placeholder.h"
#include "kernel/live.h"

namespace qib {

namespace {

void append_atom_text(std::string &out, const t_atom &a)
{
    char buf[64];
    switch (a.a_type) {
    case A_LONG: {
        auto r = std::to_chars(buf, buf + sizeof buf, a.a_w.w_long);
        out.append(buf, r.ptr);
        break;
    }
    case A_FLOAT: {
        auto r = std::to_chars(buf, buf + sizeof buf, a.a_w.w_float);
        out.append(buf, r.ptr);
        break;
    }
    case A_SYM:
        if (a.a_w.w_sym)
            out += a.a_w.w_sym->s_name;
        break;
    default:
        break;
    }
}

long atom_long(const t_atom &a)
{
    if (a.a_type == A_LONG)
        return a.a_w.w_long;
    if (a.a_type == A_FLOAT) // held to the range, as a damaged file's number may lie outside it
        return static_cast<long>(atom_getlong(&a));
    return 0;
}

// The box, outlet, box and inlet numbers of a "connect" or "fasten" line. A bad line is reported
// with its own words and answers false: a word that is no number, a number below 0 or beyond any
// box count, or a cord from a box to itself.
bool cord_numbers(const char *keyword, const t_atom *argv, long (&out)[4])
{
    auto report = [&](const char *why) {
        std::string line = keyword;
        for (int k = 0; k < 4; ++k) {
            line += ' ';
            append_atom_text(line, argv[k]);
        }
        qib_error("%s: %s", line.c_str(), why);
        return false;
    };
    for (int k = 0; k < 4; ++k) {
        const t_atom &a = argv[k];
        if (a.a_type == A_FLOAT) {
            double v = a.a_w.w_float;
            if (!(v > -1.0 && v < 2147483648.0)) // NaN fails too
                return report("connection out of range");
        } else if (a.a_type != A_LONG) {
            return report("not a number");
        }
        out[k] = atom_long(a);
        if (out[k] < 0)
            return report("connection out of range");
    }
    if (out[0] == out[2])
        return report("a cord from a box to itself");
    return true;
}

} // namespace

unsigned char cord_color(long n) { return n >= 1 && n <= 16 ? static_cast<unsigned char>(n) : 0; }

void *patcher_connect_method(t_patcher *p, long a, long o, long b, long i)
{
    t_atom argv[4];
    atom_setlong(argv, a);
    atom_setlong(argv + 1, o);
    atom_setlong(argv + 2, b);
    atom_setlong(argv + 3, i);
    long n[4];
    if (cord_numbers("connect", argv, n))
        patcher_connect(p, n[0], n[1], n[2], n[3]);
    return nullptr;
}

void *patcher_fasten(t_patcher *p, t_symbol *, long argc, t_atom *argv)
{
    constexpr long kMaxBends = kCordPoints - 2;
    if (argc < 4) {
        qib_error("patcher_fasten: not enough arguments");
        return nullptr;
    }
    LoadContext &ctx = LoadContext::current();
    ctx.last_connect = nullptr;
    long c[4];
    if (!cord_numbers("fasten", argv, c))
        return nullptr;
    patcher_connect(p, c[0], c[1], c[2], c[3]);
    t_patchline *l = ctx.last_connect;
    if (!l || argc == 4)
        return nullptr;
    long n = (argc - 4) / 2;
    if (n > kMaxBends) {
        qib_warn("patcher_fasten: %ld bend points, keeping %ld", n, kMaxBends);
        n = kMaxBends;
    }
    short x[kMaxBends], y[kMaxBends];
    for (long k = 0; k < n; ++k) {
        x[k] = static_cast<short>(static_cast<uint16_t>(atom_long(argv[4 + 2 * k]) + ctx.box_offset_x));
        y[k] = static_cast<short>(static_cast<uint16_t>(atom_long(argv[5 + 2 * k]) + ctx.box_offset_y));
    }
    patchline_setbends(l, static_cast<int>(n), x, y);
    return nullptr;
}

void *patcher_hidden(t_patcher *p, t_symbol *, long argc, t_atom *argv)
{
    if (argc < 1 || argv[0].a_type != A_SYM)
        return nullptr;
    LoadContext &ctx = LoadContext::current();
    ctx.hide = 1;
    typedmess(p, argv[0].a_w.w_sym, static_cast<short>(argc - 1), argv + 1);
    ctx.hide = 0;
    return nullptr;
}

void *patcher_user(t_patcher *p, t_symbol *, long argc, t_atom *argv)
{
    static t_symbol *ps_com = gensym("com");
    if (argc < 1 || argv[0].a_type != A_SYM)
        return nullptr;
    t_symbol *name = argv[0].a_w.w_sym;
    LoadContext &ctx = LoadContext::current();
    if (name == ps_com) {
        ctx.set_newest(static_cast<t_object *>(patcher_comment_user(p, argc - 1, argv + 1)));
        ctx.last_user_box = ctx.newest();
        return nullptr;
    }
    ctx.set_newest(nullptr);
    // A built-in user-interface box named by its keyword is made as its own "#P" line makes it.
    if (void *ui = g_patcher_up.uibox_line(p, name, argc - 1, argv + 1)) {
        ctx.set_newest(static_cast<t_object *>(ui));
        ctx.last_user_box = ctx.newest();
        return nullptr;
    }
    argv[0].a_type = A_OBJ;
    argv[0].a_w.w_obj = &p->p_ob;
    typedmess(g_qib_qnewobj, name, static_cast<short>(argc), argv);
    argv[0].a_type = A_SYM;
    argv[0].a_w.w_sym = name;
    // A user-interface class links its box at the head of the patcher. Anything else the name
    // made is no box: nothing would hold it, so it goes and the placeholder takes the line.
    if (t_object *made = ctx.newest(); made && !(p->p_box && made == &p->p_box->b_ob)) {
        if (live_contains(made) && !ispatcher(made))
            freeobject(made);
        ctx.set_newest(nullptr);
    }
    if (!ctx.newest())
        if (t_box *ui = uibogus_new(p, name, argc - 1, argv + 1))
            ctx.set_newest(&ui->b_ob);
    ctx.last_user_box = ctx.newest();
    return nullptr;
}

void *patcher_patcher(t_patcher *p, t_symbol *, long argc, t_atom *argv)
{
    std::string title;
    for (long k = 0; k < argc; ++k) {
        if (k)
            title += ' ';
        append_atom_text(title, argv[k]);
    }
    while (!title.empty() && title.back() == ' ')
        title.pop_back();
    if (argc == 0)
        title = "sub patch";
    patcher_settitle(p, title.c_str());
    return nullptr;
}

void *patcher_pop(t_patcher *p, long show)
{
    LoadContext &ctx = LoadContext::current();
    symbol_setthing(sym_P(), p->p_pushed);
    symbol_setthing(sym_B(), p->p_bpushed);
    // The box order serves the numbers the lines connect by; once they end it goes, and the next
    // use of a number makes it again from the box list (a word a box held for nothing meanwhile).
    if (p->p_index)
        patcher_droporder(p);
    if (show && !g_qib_memislow && p->p_wind)
        patcher_vis(p);
    ctx.box_offset_x = p->p_saveboxoffsetx;
    ctx.box_offset_y = p->p_saveboxoffsety;
    p->p_saveboxoffsetx = p->p_saveboxoffsety = 0;
    if (p->p_setfont)
        p->p_setfont->number = -1;
    p->p_linecount = 0;
    patcher_queueloadbang(p);
    p->p_popped = 1;
    if (LoadContext *e = ctx.evaluation())
        e->popped.push_back(p);
    ctx.set_newest(&p->p_ob);
    return nullptr;
}

void *patcher_origin(t_patcher *p, long x, long y)
{
    p->p_originx = static_cast<short>(x);
    p->p_originy = static_cast<short>(y);
    return nullptr;
}

void *patcher_setbglock(t_patcher *p, long n)
{
    p->p_bglocked = n & 1;
    return nullptr;
}

void *patcher_background(t_patcher *p)
{
    if (p->p_box)
        p->p_box->b_background = 1;
    return nullptr;
}

void *patcher_noclick(t_patcher *p)
{
    if (p->p_box)
        p->p_box->b_ignoreclick = 1;
    return nullptr;
}

void *patcher_lcolor(t_patcher *, long n)
{
    if (t_patchline *l = LoadContext::current().last_connect)
        l->l_color = cord_color(n);
    return nullptr;
}

void *patcher_brgb(t_patcher *p, long r, long g, long b)
{
    auto clamp = [](long v) { return static_cast<unsigned short>((v < 0 ? 0 : v > 255 ? 255 : v) * 256); };
    p->p_bgred = clamp(r);
    p->p_bggreen = clamp(g);
    p->p_bgblue = clamp(b);
    return nullptr;
}

void *patcher_window(t_patcher *p, t_symbol *, long argc, t_atom *argv)
{
    static t_symbol *ps_setfont = gensym("setfont");
    static t_symbol *ps_linecount = gensym("linecount");
    if (argc < 1 || argv[0].a_type != A_SYM) {
        qib_error("patcher: window: bad arguments");
        return nullptr;
    }
    t_symbol *kw = argv[0].a_w.w_sym;
    if (kw == ps_setfont) {
        if (argc < 2 || argv[1].a_type != A_SYM || !p->p_setfont)
            return nullptr;
        t_symbol *name = argv[1].a_w.w_sym;
        short num = font_number(fontmap_getmapping(name));
        if (num >= 0) {
            p->p_setfont->number = num;
            p->p_setfont->name = name;
        }
        if (argc >= 3 && (argv[2].a_type == A_FLOAT || argv[2].a_type == A_LONG)) {
            // Boxes keep their size in a short and clamp it to 255; a damaged file's size (huge
            // or not a number) is held to that range here, before anything converts it.
            double size =
                argv[2].a_type == A_FLOAT ? argv[2].a_w.w_float : static_cast<double>(argv[2].a_w.w_long);
            p->p_setfont->size = size >= 0 ? std::min(size, 255.0) : 0.0;
        }
    } else if (kw == ps_linecount) {
        if (argc >= 2 && argv[1].a_type == A_LONG)
            p->p_linecount = static_cast<short>(argv[1].a_w.w_long);
    } else {
        patcher_window_keyword(p, kw, argc, argv);
    }
    return nullptr;
}

} // namespace qib
