// Classes of the object model: made at run time, given methods, typed wrappers, adornments and
// extra data, and filed by name in a class name space.
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <strings.h>
#include <vector>

#include "obex/hashtab.h"
#include "kernel/classes.h"
#include "kernel/live.h"
#include "kernel/method_table.h"
#include "obex/obex.h"

namespace qib {
namespace {

// Builds classes at run time and files them by name in two levels of hash table: name space symbol
// to table, then class name to class. class_new allocates the class and a method table whose first
// entry is a header leading back to it, class_addmethod appends to that table, and class_register
// locks the attribute and extra tables before filing. Typed wrappers and adornments sit in tables
// of their own inside the class's extra table, made on first store. Lookups of methods walk the
// table from its second entry to a zeroed terminator. Registering needs a finished class;
// class_free undoes the allocations.
constexpr long kNameSpaceSlots = 59;
constexpr long kInitialEntries = 8;

// Guards the creation of the outer table and of the name space tables in it. It is not recursive,
// so code holding it must not call class_namespaces.
std::mutex s_ns_mutex;
t_hashtab *s_namespaces = nullptr;

// Method tables that moved when they grew. Objects made earlier still point into them, so they
// live until the class is freed. Main thread (classes are built there).
// Never destroyed: classes outlive static destruction at exit.
std::map<t_class *, std::vector<void *>> &s_retired = *new std::map<t_class *, std::vector<void *>>;

t_symbol *sym_nobox()
{
    static t_symbol *s = gensym("nobox");
    return s;
}
t_symbol *sym_box()
{
    static t_symbol *s = gensym("box");
    return s;
}

// Reads a zero-terminated list of type codes whose first code was a named parameter. The codes
// arrive as int because variadic arguments are promoted, and are narrowed to char here.
void read_types(char *out, int max, int first, va_list ap)
{
    std::memset(out, 0, 8);
    int code = first;
    for (int i = 0; i < max && code != 0; ++i) {
        out[i] = static_cast<char>(code);
        // Fetches another argument only while there is room for it, so a list that fills all max
        // places needs no closing 0. With max 6 and the codes 1, 2, 0 the loop stores two codes
        // and stops at the third.
        if (i + 1 < max)
            code = va_arg(ap, int);
    }
}

// Same as read_types, for callers whose first code is itself variadic. The zero fill comes first,
// so a short list stays terminated.
void read_types_va(char *out, int max, va_list ap)
{
    std::memset(out, 0, 8);
    for (int i = 0; i < max; ++i) {
        int code = va_arg(ap, int);
        if (code == 0)
            break;
        out[i] = static_cast<char>(code);
    }
}

// Shared entries for answers that no class table holds: a do-nothing method, and the default
// "free" that runs object_free. They are built on the first call, and callers get pointers to the
// same two records from then on, so they must not be modified or freed.
t_messlist *static_entry(bool free_entry)
{
    static t_messlist nonmethod{gensym("nonmethod"), reinterpret_cast<method>(method_false), {}};
    static t_messlist free_mess{gensym("free"), as_method<object_free>(), {}};
    return free_entry ? &free_mess : &nonmethod;
}

// Finds the table kept under key in the class's extra table. With make false, a missing table
// gives null and leaves the class unchanged; with make true, it is created and stored through
// class_extra_store, which also creates the extra table itself when needed.
t_hashtab *extra_table(t_class *c, t_symbol *key, bool make)
{
    void *v = nullptr;
    if (c->c_extra && hashtab_lookup(c->c_extra, key, &v) == 0 && v)
        return static_cast<t_hashtab *>(v);
    if (!make)
        return nullptr;
    t_hashtab *t = hashtab_new(0);
    if (!t || class_extra_store(c, key, t) != 0)
        return nullptr;
    return t;
}

// Callback for class_free. Typed wrappers are plain getbytes memory rather than objects, so they
// are released by size, and the value is cleared so that the table holds no stale pointer when it
// is freed itself.
void *free_typed_entry(void *entry, void *)
{
    auto *e = static_cast<t_hashtab_entry *>(entry);
    if (e->value)
        freebytes(e->value, sizeof(t_messlist));
    e->value = nullptr;
    return nullptr;
}

long symcompare_casefree_cb(void *c, void *name)
{
    return class_symcompare_casefree(static_cast<t_class *>(c), static_cast<t_symbol *>(name));
}

} // namespace

// Creates the outer table on first use, under the lock, so two threads asking at once get the same
// one. Null means the table could not be made.
t_hashtab *class_namespaces()
{
    std::lock_guard lock(s_ns_mutex);
    if (!s_namespaces)
        s_namespaces = hashtab_new(kNameSpaceSlots);
    return s_namespaces;
}

// Files a class unless its name is already taken: the first class under a name stays and a later
// one is silently ignored. class_doregister reports that case as a duplicate instead.
void class_space_store(t_symbol *space, t_class *c)
{
    t_hashtab *t = class_namespace_fromsym(space);
    void *v = nullptr;
    if (!t || !c || hashtab_lookup(t, c->c_sym, &v) == 0)
        return;
    hashtab_store(t, c->c_sym, c);
}

// v stays null when the lookup finds nothing, so a missing class and a failed lookup both come
// back as null.
t_class *class_space_find(t_symbol *space, t_symbol *name)
{
    void *v = nullptr;
    hashtab_lookup(class_namespace_fromsym(space), name, &v);
    return static_cast<t_class *>(v);
}

// Liveness is tested first because the marker is read through the object's own header, which must
// not be touched for a pointer that is no live object.
bool is_obex_object(const void *x)
{
    return live_contains(x) && class_marker(static_cast<const t_object *>(x)->o_messlist) == kClassMarkerObex;
}

} // namespace qib

