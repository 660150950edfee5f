// The table object: reads (or writes) a shared table by index, draws weighted random indexes,
// searches, sums, dumps and edits bit fields; its values live in the table data record.
#include <algorithm>
#include <cstring>
#include <vector>

#include "kernel/live.h"
#include "objects/class_util.h"
#include "objects/registry_names.h"
#include "objects/table_record.h"
#include "toolkit/window.h"

namespace qib::objects {
namespace {

// Each object here keeps only its own reading and writing state, while the numbers sit in a
// t_tabwind record that several objects may share. An incoming int goes through table_doint, which
// fills the table in load mode, stores a value left waiting by table_in1, or reads an entry and
// sends it out. The other messages work on the same record through the tabwind_ functions or under
// a TabLock, and results are sent after the lock is released. Creation takes one use of a record,
// and table_untabwind must give it back when the object is freed or refers elsewhere.
t_messlist *s_table_class = nullptr;

t_tabwind *rec(t_table *x) { return x->t_tabwin; }

// The box pointer can outlive the box, so it is checked for being alive before the notification
// goes out.
void table_notify(t_table *x)
{
    static t_symbol *const ps_modified = gensym("modified");
    if (x->t_b && is_live_object(x->t_b))
        object_notify(x->t_b, ps_modified, nullptr);
}

// The index limited to the table (0 for an empty one).
t_atom_long clamp_index(t_table *x, t_atom_long i)
{
    t_atom_long n = tabwind_size(rec(x));
    if (i < 0 || n <= 0)
        return 0;
    return i >= n ? n - 1 : i;
}

// The three modes are tried in a fixed order: load mode wins over a waiting value, and a waiting
// value wins over a plain read. In load mode n is a value to store, in the other two it is an
// index.
void table_doint(t_table *x, t_atom_long n)
{
    t_tabwind *w = rec(x);
    if (x->t_loadmode) {
        {
            // The lock ends with this inner block, so the notification below runs without it. Once
            // t_loadindex reaches the table size, further ints are dropped without a notification.
            TabLock lock(w);
            if (x->t_loadindex >= w->w_size || x->t_loadindex < 0)
                return;
            (*w->w_tab)[x->t_loadindex++] = n;
        }
        table_notify(x);
        return;
    }
    t_atom_long i = clamp_index(x, n);
    if (x->t_in1) {
        tabwind_fixfix(w, i, x->t_yval);
        table_notify(x);
        // A waiting value serves for one store only; the next int reads again.
        x->t_in1 = 0;
        return;
    }
    table_notify(x);
    outlet_int(x->t_out, tabwind_get(w, i));
}

void table_int(t_table *x, t_atom_long n) { table_doint(x, n); }
void table_float(t_table *x, double f) { table_doint(x, trunc_long(f)); }
// The value waits in t_yval until the next index arrives. Leaving load mode matters here, because
// table_doint would otherwise take that index as a value to load.
void table_in1(t_table *x, t_atom_long n)
{
    x->t_yval = n;
    x->t_in1 = 1;
    x->t_loadmode = 0;
}
void table_cancel(t_table *x) { x->t_in1 = 0; }

// A list is an index and a value, handled as if the value had come by table_in1 and the index by
// table_int. Load mode is not switched off, so in that mode the index itself is stored as the next
// value.
void table_list(t_table *x, t_symbol *, long argc, t_atom *argv)
{
    if (argc < 2 || !is_num(argv[1]))
        return;
    // A symbol first counts as index 0.
    t_atom_long index = is_num(argv[0]) ? trunc_long(atom_num(argv[0])) : 0;
    x->t_yval = trunc_long(atom_num(argv[1]));
    x->t_in1 = 1;
    table_doint(x, index);
}

// Treats the entries as weights and finds where their running total reaches the given share of the
// sum. With weights 1 and 3 and a frac of 0.5 the target is 2; taking off 1 leaves 1, taking off 3
// leaves -2, so index 1 is returned. An empty table or a zero sum gives 0.
t_atom_long doquantile(t_table *x, double frac, bool scaled)
{
    t_tabwind *w = rec(x);
    TabLock lock(w);
    const t_atom_long n = w->w_size;
    if (n <= 0)
        return 0;
    const t_atom_long *v = *w->w_tab;
    double sum = 0;
    for (t_atom_long i = 0; i < n; ++i)
        sum += v[i];
    if (sum == 0)
        return 0;
    double target = sum * frac;
    // The factor is 1/32768, so a scaled argument of 16384 means half of the sum.
    if (scaled)
        target *= 3.0517578125e-05;
    for (t_atom_long i = 0; i < n; ++i) {
        target -= v[i];
        if (target <= 0)
            return i;
    }
    // Reached when the target is still above 0 after the last entry, for example with a frac above
    // 1 and positive weights.
    return n - 1;
}

void table_quantile(t_table *x, t_atom_long n) { outlet_int(x->t_out, doquantile(x, n, true)); }
void table_fquantile(t_table *x, double f) { outlet_int(x->t_out, doquantile(x, f, false)); }
// The remainder stays below 32768, so after scaling the share stays below 1, and an index is drawn
// in proportion to its entry.
t_atom_long random_index(t_table *x) { return doquantile(x, static_cast<double>(rerand() % 32768), true); }
void table_bang(t_table *x) { outlet_int(x->t_out, random_index(x)); }

// Finds the index for a value, walking from the start and stopping at the first entry above v, so
// it suits tables that rise. With 0 2 4 4 7, a v of 4 gives 2, the first place of the exact match;
// a v of 5 has no match and gives 3, the last entry walked. If the first entry is already above v,
// the answer is 0.
void table_inv(t_table *x, t_atom_long v)
{
    t_tabwind *w = rec(x);
    t_atom_long walked = 0, best_index = 0;
    bool any = false;
    t_atom_long best = 0;
    {
        TabLock lock(w);
        for (t_atom_long i = 0; i < w->w_size && (*w->w_tab)[i] <= v; ++i, ++walked)
            if (!any || (*w->w_tab)[i] > best) {
                best = (*w->w_tab)[i];
                best_index = i;
                any = true;
            }
    }
    if (any && best == v)
        outlet_int(x->t_out, best_index);
    else
        outlet_int(x->t_out, walked > 0 ? walked - 1 : 0);
}

// The -1 stands for the end of the table in tabwind_sum.
void table_sum(t_table *x) { outlet_int(x->t_out, tabwind_sum(rec(x), 0, -1)); }
void table_length(t_table *x) { outlet_int(x->t_out, tabwind_size(rec(x))); }

void table_minmax(t_table *x, bool want_max)
{
    t_tabwind *w = rec(x);
    t_atom_long r = 0;
    {
        TabLock lock(w);
        for (t_atom_long i = 0; i < w->w_size; ++i) {
            t_atom_long v = (*w->w_tab)[i];
            // The first entry replaces the starting 0 whatever its value, so an all-negative table
            // still gives its true maximum. An empty table sends 0.
            if (i == 0 || (want_max ? v > r : v < r))
                r = v;
        }
    }
    outlet_int(x->t_out, r);
}
void table_min(t_table *x) { table_minmax(x, false); }
void table_max(t_table *x) { table_minmax(x, true); }

void table_set(t_table *x, t_symbol *s, long argc, t_atom *argv)
{
    // Bulk edits end load mode, so the next int is an index again.
    x->t_loadmode = 0;
    tabwind_set(rec(x), s, argc, argv);
    table_notify(x);
}
void table_size(t_table *x, t_atom_long n) { tabwind_size_msg(rec(x), n); }
void table_range(t_table *x, t_atom_long n) { tabwind_range_msg(rec(x), n); }
void table_clear(t_table *x)
{
    x->t_loadmode = 0;
    tabwind_clear(rec(x));
}
void table_const(t_table *x, t_atom_long n)
{
    x->t_loadmode = 0;
    tabwind_const(rec(x), n);
    table_notify(x);
}

// Only marks the place and sends nothing. The t_goto flag makes the next step in either direction
// send this very entry: after goto 5, two next messages send the entries at 5 and then 6.
void table_goto(t_table *x, t_atom_long n)
{
    x->t_index = clamp_index(x, n);
    x->t_goto = 1;
}

void table_next(t_table *x)
{
    if (x->t_goto)
        x->t_goto = 0;
    else
        x->t_index = wrap_add(x->t_index, 1);
    // The size is read afresh on each step, since the shared table may have shrunk since the last
    // one. Going past the end starts again at 0.
    if (x->t_index >= tabwind_size(rec(x)))
        x->t_index = 0;
    outlet_int(x->t_out, tabwind_get(rec(x), x->t_index));
}

void table_prev(t_table *x)
{
    if (x->t_goto)
        x->t_goto = 0;
    else
        x->t_index = wrap_sub(x->t_index, 1);
    // Stepping back from index 0 lands on the last entry; the max keeps the index at 0 when the
    // table is empty.
    if (x->t_index < 0)
        x->t_index = std::max<t_atom_long>(tabwind_size(rec(x)) - 1, 0);
    outlet_int(x->t_out, tabwind_get(rec(x), x->t_index));
}

// Sends a run of entries in order, by default the whole table. One argument gives the start, two
// give the start and the end, both included. An argument that is not an int counts as 0.
void table_dump(t_table *x, t_symbol *, long argc, t_atom *argv)
{
    auto arg = [&](long i) { return argv[i].a_type == A_LONG ? argv[i].a_w.w_long : 0; };
    t_atom_long n = tabwind_size(rec(x));
    // The ends are 64-bit, so the loop counter can step past the largest index without
    // overflowing. An empty table gives 0 to -1, and the loop does not run.
    int64_t from = 0, to = static_cast<int64_t>(n) - 1;
    if (argc >= 1)
        from = arg(0);
    if (argc >= 2) {
        to = arg(1);
        if (from > to) {
            qib_error("table: dump: bad arguments");
            return;
        }
    }
    // Only the part of the run that lies inside the table is sent.
    from = std::max<int64_t>(from, 0);
    to = std::min<int64_t>(to, static_cast<int64_t>(n) - 1);
    for (int64_t i = from; i <= to; ++i) {
        // Each output can run other objects that resize this table, so the size is asked again
        // before every entry. No lock is held while sending.
        if (i >= tabwind_size(rec(x)))
            break;
        if (!outlet_int(x->t_out, tabwind_get(rec(x), static_cast<t_atom_long>(i))))
            break; // a stack overflow stopped the sending
    }
}

// A bit field's start and width, limited so that no shift is out of range.
void fix_bits(t_atom_long &start, t_atom_long &width)
{
    // The start is the highest bit of the field and the width counts downwards from it. A width of
    // at most start + 1 keeps the lowest bit of the field from falling below bit 0.
    start = std::clamp<t_atom_long>(static_cast<int16_t>(start), 0, 31);
    width = std::clamp<t_atom_long>(static_cast<int16_t>(width), 0, start + 1);
}

// Shifting a 32-bit value by 32 is undefined in C++, so the full width gets its mask directly.
uint32_t field_mask(t_atom_long width) { return width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u); }

// With the entry 0xAB, start 7 and width 4, the lowest bit is 7 - 4 + 1 = 4 and the result is 0xA,
// sent as 10. Unlike the plain read, an index outside the table is ignored, not limited.
void table_getbits(t_table *x, t_atom_long i, t_atom_long start, t_atom_long width)
{
    t_atom_long n = tabwind_size(rec(x));
    if (i < 0 || i >= n)
        return;
    fix_bits(start, width);
    uint32_t v = static_cast<uint32_t>(tabwind_get(rec(x), i));
    uint32_t low = static_cast<uint32_t>(start - width + 1);
    outlet_int(x->t_out, static_cast<t_atom_long>((v >> low) & field_mask(width)));
}

void table_setbits(t_table *x, t_atom_long i, t_atom_long start, t_atom_long width, t_atom_long value)
{
    t_atom_long n = tabwind_size(rec(x));
    if (i < 0 || i >= n)
        return;
    fix_bits(start, width);
    uint32_t v = static_cast<uint32_t>(tabwind_get(rec(x), i));
    uint32_t low = static_cast<uint32_t>(start - width + 1);
    uint32_t mask = field_mask(width) << low;
    // The value is cut to 16 bits and sign-extended, so -1 fills a field of any width with ones.
    // The mask drops what does not fit the field. For start 7, width 4 and value 5, an entry of
    // 0xAB becomes 0x5B.
    uint32_t bits = (static_cast<uint32_t>(static_cast<int16_t>(value)) << low) & mask;
    tabwind_fixfix(rec(x), i, static_cast<t_atom_long>((v & ~mask) | bits));
    table_notify(x);
}

// From here each int is stored at the next index, starting at 0, until a normal, set, clear or
// const message or a value through table_in1 ends the mode.
void table_load(t_table *x)
{
    x->t_loadmode = 1;
    x->t_loadindex = 0;
}
void table_normal(t_table *x) { x->t_loadmode = 0; }

// Passes a result straight to the object bound to the given name instead of the outlet. A name
// alone sends a random index, an index sends its entry, and the symbol length sends the size. An
// index followed by an int stores that int and sends nothing.
void table_send(t_table *x, t_symbol *, long argc, t_atom *argv)
{
    if (argc < 1 || argv[0].a_type != A_SYM) {
        qib_error("table: missing or incorrect arguments to send");
        return;
    }
    t_object *to = symbol_thing(argv[0].a_w.w_sym);
    if (!to)
        return;
    method f = getfn(to, ps_int);
    auto send = [&](t_atom_long v) { call_method<void *(void *, intptr_t)>(f, to, v); };
    if (argc == 1) {
        send(random_index(x));
    } else if (argv[1].a_type == A_LONG) {
        if (argc > 2 && argv[2].a_type == A_LONG) {
            x->t_yval = argv[2].a_w.w_long;
            x->t_in1 = 1;
        }
        t_atom_long i = clamp_index(x, argv[1].a_w.w_long);
        // This is also true when an earlier table_in1 left a value waiting, so an index alone can
        // store here too.
        if (x->t_in1) {
            tabwind_fixfix(rec(x), i, x->t_yval);
            x->t_in1 = 0;
            table_notify(x);
        } else {
            send(tabwind_get(rec(x), i));
        }
    } else if (argv[1].a_type == A_SYM && argv[1].a_w.w_sym == gensym("length")) {
        send(tabwind_size(rec(x)));
    }
}

// The deferred functions look the record up when they run, not when the message came, and do
// nothing if the object has none by then.
void do_front(t_table *x, t_symbol *, short, t_atom *)
{
    if (rec(x))
        tabwind_front(rec(x));
}
void do_wclose(t_table *x, t_symbol *, short, t_atom *)
{
    if (rec(x) && rec(x)->w_wind)
        wind_invis(rec(x)->w_wind);
}
void do_read(t_table *x, t_symbol *s, short, t_atom *)
{
    if (rec(x))
        tabwind_read(rec(x), s);
}
void do_write(t_table *x, t_symbol *, short, t_atom *)
{
    if (rec(x))
        tabwind_write(rec(x));
}

void table_dblclick(t_table *x) { do_front(x, nullptr, 0, nullptr); }
void table_open(t_table *x) { defer(x, to_method(do_front), nullptr, 0, nullptr); }
void table_wclose(t_table *x) { defer(x, to_method(do_wclose), nullptr, 0, nullptr); }
void table_read(t_table *x, opt<t_symbol *> name) { defer_low(x, to_method(do_read), name, 0, nullptr); }
void table_write(t_table *x) { defer_low(x, to_method(do_write), nullptr, 0, nullptr); }
void table_save(t_table *x, t_binbuf *b) { tabwind_savit(rec(x), gensym("vtable"), b); }
// Get Info shows the table's window in front, then its inspector beside the box.
void table_info(t_table *x)
{
    do_front(x, nullptr, 0, nullptr);
    auto *b = static_cast<t_box *>(x->t_b);
    inspector_open(x, b && live_contains(b) ? b->b_patcher : nullptr, b && live_contains(b) ? b : nullptr);
}
void table_flags(t_table *x, t_symbol *s, long argc, t_atom *argv) { tabwind_flags(rec(x), s, argc, argv); }

void table_imbed(t_table *x, t_box *b)
{
    x->t_b = b;
    if (b) {
        b->b_drawfirstin = 1;
        box_io(b);
    }
}

// Moves the object to another record. The new one is looked up first, so an unknown name leaves
// the old link untouched, as does the name of the record already in use.
void table_refer(t_table *x, t_symbol *name)
{
    t_tabwind *w = tabwind_named(name);
    if (!w || w == rec(x))
        return;
    // Must come before tabwind_refer: it takes the object out of the old record's chain and clears
    // t_nextref, which links the object into one chain at a time. The old record may be freed
    // here.
    table_untabwind(x);
    x->t_tabwin = w;
    tabwind_refer(w, x);
    // tabwind_named does not count a use as gettabwind does, so it is added by hand to balance a
    // later table_untabwind.
    if (w->w_wind)
        ++w->w_wind->w_refcount;
    table_notify(x);
}

// Writes the contents into the bound preset buffer as set messages, each with its starting index.
// The values are copied under the lock and inserted after it is released.
void table_preset(t_table *x)
{
    t_object *buf = symbol_thing(gensym("_preset"));
    if (!buf)
        return;
    t_tabwind *w = rec(x);
    std::vector<t_atom_long> values;
    {
        TabLock lock(w);
        values.assign(*w->w_tab, *w->w_tab + w->w_size);
    }
    // A table of 300 values makes three messages, starting at 0, 128 and 256 and holding 128, 128
    // and 44 values.
    for (size_t at = 0; at < values.size(); at += 128) {
        size_t run = std::min<size_t>(128, values.size() - at);
        std::vector<t_atom> a(4 + run);
        a[0].a_type = A_OBJ;
        a[0].a_w.w_obj = &x->t_ob;
        set_sym(a[1], gensym("table"));
        set_sym(a[2], ps_set);
        set_long(a[3], static_cast<t_atom_long>(at));
        for (size_t i = 0; i < run; ++i)
            set_long(a[4 + i], values[at + i]);
        binbuf_insert(reinterpret_cast<t_binbuf *>(buf), nullptr, static_cast<short>(a.size()), a.data());
    }
}

long table_getvalueof(t_table *x, long *count, t_atom **atoms)
{
    // Atoms are supplied only when the caller brings none; with a count and a buffer already
    // given, nothing is written and 0 is returned.
    if (!count || !atoms || (*count && *atoms))
        return 0;
    t_tabwind *w = rec(x);
    std::vector<t_atom_long> values;
    {
        TabLock lock(w);
        values.assign(*w->w_tab, *w->w_tab + w->w_size);
    }
    // Room for at least one atom is asked for, so an empty table does not lead to a request for
    // zero bytes. The block is handed over through atoms and is not freed here.
    auto *a = reinterpret_cast<t_atom *>(getbytes(sizeof(t_atom) * std::max<size_t>(values.size(), 1)));
    if (!a) {
        *count = 0;
        return -4;
    }
    for (size_t i = 0; i < values.size(); ++i)
        set_long(a[i], values[i]);
    *atoms = a;
    *count = static_cast<long>(values.size());
    return 0;
}

// The incoming atoms carry values only, while table_set expects a starting index first, so a 0 is
// put in front. Values beyond the table's end are dropped there; the table does not grow.
long table_setvalueof(t_table *x, long count, t_atom *atoms)
{
    size_t n = count > 0 && atoms ? static_cast<size_t>(count) : 0;
    auto *a = reinterpret_cast<t_atom *>(getbytes(sizeof(t_atom) * (n + 1)));
    if (!a)
        return -4;
    set_long(a[0], 0);
    for (size_t i = 0; i < n; ++i)
        set_long(a[i + 1], atom_getlong(&atoms[i]));
    table_set(x, ps_set, static_cast<long>(n + 1), a);
    freebytes(a, sizeof(t_atom) * (n + 1));
    return 0;
}

void table_free(t_table *x) { table_untabwind(x); }

void c_table(long)
{
    c_new(gensym("table"), to_method(table_free), sizeof(t_table), 0, 0);
    add_method<&table_int>(ps_int);
    add_method<&table_float>(ps_float);
    add_method<&table_inv>(gensym("inv"));
    add_method<&table_quantile>(gensym("quantile"));
    add_method<&table_fquantile>(gensym("fquantile"));
    add_method<&table_bang>(ps_bang);
    add_method<&table_sum>(gensym("sum"));
    add_method<&table_set>(ps_set);
    add_method<&table_size>(gensym("size"));
    add_method<&table_range>(gensym("tabrange"));
    add_method<&table_clear>(gensym("clear"));
    add_method<&table_const>(gensym("const"));
    add_direct<&table_dblclick>("dblclick");
    add_method<&table_open>(gensym("open"));
    add_method<&table_wclose>(gensym("wclose"));
    add_direct<&table_save>("save");
    add_method<&table_in1>(ps_in1);
    add_method<&table_length>(gensym("length"));
    add_method<&table_next>(gensym("next"));
    add_method<&table_goto>(gensym("goto"));
    add_method<&table_prev>(gensym("prev"));
    add_method<&table_max>(gensym("max"));
    add_method<&table_list>(ps_list);
    add_method<&table_min>(gensym("min"));
    add_method<&table_dump>(gensym("dump"));
    add_method<&table_setbits>(gensym("setbits"));
    add_method<&table_getbits>(gensym("getbits"));
    add_method<&table_read>(gensym("read"));
    add_method<&table_write>(gensym("write"));
    add_method<&table_load>(gensym("load"));
    add_method<&table_normal>(gensym("normal"));
    add_method<&table_send>(gensym("send"));
    add_direct<&table_imbed>("imbed");
    add_method<&table_preset>(gensym("preset"));
    add_method<&table_refer>(gensym("refer"));
    add_method<&table_cancel>(gensym("cancel"));
    add_direct<&table_info>("info");
    add_method<&table_flags>(gensym("flags"));
    add_direct<&table_getvalueof>("getvalueof");
    add_direct<&table_setvalueof>("setvalueof");
    add_direct<&noassist>(ps_assist);
}

// Shared by both creation functions; they differ in how they obtain the record and in the starting
// t_yval. The caller has already taken a use of w and must give it back if this returns null.
t_table *table_make(bool vtable_order, t_tabwind *w, t_atom_long yval)
{
    auto *x = static_cast<t_table *>(obj_new(&s_table_class, to_method(c_table)));
    if (!x)
        return nullptr;
    (void)vtable_order;
    x->t_changeout = outlet_new(x, "bang");
    x->t_out = outlet_new(x, nullptr);
    intin(x, 1);
    x->t_tabwin = w;
    x->t_backdoor = 0;
    x->t_yval = yval;
    x->t_in1 = 0;
    // With the index at 0 and this flag set, the first next message sends entry 0 and not entry 1.
    x->t_goto = 1;
    x->t_loadmode = 0;
    x->t_loadindex = 0;
    x->t_index = 0;
    x->t_owner = symbol_thing(gensym("#P"));
    x->t_b = symbol_thing(gensym("#B"));
    // Must be null before tabwind_refer, which takes any other value for a link into an old chain.
    x->t_nextref = nullptr;
    if (w)
        tabwind_refer(w, x);
    return x;
}

void *table_new(opt<t_symbol *> name)
{
    t_tabwind *w = gettabwind(name, 128, 128, 0, 0, 210, 167, 0, 0, TAB_SHOW);
    if (!w)
        return nullptr;
    t_table *x = table_make(false, w, -1);
    if (!x) {
        // No object exists to release the record, so a temporary one carries the pointer into
        // table_untabwind, which gives back the use taken by gettabwind.
        t_table tmp{};
        tmp.t_tabwin = w;
        table_untabwind(&tmp);
    }
    return x;
}

void *vtable_new(t_symbol *, long argc, t_atom *argv)
{
    if (g_qib_memislow)
        return nullptr;
    t_tabwind *w = argtotab(argc, argv);
    if (!w)
        return nullptr;
    t_table *x = table_make(true, w, 0);
    if (!x) {
        t_table tmp{};
        tmp.t_tabwin = w;
        table_untabwind(&tmp);
    }
    return x;
}

} // namespace

void register_table_objects()
{
    // Both names lead to table_make and the one class in s_table_class, so the two kinds of box
    // answer the same messages.
    registry_add_box<&table_new>("table");
    registry_add_box<&vtable_new>("vtable");
}

} // namespace qib::objects
