// Building classes method by method, installing them in a name space, making and freeing objects,
// and the tasks run at quit.
#include "kernel/classes.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "kernel/critical.h"
#include "kernel/handles.h"
#include "kernel/live.h"
#include "kernel/memory.h"
#include "kernel/registry.h"
#include "kernel/symbols.h"
#include "kernel/upcalls.h"

namespace qib {

namespace {

// A class under construction. They nest, so they form a stack.
struct Install {
    // Only the real methods; c_install adds entry 0 and the end entry around them.
    std::vector<t_messlist> methods;
    t_class cls{};
    std::vector<t_symbol *> aliases; // newest first
    t_messlist *newmess = nullptr;   // constructor entry handed in by the loader
    method menufun = nullptr;
    short vol = 0;
    t_messlist **listspace = nullptr;
    t_messlist nmcopy{};
    t_messlist *registered_table = nullptr; // set by box_class_register
    // Table variable used when box_class_register runs without one from the caller. c_install
    // compares against its address to see that nobody asked for a table.
    t_messlist *fresh_listspace = nullptr;
};

// Owns its records: c_setup pushes one and c_install pops and deletes it. The class-building calls
// act on the last one.
std::vector<Install *> s_install_stack;
// Depth of running freeobject calls, one count for all threads.
std::atomic<long> s_freeobject_critical{0};

struct QuitTask {
    method fn;
    void *arg;
};
std::vector<QuitTask> s_quittasks; // back is the most recently installed
// Guards s_quittasks, and is not held while a task runs.
std::mutex s_quit_mutex;

Install *top() { return s_install_stack.empty() ? nullptr : s_install_stack.back(); }

// Adds one entry to the class on top of the stack. Unused type slots stay 0, which ends the type
// list.
void add_method(method fn, t_symbol *sel, const char *types, int ntypes)
{
    Install *in = top();
    if (!in) {
        bug("addmess: no class is being built");
        return;
    }
    // No codes are passed, so this checks only for a null function. The codes were checked by
    // add_method_va or are fixed ones from addint and its siblings.
    if (!method_acceptable(in->cls.c_sym, sel, fn, nullptr, 0, 8))
        return;
    t_messlist m{};
    m.m_sym = sel;
    m.m_fun = fn;
    for (int i = 0; i < ntypes && i < 8; ++i)
        m.m_type[i] = types[i];
    // Grows in steps of ten, starting from the ten entries c_setup reserves.
    if (in->methods.size() == in->methods.capacity())
        in->methods.reserve(in->methods.size() + 10);
    in->methods.push_back(m);
}

// Reads the type codes up to a 0, which the caller must pass last. With eight codes the method is
// accepted; a ninth makes n 9, which method_acceptable refuses as more than 8.
void add_method_va(method fn, t_symbol *sel, va_list ap)
{
    int codes[9] = {};
    int n = 0;
    for (;;) {
        int code = va_arg(ap, int);
        if (code == 0)
            break;
        codes[n++] = code;
        if (n == 9) // one past what an entry holds: enough to refuse it
            break;
    }
    // With no class under construction the check is skipped, and add_method reports the mistake.
    Install *in = top();
    if (in && !method_acceptable(in->cls.c_sym, sel, fn, codes, n, 8))
        return;
    char types[8] = {};
    for (int i = 0; i < n && i < 8; ++i)
        types[i] = static_cast<char>(codes[i]);
    add_method(fn, sel, types, n);
}

} // namespace

bool method_acceptable(const t_symbol *cls, const t_symbol *sel, method fn, const int *codes, int n, int max)
{
    // The class symbol can be null, as when obj_new starts a class without a name.
    const char *cname = cls && cls->s_name[0] ? cls->s_name : "class";
    const char *sname = sel ? sel->s_name : "";
    if (!fn) {
        qib_error("%s: method \"%s\" has no function, not added", cname, sname);
        return false;
    }
    if (n > max) {
        qib_error("%s: method \"%s\" has more than %d argument types, not added", cname, sname, max);
        return false;
    }
    // Stops at the first unknown code, so a refused method gives one report.
    for (int i = 0; i < n; ++i) {
        const int c = codes[i];
        if (!((c >= ARG_LONG && c <= ARG_DIRECT) || c == ARG_GIMMEBACK || (c >= 65 && c <= 68))) {
            qib_error("%s: method \"%s\" has an unknown argument type %d, not added", cname, sname, c);
            return false;
        }
    }
    return true;
}

void class_space_register(t_symbol *space, t_class *c)
{
    if (c)
        g_kernel_up.class_space_store(space, c);
}

} // namespace qib

