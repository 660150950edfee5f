// Ports: the records drivers make, the lookups MIDI objects use, the port messages of "#SM",
// the port list on the console, and removing ports (every box is told before a record goes).
#include <cstdio>
#include <string>

#include "kernel/method_table.h"
#include "midi/sysmidi.h"
#include "patcher/lines.h"
#include "patcher/walkers.h"

namespace qib::midi {

namespace {

// Ids start at 1 because 0 means no port: sysmidi_idtoport refuses it, and lookups such as
// sysmidi_nametoid answer it for a miss.
short s_nextid = 1;

using Lock = std::lock_guard<std::recursive_mutex>;

// Takes the first match in list order, so when two ports share a name, number or offset the
// earlier one wins. The list still owns the record: the pointer holds only until the port is
// unlinked and freed.
template <class Pred> Port *find(long io, Pred pred)
{
    if (!sys())
        return nullptr;
    Lock lock(sys()->lists);
    for (Port *p : ports(io))
        if (pred(p->info))
            return p;
    return nullptr;
}

// Positions count from 0 and shift down when an earlier port is removed, so an index must not be
// kept across a deletion; ids do not shift.
template <class Pred> long index_of(long io, Pred pred)
{
    if (!sys())
        return -1;
    Lock lock(sys()->lists);
    std::vector<Port *> &list = ports(io);
    for (size_t i = 0; i < list.size(); ++i)
        if (pred(list[i]->info))
            return static_cast<long>(i);
    return -1;
}

t_midiportinfo *info(Port *p) { return p ? &p->info : nullptr; }

// Tells every box of every patcher that a port goes, then frees it.
void notify_and_free(Port *p, long io)
{
    struct Arg {
        t_midiportinfo *port;
        t_symbol *sel;
    } arg{&p->info, gensym(io ? "inportdeleted" : "outportdeleted")};
    patcher_eachdo(
        [](t_patcher *pat, void *a) -> long {
            auto *w = static_cast<Arg *>(a);
            patcher_eachobject(
                pat,
                [](t_object *o, void *a2) {
                    auto *w2 = static_cast<Arg *>(a2);
                    if (method m = zgetfn(o, w2->sel))
                        reinterpret_cast<void (*)(void *, void *)>(m)(o, w2->port);
                },
                w);
            return 0;
        },
        &arg);
    // Unread input records hold this pointer. They are cleared before the delete, or a later read
    // would hand out a freed port.
    if (sys() && sys()->ring)
        sys()->ring->forget_port(&p->info);
    delete p;
}

// Takes one port out and passes its ownership to the caller, who must free it. Removing a single
// port per call lets callers run notify_and_free after the lock is released. The caller checks
// sys() first, as it is used here without a test.
Port *unlink_first(long io, bool (*pred)(const t_midiportinfo &, void *), void *arg)
{
    Lock lock(sys()->lists);
    std::vector<Port *> &list = ports(io);
    for (auto it = list.begin(); it != list.end(); ++it)
        if (pred((*it)->info, arg)) {
            Port *p = *it;
            list.erase(it);
            return p;
        }
    return nullptr;
}

bool no_driver() { return !sys() || sys()->drivers.empty(); }

// ---- messages ----

Port *by_index(t_symbol *io, long index)
{
    if (!sys() || index < 0)
        return nullptr;
    Lock lock(sys()->lists);
    std::vector<Port *> &list = ports(io_of(io));
    return index < static_cast<long>(list.size()) ? list[size_t(index)] : nullptr;
}

void sm_abbrev(t_object *, t_symbol *io, t_atom_long index, t_atom_long value)
{
    if (no_driver())
        return;
    // Abbreviations are numbers standing for letters: 1 is a, 2 is b, as sysmidi_parseport and
    // sysmidi_listinfo convert them.
    if (Port *p = by_index(io, index))
        p->info.p_abbrev = static_cast<int16_t>(value);
}

void sm_offset(t_object *, t_symbol *io, t_atom_long index, t_atom_long value)
{
    if (no_driver())
        return;
    // The offset is the port's first channel, counted from 0. sysmidi_chantoid looks only for
    // multiples of 16, so a port set to 20 cannot be found by channel.
    if (Port *p = by_index(io, index))
        p->info.p_chanoffset = static_cast<int16_t>(value);
}

void sm_portabbrev(t_object *x, t_symbol *io, t_symbol *name, t_atom_long value)
{
    if (no_driver())
        return;
    if (t_midiportinfo *p = sysmidi_nametoport(x, name, io_of(io)))
        p->p_abbrev = static_cast<int16_t>(value);
}

void sm_portoffset(t_object *x, t_symbol *io, t_symbol *name, t_atom_long value)
{
    if (no_driver())
        return;
    if (t_midiportinfo *p = sysmidi_nametoport(x, name, io_of(io)))
        p->p_chanoffset = static_cast<int16_t>(value);
}

void set_enabled(t_midiportinfo *p, long flag)
{
    if (!p)
        return;
    // Read before it is overwritten: the driver gets the new flag in the record and the old one as
    // its argument, so it can tell a real change from a repeat.
    long previous = p->p_enabled;
    p->p_enabled = static_cast<char>(flag);
    // A false answer is reported as a message the driver does not understand, and the new flag
    // stays in the record all the same.
    if (!driver_call(p->p_driver, gensym("portenable"), p, reinterpret_cast<void *>(previous)))
        qib_error("%s: doesn't understand \"%s\"", ob_name(p->p_driver) ? ob_name(p->p_driver)->s_name : "?",
                  "portenable");
}

void sm_enable(t_object *, t_atom_long index, t_atom_long flag)
{
    if (!no_driver())
        set_enabled(sysmidi_indextoport(index, 1), flag);
}

void sm_outenable(t_object *, t_atom_long index, t_atom_long flag)
{
    if (!no_driver())
        set_enabled(sysmidi_indextoport(index, 0), flag);
}

void sm_portenable(t_object *x, t_symbol *name, t_atom_long flag, opt<t_atom_long> output)
{
    // Here 0 picks an input port and any other number an output port, the reverse of the io
    // argument of the lookups, where 1 is input.
    if (!no_driver())
        set_enabled(sysmidi_nametoport(x, name, output == 0 ? 1 : 0), flag);
}

void sm_autosetup(t_object *)
{
    if (!sys())
        return;
    // Still held during the two calls at the end; the mutex is recursive, so this thread may take
    // it again there.
    Lock lock(sys()->lists);
    for (long io : {1L, 0L}) {
        int16_t n = 0;
        for (Port *p : ports(io)) {
            // Counting restarts for each direction: the first port gets abbreviation 1 and offset
            // 0, the second 2 and 16, the third 3 and 32.
            p->info.p_abbrev = static_cast<int16_t>(n + 1);
            p->info.p_chanoffset = static_cast<int16_t>(n * 16);
            ++n;
        }
    }
    sysmidi_setinputdata();
    sysmidi_setoutputdata();
}

void portinfo(t_symbol *name, t_symbol *receiver, long io)
{
    t_midiportinfo *p = sysmidi_nametoport(sys() ? sys()->object : nullptr, name, io);
    if (!p) {
        qib_error("sysmidi: %s: no port %s", io ? "inportinfo" : "outportinfo", name->s_name);
        return;
    }
    t_object *to = receiver ? receiver->s_thing : nullptr;
    if (!to)
        return;
    t_atom av[7];
    atom_setsym(av, p->p_name);
    // A driver that is missing or unnamed still fills this place with a symbol, so the five
    // numbers after it keep their positions.
    atom_setsym(av + 1, p->p_driver && p->p_driver->d_name ? p->p_driver->d_name : gensym(""));
    atom_setlong(av + 2, p->p_id);
    atom_setlong(av + 3, p->p_abbrev);
    atom_setlong(av + 4, p->p_chanoffset);
    atom_setlong(av + 5, p->p_enabled);
    atom_setlong(av + 6, p->p_dynamic);
    typedmess(to, gensym("infolist"), 7, av);
}

void sm_inportinfo(t_object *, t_symbol *name, t_symbol *receiver) { portinfo(name, receiver, 1); }
void sm_outportinfo(t_object *, t_symbol *name, t_symbol *receiver) { portinfo(name, receiver, 0); }

// "createinport" / "createoutport" name [driver] ...: the driver makes the port.
void create(t_symbol *sel, long argc, t_atom *argv, long io)
{
    if (argc < 1) {
        qib_error("sysmidi: %s: missing arguments", sel->s_name);
        return;
    }
    if (argv[0].a_type != A_SYM) {
        qib_error("sysmidi: %s: bad arguments", sel->s_name);
        return;
    }
    t_symbol *name = argv[0].a_w.w_sym;
    // The check covers one direction, so an input and an output may share a name.
    if (find(io, [&](const t_midiportinfo &p) { return p.p_name == name; })) {
        qib_error("sysmidi: %s: port %s already exists", sel->s_name, name->s_name);
        return;
    }
    t_symbol *dname = argc >= 2 && argv[1].a_type == A_SYM ? argv[1].a_w.w_sym : gensym("alsaseq");
    t_sysmididriver *d = driver_named(dname);
    if (!d) {
        qib_error("sysmidi: %s: no driver %s", sel->s_name, dname->s_name);
        return;
    }
    // The message goes on under the same name, so having a method called createinport or
    // createoutport is what marks a driver as able to make ports.
    if (!zgetfn(d, sel)) {
        qib_error("sysmidi: %s: %s does not support dynamic port creation", sel->s_name, dname->s_name);
        return;
    }
    typedmess(d, sel, static_cast<short>(argc), argv);
}

void sm_createinport(t_object *, t_symbol *s, long argc, t_atom *argv) { create(s, argc, argv, 1); }
void sm_createoutport(t_object *, t_symbol *s, long argc, t_atom *argv) { create(s, argc, argv, 0); }

// Asks the driver first and touches the list only once it agrees: a refusal leaves the record in
// place.
void remove(t_symbol *sel, long argc, t_atom *argv, long io)
{
    if (argc < 1) {
        qib_error("sysmidi: %s: missing arguments", sel->s_name);
        return;
    }
    if (argv[0].a_type != A_SYM) {
        qib_error("sysmidi: %s: bad arguments", sel->s_name);
        return;
    }
    t_symbol *name = argv[0].a_w.w_sym;
    Port *p = find(io, [&](const t_midiportinfo &q) { return q.p_name == name; });
    if (!p) {
        qib_error("sysmidi: %s: no port %s", sel->s_name, name->s_name);
        return;
    }
    // Starts as a refusal, so a driver that does not write an answer keeps its port.
    short ok = 0;
    if (!driver_call(p->info.p_driver, sel, &p->info, reinterpret_cast<void *>(io), &ok)) {
        qib_error("sysmidi: %s: driver doesn't delete ports", sel->s_name);
        return;
    }
    if (!ok) {
        qib_error("sysmidi: %s: port %s cannot be deleted", sel->s_name, name->s_name);
        return;
    }
    // Marking hands the removal to sysmidi_deletemarked, which unlinks the record, tells the boxes
    // and frees it. p must not be used after that call, and other marked ports of the same
    // direction go too.
    p->info.p_delete = 1;
    sysmidi_deletemarked(io);
}

void sm_deleteinport(t_object *, t_symbol *s, long argc, t_atom *argv) { remove(s, argc, argv, 1); }
void sm_deleteoutport(t_object *, t_symbol *s, long argc, t_atom *argv) { remove(s, argc, argv, 0); }

// "createport" io name, from a settings file: a dynamic port that is not there yet is made again
// by the driver whose settings are being read (bound to "#MD").
void sm_createport(t_object *, t_symbol *io, t_symbol *name)
{
    long in = io_of(io);
    if (find(in, [&](const t_midiportinfo &p) { return p.p_name == name; }))
        return;
    // The symbol's binding is an untyped object, so the pointer is only compared with the known
    // drivers at first; no field of it is read until one matches.
    t_object *md = gensym("#MD")->s_thing;
    auto *d = reinterpret_cast<t_sysmididriver *>(md);
    if (!d || !sys())
        return;
    bool known = false;
    for (t_sysmididriver *e : sys()->drivers)
        known = known || e == d;
    if (!known)
        return;
    t_symbol *sel = gensym(in ? "createinport" : "createoutport");
    if (!zgetfn(d, sel))
        return;
    t_atom av[2];
    atom_setsym(av, name);
    atom_setsym(av + 1, d->d_name);
    typedmess(d, sel, 2, av);
}

} // namespace

void ports_addmethods(PortMethods part)
{
    switch (part) {
    case PortMethods::autosetup:
        add_method<&sm_autosetup>("autosetup");
        break;
    case PortMethods::settings:
        add_method<&sm_abbrev>("abbrev");
        add_method<&sm_offset>("offset");
        add_method<&sm_portabbrev>("portabbrev");
        add_method<&sm_portoffset>("portoffset");
        add_method<&sm_portenable>("portenable");
        add_method<&sm_enable>("enable");
        add_method<&sm_outenable>("outenable");
        break;
    case PortMethods::dynamic:
        add_method<&sm_createinport>("createinport");
        add_method<&sm_createoutport>("createoutport");
        add_method<&sm_deleteinport>("deleteinport");
        add_method<&sm_deleteoutport>("deleteoutport");
        break;
    case PortMethods::info:
        add_method<&sm_inportinfo>("inportinfo");
        add_method<&sm_outportinfo>("outportinfo");
        add_method<&sm_createport>("createport");
        break;
    }
}

t_midiportinfo *sysmidi_indextoport(long index, long io)
{
    if (!sys() || index < 0)
        return nullptr;
    Lock lock(sys()->lists);
    std::vector<Port *> &list = ports(io);
    return index < static_cast<long>(list.size()) ? &list[size_t(index)]->info : nullptr;
}

long sysmidi_porttoindex(t_midiportinfo *p, long io)
{
    return index_of(io, [&](const t_midiportinfo &q) { return &q == p; });
}

long sysmidi_idtoindex(long id, long io)
{
    if (id == 0)
        return -1;
    return index_of(io, [&](const t_midiportinfo &q) { return q.p_id == id; });
}

t_symbol *sysmidi_idtoname(long id, long io)
{
    t_midiportinfo *p = sysmidi_idtoport(id, io);
    return p ? p->p_name : nullptr;
}

long sysmidi_nametoid(t_symbol *name, long io)
{
    Port *p = find(io, [&](const t_midiportinfo &q) { return q.p_name == name; });
    return p ? p->info.p_id : 0;
}

long sysmidi_indextoid(long index, long io)
{
    t_midiportinfo *p = sysmidi_indextoport(index, io);
    return p ? p->p_id : 0;
}

long sysmidi_idtooffset(long id, long io)
{
    // A miss and a port at offset 0 give the same answer; sysmidi_idtoport tells them apart.
    t_midiportinfo *p = sysmidi_idtoport(id, io);
    return p ? p->p_chanoffset : 0;
}

t_midiportinfo *sysmidi_offsettoport(long offset, long io)
{
    return info(find(io, [&](const t_midiportinfo &q) { return q.p_chanoffset == offset; }));
}

long sysmidi_offsettoid(long offset, long io)
{
    t_midiportinfo *p = sysmidi_offsettoport(offset, io);
    return p ? p->p_id : 0;
}

// Clearing the low four bits gives the first channel of the block: 35 becomes 32, the third port
// after autosetup. Channels count from 0, and a block that no port starts gives id 0.
long sysmidi_chantoid(long chan, long io) { return sysmidi_offsettoid(chan & ~15L, io); }

long sysmidi_rawport(long io, long n) { return sysmidi_offsettoid(n * 16, io); }

t_midiportinfo *sysmidi_abbrevtoport(long abbrev, long io)
{
    return info(find(io, [&](const t_midiportinfo &q) { return q.p_abbrev == abbrev; }));
}

long sysmidi_abbrevtoid(long abbrev, long io)
{
    t_midiportinfo *p = sysmidi_abbrevtoport(abbrev, io);
    return p ? p->p_id : 0;
}

t_sysmididriver *sysmidi_idtodriver(void *, long id, long io)
{
    t_midiportinfo *p = sysmidi_idtoport(id, io);
    return p ? p->p_driver : nullptr;
}

t_midiportinfo *sysmidi_nametoport(void *, t_symbol *name, long io)
{
    return info(find(io, [&](const t_midiportinfo &q) { return q.p_name == name; }));
}

long sysmidi_numdriverports(void *, t_sysmididriver *driver, long io)
{
    if (!sys())
        return 0;
    Lock lock(sys()->lists);
    long n = 0;
    for (Port *p : ports(io))
        n += p->info.p_driver == driver;
    return n;
}

t_midiportinfo *sysmidi_indextodriverport(void *, t_sysmididriver *driver, long index, long io)
{
    if (!sys())
        return nullptr;
    Lock lock(sys()->lists);
    // The index goes down only at ports of this driver, thanks to the order of the two tests. With
    // ports of A, B, A and index 1 for A, the first A lowers it to 0, B is skipped and the last A
    // is returned.
    for (Port *p : ports(io))
        if (p->info.p_driver == driver && index-- == 0)
            return &p->info;
    return nullptr;
}

// Without a MIDI system the port count is 1, so this gives 16 channels rather than 0.
long sysmidi_inchans() { return 16 * sysmidi_numinports(); }
long sysmidi_outchans() { return 16 * sysmidi_numoutports(); }

long sysmidi_parseport(t_symbol *s, long io, long *abbrev, long *match)
{
    long a = 0, m = 0, id = 0;
    if (sys() && s) {
        // A full name wins over an abbreviation, so a port called b is found here even if another
        // port has abbreviation 2.
        if (Port *p = find(io, [&](const t_midiportinfo &q) { return q.p_name == s; })) {
            a = p->info.p_abbrev;
            m = 1;
            id = p->info.p_id;
        } else if (s->s_name[0] && !s->s_name[1]) {
            // Turns a letter into its number: c is 99, giving 3. Characters below a come out as 0
            // or less, and the test for at least 1 keeps them from matching a port whose
            // abbreviation is 0.
            long code = static_cast<unsigned char>(s->s_name[0]) - 96;
            if (Port *q =
                    find(io, [&](const t_midiportinfo &r) { return r.p_abbrev == code && code >= 1; })) {
                a = code;
                m = 1;
                id = q->info.p_id;
            }
        }
        // With no match the first port stands in, while match and abbrev stay 0 so that the caller
        // can tell; an empty list gives id 0.
        if (!m)
            id = sysmidi_indextoid(0, io);
    }
    if (abbrev)
        *abbrev = a;
    if (match)
        *match = m;
    return id;
}

void sysmidi_listinfo()
{
    if (!sys())
        return;
    Lock lock(sys()->lists);
    for (long io : {1L, 0L}) {
        post(io ? "input ports" : "output ports");
        long n = 1;
        for (Port *p : ports(io)) {
            const t_midiportinfo &q = p->info;
            // Only 1 to 26 have a letter: 3 prints as c, 0 and 27 as a dash.
            char letter = q.p_abbrev >= 1 && q.p_abbrev <= 26 ? static_cast<char>('a' + q.p_abbrev - 1) : '-';
            post(" %ld -- %s (%s) %c %ld %ld %ld", n++, q.p_name ? q.p_name->s_name : "",
                 q.p_driver && q.p_driver->d_name ? q.p_driver->d_name->s_name : "", letter, long(q.p_refnum),
                 long(q.p_id), long(q.p_chanoffset));
        }
    }
}

void sysmidi_deleteport(t_symbol *name, long io)
{
    if (!sys())
        return;
    // The driver is not asked here, unlike in remove. The name passes through the void pointer
    // because a lambda that captures cannot become a plain function pointer.
    Port *p = unlink_first(
        io, [](const t_midiportinfo &q, void *n) { return q.p_name == static_cast<t_symbol *>(n); }, name);
    if (p) {
        notify_and_free(p, io);
        // The port tables still list the freed record until this rebuilds them, so it has to
        // follow.
        ports_changed();
    }
}

long sysmidi_deleted(void *, long, void *, long, long) { return 1; }
void sysmidi_changed(void *, void *, void *, void *, void *, long, long) {}
long sysmidi_rebuild(void *, void *) { return 0; }

void ports_changed()
{
    if (!sys())
        return;
    {
        Lock lock(sys()->lists);
        // Static because the global tables below point into their storage after the return. The
        // next call refills them and may move them, so a table pointer must not be kept across a
        // port change.
        static std::vector<t_midiportinfo *> in, out;
        in.clear();
        out.clear();
        for (Port *p : sys()->inports)
            in.push_back(&p->info);
        for (Port *p : sys()->outports)
            out.push_back(&p->info);
        // The null marks the end, and gives an empty list a table with one entry to read.
        in.push_back(nullptr);
        out.push_back(nullptr);
        g_oms_port_tab_in = in.data();
        g_oms_port_tab_out = out.data();
        g_oms_set_tab_out = out.data();
    }
    patcher_eachdo(
        [](t_patcher *p, void *) -> long {
            midi_rebuild(p, nullptr);
            return 0;
        },
        nullptr);
    sysmidi_setupchanged(); // the MIDI Setup window shows the ports as they now are
}

} // namespace qib::midi

