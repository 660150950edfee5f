// The preset box's class: its messages, storing a slot from the boxes of its patcher, recalling
// one, clearing, and the redraw queue that carries out the requests messages make.
#include "objects/ui/preset.h"

#include <cstdarg>
#include <cstring>

#include "kernel/live.h"
#include "objects/class_util.h"

namespace qib::ui {

namespace {

// Null until the class is set up, either by the first obj_new in vpreset_make or by preset_class.
// is_preset recognises a preset by comparing an object's o_messlist with this table plus one.
t_messlist *s_preset = nullptr;

t_symbol *sym_X()
{
    static t_symbol *s = gensym("#X");
    return s;
}

t_symbol *sym_preset_buffer()
{
    static t_symbol *s = gensym("_preset");
    return s;
}

} // namespace

// Walks the buffer with binbuf_getatom, which advances index and offset itself and returns nonzero
// once there is nothing more to read. A null buffer gives an empty list.
std::vector<t_atom> preset_atoms(t_binbuf *b)
{
    std::vector<t_atom> out;
    long index = 0, offset = 0;
    for (t_atom a; b && binbuf_getatom(b, &index, &offset, &a) == 0;)
        out.push_back(a);
    return out;
}

// Slots count from 1 and the vector from 0, so slot 3 is element 2. The pointer points into the
// vector: a later preset_expandto may move the elements, so look the slot up again after anything
// that can grow the list.
PresetSlot *preset_slot(t_preset *x, long n)
{
    if (!x->p_slots || n < 1 || n > static_cast<long>(x->p_slots->size()))
        return nullptr;
    return &(*x->p_slots)[static_cast<std::size_t>(n - 1)];
}

bool preset_expandto(t_preset *x, long n)
{
    if (!x->p_slots || n < 1 || n > kPresetMaxSlot)
        return false;
    // Grows only: a smaller n leaves the list as it is and still succeeds. With 1 slot and n = 4,
    // slots 2 to 4 are added empty, with exists 0.
    if (static_cast<long>(x->p_slots->size()) < n)
        x->p_slots->resize(static_cast<std::size_t>(n));
    return true;
}

namespace {

// The messages a store gathered, as entries: (object, class name, selector, arguments ...) each
// ended by a separator. A message of another shape is left out.
void take_entries(t_binbuf *b, std::vector<PresetEntry> &out)
{
    std::vector<t_atom> atoms = preset_atoms(b);
    std::size_t at = 0;
    while (at < atoms.size()) {
        // One entry runs from at up to the next separator or the end of the atoms. For object,
        // class name, selector, 5, separator starting at 0, end is 4, the sole argument is atom 3
        // and the next entry starts at 5. Two separators in a row give a length of 0, which the
        // size test rejects.
        std::size_t end = at;
        while (end < atoms.size() && atoms[end].a_type != A_SEMI)
            ++end;
        if (end - at >= 3 && atoms[at].a_type == A_OBJ && atoms[at + 1].a_type == A_SYM &&
            atoms[at + 2].a_type == A_SYM) {
            PresetEntry e;
            e.object = handle_of(atoms[at].a_w.w_obj);
            e.classname = atoms[at + 1].a_w.w_sym;
            e.selector = atoms[at + 2].a_w.w_sym;
            e.args.assign(atoms.begin() + static_cast<std::ptrdiff_t>(at + 3),
                          atoms.begin() + static_cast<std::ptrdiff_t>(end));
            // The index kept is the position within args, not within atoms, because preset_do uses
            // it to put the live object back into its copy of the arguments.
            for (std::size_t k = 0; k < e.args.size(); ++k)
                if (e.args[k].a_type == A_OBJ)
                    e.object_args.emplace_back(k, handle_of(e.args[k].a_w.w_obj));
            if (e.object.x)
                out.push_back(std::move(e));
        }
        at = end + 1;
    }
}

bool connected_to(struct outlet *o, t_object *obj) { return o && outlet_get(o) && outlet_connected(o, obj); }

} // namespace

bool preset_dostore(t_preset *x, long n)
{
    static t_symbol *ps_preset = gensym("preset");
    if (!preset_expandto(x, n))
        return false;
    t_binbuf *buf = binbuf_new();
    if (!buf)
        return false;
    // The boxes asked may free this preset: its handle tells.
    ObjectHandle self = handle_of(x);
    // The boxes answer through the C function preset_store, which finds the buffer by this symbol.
    // The earlier binding is kept and put back, so a store that starts inside another one leaves
    // the outer one's buffer bound when it ends.
    t_symbol *bound = sym_preset_buffer();
    t_object *was = symbol_thing(bound);
    symbol_setthing(bound, reinterpret_cast<t_object *>(buf));
    short kind = 2;
    // Two ways to choose who is asked: a left outlet in use sends "preset" to what it reaches, and
    // the patcher's boxes are then not scanned. Otherwise the boxes of the patcher are asked
    // directly.
    t_outlet *left = x->p_box.b_ob.o_outlet;
    if (left && outlet_get(left)) {
        outlet_anything(left, ps_preset, 0, nullptr);
        kind = 1;
    } else if (x->p_patcher && ispatcher(x->p_patcher)) {
        // The receivers are collected before any message goes out, since a box answering may free
        // boxes or change the b_next chain being walked. Each one is checked again for being alive
        // just before its turn.
        std::vector<t_object *> asked;
        for (t_box *b = x->p_patcher->p_box; b; b = b->b_next) {
            if (isnewex(b) || !b->b_firstin || !zgetfn(b->b_firstin, ps_preset))
                continue;
            // A box joined to the p_exclude outlet is left out of the store. A null p_exclude
            // excludes nothing.
            if (connected_to(x->p_exclude, b->b_firstin))
                continue;
            asked.push_back(b->b_firstin);
        }
        for (t_object *o : asked)
            if (live_contains(o))
                typedmess(o, ps_preset, 0, nullptr);
    }
    // Unbind before the buffer is read and freed, or a later preset_store would append to freed
    // memory. The slot is looked up only now, after the messages, because they may have freed the
    // preset or moved its slots.
    symbol_setthing(bound, was);
    PresetSlot *slot = handle_get(self) ? preset_slot(x, n) : nullptr;
    if (!slot) {
        freeobject(reinterpret_cast<t_object *>(buf));
        return false;
    }
    // The old contents go only once the new ones are in hand. Lines loaded earlier are dropped
    // too, as the slot now holds resolved entries. A store nobody answered still counts as stored,
    // with no entries.
    slot->entries.clear();
    slot->loaded.clear();
    take_entries(buf, slot->entries);
    freeobject(reinterpret_cast<t_object *>(buf));
    slot->kind = kind;
    slot->exists = 1;
    if (x->p_embed && x->p_patcher)
        patcher_dirty(x->p_patcher);
    return true;
}

// Recalls slot n by sending its entries back to their objects. p_ignore blocks a recall from
// inside a recall, as when a restored box sends a number back here. A slot still at -1, loaded but
// not resolved, is not recalled.
void preset_do(t_preset *x, long n)
{
    if (n < 1 || x->p_ignore)
        return;
    PresetSlot *slot = preset_slot(x, n);
    if (!slot || slot->exists != 1)
        return;
    // The boxes the messages reach may free this preset: its handle tells.
    ObjectHandle self = handle_of(x);
    // A copy, since the messages sent below can change or free the slot's own list while the loop
    // runs.
    std::vector<PresetEntry> entries = slot->entries;
    x->p_ignore = 1;
    {
        LockoutGuard lock;
        outlet_int(x->p_clickout, n);
    }
    std::vector<t_atom> args;
    for (const PresetEntry &e : entries) {
        // When the preset is gone, return without touching x, not even to reset p_ignore.
        if (!handle_get(self))
            return;
        auto *obj = static_cast<t_object *>(handle_get(e.object));
        if (!obj)
            continue;
        // The class name was taken at the store. An object that now answers to another name would
        // get a selector meant for a different class, so its entry is skipped and the rest go on.
        if (ob_name(obj) != e.classname) {
            qib_error("wow, wrong class");
            continue;
        }
        args = e.args;
        // The object pointers saved in args may be stale, so each is replaced from its handle. If
        // one of them is gone the whole message is dropped rather than sent with a null object.
        bool whole = true;
        for (const auto &[k, h] : e.object_args) {
            auto *o = static_cast<t_object *>(handle_get(h));
            if (!o)
                whole = false;
            args[k].a_w.w_obj = o;
        }
        if (!whole)
            continue;
        typedmess(obj, e.selector, static_cast<short>(std::min<std::size_t>(args.size(), 32767)),
                  args.data());
    }
    if (!handle_get(self))
        return;
    // The drawing is left to preset_qfn: p_hilited names the slot and the queue element makes it
    // current.
    x->p_ignore = 0;
    x->p_hilited = static_cast<short>(n);
    qelem_set(x->p_qelem);
}

// Clears slot n, or all slots when n is below 1. Slots are reset in place, so the count does not
// shrink and the other slots keep their numbers. An n past the slots in use changes nothing.
void preset_doclear(t_preset *x, long n)
{
    if (n > preset_size(x))
        return;
    if (n < 1) {
        for (PresetSlot &s : *x->p_slots)
            s = PresetSlot{};
        x->p_current = 0;
    } else {
        *preset_slot(x, n) = PresetSlot{};
        if (x->p_current == n)
            x->p_current = 0;
    }
    if (x->p_embed && x->p_patcher)
        patcher_dirty(x->p_patcher);
    if (n < 1)
        preset_drawall(x);
    else
        preset_drawslot(x, n, kCellEmpty);
}

namespace {

// Carries out pending requests in a fixed order: store, clear, highlight, redraw. A successful
// store sets p_hilited, so the same run also shows it. Storing slot 3 while 1 is current draws 1
// as stored, then makes 3 current and draws it so.
void preset_qfn(t_preset *x)
{
    if (x->p_store) {
        long n = x->p_store;
        if (preset_dostore(x, n))
            x->p_hilited = static_cast<short>(n);
        x->p_store = 0;
    }
    if (x->p_clear) {
        preset_doclear(x, x->p_clear);
        x->p_clear = 0;
    }
    if (x->p_hilited) {
        if (x->p_current && x->p_current != x->p_hilited) {
            PresetSlot *was = preset_slot(x, x->p_current);
            preset_drawslot(x, x->p_current, was && was->exists ? kCellStored : kCellEmpty);
        }
        x->p_current = x->p_hilited;
        preset_drawslot(x, x->p_current, kCellCurrent);
        x->p_hilited = 0;
    }
    if (x->p_redraw) {
        x->p_redraw = false;
        if (x->p_box.b_patcher)
            box_erase(&x->p_box);
    }
}

void *preset_bang(t_preset *x)
{
    if (x->p_current)
        preset_do(x, x->p_current);
    return nullptr;
}

// Lists and unknown messages act like a bang: their contents are ignored and the current slot is
// recalled.
void *preset_anything(t_preset *x, t_symbol *, long, t_atom *) { return preset_bang(x); }
void *c_preset_int(t_preset *x, long n)
{
    preset_do(x, n);
    return nullptr;
}
void *preset_float(t_preset *x, double f) { return c_preset_int(x, objects::trunc_long(f)); }

// The slot a "store" or "clear" request names: n, or for 0 the current slot (slot 1, made
// current, when there is none); 0 when the request is ignored.
long request_slot(t_preset *x, long n)
{
    if (n < 0 || n > kPresetMaxSlot || x->p_ignore)
        return 0;
    if (n == 0) {
        if (!x->p_current)
            x->p_current = 1;
        n = x->p_current;
    }
    return n;
}

// Only notes the slot and wakes the queue; preset_qfn does the storing. One number is held, so of
// two requests made before the queue runs the later wins. The cast to short fits, as request_slot
// lets through at most 2048.
void *c_preset_store(t_preset *x, qib::opt<long> n)
{
    if (long slot = request_slot(x, n)) {
        x->p_store = static_cast<short>(slot);
        qelem_set(x->p_qelem);
    }
    return nullptr;
}

void *preset_clear(t_preset *x, qib::opt<long> n)
{
    if (long slot = request_slot(x, n)) {
        x->p_clear = static_cast<short>(slot);
        qelem_set(x->p_qelem);
    }
    return nullptr;
}

void *preset_clearall(t_preset *x)
{
    if (x->p_ignore)
        return nullptr;
    // Minus one stands for all slots, because 0 already means that no clear is pending.
    // preset_doclear takes any number below 1 this way.
    x->p_clear = -1;
    qelem_set(x->p_qelem);
    return nullptr;
}

void *preset_name(t_preset *x, qib::opt<t_symbol *> s)
{
    // Without an argument the name becomes the empty symbol, not null, so preset_pstate has a
    // symbol to write.
    x->p_name = s.value ? s.value : gensym("");
    return nullptr;
}

void *preset_embed(t_preset *x, long n)
{
    x->p_embed = n != 0;
    return nullptr;
}

void *preset_pstate(t_preset *x, t_binbuf *w)
{
    if (w)
        binbuf_vinsert(w, const_cast<char *>("sls"), gensym("preset"), static_cast<long>(x->p_embed),
                       x->p_name);
    return nullptr;
}

void *preset_info(t_preset *x)
{
    inspector_open(x, x->p_box.b_patcher, &x->p_box);
    return nullptr;
}

void *nothing(t_preset *) { return nullptr; }

void preset_free(t_preset *x)
{
    box_drag_forget(x);
    // "#X" is unbound only if it still names this preset; a preset made later may have taken the
    // binding over.
    if (symbol_thing(sym_X()) == &x->p_box.b_ob)
        symbol_setthing(sym_X(), nullptr);
    // The queue element goes before the slots, since its function preset_qfn works on both the
    // preset and its slots.
    if (x->p_qelem)
        qelem_free(x->p_qelem);
    x->p_qelem = nullptr;
    delete x->p_slots;
    x->p_slots = nullptr;
    if (x->p_box.b_patcher)
        box_free(&x->p_box);
}

void preset_setup(long)
{
    c_new(gensym("preset"), reinterpret_cast<method>(preset_free), sizeof(t_preset), 0, 0);
    add_method<&preset_bang>("bang");
    add_method<&c_preset_int>("int");
    add_method<&preset_float>("float");
    add_method<&preset_anything>("list");
    add_direct<&preset_psave>("psave");
    add_direct<&preset_pstate>("pstate");
    add_method<&preset_name>("name");
    add_method<&preset_anything>("anything");
    add_direct<&preset_update>("update");
    add_method<&c_preset_store>("store");
    addmess(reinterpret_cast<method>(preset_click), "click", ARG_DIRECT, 0);
    add_method<&preset_resolve>("loadbang");
    add_method<&preset_append>("append");
    add_method<&preset_read>("read");
    add_method<&preset_write>("write");
    add_method<&preset_embed>("embed");
    add_direct<&preset_info>("info");
    add_method<&preset_clear>("clear");
    add_method<&preset_clearall>("clearall");
    add_direct<&nothing>("assist");
    preset_makebits();
}

} // namespace

// The preset without its box: "#N vpreset n" makes it and binds "#X" to it, so that the "#X"
// lines after it reach it.
t_preset *vpreset_make(long n)
{
    auto *x = static_cast<t_preset *>(obj_new(&s_preset, reinterpret_cast<method>(preset_setup)));
    if (!x)
        return nullptr;
    x->p_patcher = nullptr;
    x->p_qelem = qelem_new(x, reinterpret_cast<method>(preset_qfn));
    x->p_store = x->p_clear = 0;
    x->p_embed = 1;
    x->p_ignore = 0;
    x->p_hilited = x->p_current = 0;
    // One slot exists from the start. An n above kPresetMaxSlot is refused by preset_expandto, so
    // 5000 leaves a preset with this single slot.
    x->p_slots = new std::vector<PresetSlot>(1);
    if (n > 1)
        preset_expandto(x, n);
    x->p_name = gensym("");
    x->p_clickout = x->p_exclude = nullptr;
    x->p_width = x->p_height = 0;
    x->p_incolor = 0;
    x->p_redraw = false;
    symbol_setthing(sym_X(), &x->p_box.b_ob);
    return x;
}

bool is_preset(const void *o)
{
    // The liveness test comes before o_messlist is read, so a pointer to a freed object is
    // answered with false instead of being followed.
    return o && s_preset && live_contains(o) && static_cast<const t_object *>(o)->o_messlist == s_preset + 1;
}

// Builds the class on first use, for callers that need it before any preset has been made; later
// calls return the same table.
t_messlist *preset_class()
{
    if (!s_preset) {
        c_setup(nullptr, nullptr, 0, nullptr);
        preset_setup(0);
        c_install(&s_preset);
    }
    return s_preset;
}

} // namespace qib::ui

