// The preset's lines: "#N vpreset", "#X name", "#X embed" and "#X append" as a patcher or a preset
// file holds them, and resolving loaded slots to the boxes of the patcher once they all exist.
#include "objects/ui/preset.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "objects/class_util.h"
#include "patcher/walkers.h"

namespace qib::ui {

namespace {

// More atoms than this end a "#X append" line; the next repeats the head.
constexpr std::size_t kAtomsPerLine = 39;

t_atom sym_atom(t_symbol *s)
{
    t_atom a;
    objects::set_sym(a, s);
    return a;
}

t_atom long_atom(long n)
{
    t_atom a;
    objects::set_long(a, n);
    return a;
}

// The boxes of the patcher by their working objects: number from the newest and rectangle, as
// patcher_objtonum answers them, found once for a whole save.
struct BoxNumbers {
    std::unordered_map<const void *, std::pair<long, t_boxrect>> of;
    explicit BoxNumbers(t_patcher *p)
    {
        long n = 0;
        // The count goes up for boxes without a working object too, so a number is the box's place
        // in the list. With three boxes of which the second has none, the map holds 0 and 2.
        for (t_box *b = p ? p->p_box : nullptr; b; b = b->b_next, ++n)
            if (b->b_firstin)
                of.try_emplace(b->b_firstin, n, b->b_rect);
    }
};

void add_object(const BoxNumbers &boxes, const ObjectHandle &h, std::vector<t_atom> &out)
{
    // An object that is gone or lies in another patcher is written as -1, 0, 0. Three atoms go out
    // in each case, since preset_resolve finds the class name and selector by position.
    long n = -1;
    t_boxrect r{};
    if (void *o = handle_get(h))
        if (auto at = boxes.of.find(o); at != boxes.of.end()) {
            n = at->second.first;
            r = at->second.second;
        }
    out.push_back(long_atom(n));
    out.push_back(long_atom(n < 0 ? 0 : r.top));
    out.push_back(long_atom(n < 0 ? 0 : r.left));
}

// The saved form of a stored or loaded atom.
void add_atom(const t_atom &a, std::vector<t_atom> &out)
{
    switch (a.a_type) {
    case A_LONG:
    case A_FLOAT:
        out.push_back(a);
        break;
    case A_SYM: {
        const char *name = a.a_w.w_sym ? a.a_w.w_sym->s_name : "";
        // Room for each character to gain a backslash, plus the ending zero. slash answers whether
        // it changed anything; if not, the original symbol is used.
        std::string escaped(2 * std::strlen(name) + 2, '\0');
        out.push_back(sym_atom(slash(escaped.data(), name) ? gensym(escaped.c_str()) : a.a_w.w_sym));
        break;
    }
    case A_SEMI:
        // Written as a symbol, because a real semicolon atom would end the "#X append" line
        // itself. retype turns it back on loading.
        out.push_back(sym_atom(gensym(";")));
        break;
    case A_COMMA:
        out.push_back(sym_atom(gensym(",")));
        break;
    case A_DOLLAR: {
        // The number goes behind the sign, so a dollar argument of 1 becomes the symbol "$1",
        // which retype hands to dollarprocess on loading.
        std::string name = "$";
        name.append(std::to_string(a.a_w.w_long));
        out.push_back(sym_atom(gensym(name.c_str())));
        break;
    }
    case A_DOLLSYM: {
        std::string name = "\\$";
        name.append(a.a_w.w_sym ? a.a_w.w_sym->s_name : "");
        out.push_back(sym_atom(gensym(name.c_str())));
        break;
    }
    default:
        bug("preset_save");
        break;
    }
}

// The translated atoms of a slot, one group a source atom, so that lines break between them.
std::vector<std::vector<t_atom>> slot_atoms(const BoxNumbers &boxes, const PresetSlot &s)
{
    std::vector<std::vector<t_atom>> out;
    // A slot not yet resolved has no entries, so its loaded atoms are written back instead. A save
    // made before preset_resolve therefore keeps its contents.
    if (s.exists == -1) {
        for (const t_atom &a : s.loaded) {
            out.emplace_back();
            add_atom(a, out.back());
        }
        return out;
    }
    for (const PresetEntry &e : s.entries) {
        // Entries whose object has been freed are dropped from the save.
        if (!handle_get(e.object))
            continue;
        out.emplace_back();
        add_object(boxes, e.object, out.back());
        out.push_back({sym_atom(e.classname)});
        out.push_back({sym_atom(e.selector)});
        std::size_t next = 0;
        for (std::size_t k = 0; k < e.args.size(); ++k) {
            out.emplace_back();
            // object_args pairs an argument's index with an object and must be in rising order, as
            // only the next pair is looked at. With one pair for index 1, argument 0 is written as
            // it stands and argument 1 as a box number, top and left.
            if (next < e.object_args.size() && e.object_args[next].first == k)
                add_object(boxes, e.object_args[next++].second, out.back());
            else
                add_atom(e.args[k], out.back());
        }
        // Ends the entry, so that preset_resolve can tell where the next one begins.
        out.push_back({sym_atom(gensym(";"))});
    }
    return out;
}

// A loaded atom as the stored one it stands for: ";" and "," separators, "$1" a dollar
// argument, other symbols without their escapes.
void retype(t_atom &a)
{
    // Numbers and the like need no change; only symbols can stand for something else.
    if (a.a_type != A_SYM || !a.a_w.w_sym)
        return;
    const char *name = a.a_w.w_sym->s_name;
    if (!std::strcmp(name, ";"))
        a.a_type = A_SEMI;
    else if (!std::strcmp(name, ","))
        a.a_type = A_COMMA;
    else
        dollarprocess(name, &a);
}

void insert_line(t_binbuf *w, std::vector<t_atom> &line)
{
    // The count is passed as a short, which the splitting in preset_dosave keeps small. The line
    // is emptied so that the caller can fill it again.
    binbuf_insert(w, nullptr, static_cast<short>(line.size()), line.data());
    line.clear();
}

} // namespace

void preset_dosave(t_preset *x, t_binbuf *w, long first, long end, long renumber_from)
{
    static t_symbol *ps_N = gensym("#N"), *ps_X = gensym("#X"), *ps_vpreset = gensym("vpreset"),
                    *ps_name = gensym("name"), *ps_append = gensym("append");
    std::vector<t_atom> line{sym_atom(ps_N), sym_atom(ps_vpreset), long_atom(preset_size(x))};
    insert_line(w, line);
    if (x->p_name && x->p_name->s_name[0]) {
        line = {sym_atom(ps_X), sym_atom(ps_name), sym_atom(x->p_name)};
        insert_line(w, line);
    }
    // Built once before the loop, so that each object costs a lookup and not a walk through the
    // patcher's boxes.
    const BoxNumbers boxes(x->p_patcher);
    // The range stops before end: a whole save passes 1 and the size plus 1, a single slot passes
    // n and n + 1.
    for (long n = first; n < end; ++n) {
        PresetSlot *s = preset_slot(x, n);
        if (!s || !s->exists)
            continue;
        // With renumber_from 5, slot 5 is written as 1; with 0 the slots keep their numbers.
        long number = renumber_from ? n - renumber_from + 1 : n;
        auto head = [&] {
            // Each continued line repeats the slot and the kind, by which preset_append adds it to
            // the same slot.
            line = {sym_atom(ps_X), sym_atom(ps_append), long_atom(number), long_atom(s->kind)};
        };
        head();
        std::size_t in_line = 0;
        for (const std::vector<t_atom> &group : slot_atoms(boxes, *s)) {
            line.insert(line.end(), group.begin(), group.end());
            in_line += group.size();
            // Tested after a whole group, so the three atoms naming an object are not split. The
            // count leaves out the four atoms of the head: with 39 counted, a group of three
            // brings it to 42 and ends the line.
            if (in_line > kAtomsPerLine) {
                insert_line(w, line);
                head();
                in_line = 0;
            }
        }
        // Nothing is left over when the last group has just ended a line, so a bare head is not
        // written.
        if (in_line)
            insert_line(w, line);
    }
}

void *preset_psave(t_preset *x, t_binbuf *w)
{
    static t_symbol *ps_N = gensym("#N"), *ps_X = gensym("#X"), *ps_preset = gensym("preset");
    if (!w)
        return nullptr;
    // With embedding off, the slots stay out of the patcher and "embed 0" is written, so that the
    // setting survives loading.
    if (x->p_embed) {
        preset_dosave(x, w, 1, preset_size(x) + 1, 0);
    } else {
        std::vector<t_atom> line{sym_atom(ps_N), sym_atom(gensym("vpreset")), long_atom(preset_size(x))};
        insert_line(w, line);
        if (x->p_name && x->p_name->s_name[0]) {
            line = {sym_atom(ps_X), sym_atom(gensym("name")), sym_atom(x->p_name)};
            insert_line(w, line);
        }
        line = {sym_atom(ps_X), sym_atom(gensym("embed")), long_atom(0)};
        insert_line(w, line);
    }
    std::vector<t_atom> box;
    // The box line must follow the preset's own lines: on loading, upreset_new takes the preset
    // that those lines made and filled.
    box_line_words(box, ps_preset, x->p_box.b_hidden);
    const t_boxrect &r = x->p_box.b_rect;
    // Position and size are in the order in which upreset_long takes them: left, top, width,
    // height.
    for (long v : {static_cast<long>(r.left), static_cast<long>(r.top), static_cast<long>(r.right - r.left),
                   static_cast<long>(r.bottom - r.top)})
        box.push_back(long_atom(v));
    insert_line(w, box);
    return nullptr;
}

void *preset_append(t_preset *x, t_symbol *, long argc, t_atom *argv)
{
    if (argc < 2 || argv[0].a_type != A_LONG || argv[1].a_type != A_LONG) {
        qib_error("preset: append: needs a slot and a kind");
        return nullptr;
    }
    t_atom_long n = argv[0].a_w.w_long;
    // Checked before growing, so a line cannot make the preset larger than kPresetMaxSlot.
    if (n < 1 || n > kPresetMaxSlot) {
        qib_error("preset: append: slot %ld out of range 1 to %ld", static_cast<long>(n), kPresetMaxSlot);
        return nullptr;
    }
    preset_expandto(x, n);
    PresetSlot *s = preset_slot(x, n);
    // The first line for a slot replaces what it held and marks it -1. Later lines find -1 and add
    // to loaded, which is how a slot split over several lines comes together.
    if (s->exists != -1) {
        *s = PresetSlot{};
        s->exists = -1;
    }
    s->kind = static_cast<short>(argv[1].a_w.w_long);
    for (long k = 2; k < argc; ++k) {
        t_atom a = argv[k];
        if (a.a_type == A_OBJ)
            continue; // not from lines
        retype(a);
        s->loaded.push_back(a);
    }
    return nullptr;
}

void *preset_resolve(t_preset *x)
{
    if (!x->p_patcher || !x->p_slots)
        return nullptr;
    long number = 0;
    for (PresetSlot &s : *x->p_slots) {
        ++number;
        // Slots already resolved or empty are passed over, so calling this again does no harm to
        // stored entries.
        if (s.exists != -1)
            continue;
        std::vector<PresetEntry> entries;
        bool malformed = false;
        std::size_t at = 0;
        const std::vector<t_atom> &a = s.loaded;
        while (at < a.size()) {
            // retype has made the separators real semicolons, so each run between them is one
            // entry.
            std::size_t end = at;
            while (end < a.size() && a[end].a_type != A_SEMI)
                ++end;
            // An entry needs a box number, top, left, class name and selector. In 3 40 20 slider
            // int 64, the first five pick the box and the message, and 64 is its argument.
            if (end - at >= 5 && a[at].a_type == A_LONG && a[at + 1].a_type == A_LONG &&
                a[at + 2].a_type == A_LONG && a[at + 3].a_type == A_SYM && a[at + 4].a_type == A_SYM) {
                t_symbol *cls = a[at + 3].a_w.w_sym;
                // The class name goes in by address and may come back changed, so the entry keeps
                // cls as it stands after the call. If no box is found, the entry is dropped
                // without a message.
                if (t_object *o = patcher_numtoobj(x->p_patcher, a[at].a_w.w_long, &cls,
                                                   box_value16(a[at + 1].a_w.w_long),
                                                   box_value16(a[at + 2].a_w.w_long))) {
                    PresetEntry e;
                    e.object = handle_of(o);
                    e.classname = cls;
                    e.selector = a[at + 4].a_w.w_sym;
                    e.args.assign(a.begin() + static_cast<std::ptrdiff_t>(at + 5),
                                  a.begin() + static_cast<std::ptrdiff_t>(end));
                    entries.push_back(std::move(e));
                }
            } else if (end > at) {
                // Noted once for the slot, so several bad entries give one message. An empty run
                // between semicolons is not an error.
                malformed = true;
            }
            at = end + 1;
        }
        if (malformed)
            qib_error("preset: slot %ld: an entry that names no box and message, left out", number);
        // Entries are collected aside and put in place at the end, then the loaded atoms are let
        // go. The slot counts as stored even if no entry found its box.
        s.entries = std::move(entries);
        s.loaded.clear();
        s.exists = 1;
    }
    return nullptr;
}

} // namespace qib::ui