using namespace qib;

extern "C" {

// Starts a class; each call needs a matching c_install. Without a file name, the class name stands
// in for it. A null newmess is accepted here, but setup then refuses to go on.
void c_setup(t_messlist *newmess, t_symbol *name, short vol, const char *filename)
{
    auto *in = new Install;
    in->methods.reserve(10);
    in->cls.c_flags = CLASS_FLAG_NOATTRIBUTES;
    in->cls.c_sym = name;
    in->cls.c_filename = filename ? gensym(filename) : name;
    in->vol = vol;
    in->newmess = newmess;
    s_install_stack.push_back(in);
}

// Fills in the class on top of the stack, and does nothing without one. It also resets the file
// name to the class name, which is why setup saves the file name around this call.
void c_new(t_symbol *name, method freefun, long size, short tiny, short noinlet)
{
    Install *in = top();
    if (!in)
        return;
    in->cls.c_sym = name;
    in->cls.c_filename = name;
    in->cls.c_freefun = freefun;
    in->cls.c_size = size;
    in->cls.c_tiny = static_cast<char>(tiny != 0);
    in->cls.c_noinlet = static_cast<char>(noinlet != 0);
}

void class_setname(const char *name, const char *filename)
{
    if (Install *in = top()) {
        in->cls.c_sym = gensym(name);
        in->cls.c_filename = gensym(filename);
    }
}

void c_addmess(method fn, t_symbol *sel, ...)
{
    va_list ap;
    va_start(ap, sel);
    add_method_va(fn, sel, ap);
    va_end(ap);
}

void addmess(method fn, const char *sel, ...)
{
    va_list ap;
    va_start(ap, sel);
    add_method_va(fn, gensym(sel), ap);
    va_end(ap);
}

void addbang(method fn) { add_method(fn, ps_bang, "", 0); }
void addint(method fn)
{
    const char t[] = {ARG_LONG};
    add_method(fn, ps_int, t, 1);
}
void addfloat(method fn)
{
    const char t[] = {ARG_FLOAT};
    add_method(fn, ps_float, t, 1);
}
void addlist(method fn)
{
    const char t[] = {ARG_GIMME};
    add_method(fn, ps_list, t, 1);
}
void addanything(method fn)
{
    const char t[] = {ARG_GIMME};
    add_method(fn, ps_anything, t, 1);
}

// The selector is "in" plus one digit, so 3 gives "in3". A number outside 1 to 9 is reported, but
// the method is still added, as "in1".
void addinx(method fn, short n)
{
    if (n < 1 || n > 9) {
        qib_error("inlet method out of range");
        n = 1;
    }
    char name[4] = {'i', 'n', static_cast<char>('0' + n), 0};
    const char t[] = {ARG_LONG};
    add_method(fn, gensym(name), t, 1);
}

// As addinx, but with a float argument and the prefix "ft": 2 gives "ft2".
void addftx(method fn, short n)
{
    if (n < 1 || n > 9) {
        qib_error("inlet method out of range");
        n = 1;
    }
    char name[4] = {'f', 't', static_cast<char>('0' + n), 0};
    const char t[] = {ARG_FLOAT};
    add_method(fn, gensym(name), t, 1);
}

// Only collects the name; c_install registers a copy of the class under it.
void alias(const char *name)
{
    if (Install *in = top())
        in->aliases.insert(in->aliases.begin(), gensym(name));
}

void class_noinlet(t_messlist *const *tablevar)
{
    // Works only once the table is installed, because it reaches the class through entry 0:
    // class_of_table takes a pointer to entry 1 and looks one entry back.
    if (tablevar && *tablevar)
        class_of_table(*tablevar + 1)->c_noinlet = 1;
}

// Completes a class begun by c_setup with a loader's constructor entry. The constructor takes at
// most six type codes, type plus five more, and a shorter list must end with 0.
void setup(t_messlist **tablevar, method newfun, method freefun, long size, method menufun, short type, ...)
{
    Install *in = top();
    if (!in || !in->newmess) {
        bug("extern class install: no newmess defined");
        return;
    }
    t_messlist *nm = in->newmess;
    nm->m_fun = newfun;
    std::memset(nm->m_type, 0, sizeof nm->m_type);
    nm->m_type[0] = static_cast<char>(type);
    // A type of 0 means no constructor arguments, so nothing further may be read from the argument
    // list.
    if (type) {
        va_list ap;
        va_start(ap, type);
        for (int i = 1; i < 6; ++i) {
            int code = va_arg(ap, int);
            nm->m_type[i] = static_cast<char>(code);
            if (!code)
                break;
        }
        va_end(ap);
    }
    nm->m_type[7] = 0;
    in->nmcopy = *nm;
    t_symbol *name = in->cls.c_sym;
    // c_new overwrites the file name with the class name, so it is kept here and put back
    // afterwards.
    t_symbol *file = in->cls.c_filename;
    c_new(name, freefun, size, 0, 0);
    in->cls.c_filename = file;
    in->listspace = tablevar;
    in->menufun = menufun;
    in->cls.c_menufun = menufun;
    in->cls.c_flags = CLASS_FLAG_NOATTRIBUTES | CLASS_FLAG_BOX;
    // A copy on the heap, so the class does not change if the loader's entry is written again.
    auto *copy = new t_messlist(*nm);
    in->cls.c_newmess = copy;
    in->cls.c_messcount = 0;
    in->cls.c_messlist = nullptr;
    in->cls.c_attributes = nullptr;
    in->cls.c_extra = nullptr;
    in->cls.c_obexoffset = 0;
}

// With no class under construction, c goes straight into the "box" space. Otherwise c takes over
// the record on top of the stack, and the pending c_install finishes the registration with the
// loader's file name and volume.
void box_class_register(t_class *c)
{
    static t_symbol *box = gensym("box");
    Install *in = top();
    if (!in) {
        c->c_flags |= CLASS_FLAG_BOX;
        class_space_register(box, c);
        return;
    }
    // Set on c first, so that the copy of the whole record below carries it too.
    c->c_filename = in->cls.c_filename;
    if (c->c_newmess) {
        if (in->newmess)
            *in->newmess = *c->c_newmess;
        in->nmcopy = *c->c_newmess;
    }
    in->methods.clear();
    // Skips entry 0 and the end entry: with c_messcount 5, entries 1, 2 and 3 are copied.
    for (long i = 1; i + 1 < c->c_messcount; ++i)
        in->methods.push_back(c->c_messlist[i]);
    in->fresh_listspace = nullptr;
    // Gives c_install a table variable, since it gives up when it has none.
    in->listspace = &in->fresh_listspace;
    in->menufun = c->c_menufun;
    in->cls = *c;
    in->registered_table = c->c_messlist;
}

// Turns the record on top of the stack into a class and a method table, then registers the class
// under its name and aliases. Returns the palette function, or null when there is no class, no
// table variable or no memory.
method c_install(t_messlist **tablevar)
{
    static t_symbol *box = gensym("box");
    static t_symbol *nobox = gensym("nobox");
    Install *in = top();
    if (!in)
        return nullptr;
    // Popped before anything can fail; each return below deletes the record itself.
    s_install_stack.pop_back();
    if (!tablevar)
        tablevar = in->listspace;
    if (!tablevar) {
        delete in;
        return nullptr;
    }
    method menufun = in->menufun;
    auto *cls = new (std::nothrow) t_class(in->cls);
    // Two extra entries: the class pointer in front and a zeroed end entry behind. Three methods
    // give five entries, with methods at 1 to 3 and the end at 4.
    auto *table = new (std::nothrow) t_messlist[in->methods.size() + 2]();
    if (!cls || !table) {
        hate("out of memory while creating a class");
        delete cls;
        delete[] table;
        delete in;
        return nullptr;
    }
    // Entry 0 holds the class pointer in its symbol field, which is where class_of_table finds it.
    table[0].m_sym = reinterpret_cast<t_symbol *>(cls);
    for (std::size_t i = 0; i < in->methods.size(); ++i)
        table[i + 1] = in->methods[i];
    *tablevar = table;
    if (in->registered_table) {
        // The class already exists, so entry 0 is taken over with its class pointer and marker
        // word, and the new record is dropped for the registered one.
        table[0] = in->registered_table[0];
        delete cls;
        cls = reinterpret_cast<t_class *>(table[0].m_sym);
        if (tablevar == &in->fresh_listspace)
            delete[] table; // nobody asked for a table: the class keeps its registered one
    } else {
        cls->c_messcount = static_cast<long>(in->methods.size()) + 2;
        cls->c_messlist = table;
        if (!cls->c_newmess)
            cls->c_newmess = table;
    }
    if (in->vol)
        g_kernel_up.class_store_filevolume(cls, in->vol);

    bool is_box = false;
    // A volume means the class came from a file. It is then a box class, and its file name without
    // the suffix becomes an extra alias when it differs from the class name.
    if (in->vol != 0) {
        is_box = true;
        if (cls->c_filename && cls->c_filename != cls->c_sym) {
            t_symbol *stripped = g_kernel_up.strip_suffix(cls->c_filename);
            if (stripped && stripped != cls->c_sym)
                in->aliases.insert(in->aliases.begin(), stripped);
        }
    } else if (t_messlist *entry = registry_entry(cls->c_sym)) {
        // No volume, but the registry knows the name: a box class too, built through the
        // registry's constructor entry.
        is_box = true;
        cls->c_newmess = entry;
    }
    if (is_box)
        cls->c_flags |= CLASS_FLAG_BOX;
    t_symbol *space = is_box ? box : nobox;
    class_space_register(space, cls);
    for (t_symbol *a : in->aliases) {
        // Each alias gets its own record but shares the method table. Entry 0 of that table still
        // points to the main class, so ob_name gives the main name for objects made through an
        // alias.
        auto *copy = new t_class(*cls);
        copy->c_sym = a;
        class_space_register(space, copy);
        if (menufun)
            g_kernel_up.user_object_name(a);
    }
    delete in;
    return menufun;
}

// Takes the table from entry 0, while objects point to entry 1. The memory is zeroed and the
// object is live on return.
void *c_newobject(t_messlist *table)
{
    t_messlist *entry1 = table + 1;
    t_class *c = class_of_table(entry1);
    // A class without a size gets a plain t_object. freeobject works out the size with the same
    // rule, so the two must change together.
    auto size = static_cast<std::size_t>(c->c_size > 0 ? c->c_size : sizeof(t_object));
    char *mem = getbytes(size);
    if (!mem) {
        g_qib_memislow = 1;
        // A block freeobject can give back with freebytes like any other object's.
        mem = getbytes_system(size);
        if (!mem) {
            hate("out of memory");
            return nullptr;
        }
    }
    std::memset(mem, 0, size);
    obj_header(mem, entry1);
    return mem;
}

// Builds the class on first use: setupfun adds to the class opened here, and c_install stores the
// table in *tablevar. Later calls find the table and only make the object.
void *obj_new(t_messlist **tablevar, method setupfun)
{
    if (!*tablevar) {
        c_setup(nullptr, nullptr, 0, nullptr);
        if (setupfun)
            call_method<void(intptr_t)>(setupfun, 0);
        c_install(tablevar);
        if (!*tablevar)
            return nullptr;
    }
    return c_newobject(*tablevar);
}

void *newobject(t_messlist *table)
{
    // obj_new wants a variable to look in; as table is already set, it goes straight to making the
    // object.
    t_messlist *var = table;
    return obj_new(&var, nullptr);
}

void obj_header(void *x, t_messlist *entry1)
{
    auto *o = static_cast<t_object *>(x);
    o->o_messlist = entry1;
    o->o_magic = QIB_MAGIC;
    // Tiny instances have no inlet and outlet fields, so these writes would land in the object's
    // own data.
    if (!class_of_table(entry1)->c_tiny) {
        o->o_inlet = nullptr;
        o->o_outlet = nullptr;
    }
    live_add(x);
}

// Unregisters, runs the free function, purges, then frees outlets and inlets and gives back the
// memory. The object stays in the live table until the end, so a second call after that is turned
// away by the check below.
void freeobject(void *x)
{
    if (!live_contains(x)) {
        post("freeobject: %lx: bad object", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(x)));
        return;
    }
    auto *o = static_cast<t_object *>(x);
    t_class *c = class_of(o);
    long lockout = lockout_set(1);
    // The outermost free holds the timer region (taken only while overdrive is on) until the
    // purges are done.
    if (s_freeobject_critical++ == 0)
        critical_enter(nullptr);
    // Undoes the count and the lockout; both ways out after this point must call it exactly once.
    auto leave = [&] {
        if (--s_freeobject_critical == 0)
            critical_exit(nullptr);
        lockout_set(lockout);
    };
    long still = 0;
    g_kernel_up.freeobject_unregister(x, &still);
    // The object is still needed: it stays live and its free function has not run.
    if (still) {
        leave();
        return;
    }
    handle_forget(x);
    // Runs while the header, inlets and outlets are still in place.
    if (c->c_freefun)
        call_method<void(void *)>(c->c_freefun, x);
    if (class_marker(o->o_messlist) == kClassMarkerObex)
        g_kernel_up.freeobject_obex_free(x);
    g_kernel_up.freeobject_purge(x);
    // Left before the outlets and inlets go, as each of those is freed by its own call, which
    // enters again.
    leave();
    if (!c->c_tiny) {
        // Outlets and inlets unlink themselves when freed.
        while (o->o_outlet) {
            void *first = o->o_outlet;
            freeobject(first);
            // If the head did not change, the free was refused or did not unlink it; stopping here
            // avoids an endless loop.
            if (o->o_outlet == first)
                break;
        }
        while (o->o_inlet) {
            void *first = o->o_inlet;
            freeobject(first);
            if (o->o_inlet == first)
                break;
        }
    }
    // Must come before freebytes, since a new object may get the same address and be added as
    // live.
    live_remove(x);
    // The registry's newest object must never name freed memory.
    if (g_qib_newest == x)
        g_qib_newest = nullptr;
    o->o_magic = 0;
    freebytes(x, static_cast<std::size_t>(c->c_size > 0 ? c->c_size : sizeof(t_object)));
}

