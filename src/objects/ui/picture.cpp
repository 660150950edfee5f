// The picture box ("vpicture") and its holder ("picture"). The holder keeps the picture's bytes,
// which a patcher file carries as "#K" lines of 32-bit words before the box's own line; the box
// draws them inside its rectangle. The bytes come from outside: every count and offset is checked
// against the holder, and a picture the reader stops on reports the reader's reason.
#include "objects/ui/ui_box.h"

#include <algorithm>
#include <vector>

#include "objects/class_util.h"
#include "files/load_context.h"
#include "kernel/live.h"
#include "platform/gfx/picture.h"
#include "platform/gfx/region.h"

namespace qib::ui {
namespace {

// The largest picture a holder takes: 16 MB of words.
constexpr long kMaxWords = 4L << 20;
constexpr long kWordsPerLine = 128;

struct QPicture {
    t_object q_ob;
    std::vector<uint8_t> *q_bytes;    // the picture once complete, else null
    std::vector<uint8_t> *q_incoming; // the words "set" has stored so far
    long q_picsize;                   // words announced by "replace"
    char q_reported;                  // the reader's complaint was posted
    char q_owned;                     // a picture box shows it
};

struct VPicture {
    t_box p_box;
    QPicture *p_pic;
};

t_messlist *s_qpicture = nullptr;
t_messlist *s_vpicture = nullptr;

t_symbol *sym_K()
{
    static t_symbol *s = gensym("#K");
    return s;
}

bool is_holder(const void *o)
{
    return o && s_qpicture && static_cast<const t_object *>(o)->o_messlist == s_qpicture + 1;
}

void drop(QPicture *x)
{
    delete x->q_bytes;
    delete x->q_incoming;
    x->q_bytes = x->q_incoming = nullptr;
    x->q_reported = 0;
}

void *qpicture_replace(QPicture *x, t_symbol *, long argc, t_atom *argv)
{
    drop(x);
    x->q_picsize = 0;
    if (argc < 1 || argv[0].a_type != A_LONG)
        return nullptr;
    long n = argv[0].a_w.w_long;
    if (n < 0 || n > kMaxWords) {
        qib_error("picture: %ld words is no picture size", n);
        return nullptr;
    }
    x->q_picsize = n;
    if (n)
        x->q_incoming = new std::vector<uint8_t>(static_cast<std::size_t>(n) * 4, 0);
    return nullptr;
}

void *qpicture_set(QPicture *x, t_symbol *, long argc, t_atom *argv)
{
    if (!x->q_incoming || argc < 1 || argv[0].a_type != A_LONG)
        return nullptr;
    long offset = argv[0].a_w.w_long;
    if (offset < 0 || offset >= x->q_picsize) {
        qib_error("picture: word %ld lies outside the picture's %ld", offset, x->q_picsize);
        return nullptr;
    }
    long count = argc - 1;
    std::vector<uint8_t> &b = *x->q_incoming;
    for (long k = 0; k < count && offset + k < x->q_picsize; ++k) {
        auto w = static_cast<uint32_t>(argv[1 + k].a_type == A_LONG ? argv[1 + k].a_w.w_long : 0);
        std::size_t at = static_cast<std::size_t>(offset + k) * 4;
        b[at] = static_cast<uint8_t>(w >> 24);
        b[at + 1] = static_cast<uint8_t>(w >> 16);
        b[at + 2] = static_cast<uint8_t>(w >> 8);
        b[at + 3] = static_cast<uint8_t>(w);
    }
    // The last run has arrived. The file holds whole words; the picture's own size word tells
    // how many of the last word's bytes are padding, so that saving writes the same lines.
    if (offset + count >= x->q_picsize) {
        delete x->q_bytes;
        x->q_bytes = x->q_incoming;
        x->q_incoming = nullptr;
        std::vector<uint8_t> &pic = *x->q_bytes;
        if (pic.size() >= 2) {
            unsigned sizeword = (unsigned(pic[0]) << 8) | pic[1];
            unsigned pad = (static_cast<unsigned>(pic.size()) - sizeword) & 0xFFFF;
            if (pad > 0 && pad < 4)
                pic.resize(pic.size() - pad);
        }
    }
    return nullptr;
}

void *nothing_q(QPicture *) { return nullptr; }

void qpicture_free(QPicture *x)
{
    drop(x);
    if (symbol_thing(sym_K()) == &x->q_ob)
        symbol_setthing(sym_K(), nullptr);
}

void qpicture_setup(long)
{
    c_new(gensym("picture"), reinterpret_cast<method>(qpicture_free), sizeof(QPicture), 0, 0);
    add_direct<&nothing_q>("update");
    add_method<&qpicture_replace>("replace");
    add_method<&qpicture_set>("set");
}

void *qpicture_new(t_symbol *, long, t_atom *)
{
    if (g_qib_memislow)
        return nullptr;
    auto *x = static_cast<QPicture *>(obj_new(&s_qpicture, reinterpret_cast<method>(qpicture_setup)));
    if (!x)
        return nullptr;
    x->q_bytes = x->q_incoming = nullptr;
    x->q_picsize = 0;
    x->q_reported = 0;
    x->q_owned = 0;
    symbol_setthing(sym_K(), &x->q_ob);
    return x;
}

void report_once(QPicture *q, const std::string &why)
{
    if (q->q_reported)
        return;
    q->q_reported = 1;
    qib_error("vpicture: %s", why.c_str());
}

void *vpicture_update(VPicture *x)
{
    QPicture *q = x->p_pic;
    if (!q || !live_contains(q))
        return nullptr;
    if (!q->q_bytes) {
        if (q->q_incoming)
            report_once(q, "the picture's data ends before its last word");
        return nullptr;
    }
    const std::vector<uint8_t> &b = *q->q_bytes;
    gfx::Rect frame;
    if (!gfx::picture_frame(b.data(), b.size(), &frame)) {
        report_once(q, "picture header cannot be read");
        return nullptr;
    }
    const t_boxrect &r = x->p_box.b_rect;
    gfx::Rect dst = frame;
    gfx::OffsetRect(&dst, static_cast<int16_t>(r.left - frame.left), static_cast<int16_t>(r.top - frame.top));
    gfx::RgnHandle saved = gfx::NewRgn();
    gfx::GetClip(saved);
    gfx::Rect box = rect_of(r);
    gfx::ClipRect(&box);
    gfx::PictureResult res = gfx::draw_picture_bytes(b.data(), b.size(), dst);
    gfx::SetClip(saved);
    gfx::DisposeRgn(saved);
    if (res.err != 0)
        report_once(q, res.message);
    return nullptr;
}

void *vpicture_psave(VPicture *x, t_binbuf *w)
{
    // A box without picture data still writes its own line: the box numbers of the cord lines
    // count it, so leaving it out would join the cords of the boxes before it to the wrong boxes.
    QPicture *q = x->p_pic;
    static const std::vector<uint8_t> none;
    const std::vector<uint8_t> &b = q && q->q_bytes ? *q->q_bytes : none;
    long words = static_cast<long>((b.size() + 3) / 4);
    auto word_at = [&](long i) {
        uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            std::size_t at = static_cast<std::size_t>(i) * 4 + k;
            v = (v << 8) | (at < b.size() ? b[at] : 0u);
        }
        return static_cast<t_atom_long>(v);
    };
    if (!b.empty()) {
        binbuf_vinsert(w, "ss", gensym("#N"), gensym("picture"));
        binbuf_vinsert(w, "ssl", sym_K(), gensym("replace"), words);
    }
    // Runs of whole words, then the last bytes padded with zeros on a line of their own.
    long whole = static_cast<long>(b.size() / 4);
    std::vector<t_atom> line;
    line.reserve(kWordsPerLine + 3);
    auto put = [&](long at, long end) {
        line.clear();
        t_atom a;
        objects::set_sym(a, sym_K());
        line.push_back(a);
        objects::set_sym(a, gensym("set"));
        line.push_back(a);
        objects::set_long(a, at);
        line.push_back(a);
        for (long i = at; i < end; ++i) {
            objects::set_long(a, word_at(i));
            line.push_back(a);
        }
        binbuf_insert(w, nullptr, static_cast<short>(line.size()), line.data());
    };
    for (long at = 0; at < whole; at += kWordsPerLine)
        put(at, std::min(whole, at + kWordsPerLine));
    if (whole < words)
        put(whole, words);
    line.clear();
    box_line_words(line, gensym("vpicture"), x->p_box.b_hidden);
    const t_boxrect &r = x->p_box.b_rect;
    for (long v : {r.left - 1L, r.top - 1L, r.right + 1L, r.bottom + 1L}) {
        t_atom a;
        objects::set_long(a, v);
        line.push_back(a);
    }
    binbuf_insert(w, nullptr, static_cast<short>(line.size()), line.data());
    return nullptr;
}

void vpicture_free(VPicture *x)
{
    QPicture *q = x->p_pic;
    x->p_pic = nullptr;
    box_free(&x->p_box);
    if (q && live_contains(q))
        freeobject(q);
}

void vpicture_setup(long)
{
    c_new(gensym("vpicture"), reinterpret_cast<method>(vpicture_free), sizeof(VPicture), 0, 0);
    add_direct<&vpicture_update>("update");
    add_direct<&vpicture_psave>("psave");
}

VPicture *make_box(t_patcher *p, long left, long top, long right, long bottom)
{
    if (g_qib_memislow || !p)
        return nullptr;
    // Sizes from a file: a box of no area, or one past the 16-bit plane, is refused.
    long w = right - left - 2, h = bottom - top - 2;
    if (w <= 0 || h <= 0 || w > 0x7FFF || h > 0x7FFF) {
        qib_error("vpicture: bad size %ld by %ld", w, h);
        return nullptr;
    }
    auto *x = static_cast<VPicture *>(obj_new(&s_vpicture, reinterpret_cast<method>(vpicture_setup)));
    if (!x)
        return nullptr;
    box_new(&x->p_box, p,
            BOX_FLAG_NOOUTLINE | BOX_FLAG_GROWBOTH | BOX_FLAG_IGNORELOCKCLICK | BOX_FLAG_CLIPAWARE, left + 1,
            top + 1, right - 1, bottom - 1);
    x->p_box.b_firstin = &x->p_box.b_ob;
    x->p_pic = nullptr;
    return x;
}

void *fpicture_long(t_patcher *p, long l, long t, long r, long b, long, long, long, long)
{
    return fpicture_new(p, l, t, r, b);
}

} // namespace