using namespace qib;

extern "C" {

void *method_true(void *) { return reinterpret_cast<void *>(1); }
void *method_false(void *) { return nullptr; }

// Makes a class with an empty method list of its own. The variadic part holds the argument types
// of the constructor, starting with type and ended by 0, at most six. The class is not findable
// until it is registered.
t_class *class_new(const char *name, method mnew, method mfree, long size, method mmenu, int type, ...)
{
    auto *c = reinterpret_cast<t_class *>(getbytes(sizeof(t_class)));
    if (!c)
        return nullptr;
    std::memset(c, 0, sizeof *c);
    auto *table = reinterpret_cast<t_messlist *>(sysmem_newptrclear(kInitialEntries * sizeof(t_messlist)));
    auto *newmess = reinterpret_cast<t_messlist *>(getbytes(sizeof(t_messlist)));
    // Both allocations are checked together, so whichever succeeded is released along with the
    // class before returning null.
    if (!table || !newmess) {
        post("class_new: could not allocate messlist handle");
        if (table)
            sysmem_freeptr(table);
        if (newmess)
            freebytes(newmess, sizeof(t_messlist));
        freebytes(c, sizeof(t_class));
        return nullptr;
    }
    t_symbol *sym = gensym(name ? name : "");
    // Entry 0 is a header, not a method: its symbol field carries the class pointer and its type
    // bytes carry the marker. Objects point at the entry after it, so the class can be reached by
    // stepping back one entry, and method searches start at index 1.
    table[0].m_sym = reinterpret_cast<t_symbol *>(c);
    table[0].m_fun = nullptr;
    const std::uint32_t marker = static_cast<std::uint32_t>(kClassMarkerObex);
    std::memcpy(table[0].m_type, &marker, sizeof marker);
    table[1] = direct_entry<&object_classname>(gensym("classname"));

    std::memset(newmess, 0, sizeof *newmess);
    newmess->m_sym = sym;
    newmess->m_fun = mnew;
    va_list ap;
    va_start(ap, type);
    read_types(newmess->m_type, 6, type, ap);
    va_end(ap);

    c->c_sym = sym;
    c->c_filename = sym;
    c->c_freefun = mfree;
    // An instance is never smaller than t_object, since the object header has to fit even when the
    // caller passes 0 or a smaller size.
    c->c_size = size > static_cast<long>(sizeof(t_object)) ? size : static_cast<long>(sizeof(t_object));
    c->c_newmess = newmess;
    c->c_menufun = mmenu;
    // Counts the header, "classname" and the zeroed terminator. The terminator is already there
    // because the table was allocated cleared.
    c->c_messcount = 3;
    c->c_messlist = table;
    return c;
}

// Appends a method in place of the terminator and writes a new terminator after it. Adding a name
// twice is not checked here; class_method and class_mess then find the earlier entry.
t_qib_err class_addmethod(t_class *c, method fn, const char *name, ...)
{
    if (!c || !c->c_messlist)
        return QIB_ERR_INVALID_PTR;
    // Has room for one code more than the seven an entry may hold, so an overlong list is seen as
    // n == 8 and can be refused rather than cut short.
    int codes[8] = {};
    int n = 0;
    {
        va_list ap;
        va_start(ap, name);
        for (;;) {
            int code = va_arg(ap, int);
            if (code == 0)
                break;
            codes[n++] = code;
            if (n == 8) // one past what an entry of this kind holds: enough to refuse it
                break;
        }
        va_end(ap);
    }
    if (!method_acceptable(c->c_sym, gensym(name ? name : ""), fn, codes, n, 7))
        return QIB_ERR_GENERIC;
    std::size_t capacity = sysmem_ptrsize(c->c_messlist) / sizeof(t_messlist);
    // The count already includes the terminator, so one more slot is needed. With room for 8
    // entries, five additions take the count from 3 to 8; the sixth finds 9 > 8 and moves the
    // table to one with 16.
    if (static_cast<std::size_t>(c->c_messcount) + 1 > capacity) {
        auto *grown = reinterpret_cast<t_messlist *>(sysmem_newptrclear(capacity * 2 * sizeof(t_messlist)));
        if (!grown)
            return QIB_ERR_OUT_OF_MEM;
        std::memcpy(grown, c->c_messlist, static_cast<std::size_t>(c->c_messcount) * sizeof(t_messlist));
        s_retired[c].push_back(c->c_messlist);
        c->c_messlist = grown;
    }
    // The last counted entry is the terminator. At count 3 the new method goes into index 2, index
    // 3 is zeroed and the count becomes 4.
    t_messlist &m = c->c_messlist[c->c_messcount - 1];
    m.m_sym = gensym(name ? name : "");
    m.m_fun = fn;
    std::memset(m.m_type, 0, sizeof m.m_type);
    for (int i = 0; i < n; ++i)
        m.m_type[i] = static_cast<char>(codes[i]);
    std::memset(&c->c_messlist[c->c_messcount], 0, sizeof(t_messlist));
    ++c->c_messcount;
    return QIB_ERR_NONE;
}

// Locks the class's tables, then files it. A class with the box flag, or one registered in "box",
// gets the flag and goes to box_class_register instead of a name space table here. A null name
// space means "nobox".
t_qib_err class_register(t_symbol *name_space, t_class *c)
{
    if (!c)
        return QIB_ERR_INVALID_PTR;
    if (!class_namespaces())
        return QIB_ERR_GENERIC;
    if (!name_space)
        name_space = sym_nobox();
    if (c->c_attributes)
        hashtab_readonly(static_cast<t_hashtab *>(c->c_attributes), 1);
    if (c->c_extra)
        hashtab_readonly(c->c_extra, 1);
    if ((c->c_flags & CLASS_FLAG_BOX) || name_space == sym_box()) {
        c->c_flags |= CLASS_FLAG_BOX;
        box_class_register(c);
        return QIB_ERR_NONE;
    }
    return class_doregister(name_space, c);
}

// Files the class under its own name and leaves an existing class in place, returning
// QIB_ERR_DUPLICATE.
t_qib_err class_doregister(t_symbol *name_space, t_class *c)
{
    if (!c)
        return QIB_ERR_INVALID_PTR;
    t_hashtab *t = class_namespace_fromsym(name_space ? name_space : sym_nobox());
    if (!t)
        return QIB_ERR_GENERIC;
    void *v = nullptr;
    if (hashtab_lookup(t, c->c_sym, &v) == 0)
        return QIB_ERR_DUPLICATE;
    return hashtab_store(t, c->c_sym, c);
}

t_class *class_findbyname(t_symbol *name_space, t_symbol *classname)
{
    return class_space_find(name_space ? name_space : sym_nobox(), classname);
}

// An exact match wins over one that differs in case, and costs one hash lookup; the scan of the
// whole table runs only when that fails.
t_class *class_findbyname_casefree(t_symbol *name_space, t_symbol *classname)
{
    if (t_class *c = class_findbyname(name_space, classname))
        return c;
    void *v = nullptr;
    hashtab_findfirst(class_namespace_fromsym(name_space ? name_space : sym_nobox()), &v,
                      symcompare_casefree_cb, classname);
    return static_cast<t_class *>(v);
}

// Returns the table of a name space, creating it when the name is new. A mere lookup in an unknown
// name space therefore leaves an empty table behind.
t_hashtab *class_namespace_fromsym(t_symbol *name_space)
{
    // Called before the lock is taken, because class_namespaces locks the same mutex and would
    // deadlock otherwise.
    t_hashtab *all = class_namespaces();
    if (!all)
        return nullptr;
    if (!name_space)
        name_space = sym_nobox();
    std::lock_guard lock(s_ns_mutex);
    void *v = nullptr;
    if (hashtab_lookup(all, name_space, &v) == 0 && v)
        return static_cast<t_hashtab *>(v);
    t_hashtab *t = hashtab_new(kNameSpaceSlots);
    if (t)
        hashtab_store(all, name_space, t);
    return t;
}

t_qib_err class_namespace_getclassnames(t_symbol *name_space, long *count, t_symbol ***names)
{
    return hashtab_getkeys(class_namespace_fromsym(name_space), count, names);
}

// Never returns null: an unknown selector, or a class without a table, gives method_false, so the
// result can be called directly. A "free" the class added itself is found first, and object_free
// stands in when there is none.
method class_method(t_class *c, t_symbol *s)
{
    if (!c || !c->c_messlist)
        return reinterpret_cast<method>(method_false);
    for (t_messlist *m = c->c_messlist + 1; m->m_sym; ++m)
        if (m->m_sym == s)
            return m->m_fun;
    if (s == _sym_free)
        return as_method<object_free>();
    return reinterpret_cast<method>(method_false);
}

// Unlike class_method, this gives null for an unknown selector of a valid class, while a null
// class gets the shared "nonmethod" entry. Callers must handle both.
t_messlist *class_mess(t_class *c, t_symbol *s)
{
    if (!c || !c->c_messlist)
        return static_entry(false);
    for (t_messlist *m = c->c_messlist + 1; m->m_sym; ++m)
        if (m->m_sym == s)
            return m;
    if (s == static_entry(true)->m_sym)
        return static_entry(true);
    return nullptr;
}

t_symbol *class_nameget(t_class *c) { return c ? c->c_sym : nullptr; }

long class_symcompare(t_class *c, t_symbol *name) { return c && name && c->c_sym == name; }

long class_symcompare_casefree(t_class *c, t_symbol *name)
{
    return c && name && c->c_sym && strcasecmp(c->c_sym->s_name, name->s_name) == 0;
}

// Rejects null values, so a null from class_extra_lookup means the key is absent.
t_qib_err class_extra_store(t_class *c, t_symbol *key, void *value)
{
    if (!c || !key || !value)
        return QIB_ERR_INVALID_PTR;
    if (!c->c_extra && !(c->c_extra = hashtab_new(0)))
        return QIB_ERR_GENERIC;
    return hashtab_store(c->c_extra, key, value);
}

void *class_extra_lookup(t_class *c, t_symbol *key)
{
    void *v = nullptr;
    if (c && c->c_extra)
        hashtab_lookup(c->c_extra, key, &v);
    return v;
}

// Filed under the adornment's class name, the key class_adornment_get expects.
t_qib_err class_addadornment(t_class *c, t_object *adornment)
{
    if (!c || !adornment)
        return QIB_ERR_INVALID_PTR;
    t_hashtab *t = extra_table(c, _sym_adornments, true);
    if (!t)
        return QIB_ERR_GENERIC;
    return hashtab_store(t, object_classname(adornment), adornment);
}

void *class_adornment_get(t_class *c, t_symbol *classname)
{
    void *v = nullptr;
    if (c)
        hashtab_lookup(extra_table(c, _sym_adornments, false), classname, &v);
    return v;
}

// Stores a typed entry apart from the method table, with up to seven type codes ended by 0. An
// earlier wrapper of that name is released, as the table owns these records.
t_qib_err class_addtypedwrapper(t_class *c, method fn, const char *name, ...)
{
    if (!c || !name)
        return QIB_ERR_INVALID_PTR;
    t_hashtab *t = extra_table(c, _sym_typedwrapper, true);
    if (!t)
        return QIB_ERR_GENERIC;
    auto *m = reinterpret_cast<t_messlist *>(getbytes(sizeof(t_messlist)));
    if (!m)
        return QIB_ERR_OUT_OF_MEM;
    std::memset(m, 0, sizeof *m);
    m->m_sym = gensym(name);
    m->m_fun = fn;
    va_list ap;
    va_start(ap, name);
    read_types_va(m->m_type, 7, ap);
    va_end(ap);
    void *old = nullptr;
    if (hashtab_lookup(t, m->m_sym, &old) == 0 && old)
        freebytes(old, sizeof(t_messlist));
    return hashtab_store(t, m->m_sym, m);
}

t_messlist *class_typedwrapper_get(t_class *c, t_symbol *s)
{
    void *v = nullptr;
    if (c)
        hashtab_lookup(extra_table(c, _sym_typedwrapper, false), s, &v);
    return static_cast<t_messlist *>(v);
}

t_qib_err class_obexoffset_set(t_class *c, long offset)
{
    if (!c)
        return QIB_ERR_INVALID_PTR;
    c->c_obexoffset = offset;
    return QIB_ERR_NONE;
}

long class_obexoffset_get(t_class *c) { return c ? c->c_obexoffset : 0; }
method class_menufun_get(t_class *c) { return c ? c->c_menufun : nullptr; }

void *class_attr_get(t_class *c, t_symbol *attrname)
{
    void *v = nullptr;
    if (c && c->c_attributes)
        hashtab_lookup(static_cast<t_hashtab *>(c->c_attributes), attrname, &v);
    return v;
}

// Releases the tables, the constructor entry and the class itself. Objects point into the method
// tables, so none of the class may still be in use.
t_qib_err class_free(t_class *c)
{
    if (!c)
        return QIB_ERR_INVALID_PTR;
    // The marker is reached from the entry after the header, as it is for an object, so the
    // argument is the table plus one.
    if (!c->c_messlist || class_marker(c->c_messlist + 1) != kClassMarkerObex)
        return QIB_ERR_GENERIC; // not made by class_new
    sysmem_freeptr(c->c_messlist);
    c->c_messlist = nullptr;
    if (auto it = s_retired.find(c); it != s_retired.end()) {
        for (void *p : it->second)
            sysmem_freeptr(p);
        s_retired.erase(it);
    }
    if (c->c_attributes) {
        object_free(c->c_attributes);
        c->c_attributes = nullptr;
    }
    if (c->c_extra) {
        // The wrappers go before the extra table, since the table listing them is reached through
        // it.
        hashtab_funall(extra_table(c, _sym_typedwrapper, false), free_typed_entry, nullptr);
        object_free(c->c_extra);
        c->c_extra = nullptr;
    }
    if (c->c_newmess)
        freebytes(c->c_newmess, sizeof(t_messlist));
    freebytes(c, sizeof(t_class));
    return QIB_ERR_NONE;
}

} // extern "C"
