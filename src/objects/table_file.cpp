// Table files and save lines: the "vtable" words, the "#N vtable" and "#T set" lines written into
// a patcher, the state message of the inspector, and reading and writing table files.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "objects/class_util.h"
#include "objects/table_record.h"
#include "files/paths.h"
#include "platform/host/host.h"
#include "toolkit/window.h"

namespace qib::objects {
namespace {

short word16(const t_atom &a) { return static_cast<short>(a.a_type == A_LONG ? a.a_w.w_long : 0); }

// A file dialog on the host: answers false for Cancel, else the chosen name and folder.
bool file_dialog(bool save, const std::string &suggest, short &path, std::string &name, int *format)
{
    host::FileDialogSpec spec;
    spec.save = save;
    spec.name = suggest;
    if (save)
        spec.formats = {"Text", "Binary"};
    if (format)
        spec.format = *format;
    if (!host::host().file_dialog(spec) || spec.chosen.empty())
        return false;
    char file[QIB_MAX_FILENAME_CHARS];
    if (save) {
        std::string folder = spec.chosen.substr(0, spec.chosen.find_last_of('/'));
        path = path_register(folder.empty() ? "/" : folder);
        name = spec.chosen.substr(spec.chosen.find_last_of('/') + 1);
    } else {
        if (path_frompathname(spec.chosen.c_str(), &path, file))
            return false;
        name = file;
    }
    if (format)
        *format = spec.format;
    return !name.empty();
}

} // namespace

t_tabwind *argtotab(long argc, t_atom *argv)
{
    t_atom_long size = 128;
    short left = 0, top = 0, right = 32000, bottom = 32000;
    long xcode = 0, ycode = 0, flags = 0;
    long i = 0;
    if (argc >= 6) {
        size = std::max<t_atom_long>(argv[0].a_type == A_LONG ? argv[0].a_w.w_long : 0, 1);
        left = word16(argv[1]);
        top = word16(argv[2]);
        right = word16(argv[3]);
        bottom = word16(argv[4]);
        if (left + 50 > right || top + 50 > bottom || left < 0 || top < 0) {
            left = top = 0;
            right = bottom = 32000;
        }
        long word = argv[5].a_type == A_LONG ? argv[5].a_w.w_long : 0;
        flags = word % 100;
        ycode = (word / 100) % 100;
        xcode = (word / 10000) % 100;
        auto fix = [](long c) { return std::clamp<long>(c >= 50 ? c - 100 : c, -3, 6); };
        xcode = fix(xcode);
        ycode = fix(ycode);
        i = 6;
    }
    t_atom_long range = 128;
    t_symbol *name = nullptr;
    if (i < argc && argv[i].a_type == A_LONG) {
        range = std::max<t_atom_long>(argv[i].a_w.w_long, 1);
        ++i;
        if (i < argc && argv[i].a_type == A_SYM)
            name = argv[i].a_w.w_sym;
    } else if (i < argc && argv[i].a_type == A_SYM) {
        name = argv[i].a_w.w_sym;
    }
    t_tabwind *w = gettabwind(name, size, range, left, top, right, bottom, xcode, ycode, flags);
    if (w)
        symbol_setthing(gensym("#T"), &w->w_ob);
    return w;
}

void tabwind_savit(t_tabwind *w, t_symbol *keyword, t_binbuf *b)
{
    if (!w || !b)
        return;
    if (keyword) {
        std::vector<t_atom> line(10);
        long n = 0;
        set_sym(line[n++], gensym("#N"));
        set_sym(line[n++], keyword);
        set_long(line[n++], tabwind_size(w));
        t_wind *wd = w->w_wind;
        set_long(line[n++], wd ? wd->w_x1 : 0);
        set_long(line[n++], wd ? wd->w_y1 : 0);
        set_long(line[n++], wd ? wd->w_x2 : 0);
        set_long(line[n++], wd ? wd->w_y2 : 0);
        set_long(line[n++], static_cast<t_atom_long>(tabwind_xcode(w) * 10000 + tabwind_ycode(w) * 100 +
                                                     tabwind_flagword(w)));
        set_long(line[n++], w->w_range);
        if (w->w_sym)
            set_sym(line[n++], w->w_sym);
        binbuf_insert(b, nullptr, static_cast<short>(n), line.data());
    }
    const long now = evnum_get();
    if (!w->w_embed || w->w_saveno == now) {
        if (!w->w_embed)
            w->w_saveno = now;
        return;
    }
    std::vector<t_atom_long> values;
    {
        TabLock lock(w);
        values.assign(*w->w_tab, *w->w_tab + w->w_size);
    }
    g_binbuf_error = 0;
    std::vector<t_atom> line;
    for (size_t at = 0; at < values.size(); at += 128) {
        size_t run = std::min<size_t>(128, values.size() - at);
        line.assign(3 + run, t_atom{});
        set_sym(line[0], gensym("#T"));
        set_sym(line[1], ps_set);
        set_long(line[2], static_cast<t_atom_long>(at));
        for (size_t i = 0; i < run; ++i)
            set_long(line[3 + i], values[at + i]);
        binbuf_insert(b, nullptr, static_cast<short>(line.size()), line.data());
        if (g_binbuf_error) {
            qib_error("table: error while saving");
            break;
        }
    }
    if (w->w_wind)
        wind_clean(w->w_wind);
    w->w_saveno = now;
}

void tabwind_pstate(t_tabwind *w, t_binbuf *b)
{
    t_atom a[7];
    set_sym(a[0], gensym("table"));
    set_long(a[1], w->w_embed ? 1 : 0);
    set_long(a[2], w->w_wind && w->w_wind->w_scratch ? 1 : 0);
    set_long(a[3], w->w_ylegmode ? 1 : 0);
    set_long(a[4], w->w_signed ? 1 : 0);
    set_long(a[5], tabwind_size(w));
    set_long(a[6], w->w_range);
    binbuf_insert(b, nullptr, 7, a);
}

long tabwind_saveto(t_tabwind *w, const char *name, short path)
{
    if (w->w_wind && w->w_wind->w_bin == 1)
        w->w_wind->w_bin = 2;
    short bin = w->w_wind ? w->w_wind->w_bin : 0;
    std::vector<t_atom_long> values;
    {
        TabLock lock(w);
        values.assign(*w->w_tab, *w->w_tab + w->w_size);
    }
    t_binbuf *b = binbuf_new();
    if (!b)
        return 1;
    std::vector<t_atom> msg;
    msg.reserve(129);
    t_atom head;
    set_sym(head, gensym("table"));
    msg.push_back(head);
    // The values go into the one message 128 at a time, with no semicolon.
    for (size_t at = 0; at < values.size() || at == 0; at += 128) {
        size_t run = std::min<size_t>(128, values.size() - std::min(at, values.size()));
        for (size_t i = 0; i < run; ++i) {
            t_atom v;
            set_long(v, values[at + i]);
            msg.push_back(v);
        }
        binbuf_append(b, nullptr, static_cast<short>(msg.size()), msg.data());
        msg.clear();
        if (at + 128 >= values.size())
            break;
    }
    long r = binbuf_write(b, name, path, bin ? 1 : 0);
    freeobject(b);
    return r;
}

void tabwind_write(t_tabwind *w)
{
    t_wind *wd = w->w_wind;
    int format = wd && wd->w_bin ? 1 : 0; // choices: text, binary
    short path = 0;
    std::string name;
    if (!file_dialog(true, wd ? wd->w_name : "", path, name, &format))
        return;
    host::host().set_cursor(2);
    if (wd)
        wd->w_bin = static_cast<signed char>(format ? 2 : 0);
    path_setdefault(path, 0);
    tabwind_saveto(w, name.c_str(), path);
    host::host().set_cursor(1);
}

void tabwind_read(t_tabwind *w, t_symbol *name)
{
    t_fourcc types[8];
    short ntypes = 0;
    typelist_make(types, 1, &ntypes);
    char filename[QIB_MAX_FILENAME_CHARS] = "";
    short path = 0;
    t_fourcc type = 0;
    bool found = false;
    if (name && name->s_name[0]) {
        std::snprintf(filename, sizeof filename, "%s", name->s_name);
        found = locatefile_extended(filename, &path, &type, types, ntypes) == 0;
    }
    if (!found) {
        std::string chosen;
        if (!file_dialog(false, "", path, chosen, nullptr))
            return;
        std::snprintf(filename, sizeof filename, "%s", chosen.c_str());
        getfiletype(filename, path, &type);
    }
    t_binbuf *b = binbuf_new();
    if (!b)
        return;
    t_atom_long **h = nullptr;
    long n = 0;
    if (binbuf_read(b, filename, path, type == kTypeBinPatcher ? 1 : 0))
        qib_error("%s: read failed", filename);
    else if (binbuf_gethandle(b, &h, &n, gensym("table")))
        qib_error("%s: not a function table", filename);
    else
        tabwind_replace(w, h, n);
    freeobject(b);
}

} // namespace qib::objects
