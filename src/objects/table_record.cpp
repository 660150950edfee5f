// The table data record: finding or making it by name, sharing and releasing it, the single-value
// store, the modified and changed signals, the bulk edits, and the plug-in functions.
#include "objects/table_record.h"

#include <algorithm>
#include <cstring>

#include "objects/class_util.h"
#include "files/paths.h"
#include "kernel/classes.h"
#include "kernel/thread.h"
#include "toolkit/window.h"

namespace qib::objects {
namespace {

// Holds a table's values in a resizable handle together with its window, its name and a chain of
// the objects using it. gettabwind finds, loads or makes a record and counts one use in its
// window; table_untabwind takes that use back and closes or frees the record at the last one.
// Values and size change together under a TabLock. Edits on the main thread mark the window as
// modified directly, while single stores from other threads leave a flag and start a clock, which
// leads through tabwind_clockfn and a queue element to tabwind_qfn.
t_messlist *s_tabwind_class = nullptr;
t_class *s_tabwind_tclass = nullptr;

constexpr long kWindowFlags = 2110; // grow, both scroll bars, close box, kept title, zoom box

void tabwind_clockfn(t_tabwind *w) { qelem_set(w->w_qelem); }

// The redraw of stores made off the main thread, and their modified mark.
void tabwind_qfn(t_tabwind *w)
{
    // Reading and clearing the flag in one step keeps a mark that another thread sets just
    // afterwards for the next run.
    if (w->w_shared->dirty_later.exchange(false))
        tabwind_dirty(w);
    tabwind_update_all(w);
    long old = lockout_set(1);
    // While clkset is true, off-thread stores do not start the clock again; clearing it lets the
    // next one do so.
    w->w_shared->clkset = false;
    lockout_set(old);
}

bool main_thread_now() { return on_main_thread() && !isr(); }

// Takes the record apart in order: the name first, so it can no longer be found, then the window,
// the values, the clock and the queue element. The shared state goes last, because tabwind_qfn
// reads it.
void tabwind_free(t_tabwind *w)
{
    notify_free(w);
    // The name may by now belong to another object, and then the binding must stay as it is.
    if (w->w_sym && symbol_thing(w->w_sym) == &w->w_ob) {
        symbol_setthing(w->w_sym, nullptr);
        connection_delete(w, w->w_sym);
    }
    if (w->w_wind) {
        t_wind *wind = w->w_wind;
        // The pointer is cleared before the window is freed, so code reached from there finds a
        // record without a window.
        w->w_wind = nullptr;
        freeobject(wind);
    }
    {
        TabLock lock(w);
        if (w->w_tab)
            sysmem_freehandle(reinterpret_cast<t_handle>(w->w_tab));
        w->w_tab = nullptr;
        w->w_size = 0;
    }
    if (symbol_thing(gensym("#T")) == &w->w_ob)
        symbol_setthing(gensym("#T"), nullptr);
    if (w->w_clock)
        freeobject(w->w_clock);
    if (w->w_qelem)
        qelem_free(w->w_qelem);
    delete w->w_shared;
    w->w_shared = nullptr;
}

void tabwind_list(t_tabwind *w, t_symbol *, long argc, t_atom *argv)
{
    if (argc < 2 || !is_num(argv[0]) || !is_num(argv[1]))
        return;
    tabwind_fixfix(w, trunc_long(atom_num(argv[0])), trunc_long(atom_num(argv[1])));
}

// Takes over a file's name for the window and, if nothing is bound to it yet, for the record too.
// If the name is taken, only the window title changes and no file is tied to it.
void tabwind_filename(t_tabwind *w, t_symbol *s, long vol, long bin)
{
    if (!istabwind(w)) {
        bug("tabwind_filename");
        return;
    }
    if (!s || !w->w_wind)
        return;
    if (tabwind_bind(w, s))
        wind_filename(w->w_wind, s->s_name, static_cast<short>(vol), static_cast<short>(bin));
    else
        wind_settitle(w->w_wind, s->s_name, 0);
}

void tabwind_close(t_tabwind *w) { freeobject(w); }
void tabwind_size_m(t_tabwind *w, t_atom_long n) { tabwind_size_msg(w, n); }
void tabwind_range_m(t_tabwind *w, t_atom_long n) { tabwind_range_msg(w, n); }
void tabwind_const_m(t_tabwind *w, t_atom_long n) { tabwind_const(w, n); }
void tabwind_embed_m(t_tabwind *w, t_binbuf *b) { tabwind_savit(w, nullptr, b); }
void tabwind_pstate_m(t_tabwind *w, t_binbuf *b) { tabwind_pstate(w, b); }
void tabwind_dialog_m(t_tabwind *w) { inspector_open(w, nullptr, nullptr); }
void tabwind_range_clip(t_tabwind *w) { tabwind_cliprange(w); }

void do_size(t_tabwind *w, t_symbol *, short argc, t_atom *argv)
{
    if (argc > 0 && argv[0].a_type == A_LONG)
        tabwind_dosize(w, argv[0].a_w.w_long);
}

void do_range(t_tabwind *w, t_symbol *, short argc, t_atom *argv)
{
    if (argc < 1 || argv[0].a_type != A_LONG)
        return;
    // The range is never set below 2 by this message.
    w->w_range = std::max<t_atom_long>(argv[0].a_w.w_long, 2);
    tabwind_cliprange(w);
    tabwind_chkscroll(w);
    tabwind_update_all(w);
    tabwind_dirty(w);
}

} // namespace

t_messlist **tabwind_class_slot() { return &s_tabwind_class; }

void c_tabwind(long)
{
    c_new(gensym("table"), to_method(tabwind_free), sizeof(t_tabwind), 0, 0);
    add_method<&tabwind_list>(ps_list);
    add_direct<&tabwind_filename>("filename");
    add_method<&tabwind_set>(ps_set);
    add_method<&tabwind_front>(gensym("front"));
    add_method<&tabwind_size_m>(gensym("size"));
    add_method<&tabwind_range_m>(gensym("tabrange"));
    add_method<&tabwind_clear>(gensym("clear"));
    add_method<&tabwind_const_m>(gensym("const"));
    add_direct<&tabwind_embed_m>("embed");
    add_direct<&tabwind_pstate_m>("pstate");
    add_direct<&tabwind_close>("close");
    add_direct<&tabwind_dialog_m>("dialog");
    // This selector only fits the range again without changing the request, which is why the
    // message that sets a range is called tabrange.
    add_direct<&tabwind_range_clip>("range");
    add_method<&tabwind_flags>(gensym("flags"));
    tabwind_window_methods();
}

// The class pointer is filled in when the first record is made, so before that nothing counts as a
// table. Liveness is tested before the class is read from the object.
bool istabwind(const void *x)
{
    return x && s_tabwind_tclass && is_live_object(const_cast<void *>(x)) && class_of(x) == s_tabwind_tclass;
}

t_tabwind *tabwind_named(t_symbol *s)
{
    if (!s)
        return nullptr;
    t_object *o = symbol_thing(s);
    return istabwind(o) ? reinterpret_cast<t_tabwind *>(o) : nullptr;
}

t_atom_long tabwind_size(const t_tabwind *w)
{
    TabLock lock(w);
    return w->w_size;
}

t_atom_long tabwind_get(const t_tabwind *w, t_atom_long i)
{
    TabLock lock(w);
    if (w->w_size <= 0 || !w->w_tab)
        return 0;
    // Reads limit the index instead of failing: in a table of 128, index 200 gives entry 127 and
    // -5 gives entry 0.
    return (*w->w_tab)[std::clamp<t_atom_long>(i, 0, w->w_size - 1)];
}

// Adds the entries from the first index up to, but not including, the second; -1 or anything
// beyond the size means the end, and a negative start means 0.
t_atom_long tabwind_sum(const t_tabwind *w, t_atom_long from, t_atom_long to)
{
    TabLock lock(w);
    t_atom_long start = from < 0 ? 0 : from;
    t_atom_long end = (to == -1 || to > w->w_size) ? w->w_size : to;
    // Unsigned addition wraps around on overflow, where signed addition would be undefined.
    uint32_t sum = 0;
    for (t_atom_long i = start; i < end; ++i)
        sum += static_cast<uint32_t>((*w->w_tab)[i]);
    return static_cast<t_atom_long>(sum);
}

// One code holds either a shift or a zoom for an axis. Codes above 50 stand for negative numbers:
// 98 becomes -2, giving zoom 2 and shift 0, while 3 gives shift 3 and zoom 0. The limits are -3
// and 6, and at most one of the pair is non-zero.
void tabwind_setcodes(t_tabwind *w, long xcode, long ycode)
{
    auto fix = [](long c) {
        if (c > 50)
            c -= 100;
        return std::clamp<long>(c, -3, 6);
    };
    xcode = fix(xcode);
    ycode = fix(ycode);
    w->w_xshift = xcode > 0 ? xcode : 0;
    w->w_xzoom = xcode > 0 ? 0 : -xcode;
    w->w_yshift = ycode > 0 ? ycode : 0;
    w->w_yzoom = ycode > 0 ? 0 : -ycode;
}

// Turns the pair back into the code that tabwind_setcodes reads, so a zoom of 2 becomes 98 again.
long tabwind_xcode(const t_tabwind *w) { return w->w_xzoom ? 100 - w->w_xzoom : w->w_xshift; }
long tabwind_ycode(const t_tabwind *w) { return w->w_yzoom ? 100 - w->w_yzoom : w->w_yshift; }

// Gathers the current state into the same flag bits that tabwind_new takes apart. The window bits
// stay 0 when there is no window.
long tabwind_flagword(const t_tabwind *w)
{
    long f = 0;
    if (w->w_wind && w->w_wind->w_vis)
        f |= TAB_SHOW;
    if (w->w_signed)
        f |= TAB_SIGNED;
    if (w->w_wind && w->w_wind->w_scratch)
        f |= TAB_SCRATCH;
    if (w->w_ylegmode)
        f |= TAB_NOTES;
    if (w->w_embed)
        f |= TAB_EMBED;
    return f;
}

// Takes ownership of the values handle, also on failure, when it is freed here; callers must not
// free it after the call.
t_tabwind *tabwind_new(t_atom_long **values, t_atom_long size, t_atom_long range, short left, short top,
                       short right, short bottom, long xcode, long ycode, long flags)
{
    auto *w = static_cast<t_tabwind *>(obj_new(&s_tabwind_class, to_method(c_tabwind)));
    if (!w) {
        sysmem_freehandle(reinterpret_cast<t_handle>(values));
        return nullptr;
    }
    s_tabwind_tclass = class_of(w);
    // Made before anything else in the record is used, since tabwind_dirty and tabwind_fixfix
    // write to it.
    w->w_shared = new TabShared;
    w->w_wind = wind_new(w, left, top, right, bottom, kWindowFlags);
    w->w_tab = values;
    w->w_size = size;
    w->w_range = range;
    w->w_sym = nullptr;
    w->w_xoff = w->w_yoff = 0;
    w->w_xscale = w->w_yscale = 1;
    tabwind_setcodes(w, xcode, ycode);
    w->w_signed = (flags & TAB_SIGNED) ? 1 : 0;
    if (w->w_wind)
        w->w_wind->w_scratch = (flags & TAB_SCRATCH) ? 1 : 0;
    w->w_ylegmode = (flags & TAB_NOTES) ? 1 : 0;
    w->w_embed = (flags & TAB_EMBED) ? 1 : 0;
    w->w_dragx = w->w_selstart = w->w_selend = 0;
    w->w_selmode = 3;
    w->w_xwas = w->w_ywas = w->w_vwas = kNoLegend;
    w->w_xcenter = w->w_ycenter = 0;
    // Remembers the event in which the record was made. tabwind_set compares it, so filling a new
    // table within that same event does not mark it as modified.
    w->w_saveno = evnum_get();
    w->w_qelem = qelem_new(w, to_method(tabwind_qfn));
    w->w_clock = clock_new(w, to_method(tabwind_clockfn));
    w->w_act = 0;
    w->w_reftab = nullptr;
    w->w_crossguide = 0;
    tabwind_chkzoom(w);
    tabwind_cliprange(w);
    tabwind_chkscroll(w);
    if ((flags & TAB_SHOW) && w->w_wind)
        tabwind_front(w);
    return w;
}

t_tabwind *stdtabwind(t_atom_long size, t_atom_long range, short left, short top, short right, short bottom,
                      long xcode, long ycode, long flags)
{
    // A negative size is treated as an empty table, and the handle comes back zeroed, so a new
    // table reads as all zeros.
    size = std::max<t_atom_long>(size, 0);
    auto **h = reinterpret_cast<t_atom_long **>(
        sysmem_newhandleclear(sizeof(t_atom_long) * static_cast<size_t>(size)));
    if (!h) {
        qib_error("table: not enough memory");
        return nullptr;
    }
    return tabwind_new(h, size, range, left, top, right, bottom, xcode, ycode, flags);
}

// Gives the record a name only when nothing holds it yet. On false, the record is unchanged and
// the caller goes on with what it had.
bool tabwind_bind(t_tabwind *w, t_symbol *name)
{
    if (!name || symbol_thing(name))
        return false;
    w->w_sym = name;
    symbol_setthing(name, &w->w_ob);
    connection_server(w, name);
    return true;
}

// An empty name gives a fresh private table, and the name of an existing table gives that shared
// record, whose size, range and flags stay as they are. A name held by some other kind of object
// gives an error and an unnamed table. A free name is first tried as a file, then made with the
// size asked for.
t_tabwind *gettabwind(t_symbol *name, t_atom_long size, t_atom_long range, short left, short top, short right,
                      short bottom, long xcode, long ycode, long flags)
{
    if (name == gensym(""))
        name = nullptr;
    t_tabwind *w = nullptr;
    if (!name) {
        w = stdtabwind(size, range, left, top, right, bottom, xcode, ycode, flags);
    } else if (t_tabwind *shared = tabwind_named(name)) {
        w = shared;
    } else if (symbol_thing(name)) {
        qib_error("%s: already exists", name->s_name);
        w = stdtabwind(size, range, left, top, right, bottom, xcode, ycode, flags);
    } else {
        short path = path_getdefault();
        short bin = 2;
        char filename[QIB_MAX_FILENAME_CHARS];
        std::snprintf(filename, sizeof filename, "%s", name->s_name);
        // A table whose values are embedded does not look for a file.
        if (!(flags & TAB_EMBED)) {
            t_fourcc types[8];
            short ntypes = 0;
            typelist_make(types, 1, &ntypes);
            t_fourcc type = 0;
            short found_path = 0;
            if (locatefile_extended(filename, &found_path, &type, types, ntypes) == 0) {
                bin = type == kTypeBinPatcher ? 1 : 0;
                path = found_path;
                t_binbuf *b = binbuf_new();
                t_atom_long **h = nullptr;
                long n = 0;
                if (binbuf_read(b, filename, found_path, bin)) {
                    qib_error("%s: read failed", filename);
                } else if (binbuf_gethandle(b, &h, &n, gensym("table"))) {
                    qib_error("%s: not a function table", filename);
                } else {
                    // The size comes from the file and not from the size argument. The new record
                    // owns h from here on, while the buffer b is freed in every case.
                    w = tabwind_new(h, n, range, left, top, right, bottom, xcode, ycode, flags);
                }
                freeobject(b);
            } else {
                if (!(flags & TAB_SCRATCH))
                    qib_warn("%s: can't open", filename);
                bin = 2;
            }
        }
        // Covers a missing file, a failed read and a file of another kind alike: the name still
        // gets a table, filled with zeros.
        if (!w)
            w = stdtabwind(size, range, left, top, right, bottom, xcode, ycode, flags);
        if (w) {
            tabwind_bind(w, name);
            if (w->w_wind)
                wind_filename(w->w_wind, filename, path, bin);
        }
    }
    // Counts one use for the caller, whether the record is new or shared. table_untabwind gives it
    // back.
    if (w && w->w_wind)
        ++w->w_wind->w_refcount;
    return w;
}

// Puts the object at the head of the record's chain; one already in it is left where it is, so it
// is not notified twice.
void tabwind_refer(t_tabwind *w, t_table *t)
{
    for (t_table *r = w->w_reftab; r; r = r->t_nextref)
        if (r == t)
            return;
    if (t->t_nextref) {
        // Still linked into a chain: unlinked first, so that no chain is cut or crossed.
        bug("table reference nonzero");
        if (t->t_tabwin && t->t_tabwin != w)
            tabwind_unref(t->t_tabwin, t);
        t->t_nextref = nullptr;
    }
    t->t_nextref = w->w_reftab;
    w->w_reftab = t;
}

void tabwind_unref(t_tabwind *w, t_table *t)
{
    // Walking over the links themselves, not the objects, lets the head and a later member be
    // removed in the same way.
    for (t_table **p = &w->w_reftab; *p; p = &(*p)->t_nextref)
        if (*p == t) {
            *p = t->t_nextref;
            break;
        }
    t->t_nextref = nullptr;
}

void table_untabwind(t_table *t)
{
    t_tabwind *w = t->t_tabwin;
    if (!w)
        return;
    // Cleared before anything is released, so a second call for the same object returns at once
    // and no use is given back twice.
    t->t_tabwin = nullptr;
    tabwind_unref(w, t);
    if (!w->w_wind) {
        freeobject(w);
        return;
    }
    if (--w->w_wind->w_refcount < 0) {
        bug("table window refcount");
        w->w_wind->w_refcount = 0;
    }
    // With two objects on one table the count goes from 2 to 1 and the record stays; the second
    // release brings it to 0 and goes on below.
    if (w->w_wind->w_refcount > 0)
        return;
    if (w->w_wind->w_dirty && !w->w_wind->w_scratch)
        wind_close(w->w_wind); // asks whether to save; its "close" frees the record
    else
        freeobject(w);
}

// Off the main thread the window is not touched. The mark waits in dirty_later until tabwind_qfn
// next runs, and this function schedules nothing itself.
void tabwind_dirty(t_tabwind *w)
{
    if (!main_thread_now()) {
        w->w_shared->dirty_later = true;
        return;
    }
    if (w->w_wind)
        wind_dirty(w->w_wind);
}

// Tells the box of each object in the chain, sends a bang from its change outlet, and then signals
// those connected to the table's name. A record without a name skips the last step.
void tabwind_changed(t_tabwind *w)
{
    static t_symbol *const ps_modified = gensym("modified");
    for (t_table *t = w->w_reftab; t; t = t->t_nextref) {
        if (t->t_b && is_live_object(t->t_b))
            object_notify(t->t_b, ps_modified, nullptr);
        outlet_bang(t->t_changeout);
    }
    if (w->w_sym)
        connection_send(w, w->w_sym, gensym("tabchanged"), nullptr);
}

void tabwind_redraw(t_tabwind *w)
{
    if (w->w_qelem)
        qelem_set(w->w_qelem);
}

// The store behind single writes, usable from the main thread or another. The index is limited to
// the table, so 200 in a table of 128 writes entry 127; an empty table is left alone.
void tabwind_fixfix(t_tabwind *w, t_atom_long index, t_atom_long value)
{
    bool main = main_thread_now();
    {
        TabLock lock(w);
        if (w->w_size <= 0 || !w->w_tab)
            return;
        index = std::clamp<t_atom_long>(index, 0, w->w_size - 1);
        (*w->w_tab)[index] = value;
    }
    if (main) {
        tabwind_dirty(w);
        if (w->w_wind && w->w_wind->w_vis)
            tabwind_redraw(w);
        return;
    }
    w->w_shared->dirty_later = true;
    long old = lockout_set(1);
    // The exchange tells whether the clock was already started. However many stores follow before
    // tabwind_qfn runs, they share one delay and one redraw.
    bool was = w->w_shared->clkset.exchange(true);
    lockout_set(old);
    if (!was)
        clock_delay(w->w_clock, 1000);
}

// The first atom is the starting index and the rest are values. What would pass the end is
// dropped: in a table of 128, a start of 126 with four values stores two.
void tabwind_set(t_tabwind *w, t_symbol *, long argc, t_atom *argv)
{
    if (argc <= 0)
        return;
    if (argv[0].a_type != A_LONG) {
        qib_error("tabwind_set: bad onset");
        return;
    }
    t_atom_long onset = std::max<t_atom_long>(argv[0].a_w.w_long, 0);
    {
        TabLock lock(w);
        for (long i = 1; i < argc; ++i) {
            if (argv[i].a_type != A_LONG) {
                qib_error("tabwind: bad input");
                return;
            }
            // Added in 64 bits, so a very large start cannot overflow into a negative index.
            int64_t at = static_cast<int64_t>(onset) + (i - 1);
            if (at >= w->w_size)
                break;
            (*w->w_tab)[at] = argv[i].a_w.w_long;
        }
    }
    tabwind_redraw(w);
    if (w->w_saveno != evnum_get())
        tabwind_dirty(w);
}

void tabwind_clear(t_tabwind *w) { tabwind_const(w, 0); }

void tabwind_const(t_tabwind *w, t_atom_long n)
{
    {
        TabLock lock(w);
        for (t_atom_long i = 0; i < w->w_size; ++i)
            (*w->w_tab)[i] = n;
    }
    if (w->w_wind && w->w_wind->w_vis)
        tabwind_redraw(w);
    tabwind_dirty(w);
}

// Returns true when the table has the wanted size, including when it had it before; in that case
// nothing is marked or redrawn. A request below 1 gives a table of one entry.
bool tabwind_dosize(t_tabwind *w, t_atom_long n)
{
    n = std::max<t_atom_long>(n, 1);
    {
        TabLock lock(w);
        if (n == w->w_size)
            return true;
        t_atom_long old = w->w_size;
        // Resizing can move the block, so it happens under the lock. On failure w_size keeps its
        // old value.
        if (sysmem_resizehandle(reinterpret_cast<t_handle>(w->w_tab),
                                sizeof(t_atom_long) * static_cast<size_t>(n))) {
            ouchstring("%s", "Out of memory");
            return false;
        }
        // The entries added by growth are set to 0 here; when the table shrinks, this loop does
        // not run.
        for (t_atom_long i = old; i < n; ++i)
            (*w->w_tab)[i] = 0;
        w->w_size = n;
    }
    // The old selection may lie outside the new size, so it is dropped.
    w->w_selstart = w->w_selend = 0;
    tabwind_dirty(w);
    tabwind_chkzoom(w);
    tabwind_chkscroll(w);
    tabwind_update_all(w);
    return true;
}

// Takes ownership of the new handle. Handle and size are swapped together under the lock, so a
// locked reader sees either the old pair or the new one, and the old handle is freed only after
// the swap.
void tabwind_replace(t_tabwind *w, t_atom_long **values, t_atom_long n)
{
    t_atom_long **old;
    {
        TabLock lock(w);
        old = w->w_tab;
        w->w_tab = values;
        w->w_size = n;
    }
    if (old)
        sysmem_freehandle(reinterpret_cast<t_handle>(old));
    w->w_selstart = w->w_selend = 0;
    tabwind_chkscroll(w);
    tabwind_update_all(w);
}

void tabwind_size_msg(t_tabwind *w, t_atom_long n)
{
    t_atom a;
    set_long(a, n);
    defer(w, to_method(do_size), nullptr, 1, &a);
}

void tabwind_range_msg(t_tabwind *w, t_atom_long n)
{
    t_atom a;
    set_long(a, n);
    defer(w, to_method(do_range), nullptr, 1, &a);
}

// The arguments are, in order, embed, scratch, notes and signed. Those left out keep their
// setting, and one that is not a number counts as off.
void tabwind_flags(t_tabwind *w, t_symbol *, long argc, t_atom *argv)
{
    auto on = [&](long i) { return is_num(argv[i]) && atom_num(argv[i]) != 0; };
    if (argc > 0)
        w->w_embed = on(0);
    if (argc > 1 && w->w_wind)
        w->w_wind->w_scratch = on(1);
    if (argc > 2)
        w->w_ylegmode = on(2);
    if (argc > 3)
        w->w_signed = on(3);
    tabwind_dirty(w);
}

void tabwind_front(t_tabwind *w)
{
    if (!w->w_wind)
        return;
    wind_vis(w->w_wind);
    tabwind_chkscroll(w);
    tabwind_update_all(w);
}

// Makes a new table without searching for a file or an existing record, and counts no use, unlike
// gettabwind. If the name is taken, the table stays unnamed.
t_tabwind *stabwind_new(t_symbol *name)
{
    t_tabwind *w = stdtabwind(128, 128, 0, 0, 210, 167, 0, 0, TAB_SHOW);
    if (w && name && name != gensym(""))
        tabwind_bind(w, name);
    return w;
}

void table_menu() { stabwind_new(nullptr); }

// Hands out the record's own handle, not a copy. The lock covers only the reading of the two
// fields, and tabwind_replace can later put another handle in its place.
void tabwind_handle(t_tabwind *w, t_atom_long ***values, t_atom_long *size)
{
    TabLock lock(w);
    if (values)
        *values = w->w_tab;
    if (size)
        *size = w->w_size;
}

t_atom_long table_getint(t_table *t, t_atom_long index)
{
    return t->t_tabwin ? tabwind_get(t->t_tabwin, index) : 0;
}

} // namespace qib::objects