using namespace qib;
using namespace qib::ui;

extern "C" {

void preset_int(void *x, long n)
{
    t_atom a;
    objects::set_long(a, n);
    qib::ui::preset_store(x, ps_int, a);
}

void preset_set(void *x, long n)
{
    static t_symbol *ps_set = gensym("set");
    t_atom a;
    objects::set_long(a, n);
    qib::ui::preset_store(x, ps_set, a);
}

// Called by a box answering "preset": each letter of fmt takes one value, so "ossl" with an
// object, its class name, a selector and a long forms an entry with one argument. Outside a store,
// when no live binbuf is bound to the symbol, the call does nothing.
void preset_store(const char *fmt, ...)
{
    static t_symbol *ps_binbuf = gensym("binbuf");
    t_object *buf = symbol_thing(sym_preset_buffer());
    if (!fmt || !buf || !live_contains(buf) || class_of(buf)->c_sym != ps_binbuf)
        return;
    // At most 25 values (100 bytes of 32-bit words).
    std::vector<t_atom> atoms;
    va_list ap;
    va_start(ap, fmt);
    for (const char *t = fmt; *t && atoms.size() < 25; ++t) {
        t_atom a;
        switch (*t) {
        case 'l':
            objects::set_long(a, va_arg(ap, long));
            break;
        case 'f':
            // A float passed through variable arguments arrives as a double, so it has to be read
            // as one.
            objects::set_float(a, va_arg(ap, double));
            break;
        case 's':
            objects::set_sym(a, va_arg(ap, t_symbol *));
            break;
        case 'o':
            a.a_type = A_OBJ;
            a.a_w.w_obj = va_arg(ap, t_object *);
            break;
        default:
            // This continues the for loop: an unknown letter takes no value from the argument list
            // and adds no atom.
            continue;
        }
        atoms.push_back(a);
    }
    va_end(ap);
    if (!atoms.empty())
        binbuf_insert(reinterpret_cast<t_binbuf *>(buf), nullptr, static_cast<short>(atoms.size()),
                      atoms.data());
}

void *preset_getclass(void) { return preset_class(); }

} // extern "C"
