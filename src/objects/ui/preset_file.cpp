// Preset files: "read" and "write" of all slots or one. A file holds the preset's own lines; on
// reading only its "#X append", "#X name" and "#X embed" lines are taken, never evaluated as
// messages, so a file cannot reach anything but the preset reading it.
#include "objects/ui/preset.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "files/paths.h"
#include "objects/class_util.h"

namespace qib::ui {

namespace {

// The file type of a named preset: the first four characters of its name; 0 for none.
t_fourcc typed(const t_preset *x)
{
    const char *n = x->p_name ? x->p_name->s_name : "";
    // "drums" gives the type "drum"; a name of three characters gives 0. With 0, reading asks
    // typelist_make for the types and writing uses text.
    if (std::strlen(n) < 4)
        return 0;
    auto c = [&](int i) { return static_cast<unsigned char>(n[i]); };
    return QIB_FOURCC(c(0), c(1), c(2), c(3));
}

// "read"/"write" words: [slot] [file name]; false (posting why) when they cannot be used.
bool file_words(const char *what, long argc, t_atom *argv, long &slot, t_symbol *&name)
{
    slot = 0;
    name = nullptr;
    long k = 0;
    if (k < argc && argv[k].a_type == A_LONG) {
        slot = argv[k++].a_w.w_long;
        // Zero is refused when given by the user, which leaves slot 0 free to mean the whole
        // preset from here on.
        if (slot < 1 || slot > kPresetMaxSlot) {
            qib_error("preset: %s: slot %ld out of range 1 to %ld", what, slot, kPresetMaxSlot);
            return false;
        }
    }
    if (k < argc && argv[k].a_type == A_SYM)
        name = argv[k].a_w.w_sym;
    // An empty symbol counts as no name, so the deferred call opens a dialog.
    if (name && !name->s_name[0])
        name = nullptr;
    if (name) {
        const char *n = name->s_name;
        // A name is taken only when it is a single path component and fits the name buffers of
        // preset_doread and preset_dowrite, so their snprintf does not cut it short.
        if (std::strchr(n, '/') || !std::strcmp(n, ".") || !std::strcmp(n, "..") ||
            std::strlen(n) >= QIB_MAX_FILENAME_CHARS) {
            qib_error("preset: %s: %s is not a file name", what, n);
            return false;
        }
    }
    return true;
}

// The words handed to the deferred call: the slot and the name.
void pack_words(long slot, t_symbol *name, t_atom out[2])
{
    objects::set_long(out[0], slot);
    // Two atoms are sent in each case. A missing name travels as an empty symbol, which
    // unpack_words turns back into null.
    objects::set_sym(out[1], name ? name : gensym(""));
}

void unpack_words(short argc, t_atom *argv, long &slot, t_symbol *&name)
{
    slot = argc > 0 && argv[0].a_type == A_LONG ? argv[0].a_w.w_long : 0;
    name = argc > 1 && argv[1].a_type == A_SYM && argv[1].a_w.w_sym->s_name[0] ? argv[1].a_w.w_sym : nullptr;
}

// Takes the preset lines of a file's atoms; answers the count of other lines left out.
long take_lines(t_preset *x, const std::vector<t_atom> &atoms, long first_slot)
{
    static t_symbol *ps_N = gensym("#N"), *ps_X = gensym("#X"), *ps_vpreset = gensym("vpreset"),
                    *ps_append = gensym("append"), *ps_name = gensym("name"), *ps_embed = gensym("embed");
    long skipped = 0;
    std::size_t at = 0;
    while (at < atoms.size()) {
        // A line runs up to its semicolon or to the end of the atoms, so a last line without one
        // is still taken.
        std::size_t end = at;
        while (end < atoms.size() && atoms[end].a_type != A_SEMI)
            ++end;
        // A copy, so that shifting the slot number below leaves the caller's atoms alone.
        std::vector<t_atom> line(atoms.begin() + static_cast<std::ptrdiff_t>(at),
                                 atoms.begin() + static_cast<std::ptrdiff_t>(end));
        at = end + 1;
        if (line.empty())
            continue;
        auto is = [&](std::size_t k, t_symbol *s) {
            return line.size() > k && line[k].a_type == A_SYM && line[k].a_w.w_sym == s;
        };
        // The count in this line is not needed, since preset_append grows the preset as slots
        // arrive. The line is known, so it does not count as skipped.
        if (is(0, ps_N) && is(1, ps_vpreset))
            continue;
        if (!is(0, ps_X) || line.size() < 2 || line[1].a_type != A_SYM) {
            ++skipped;
            continue;
        }
        t_atom *rest = line.data() + 2;
        long n = static_cast<long>(line.size()) - 2;
        if (line[1].a_w.w_sym == ps_append) {
            // Slot numbers move up when a single slot is read. Into slot 5, a line for slot 1 goes
            // to 1 + 5 - 1 = 5, and one for slot 3 would go to 7. preset_append checks the range
            // after the shift.
            if (first_slot > 1 && n > 0 && rest[0].a_type == A_LONG)
                rest[0].a_w.w_long += first_slot - 1;
            preset_append(x, ps_append, n, rest);
        } else if (line[1].a_w.w_sym == ps_name) {
            // A name line without a symbol clears the name, and an embed line without a number
            // turns embedding off.
            x->p_name = n > 0 && rest[0].a_type == A_SYM ? rest[0].a_w.w_sym : gensym("");
        } else if (line[1].a_w.w_sym == ps_embed) {
            x->p_embed = n > 0 && rest[0].a_type == A_LONG && rest[0].a_w.w_long != 0;
        } else {
            ++skipped;
        }
    }
    return skipped;
}

void preset_doread(t_preset *x, t_symbol *, short argc, t_atom *argv)
{
    long slot = 0;
    t_symbol *given = nullptr;
    unpack_words(argc, argv, slot, given);
    t_fourcc types[8] = {};
    short ntypes = 0;
    // A named preset accepts files of its own type alone; otherwise the list of known types is
    // asked for.
    if (t_fourcc t = typed(x)) {
        types[0] = t;
        ntypes = 1;
    } else {
        typelist_make(types, 1, &ntypes);
    }
    char name[QIB_MAX_FILENAME_CHARS] = "";
    short path = 0;
    t_fourcc type = 0;
    if (!given) {
        // A cancelled dialog ends the read before anything in the preset has changed.
        if (open_dialog(name, &path, &type, types, ntypes))
            return;
    } else {
        std::snprintf(name, sizeof name, "%s", given->s_name);
        if (locatefile_extended(name, &path, &type, types, ntypes)) {
            qib_error("preset: %s not found", given->s_name);
            return;
        }
    }
    t_binbuf *b = binbuf_new();
    if (!b)
        return;
    // The last argument says whether the file is binary: whatever is not of the text type is read
    // as binary.
    if (binbuf_read(b, name, path, type == kTypeText ? 0 : 1)) {
        qib_error("%s: preset read failed", name);
        freeobject(reinterpret_cast<t_object *>(b));
        return;
    }
    // The atoms are taken out before the binbuf is freed. The slots are cleared only after this,
    // so a failed read leaves the preset as it was.
    std::vector<t_atom> atoms = preset_atoms(b);
    freeobject(reinterpret_cast<t_object *>(b));
    long skipped = 0;
    {
        // Clearing and refilling share one lock, so that code which takes the same lock cannot
        // meet a half-filled preset.
        LockoutGuard lock;
        if (slot)
            preset_doclear(x, slot);
        else
            preset_doclear(x, -1);
        skipped = take_lines(x, atoms, slot);
    }
    if (skipped)
        qib_error("preset: %s: %ld lines that are not preset lines left out", name, skipped);
    // Waits until the lines are in, because preset_append leaves slots merely loaded; a recall
    // needs the entries made here.
    preset_resolve(x);
    x->p_redraw = true;
    qelem_set(x->p_qelem);
}

void preset_dowrite(t_preset *x, t_symbol *, short argc, t_atom *argv)
{
    long slot = 0;
    t_symbol *given = nullptr;
    unpack_words(argc, argv, slot, given);
    const t_fourcc type = typed(x);
    char name[QIB_MAX_FILENAME_CHARS] = "";
    short path = path_getdefault();
    short binary = type ? 1 : 0;
    if (!given) {
        std::snprintf(name, sizeof name, "%s", "preset");
        short choice = binary ? 2 : 0;
        if (saveas_dialog(name, &path, type ? &choice : nullptr))
            return;
        // Without a file type the result is text whatever the dialog leaves in choice.
        binary = type && choice ? 1 : 0;
    } else {
        std::snprintf(name, sizeof name, "%s", given->s_name);
    }
    t_binbuf *b = binbuf_new();
    if (!b)
        return;
    if (slot)
        preset_dosave(x, b, slot, slot + 1, slot);
    else
        preset_dosave(x, b, 1, preset_size(x) + 1, 0);
    short err = binbuf_write(b, name, path, binary);
    freeobject(reinterpret_cast<t_object *>(b));
    // The type is set only once the file has been written without error.
    if (!err && type)
        setfiletype(name, path, type);
}

} // namespace

void *preset_read(t_preset *x, t_symbol *s, long argc, t_atom *argv)
{
    long slot = 0;
    t_symbol *name = nullptr;
    // Words are checked before deferring, so a bad message is reported at once and queues nothing.
    if (!file_words("read", argc, argv, slot, name))
        return nullptr;
    t_atom words[2];
    pack_words(slot, name, words);
    // Dialogs and file access are left to the deferred call and do not hold up the sender of the
    // message.
    defer(x, reinterpret_cast<method>(preset_doread), s, 2, words);
    return nullptr;
}

void *preset_write(t_preset *x, t_symbol *s, long argc, t_atom *argv)
{
    long slot = 0;
    t_symbol *name = nullptr;
    // The same checks as for reading, so the deferred call can rely on a slot of 0 or one in
    // range.
    if (!file_words("write", argc, argv, slot, name))
        return nullptr;
    t_atom words[2];
    pack_words(slot, name, words);
    defer(x, reinterpret_cast<method>(preset_dowrite), s, 2, words);
    return nullptr;
}

} // namespace qib::ui