using namespace qib::midi;

namespace {

// A port's name goes into its driver's settings file as one symbol: what would break that line
// (a double quote, a control character, an empty name) is replaced; everything else, case
// included, is kept, since ports are found by name.
t_symbol *port_name(t_symbol *name)
{
    std::string n = name ? name->s_name : "";
    if (n.empty())
        return gensym("untitled");
    bool changed = false;
    for (char &c : n) {
        // Unsigned, or bytes from 0x80 up, as in UTF-8 names, would be negative where char is
        // signed and be blanked as control characters.
        auto u = static_cast<unsigned char>(c);
        if (c == '"') {
            c = '\'';
            changed = true;
        } else if (u < 0x20 || u == 0x7F) {
            c = ' ';
            changed = true;
        }
    }
    return changed ? gensym(n.c_str()) : name;
}

} // namespace

// Makes a record the list owns; the caller gets a pointer to use, not to free. In flags, bit 0 is
// enabled, bit 1 dynamic and bit 2 permanent, so 3 makes an enabled dynamic port and 5 an enabled
// permanent one.
t_midiportinfo *sysmidi_createport(long id, long refnum, t_symbol *name, t_sysmididriver *driver, long io,
                                   long flags)
{
    System *s = sys();
    if (!s)
        return nullptr;
    auto *p = new Port;
    p->info.p_name = port_name(name);
    p->info.p_driver = driver;
    p->info.p_refnum = static_cast<int32_t>(refnum);
    p->info.p_id = static_cast<int16_t>(id);
    p->info.p_enabled = static_cast<char>(flags & 1);
    p->info.p_dynamic = static_cast<char>((flags >> 1) & 1);
    p->info.p_permanent = static_cast<char>((flags >> 2) & 1);
    p->info.p_state.gotbyte = -1;
    {
        // The record joins the list only when its fields are set, so a lookup on another thread
        // cannot meet a half-filled one.
        std::lock_guard<std::recursive_mutex> lock(s->lists);
        ports(io).push_back(p);
    }
    if (s->started)
        ports_changed(); // a port made after start-up (on request, or plugged in)
    return &p->info;
}

