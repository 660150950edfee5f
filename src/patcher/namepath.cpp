// Name paths: "a:b:c" finds box c in the patcher shown by box b inside the one shown by box a;
// "parent" steps out to the containing patcher, a leading ":" starts at the global table of
// patchers, and a path may end with the name of an attribute of the last box's object.
#include <cstring>
#include <string>
#include <vector>

#include <qib/qib_obex.h>
#include <qib/qib_script.h>

#include "kernel/live.h"
#include "patcher/patcher.h"

namespace {

// Splits path text into a null-terminated array of symbols and walks it one patcher at a time from
// a starting patcher to a box. The walk itself is in patcher_resolvebox_symarray_ex; the other
// resolvers wrap it, and those given a single symbol first try the whole text as one box name. The
// attribute and found_in outputs are optional and are cleared before the search, so a failed
// lookup leaves them null.
constexpr std::size_t kMaxPathNames = 256;

// The table and the value found in it are both checked for being live before use, so a stale
// registration gives null, as an unknown name does.
t_patcher *global_patcher(t_symbol *name)
{
    static t_symbol *ps_tab = gensym("__pattr_marker_tab"), *ps_nobox = gensym("nobox");
    auto *tab = static_cast<t_hashtab *>(object_findregistered(ps_nobox, ps_tab));
    if (!tab || !qib::live_contains(tab))
        return nullptr;
    void *v = nullptr;
    if (hashtab_lookup(tab, name, &v) != 0 || !ispatcher(v))
        return nullptr;
    return static_cast<t_patcher *>(v);
}

} // namespace

extern "C" {

// ":a::b" becomes global, a, b, null: the leading colon adds "global" and runs of colons count as
// one. An empty text gives an array holding just the null, which the resolver refuses. The caller
// frees the array with patcher_namepath_symarray_free.
t_symbol **patcher_namepath_symarray_new(const char *path)
{
    if (!path)
        return nullptr;
    std::vector<t_symbol *> names;
    const char *s = path;
    if (*s == ':')
        names.push_back(gensym("global"));
    while (*s && names.size() < kMaxPathNames) {
        while (*s == ':')
            ++s;
        if (!*s)
            break;
        const char *end = std::strchr(s, ':');
        std::size_t n = end ? static_cast<std::size_t>(end - s) : std::strlen(s);
        names.push_back(gensym(std::string(s, n).c_str()));
        s += n;
    }
    auto *out = reinterpret_cast<t_symbol **>(sysmem_newptr((names.size() + 1) * sizeof(t_symbol *)));
    if (!out)
        return nullptr;
    for (std::size_t i = 0; i < names.size(); ++i)
        out[i] = names[i];
    out[names.size()] = nullptr;
    return out;
}

void patcher_namepath_symarray_free(t_symbol **path)
{
    if (path)
        sysmem_freeptr(path);
}

t_box *patcher_resolvebox_symarray_ex(t_patcher *p, t_symbol **path, t_symbol **attribute,
                                      t_patcher **found_in)
{
    if (attribute)
        *attribute = nullptr;
    if (found_in)
        *found_in = nullptr;
    if (!ispatcher(p) || !path || !path[0])
        return nullptr;
    static t_symbol *ps_parent = gensym("parent"), *ps_global = gensym("global");
    // A single name is looked up as a box name, even "parent" or "global"; those two act as steps
    // only when another name follows.
    if (!path[1]) {
        t_patcher *sub = nullptr;
        t_box *b = patcher_getnamedbox_ex(p, path[0], &sub);
        if (b && found_in)
            *found_in = p;
        return b;
    }
    t_patcher *cur = p;
    std::size_t i = 0;
    // The loop stops with i on the last name, which is looked up after it in the patcher reached.
    for (; path[i + 1]; ++i) {
        t_symbol *s = path[i];
        if (s == ps_parent) {
            cur = patcher_parentpatcher(cur);
        } else if (s == ps_global && i == 0) {
            // Steps over the patcher's name as well: for global, a, b this leaves i at 1, the loop
            // moves it to 2, and b is then sought in patcher a.
            cur = global_patcher(path[++i]);
            if (!path[i] || !path[i + 1]) {
                // ":name" alone: the patcher itself has no box to answer.
                return nullptr;
            }
        } else {
            t_box *b = patcher_getnamedbox(cur, s);
            if (!b)
                return nullptr;
            t_patcher *shown = patcher_subpatcherfrombox(b);
            if (!shown) {
                // Only the last name can be an attribute, and only of a box that shows no patcher.
                // If b shows a patcher, "b:x" means box x inside it.
                if (!path[i + 2] && b->b_firstin && object_attr_get(b->b_firstin, path[i + 1])) {
                    if (attribute)
                        *attribute = path[i + 1];
                    if (found_in)
                        *found_in = cur;
                    return b;
                }
                return nullptr;
            }
            cur = shown;
        }
        if (!cur)
            return nullptr;
    }
    t_box *b = patcher_getnamedbox(cur, path[i]);
    if (b && found_in)
        *found_in = cur;
    return b;
}

t_box *patcher_resolvebox_symarray(t_patcher *p, t_symbol **path, t_symbol **attribute)
{
    return patcher_resolvebox_symarray_ex(p, path, attribute, nullptr);
}

t_box *patcher_resolvebox_ex(t_patcher *p, t_symbol *path, t_symbol **attribute, t_patcher **found_in)
{
    if (attribute)
        *attribute = nullptr;
    if (found_in)
        *found_in = nullptr;
    if (!ispatcher(p) || !path)
        return nullptr;
    // Trying the unsplit text first lets a box whose own name contains a colon be found.
    if (t_box *b = patcher_getnamedbox(p, path)) {
        if (found_in)
            *found_in = p;
        return b;
    }
    t_symbol **names = patcher_namepath_symarray_new(path->s_name);
    t_box *b = patcher_resolvebox_symarray_ex(p, names, attribute, found_in);
    patcher_namepath_symarray_free(names);
    return b;
}

t_box *patcher_resolvebox(t_patcher *p, t_symbol *path, t_symbol **attribute)
{
    return patcher_resolvebox_ex(p, path, attribute, nullptr);
}

// Answers the box's object, or the box itself when it has none.
void *patcher_resolveobj(t_patcher *p, t_symbol *path, t_symbol **attribute)
{
    t_box *b = patcher_resolvebox(p, path, attribute);
    if (!b)
        return nullptr;
    return b->b_firstin ? static_cast<void *>(b->b_firstin) : static_cast<void *>(b);
}

void *patcher_resolveobj_symarray(t_patcher *p, t_symbol **path, t_symbol **attribute)
{
    t_box *b = patcher_resolvebox_symarray(p, path, attribute);
    if (!b)
        return nullptr;
    return b->b_firstin ? static_cast<void *>(b->b_firstin) : static_cast<void *>(b);
}

t_patcher *patcher_resolvepatcher(t_patcher *p, t_symbol *path)
{
    return patcher_subpatcherfrombox(patcher_resolvebox(p, path, nullptr));
}

} // extern "C"