void obj_free(void *x) { freeobject(x); }

// Not zero while a free is in its guarded part, on whichever thread; the outlet and inlet loops
// run after that.
long within_freeobject(void) { return s_freeobject_critical; }

// The live check comes first because class_of reads through the pointer.
t_symbol *ob_name(void *x) { return live_contains(x) ? class_of(x)->c_sym : ps_; }
t_class *ob_class(void *x) { return live_contains(x) ? class_of(x) : nullptr; }

void quittask_install(method fn, void *arg)
{
    std::lock_guard lock(s_quit_mutex);
    s_quittasks.push_back({fn, arg});
}

// Removes only the newest entry with this function; older duplicates still run at quit.
void quittask_remove(method fn)
{
    std::lock_guard lock(s_quit_mutex);
    for (auto it = s_quittasks.rbegin(); it != s_quittasks.rend(); ++it)
        if (it->fn == fn) {
            // A reverse iterator's base is one element further on, so it is advanced first: for a
            // match at index 1, it.base() is index 2 and this erases index 1.
            s_quittasks.erase(std::next(it).base());
            return;
        }
}

// Also matches the argument, so one function installed for several objects can be withdrawn for
// just one.
void quittask_remove2(method fn, void *arg)
{
    std::lock_guard lock(s_quit_mutex);
    for (auto it = s_quittasks.rbegin(); it != s_quittasks.rend(); ++it)
        if (it->fn == fn && it->arg == arg) {
            s_quittasks.erase(std::next(it).base());
            return;
        }
}

// Runs the tasks newest first until none are left, including those installed by a running task.
void quittask_exec(void)
{
    for (;;) {
        QuitTask t;
        {
            // The lock covers only the pop. A task may install or remove others, which would
            // deadlock if the mutex were still held.
            std::lock_guard lock(s_quit_mutex);
            if (s_quittasks.empty())
                return;
            t = s_quittasks.back();
            s_quittasks.pop_back();
        }
        call_method<void(void *)>(t.fn, t.arg);
    }
}

} // extern "C"