using namespace qib::objects;

QIB_EXTERN_C_BEGIN

short table_get(t_symbol *name, t_atom_long ***values, long *size)
{
    t_tabwind *w = tabwind_named(name);
    if (!w)
        return 1;
    TabLock lock(w);
    if (values)
        *values = w->w_tab;
    if (size)
        *size = w->w_size;
    return 0;
}

// For code that has changed values through the handle from table_get: it starts the delayed
// redraw, once until tabwind_qfn has run, and marks the table as modified. Returns 1 if the name
// is not a table.
short table_dirty(t_symbol *name)
{
    t_tabwind *w = tabwind_named(name);
    if (!w)
        return 1;
    long old = lockout_set(1);
    bool was = w->w_shared->clkset.exchange(true);
    lockout_set(old);
    if (!was)
        clock_delay(w->w_clock, 1000);
    tabwind_dirty(w);
    return 0;
}

void *tabfromhandle(t_atom_long **values, long n)
{
    // The window is 82 wider than the number of values, with a minimum of 130: 48 values give 130
    // and 100 give 182. Limiting n to 30000 keeps the sum at 30082, within a short.
    short width = n < 49 ? 130 : static_cast<short>(std::min<long>(n, 30000) + 82);
    return tabwind_new(values, n, 128, 0, 0, width, 167, 0, 0, 0);
}

QIB_EXTERN_C_END
