// The message box: a box that holds a message as text and sends it when banged, clicked or given
// a value. "$1" to "$9" take the values it keeps; after a semicolon the next word names the
// receiver. The box is its own object: its inlet and outlet are the box's.
#include <algorithm>
#include <cstring>
#include <vector>

#include <qib/qib_boxes.h>
#include <qib/qib_toolkit.h>

#include "patcher/box.h"
#include "patcher/commands.h"
#include "patcher/recent.h"
#include "patcher/deps.h"
#include "patcher/lines.h"
#include "patcher/save.h"
#include "platform/gfx/draw.h"
#include "toolkit/textbox.h"
#include "patcher/textobj.h"
#include "message/binbuf.h"
#include "kernel/method_table.h"
#include "kernel/classes.h"
#include "kernel/live.h"
#include "patcher/screen.h"
#include "platform/gfx/port.h"
#include "platform/host/host.h"

namespace qib {

namespace {

// Keeps a line of atoms as the box's text and evaluates it into the box's outlet, filling its
// numbered slots from stored values. Incoming values go into the slots first and stay there, so a
// later bang sends them again. When the text changes, analyze sizes the slot array to match, and
// the senders rely on that size. A click sends at once and keeps the box drawn pressed until a
// release is seen by the drag callback, the click itself or the next redraw. The rest saves the
// box, draws it and keeps a list of recent texts.
constexpr long kBoxLineAtoms = 256;

struct VMessage {
    // Must stay the first member: the class's methods include textobj functions made for a t_box,
    // and patcher_vmessage casts the new object straight to t_box.
    t_box b;
    // Owned by the box and allocated with exactly t_argc atoms. It is null while the text uses no
    // slot, and t_argc is then 0.
    t_atom *t_argv; // slot values
    short t_argc;   // slots: the highest slot number the text uses
    char t_inclick;
    t_outlet *t_out;
};

t_messlist *s_vmessage = nullptr;
SymList *s_vmessage_head = nullptr; // recent message texts, newest first
long s_vmessage_recent = 0;         // the item of the recent text chosen for the next box

t_atombuf *text_of(VMessage *x) { return static_cast<t_atombuf *>(x->b.b_binbuf); }

// Rebuilds the slot array from the text, keeping values already held. With 5 and 7 held in two
// slots, a text whose highest slot is $4 gives 5, 7, 0, 0; a text with only $1 then keeps just the
// 5. Skipped numbers still get a slot, so "$3" alone makes three.
void analyze(VMessage *x)
{
    t_atom old[9];
    // The limit of 9 keeps the copy inside old. A text cannot ask for more, since higher slot
    // numbers are passed over below.
    short oldc = x->t_argc > 9 ? 9 : x->t_argc;
    if (x->t_argv && oldc)
        std::memcpy(old, x->t_argv, sizeof(t_atom) * static_cast<std::size_t>(oldc));
    // The release needs the old count for its size, so t_argc may be reset only after this.
    if (x->t_argv)
        freebytes(x->t_argv, sizeof(t_atom) * static_cast<std::size_t>(x->t_argc));
    x->t_argv = nullptr;
    x->t_argc = 0;
    t_atombuf *t = text_of(x);
    short n = 0;
    for (long k = 0; t && k < t->a_argc; ++k) {
        const t_atom &a = t->a_argv[k];
        short slot = 0;
        // A slot number comes as a whole atom or inside a symbol. In a symbol it is the one digit
        // after a leading '$', or the first character if there is no '$': both "$2abc" and "2abc"
        // give 2.
        if (a.a_type == A_DOLLAR)
            slot = static_cast<short>(a.a_w.w_long);
        else if (a.a_type == A_DOLLSYM && a.a_w.w_sym && a.a_w.w_sym->s_name[0] == '$')
            slot = static_cast<short>(a.a_w.w_sym->s_name[1] - '0');
        else if (a.a_type == A_DOLLSYM && a.a_w.w_sym)
            slot = static_cast<short>(a.a_w.w_sym->s_name[0] - '0');
        // Also drops symbols whose character was no digit, as these give a number outside 1 to 9.
        if (slot >= 1 && slot <= 9 && slot > n)
            n = slot;
    }
    if (n > 0) {
        x->t_argv = reinterpret_cast<t_atom *>(getbytes(sizeof(t_atom) * static_cast<std::size_t>(n)));
        // Without memory the box is left with a null array and a count of 0, a state the setters
        // and send can handle.
        if (!x->t_argv)
            return;
        x->t_argc = n;
        for (short k = 0; k < n; ++k) {
            if (k < oldc) {
                x->t_argv[k] = old[k];
            } else {
                x->t_argv[k].a_w.w_ptr = nullptr;
                x->t_argv[k].a_type = A_LONG;
                x->t_argv[k].a_w.w_long = 0;
            }
        }
    }
}

// Evaluates the text with the slots as they stand. A box whose text could not be allocated sends
// nothing.
void *send(VMessage *x)
{
    if (t_atombuf *t = text_of(x))
        atombuf_eval(t, x->t_argc, x->t_argv, x->t_out);
    return nullptr;
}

// With no slot in the text the value is dropped, and the caller still sends: an int sent to a box
// holding "hello" acts like a bang.
void set_slot1(VMessage *x, const t_atom &a)
{
    if (x->t_argc > 0)
        x->t_argv[0] = a;
}

void *vmessage_bang(VMessage *x) { return send(x); }
void *vmessage_int(VMessage *x, long n)
{
    t_atom a;
    a.a_w.w_ptr = nullptr;
    a.a_type = A_LONG;
    a.a_w.w_long = static_cast<t_atom_long>(n);
    set_slot1(x, a);
    return send(x);
}
void *vmessage_float(VMessage *x, double f)
{
    t_atom a;
    // Clearing the pointer first leaves no stale bytes in the part of the union that the float may
    // not cover.
    a.a_w.w_ptr = nullptr;
    a.a_type = A_FLOAT;
    a.a_w.w_float = static_cast<float>(f);
    set_slot1(x, a);
    return send(x);
}
void *vmessage_symbol(VMessage *x, t_symbol *s)
{
    t_atom a;
    a.a_type = A_SYM;
    a.a_w.w_sym = s;
    set_slot1(x, a);
    return send(x);
}
void *vmessage_list(VMessage *x, t_symbol *, long argc, t_atom *argv)
{
    // Extra list items are ignored, and slots the list does not reach keep their values: with 1 2
    // 3 held, the list 9 8 sends with 9 8 3. An empty list acts as a bang.
    long n = argc < x->t_argc ? argc : x->t_argc;
    for (long k = 0; k < n; ++k)
        x->t_argv[k] = argv[k];
    return send(x);
}

void *vmessage_set(VMessage *x, t_symbol *s, long argc, t_atom *argv)
{
    // The highest slot number may differ after an edit, so the array is rebuilt before the next
    // send. An edit reported as not done leaves the slots alone.
    if (textobj_edit(&x->b, atombuf_replace, s, argc, argv))
        analyze(x);
    return nullptr;
}
void *vmessage_append(VMessage *x, t_symbol *s, long argc, t_atom *argv)
{
    if (textobj_edit(&x->b, atombuf_append, s, argc, argv))
        analyze(x);
    return nullptr;
}
void *vmessage_prepend(VMessage *x, t_symbol *s, long argc, t_atom *argv)
{
    if (textobj_edit(&x->b, atombuf_prepend, s, argc, argv))
        analyze(x);
    return nullptr;
}

// Sends nothing, despite its name: it brings the slots in line with the text and, if flag is set,
// adds the text to the recent list.
void *vmessage_eval(VMessage *x, long flag)
{
    analyze(x);
    if (flag)
        vmessage_addrecent(&x->b);
    return nullptr;
}

// The pressed look's rectangle.
gfx::Rect box_inset(const t_box *b)
{
    return gfx::Rect{static_cast<int16_t>(b->b_rect.top + 2), static_cast<int16_t>(b->b_rect.left + 1),
                     static_cast<int16_t>(b->b_rect.bottom - 2), static_cast<int16_t>(b->b_rect.right - 1)};
}

// A b_color of 0 means the box has no colour of its own, so palette entry 21 is used.
gfx::RGBColor fill_of(const t_box *b)
{
    t_rgbcolor c{};
    if (b->b_color)
        box_getcolor(nullptr, static_cast<short>(b->b_color), &c);
    else
        palette_getcolor(nullptr, 21, &c);
    return gfx::RGBColor{c.red, c.green, c.blue};
}

// Pressed: the inside moved one pixel right and down, dark edges at the top and left and light
// ones at the bottom and right.
void draw_pressed(VMessage *x)
{
    gfx::Rect r = box_inset(&x->b);
    r.top = static_cast<int16_t>(r.top - 1);
    // Below three pixels either way there is no room for the shift and both edges.
    if (r.bottom - r.top < 3 || r.right - r.left < 3)
        return;
    gfx::RgnHandle none = gfx::NewRgn();
    gfx::RGBColor fill = fill_of(&x->b), was_back;
    gfx::GetBackColor(&was_back);
    // ScrollRect fills the strip it uncovers with the background colour, so that has to be the
    // box's fill during the scroll. The caller's colour is put back afterwards.
    gfx::RGBBackColor(&fill);
    gfx::ScrollRect(&r, 1, 1, none);
    gfx::DisposeRgn(none);
    gfx::RGBBackColor(&was_back);
    gfx::PenNormal();
    forecolor(26, 0);
    gfx::MoveTo(r.left, static_cast<int16_t>(r.bottom - 1));
    gfx::LineTo(r.left, r.top);
    gfx::LineTo(static_cast<int16_t>(r.right - 1), r.top);
    forecolor(0, 0);
    gfx::LineTo(static_cast<int16_t>(r.right - 1), static_cast<int16_t>(r.bottom - 1));
    gfx::LineTo(static_cast<int16_t>(r.left + 1), static_cast<int16_t>(r.bottom - 1));
    forecolor(1, 0);
}

// Locked: the inside in the box's colour (the box background without one), the text light on
// a dark colour and dark otherwise, the pressed look while held, then the inlet and outlet marks.
void *vmessage_update(VMessage *x)
{
    t_box *b = &x->b;
    if (!b->b_patcher || !b->b_patcher->p_lock)
        return textobj_update_method(b);
    textobj_textbox(b); // laid out first: the box takes its height
    gfx::RGBColor fill = fill_of(b), was_back;
    gfx::GetBackColor(&was_back);
    gfx::RGBBackColor(&fill);
    gfx::Rect r{b->b_rect.top, b->b_rect.left, b->b_rect.bottom, b->b_rect.right};
    gfx::InsetRect(&r, 1, 1);
    gfx::EraseRect(&r);
    // The components are added up to judge brightness: 30000 in each gives 90000, which counts as
    // dark, while 65535 in each gives 196605, which does not.
    const long sum = long(fill.red) + fill.green + fill.blue;
    forecolor(sum < 105000 ? 0 : 1, 0);
    textobj_drawtext(b);
    forecolor(1, 0);
    gfx::RGBBackColor(&was_back);
    // A press whose release never reached the box (its drag was cut short) ends here.
    if (x->t_inclick && !host::host().button_down())
        x->t_inclick = 0;
    // Comes after the text, because the pressed look moves what has just been drawn.
    if (x->t_inclick)
        draw_pressed(x);
    box_drawmarks(b);
    return nullptr;
}

// Flushes whichever port is current, so the caller must have made the patcher's port current
// first.
void flush_box(VMessage *x)
{
    if (t_patcher *p = x->b.b_patcher; p && patcher_window_shown(p))
        if (gfx::GrafPtr port = gfx::GetQDPort())
            gfx::QDFlushPortBuffer(port);
}

// Released: the box is drawn unpressed.
void vmessage_release(VMessage *x)
{
    // The message sent by the click may have freed the box, and this can run after that, so
    // nothing in x may be read before this check.
    if (!live_contains(x))
        return;
    // Cleared before the redraw, or vmessage_update could draw the pressed look again.
    x->t_inclick = 0;
    t_box *b = &x->b;
    void *old = b->b_patcher ? patcher_useport(b->b_patcher) : nullptr;
    if (old && !box_nodraw(b)) {
        vmessage_update(x);
        box_enddraw(b);
        flush_box(x);
    }
    patcher_restoreport(old);
}

// The pointer's position plays no part: the message has already gone, so leaving the box while
// holding the button cancels nothing.
void vmessage_drag(VMessage *x, t_point, long button_down)
{
    if (!button_down)
        vmessage_release(x);
}

void *vmessage_click(VMessage *x)
{
    // The message goes on mouse-down; the box looks pressed until the button is released.
    if (!x->t_inclick && !box_nodraw(&x->b)) {
        // Set only together with the first pressed drawing; the test above keeps a second click
        // during the same press from shifting the pixels again.
        x->t_inclick = 1;
        draw_pressed(x);
        flush_box(x);
    }
    // Set also when the box could not be drawn just now, so that a redraw while the button is held
    // shows it pressed.
    x->t_inclick = 1;
    if (t_patcher *p = x->b.b_patcher; p && patcher_window_shown(p)) {
        // The drag is started before the message goes out, because x may no longer exist once send
        // returns.
        wind_noworrymove(1);
        wind_drag(reinterpret_cast<method>(vmessage_drag), x, t_point{0, 0});
    }
    // The earlier value is put back rather than 0, so a click inside another locked-out stretch
    // does not end that one early.
    long was = lockout_set(1);
    send(x);
    lockout_set(was);
    // A button already up by now, as after a quick click or a slow message, ends the press here
    // without waiting for the drag.
    if (!host::host().button_down())
        vmessage_release(x);
    return nullptr;
}

void *vmessage_color(VMessage *x, long n)
{
    // Numbers outside 0 to 15 are ignored. 0 takes the box's own colour away, and vmessage_psave
    // then writes no colour line.
    if (n >= 0 && n <= 15) {
        x->b.b_color = static_cast<unsigned>(n);
        box_spool(&x->b);
    }
    return nullptr;
}

// Writes the font and line count first, then the box line, and last a colour line if the box has
// one.
void *vmessage_psave(VMessage *x, t_binbuf *w)
{
    t_box *b = &x->b;
    box_savefont(b, w);
    box_savelinecount(b, w);
    t_atombuf *t = text_of(x);
    long n = t ? t->a_argc : 0;
    if (n <= kBoxLineAtoms) {
        atombuf_savebox(t, w, gensym("message"), b->b_rect.left, b->b_rect.top,
                        b->b_rect.right - b->b_rect.left, box_fontinfo(b), b->b_hidden, 0);
    } else {
        // A text grown past a box line by "append" is written whole: the reader takes long lines.
        std::vector<t_atom> line;
        line.reserve(static_cast<std::size_t>(n) + 9);
        box_line_head(line, gensym("message"), b->b_hidden, false);
        line_add_long(line, b->b_rect.left);
        line_add_long(line, b->b_rect.top);
        line_add_long(line, b->b_rect.right - b->b_rect.left);
        line_add_long(line, box_fontinfo(b));
        // k is the length of the head and the four numbers. The text fills the n atoms from there
        // and the one extra atom becomes the closing semicolon, so 300 words give k + 301 atoms.
        const std::size_t k = line.size();
        line.resize(k + static_cast<std::size_t>(n) + 1);
        atombuf_save(t, line.data() + k, n);
        line.back().a_type = A_SEMI;
        binbuf_insq(w, static_cast<long>(line.size()), line.data(), 1, 0);
    }
    if (b->b_color) {
        t_atom a[3];
        a[0].a_type = A_SYM;
        a[0].a_w.w_sym = gensym("#B");
        a[1].a_type = A_SYM;
        a[1].a_w.w_sym = gensym("color");
        a[2].a_w.w_ptr = nullptr;
        a[2].a_type = A_LONG;
        a[2].a_w.w_long = static_cast<t_atom_long>(b->b_color);
        binbuf_insert(w, nullptr, 3, a);
    }
    return nullptr;
}

void *nothing(t_object *) { return nullptr; }

// The box's state: "message" and at most 299 words of its text in saved form, at the front.
void *vmessage_pstate(VMessage *x, t_binbuf *w)
{
    t_atombuf *t = text_of(x);
    // With the leading word the line has at most 300 atoms, well within the short count passed
    // below.
    long n = t ? std::min<long>(t->a_argc, 299) : 0;
    std::vector<t_atom> line(static_cast<std::size_t>(n) + 1);
    line[0].a_type = A_SYM;
    line[0].a_w.w_sym = gensym("message");
    if (n)
        atombuf_save(t, line.data() + 1, n);
    // The buffer's messages so far follow it.
    std::vector<t_atom> before;
    // Both cursors start at 0 and are moved on by binbuf_getatom until it reports the end. The
    // copy has to be complete before binbuf_clear empties the buffer.
    long ti = 0, vo = 0;
    t_atom a;
    while (!binbuf_getatom(w, &ti, &vo, &a))
        before.push_back(a);
    binbuf_clear(w);
    binbuf_insert(w, nullptr, static_cast<short>(line.size()), line.data());
    if (!before.empty())
        binbuf_insq(w, static_cast<long>(before.size()), before.data(), 0, 0);
    return nullptr;
}

// "open" opens the inspector once the message that asked for it is over.
void *vmessage_doopen(VMessage *x, t_symbol *, long, t_atom *)
{
    // The call was deferred, and the box may have been freed in the meantime.
    if (live_contains(x))
        inspector_open(&x->b, x->b.b_patcher, &x->b);
    return nullptr;
}

void *vmessage_open(VMessage *x, opt<long> n_in, opt<t_symbol *> s_in)
{
    const long n = n_in;
    t_symbol *s = s_in;
    t_atom a[2];
    a[0].a_w.w_ptr = nullptr;
    a[0].a_type = A_LONG;
    a[0].a_w.w_long = static_cast<t_atom_long>(n);
    a[1].a_type = A_SYM;
    a[1].a_w.w_sym = s ? s : gensym("");
    // The two atoms carry the arguments along, but vmessage_doopen reads neither.
    defer_low(x, reinterpret_cast<method>(vmessage_doopen), nullptr, 2, a);
    return nullptr;
}

void *vmessage_info(VMessage *x)
{
    inspector_open(&x->b, x->b.b_patcher, &x->b);
    return nullptr;
}

void vmessage_free(VMessage *x)
{
    t_box *b = &x->b;
    box_disconnect(b);
    // The size passed here relies on t_argc still being the count the array was allocated with.
    if (x->t_argv)
        freebytes(x->t_argv, sizeof(t_atom) * static_cast<std::size_t>(x->t_argc));
    x->t_argv = nullptr;
    if (b->b_binbuf)
        atombuf_free(static_cast<t_atombuf *>(b->b_binbuf));
    // Nulled before textobj_free and box_free, so that neither finds a pointer to the freed text.
    b->b_binbuf = nullptr;
    textobj_free(b);
    box_free(b);
}

void vmessage_setup(long)
{
    c_new(gensym("message"), reinterpret_cast<method>(vmessage_free), sizeof(VMessage), 0, 0);
    add_method<&vmessage_bang>(ps_bang);
    add_method<&vmessage_int>(ps_int);
    add_method<&vmessage_float>(ps_float);
    add_method<&vmessage_symbol>("symbol");
    add_method<&vmessage_list>(ps_list);
    add_direct<&vmessage_psave>("psave");
    add_direct<&vmessage_click>("click");
    add_direct<&vmessage_update>("update");
    add_method<&vmessage_set>("set");
    add_method<&vmessage_append>("append");
    add_method<&vmessage_prepend>("prepend");
    add_direct<&vmessage_eval>("eval");
    add_direct<&textobj_vis_method>("vis");
    add_direct<&textobj_invis_method>("invis");
    add_direct<&textobj_bsize_method>("bsize");
    add_direct<&textobj_undrawn_method>("undrawn");
    add_method<&vmessage_color>("color");
    add_direct<&nothing>("assist");
    add_direct<&vmessage_pstate>("pstate");
    add_method<&vmessage_open>("open");
    add_direct<&vmessage_info>("info");
    add_direct<&textobj_btext>("btext");
    addmess(reinterpret_cast<method>(textobj_bclick), "bclick", ARG_DIRECT, 0);
    add_direct<&textobj_textport>("textport");
}

// Gives null when memory is low or the object cannot be made. If only the text fails to allocate,
// the box still exists but has no slots and sends nothing.
void *vmessage_new(t_patcher *p, long left, long top, long width, long font, long argc, t_atom *argv)
{
    if (g_qib_memislow)
        return nullptr;
    auto *x = static_cast<VMessage *>(obj_new(&s_vmessage, reinterpret_cast<method>(vmessage_setup)));
    if (!x)
        return nullptr;
    t_box *b = &x->b;
    // The height of 15 is only a start, since laying out the text sets the real one.
    box_new(b, p, BOX_FLAG_DRAWFIRSTIN | BOX_FLAG_CLIPAWARE | BOX_FLAG_NOFLOATINSP, left, top, left + width,
            top + 15);
    auto *text = atombuf_new(argc, argv);
    if (text)
        atombuf_set(text, 0, 0);
    b->b_binbuf = text;
    short fontnum;
    double size;
    textobj_getfont(b, font, &fontnum, &size);
    textobj_setup(b, fontnum, static_cast<short>(size), 2);
    x->t_out = outlet_new(x, nullptr);
    b->b_firstin = &b->b_ob;
    // The slot fields must be set before analyze runs, because it copies from and frees whatever
    // array it finds there.
    x->t_argv = nullptr;
    x->t_argc = 0;
    x->t_inclick = 0;
    if (text)
        analyze(x);
    box_ready(b);
    box_thing(b);
    return x;
}

void *patcher_vmessage(t_patcher *p, t_symbol *, long argc, t_atom *argv)
{
    auto *b = static_cast<t_box *>(
        textobj_apply(p, reinterpret_cast<method>(vmessage_new), static_cast<short>(argc), argv));
    // The new box must not stay behind as the patcher's text selection. A null b, from a maker
    // that failed, is passed back as it is.
    if (b && p->p_seltext == b)
        p->p_seltext = nullptr;
    return b;
}

} // namespace

// Turns the text into one symbol for the recent list; an empty text is not recorded.
void vmessage_addrecent(t_box *b)
{
    auto *t = static_cast<t_atombuf *>(b->b_binbuf);
    if (!t || t->a_argc < 1)
        return;
    // The first call, without a buffer, only measures the text; one more byte leaves room for the
    // ending zero.
    std::vector<char> buf(static_cast<std::size_t>(atoms_totext_sized(nullptr, 0, t->a_argc, t->a_argv)) + 1);
    atoms_totext_sized(buf.data(), static_cast<long>(buf.size()), t->a_argc, t->a_argv);
    symlist_insert(&s_vmessage_head, gensym(buf.data()), 16);
}

// Appends in list order and returns the number of items added, 0 for an empty list. The temporary
// item text lives until the append call returns.
long vmessage_buildrecentmenu(void *menu)
{
    long n = 0;
    for (SymList *l = s_vmessage_head; l; l = l->s_next, ++n)
        sysmenu_appenditem(static_cast<t_sysmenu>(menu), recent_itemtext(l->s_sym).c_str());
    return n;
}

// Only stores the choice. It stays until another is made, as reading it does not reset it.
void vmessage_recentmenu(long item) { s_vmessage_recent = item; }

long vmessage_recentchosen() { return s_vmessage_recent; }

// No class is named here, and patcher_vmessage takes a patcher as its object, so this must be
// called while the patcher's class is being set up.
void add_message_box_method() { add_method<&patcher_vmessage>("message"); }

} // namespace qib