void *picture_line(t_patcher *p, long argc, t_atom *argv)
{
    // Left, top, right and bottom: the size position holds the right edge, e1 the bottom.
    return patchbox(p, reinterpret_cast<method>(fpicture_long), argc, argv, 0);
}

void register_picture()
{
    registry_add<&qpicture_new>("picture");
    for (auto [table, setup] :
         {std::pair{&s_qpicture, &qpicture_setup}, std::pair{&s_vpicture, &vpicture_setup}}) {
        c_setup(nullptr, nullptr, 0, nullptr);
        setup(0);
        c_install(table);
    }
}

} // namespace qib::ui

using namespace qib;
using namespace qib::ui;

extern "C" {

void *fpicture_new(t_patcher *p, long left, long top, long right, long bottom)
{
    VPicture *x = make_box(p, left, top, right, bottom);
    if (!x)
        return nullptr;
    // The holder the lines before made: the newest object, or the one "#K" names.
    t_object *o = g_qib_newest;

    if (!is_holder(o) || !live_contains(o) || reinterpret_cast<QPicture *>(o)->q_owned)
        o = symbol_thing(sym_K());
    if (is_holder(o) && live_contains(o) && !reinterpret_cast<QPicture *>(o)->q_owned) {
        x->p_pic = reinterpret_cast<QPicture *>(o);
        x->p_pic->q_owned = 1;
        // The box holds it now: the end of the lines does not take it for an object left over.
        std::vector<t_object *> &made = LoadContext::current().made;
        made.erase(std::remove(made.begin(), made.end(), o), made.end());
        if (x->p_pic->q_incoming)
            report_once(x->p_pic, "the picture's data ends before its last word");
    }
    box_ready(&x->p_box);
    return x;
}

void *dpicture_new(t_patcher *p, long left, long top, long right, long bottom)
{
    VPicture *x = make_box(p, left, top, right, bottom);
    if (x)
        box_ready(&x->p_box);
    return x;
}

void vpicture_setpic(void *box, void *holder)
{
    auto *x = static_cast<VPicture *>(box);
    if (!x || (holder && !is_holder(holder)) || x->p_pic == holder)
        return;
    QPicture *was = x->p_pic;
    x->p_pic = static_cast<QPicture *>(holder);
    if (x->p_pic)
        x->p_pic->q_owned = 1;
    if (was && live_contains(was))
        freeobject(was);
    box_spool(&x->p_box);
}

void qpicture_setpic(void *holder, void *bytes, long size)
{
    if (!is_holder(holder))
        return;
    auto *q = static_cast<QPicture *>(holder);
    drop(q);
    q->q_picsize = 0;
    if (!bytes || size <= 0 || size > kMaxWords * 4)
        return;
    const auto *b = static_cast<const uint8_t *>(bytes);
    q->q_bytes = new std::vector<uint8_t>(b, b + size);
    q->q_picsize = (size + 3) / 4;
}

} // extern "C"
