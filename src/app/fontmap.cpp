// The two substitution lists of the font map.
#include "app/fontmap.h"

#include <memory>
#include <vector>

#include "patcher/fontnames.h"

namespace qib {
namespace {

// The lists own their entries, so a pointer from find stays good while a list grows and ends with
// fontmap_clear.
std::vector<std::unique_ptr<t_fontmap>> s_fontmap_list, s_savefontmap_list;

t_fontmap *find(std::vector<std::unique_ptr<t_fontmap>> &list, t_symbol *name)
{
    for (auto &e : list)
        if (fontmap_find(e.get(), name))
            return e.get();
    return nullptr;
}

void add_reading(t_symbol *from, t_symbol *to, long flags)
{
    if (!from || !to)
        return;
    // A name already listed keeps its entry and its first flags; only the substitute changes.
    // Adding A to B and then A to C leaves one entry, A to C.
    if (t_fontmap *e = find(s_fontmap_list, from))
        e->f_to = to;
    else
        s_fontmap_list.emplace_back(fontmap_new(from, to, flags));
}

void add_saving(t_symbol *from, t_symbol *to, long flags)
{
    // No search for an earlier entry: A to B and then A to C leaves two, both counted by
    // fontmap_count, and find stops at A to B.
    if (from && to)
        s_savefontmap_list.emplace_back(fontmap_new(from, to, flags));
}

} // namespace

void fontmap_init() { fontmap_clear(); }

t_fontmap *fontmap_new(t_symbol *from, t_symbol *to, long flags)
{
    // The caller owns the result; the add routines hand it straight to a unique_ptr.
    return new t_fontmap{from, to, static_cast<int32_t>(flags)};
}

void fontmap_add(void *, t_symbol *from, t_symbol *to) { add_reading(from, to, 0); }
void fontmap_addgeneric(void *, t_symbol *from, t_symbol *to) { add_reading(from, to, 1); }
void fontmap_addsave(void *, t_symbol *from, t_symbol *to) { add_saving(from, to, 0); }
void fontmap_addsavegeneric(void *, t_symbol *from, t_symbol *to) { add_saving(from, to, 1); }

long fontmap_find(const t_fontmap *entry, t_symbol *name) { return entry && entry->f_from == name ? 1 : 0; }

size_t fontmap_count(bool saving) { return saving ? s_savefontmap_list.size() : s_fontmap_list.size(); }

void fontmap_clear()
{
    s_fontmap_list.clear();
    s_savefontmap_list.clear();
}

t_symbol *fontmap_getmapping(t_symbol *name)
{
    // One step only: with A to B and B to C listed, A gives B. An unlisted name comes back
    // unchanged.
    t_fontmap *e = find(s_fontmap_list, name);
    return e ? e->f_to : name;
}

t_symbol *fontmap_getsavemapping(t_symbol *name)
{
    t_fontmap *e = find(s_savefontmap_list, name);
    return e ? e->f_to : name;
}

} // namespace qib