void sysmidi_deletemarked(long io)
{
    if (!sys())
        return;
    bool any = false;
    // Each round takes one port out, then tells the boxes after unlink_first has released its
    // lock. The search starts again from the front, so no iterator has to survive changes made
    // meanwhile.
    while (Port *p = unlink_first(
               io, [](const t_midiportinfo &q, void *) { return q.p_delete != 0; }, nullptr)) {
        notify_and_free(p, io);
        any = true;
    }
    // One rebuild serves the whole batch, and none is done if nothing was marked.
    if (any)
        ports_changed();
}

void sysmidi_iterate(method fn, void *arg, long io)
{
    if (!sys() || !fn)
        return;
    // The calls run on a copy with the lock released, so fn may add ports, which are not visited.
    // It must not free a port still ahead in the copy, as that pointer is used later; it can set
    // p_delete and leave the removal to sysmidi_deletemarked after the walk.
    std::vector<Port *> copy;
    {
        std::lock_guard<std::recursive_mutex> lock(sys()->lists);
        copy = ports(io);
    }
    for (Port *p : copy)
        reinterpret_cast<void (*)(t_midiportinfo *, void *)>(fn)(&p->info, arg);
}

t_midiportinfo *sysmidi_idtoport(long id, long io)
{
    if (id == 0)
        return nullptr;
    return info(find(io, [&](const t_midiportinfo &q) { return q.p_id == id; }));
}

t_midiportinfo *sysmidi_data1toport(void *data, long io)
{
    // Null is not refused: it finds the first port whose p_data1 is null.
    return info(find(io, [&](const t_midiportinfo &q) { return q.p_data1 == data; }));
}

long sysmidi_uniqueid(void) { return s_nextid++; }

long sysmidi_numinports(void)
{
    if (!sys())
        return 1;
    std::lock_guard<std::recursive_mutex> lock(sys()->lists);
    return static_cast<long>(sys()->inports.size());
}

long sysmidi_numoutports(void)
{
    if (!sys())
        return 1;
    std::lock_guard<std::recursive_mutex> lock(sys()->lists);
    return static_cast<long>(sys()->outports.size());
}

t_symbol *sysmidi_indextoname(long index, long io)
{
    t_midiportinfo *p = sysmidi_indextoport(index, io);
    return p ? p->p_name : nullptr;
}
