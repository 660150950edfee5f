#include "files/loader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <qib/qib_obex.h>

#include "files/binfile.h"
#include "files/collective.h"
#include "files/load_context.h"
#include "files/upcalls.h"
#include "flow/recovery.h"
#include "message/binbuf.h"
#include "message/eval.h"
#include "kernel/classes.h"
#include "kernel/compat.h"
#include "kernel/registry.h"

namespace qib {

namespace {

constexpr t_fourcc kText = QIB_FOURCC('T', 'E', 'X', 'T');
constexpr t_fourcc kBinary = QIB_FOURCC('q', 'i', 'b', 'b');
constexpr t_fourcc kExtFat = QIB_FOURCC('i', 'L', 'a', 'F');
constexpr t_fourcc kExtX = QIB_FOURCC('i', 'L', 'a', 'X');
constexpr t_fourcc kExtAny = QIB_FOURCC('?', '?', '?', '?');

bool is_external_type(t_fourcc t) { return t == kExtFat || t == kExtX || t == kExtAny; }

short no_collective_extload(const char *, t_symbol *, short) { return -1; }

bool s_suspended = false;
short s_usepath = 0;
t_fourcc s_usetype = 0;
std::vector<std::pair<t_symbol *, t_symbol *>> s_nametab; // object name, file name

// Makes an object of a loaded box class, found without regard to case.
bool make_from_class(t_symbol *name, short argc, t_atom *argv, void **out)
{
    t_class *c = class_findbyname_casefree(gensym("box"), name);
    if (!c || !c->c_newmess)
        return false;
    LoadContext::current().set_newest(nullptr);
    void *r = typedmess_fun(g_qib_qnewobj, c->c_newmess, name, argc, argv);
    *out = r && is_live_object(r) ? r : nullptr;
    return true;
}

void *make_abstraction_result(void *r, t_symbol *classname, bool setclass)
{
    if (r && setclass)
        g_files_up.patcher_setclass(r, classname);
    return r;
}

// Makes the object from a file found for the name: an external's code or a patcher file. The
// bindings are the caller's again afterwards, however the load ends.
void *load_by_file(t_symbol *name, char *filename, bool mapped, short argc, t_atom *argv, bool setclass)
{
    LoadBindings bindings;
    void *made = nullptr;
    short path = 0;
    t_fourcc type = 0;
    if (s_usepath) {
        path = s_usepath;
        type = s_usetype;
        s_usepath = 0;
        s_usetype = 0;
    } else {
        const t_fourcc types[] = {kExtFat, kExtX, kExtAny, kBinary, kText};
        if (locatefile_extended(filename, &path, &type, types, 5)) {
            post("%s: No such object", name->s_name);
            return nullptr;
        }
        if (!mapped && is_external_type(type) && make_from_class(gensym(filename), argc, argv, &made))
            return made;
    }
    if (is_external_type(type)) {
        // A name typed with folders in it may find a file anywhere: code is loaded only from the
        // search path.
        if (path_namehasseparators(name->s_name, nullptr)) {
            qib_error("%s: externals load only from the search path", name->s_name);
            return nullptr;
        }
        return extload(filename, path, name, argc, argv);
    }
    void *r = intload(filename, path, name, argc, argv, 0);
    if (!r)
        post("%s: No such object", name->s_name);
    return make_abstraction_result(r, name, setclass);
}

void *newload_internal(t_symbol *name, short argc, t_atom *argv, bool setclass)
{
    void *made = nullptr;
    if (g_qib_memislow)
        return nullptr;
    if (make_from_class(name, argc, argv, &made))
        return made;

    char filename[QIB_MAX_FILENAME_CHARS];
    bool mapped = nametab_filename(filename, name) != 0;
    if (mapped) {
        t_symbol *fs = gensym(filename);
        if (registry_entry(fs)) {
            LoadContext &ctx = LoadContext::current();
            ctx.set_newest(nullptr);
            typedmess(g_qib_qnewobj, fs, argc, argv);
            return ctx.newest();
        }
    }
    return load_by_file(name, filename, mapped, argc, argv, setclass);
}

std::string folder_pathname(short path)
{
    char buf[QIB_MAX_PATH_CHARS];
    if (path_topathname(path, "", buf))
        return "";
    std::string s = buf;
    if (!s.empty() && s.back() != '/')
        s += '/';
    return s;
}

// What the file's first bytes say it is. The suffix ".pat" names both forms, so the bytes decide.
BinHeader file_header(const char *name, short path)
{
    t_filehandle fh = nullptr;
    if (path_opensysfile(name, path, &fh, 1))
        return BinHeader::none;
    unsigned char head[4] = {};
    long count = 4;
    short err = sysfile_read(fh, &count, head);
    sysfile_close(fh);
    if (err || count != 4)
        return BinHeader::none;
    return binfile_header(head, 4);
}

// Reads a file into a binbuf; null after an error. An old binary file goes to the binary reader,
// which refuses it by name.
t_binbuf *read_document(const char *name, short path, BinHeader header)
{
    t_binbuf *b = binbuf_new();
    if (!b)
        return nullptr;
    if (binbuf_read(b, name, path, header == BinHeader::none ? 0 : 1)) {
        freeobject(b);
        return nullptr;
    }
    return b;
}

// A binary document that is not a patcher, as a binbuf for the text editor.
t_binbuf *binbuf_of(const std::vector<t_atom> &atoms)
{
    t_binbuf *b = binbuf_new();
    if (b && !atoms.empty() && binbuf_insq(b, static_cast<long>(atoms.size()), atoms.data(), 1, 1)) {
        freeobject(b);
        return nullptr;
    }
    return b;
}

// Evaluates a document's lines and returns the top patcher they made (or the top object of a
// document that makes something else). Lines that never reach their "pop" are ended and what no
// box took is freed. The outermost load runs the loadbang queue itself, after the load ends.
void *load_document(t_binbuf *b, short argc, t_atom *argv, bool loadbang)
{
    // Only the loader holds the document it read, so its lines are evaluated where they lie
    // instead of from a copy as large as the document, and the pages read are given back as the
    // evaluation goes, so the document is not held whole beside the boxes it makes.
    PrivateBinbuf in_place(b);
    return g_files_up.patcher_evaluate(b, argc, argv, true, loadbang);
}

// The lines of a binary document, evaluated as an atom array, which the evaluation spends in the
// same way.
void *load_document_atoms(std::vector<t_atom> &atoms, short argc, t_atom *argv, bool loadbang)
{
    PrivateAtoms in_place(atoms.data());
    return g_files_up.patcher_evaluate_atoms(static_cast<long>(atoms.size()), atoms.data(), argc, argv,
                                             loadbang);
}

// Frees the document a load read on every way out, running out of memory included.
struct DocumentFree {
    void operator()(t_binbuf *b) const { freeobject(b); }
};
using OwnedDocument = std::unique_ptr<t_binbuf, DocumentFree>;

// A document that is not a patcher opens in the text editor when a user opened it.
void not_a_patcher(const char *name, short path, short edit, t_binbuf *b)
{
    if (edit && !(b && g_files_up.open_as_text(name, path, b)))
        qib_error("%s: not a patcher file", name);
}

void tell_filename(void *r, const char *name, short path, short format)
{
    if (!r || !is_live_object(r))
        return;
    if (method m = zgetfn(r, gensym("filename")))
        call_method<void *(void *, t_symbol *, intptr_t, intptr_t)>(m, r, gensym(name), path, format);
}

// Reads one patcher file and evaluates its lines; the top object made, or null.
void *evaluate_file(const char *name, short path, short argc, t_atom *argv, short edit, short &format)
{
    void *r = nullptr;
    if (refuse_special_file(name, path))
        return nullptr;
    const BinHeader header = file_header(name, path);
    BinDecoded direct;
    if (header == BinHeader::current) {
        // A binary file is read whole and its atoms evaluated as they are.
        if (binfile_read(name, path, direct)) {
            format = 2;
            g_binbuf_format = 2;
            long old = lockout_set(1);
            if (atoms_are_document(direct.atoms.data(), direct.atoms.size())) {
                r = load_document_atoms(direct.atoms, argc, argv, false);
            } else if (t_binbuf *b = binbuf_of(direct.atoms)) {
                not_a_patcher(name, path, edit, b);
                freeobject(b);
            }
            lockout_set(old);
        }
    } else if (OwnedDocument b{read_document(name, path, header)}) {
        format = g_binbuf_format == 2 ? 1 : 0;
        long old = lockout_set(1);
        if (!binbuf_chkload(b.get()))
            not_a_patcher(name, path, edit, b.get());
        else
            r = load_document(b.get(), argc, argv, false);
        lockout_set(old);
    }
    return r;
}

// Frees what a load left when memory ran out in the middle of it: the objects its lines made, in
// the order they were made, so a patcher goes before the boxes it holds take their objects with
// it, then the patchers whose lines had ended.
void free_what_the_load_made(LoadContext &ctx)
{
    const std::vector<t_object *> made = std::move(ctx.made);
    const std::vector<_patcher *> popped = std::move(ctx.popped);
    ctx.made.clear();
    ctx.popped.clear();
    for (t_object *o : made)
        if (o && is_live_object(o))
            freeobject(o);
    for (_patcher *p : popped)
        if (p && is_live_object(p))
            freeobject(p);
}

// Reads one patcher file and evaluates its lines in a load context of its own, which ends (and
// gives back the edit lock and the bindings) before the caller sees the result. Running out of
// memory anywhere in the load frees what it made and posts the out-of-memory error.
void *read_and_evaluate(t_symbol *file, const char *name, short path, t_fourcc type, short argc, t_atom *argv,
                        short edit, bool document)
{
    LoadContext ctx;
    ctx.file = file;
    ctx.document = document;
    ++ctx.depth;
    if (path > 0)
        ctx.no_unlock = true;
    LoadBindings bindings;

    void *r = nullptr;
    short format = 0;
    const long lockout = lockout_set(1);
    lockout_set(lockout);
    try {
        r = evaluate_file(name, path, argc, argv, edit, format);
    } catch (const std::bad_alloc &) {
        lockout_set(lockout);
        free_what_the_load_made(ctx);
        g_qib_memislow = 1;
        r = nullptr;
        post("%s: can't load, out of memory", name);
    }
    if (g_qib_memislow && r) {
        post("%s: can't load, out of memory", name);
        if (is_live_object(r))
            freeobject(r);
        r = nullptr;
    }
    tell_filename(r, name, path, format);
    return r;
}

// A load of a patcher file. A file that a load in progress is already reading is refused, unless
// it is opened as a document, which starts that check afresh. The outermost load runs the
// loadbang queue once its context has ended.
void *load_file(const char *name, short path, t_fourcc type, short argc, t_atom *argv, short edit,
                bool document)
{
    if (type != kText && type != kBinary)
        return nullptr;
    t_symbol *fs = gensym(name);
    if (!document && LoadContext::current().reads_file(fs)) {
        post("patcher attempting to load itself: %s%s", folder_pathname(path).c_str(), name);
        post("perhaps you have mistakenly named a patcher file the same name as an object it contains. this "
             "is "
             "not permitted.");
        return nullptr;
    }
    const int depth = LoadContext::current().depth;
    if (depth >= kMaxLoadDepth) {
        qib_error("%s: abstractions nested too deeply", name);
        return nullptr;
    }
    bool outermost = depth == 0;
    // A stack overflow in the load or its loadbang unwinds to here unless a pass around the load
    // already holds the recovery point.
    RecoveryScope recovery;
    if (outermost) {
        if (!s_suspended)
            g_files_up.loadbang_clearqueue();
        g_qib_memislow = 0;
    }
    void *r = read_and_evaluate(fs, name, path, type, argc, argv, edit, document);
    if (outermost && !s_suspended) {
        if (g_qib_memislow)
            g_files_up.loadbang_clearqueue();
        else
            g_files_up.loadbang_dequeue();
    }
    return r;
}

} // namespace

void *newload_object(t_symbol *name, short argc, t_atom *argv)
{
    return newload_internal(name, argc, argv, false);
}

short (*g_xpcoll_extload)(const char *filename, t_symbol *classname, short path) = no_collective_extload;

void loader_init()
{
    const char gimme[] = {ARG_GIMME, 0};
    registry_set_leading(ps_anything, reinterpret_cast<method>(newload), gimme);
}

} // namespace qib

using namespace qib;

extern "C" {

void *newload(t_symbol *name, short argc, t_atom *argv)
{
    void *r = nullptr;
    try {
        r = newload_internal(name, argc, argv, true);
    } catch (const std::bad_alloc &) {
        g_qib_memislow = 1; // the load around the box frees what it made and says so
    }
    s_usepath = 0;
    s_usetype = 0;
    return r;
}

void loader_setpath(t_fourcc type, short path)
{
    s_usetype = type;
    s_usepath = path;
}

void crosshatch(t_atom *argv)
{
    for (int i = 0; i < 10; ++i) {
        char n[3] = {'#', static_cast<char>('0' + i), 0};
        argv[i].a_type = A_SYM;
        argv[i].a_w.w_sym = gensym(n);
    }
}

void *lowload_type(const char *name, short path, t_fourcc type, short argc, t_atom *argv, short edit)
{
    return load_file(name, path, type, argc, argv, edit, false);
}

void *lowload(const char *name, short path, short argc, t_atom *argv, short edit)
{
    t_fourcc type = 0;
    if (getfiletype(name, path, &type))
        return nullptr;
    return lowload_type(name, path, type, argc, argv, edit);
}

void *intload(const char *name, short path, t_symbol *classname, short argc, t_atom *argv, short edit)
{
    if (g_qib_memislow)
        return nullptr;
    t_fourcc type = 0;
    if (getfiletype(name, path, &type))
        return nullptr;
    if (type != kText && type != kBinary) {
        const t_fourcc types[] = {kBinary, kText};
        if (fileformat_sniff(name, path, &type, types, 2))
            return nullptr;
    }
    t_atom pad[10];
    short n = 0;
    argpad(argc, argv, &n, pad);
    return lowload_type(name, path, type, n, pad, edit);
}

void *extload(const char *name, short path, t_symbol *classname, short argc, t_atom *argv)
{
    if (g_qib_memislow)
        return nullptr;
    // Code is loaded only from the search path or the program's own collective.
    if (g_files_up.external_load(name, path, classname))
        return nullptr;
    char stripped[QIB_MAX_FILENAME_CHARS];
    std::snprintf(stripped, sizeof stripped, "%s", name);
    const t_fourcc types[] = {kExtAny, kExtFat, kExtX};
    fileformat_stripsuffix(stripped, types, 3);
    // A user-interface class is made by its patcher, which comes first in its arguments.
    auto is_ui_class = [](t_symbol *s) {
        t_class *c = class_findbyname_casefree(gensym("box"), s);
        return c && c->c_menufun;
    };
    bool from_patcher = argc > 0 && argv && argv[0].a_type == A_OBJ;
    if (is_ui_class(gensym(stripped)) && !from_patcher) {
        qib_error("%s: try again", stripped);
        return nullptr;
    }
    void *made = nullptr;
    if (make_from_class(classname, argc, argv, &made))
        return made;
    if (std::strcmp(name, classname->s_name) != 0) {
        for (t_symbol *other : {gensym(name), gensym(stripped)})
            if (other != classname && !is_ui_class(other) && make_from_class(other, argc, argv, &made))
                return made;
    }
    return nullptr;
}

void *fileload_extended(const char *name, short path, t_fourcc type, short argc, t_atom *argv, short *out)
{
    char copy[QIB_MAX_FILENAME_CHARS];
    std::snprintf(copy, sizeof copy, "%s", name ? name : "");
    path_setdefault(path, 0);
    if (!type) {
        const t_fourcc types[] = {kBinary, kText};
        if (getfiletype(copy, path, &type) || (type != kBinary && type != kText)) {
            if (fileformat_sniff(copy, path, &type, types, 2))
                type = kText;
        }
    }
    void *r = load_file(copy, path, type, argc, argv, 1, true);
    if (out)
        *out = r ? 0 : -1;
    return r;
}

void *fileload_type(const char *name, short path, t_fourcc type)
{
    t_atom hatch[10];
    crosshatch(hatch);
    return fileload_extended(name, path, type, 10, hatch, nullptr);
}

void *fileload(const char *name, short path) { return fileload_type(name, path, 0); }

void *primload(const char *name, short path)
{
    t_atom hatch[10];
    crosshatch(hatch);
    path_setdefault(path, 0);
    t_fourcc type = 0;
    if (getfiletype(name, path, &type))
        return nullptr;
    return lowload_type(name, path, type, 10, hatch, 0);
}

void *primload_type(const char *name, short path, t_fourcc type)
{
    if (!type)
        return primload(name, path);
    t_atom hatch[10];
    crosshatch(hatch);
    path_setdefault(path, 0);
    return lowload_type(name, path, type, 10, hatch, 0);
}

void *intload_type(const char *name, short path, t_fourcc type, t_symbol *classname, short argc, t_atom *argv,
                   short edit)
{
    if (!type)
        return intload(name, path, classname, argc, argv, edit);
    if (g_qib_memislow)
        return nullptr;
    t_atom pad[10];
    short n = 0;
    argpad(argc, argv, &n, pad);
    return lowload_type(name, path, type, n, pad, edit);
}

void *dropload(const t_fspec *spec)
{
    if (!spec)
        return nullptr;
    t_fourcc type = 0;
    if (getfiletype(spec->name, spec->path, &type) || !type) {
        const t_fourcc kinds[] = {kTypeCollective, kTypeResCollective, kBinary, kText};
        fileformat_sniff(spec->name, spec->path, &type, kinds, 4);
    }
    if (type == kTypeCollective || type == kTypeResCollective) {
        t_atom hatch[10];
        crosshatch(hatch);
        path_setdefault(spec->path, 0);
        t_xpcoll *x = nullptr;
        return xpcoll_mount(spec->name, spec->path, type, true, 10, hatch, &x) ? static_cast<void *>(x)
                                                                               : nullptr;
    }
    if (is_external_type(type)) {
        char cls[QIB_MAX_FILENAME_CHARS];
        std::snprintf(cls, sizeof cls, "%s", spec->name);
        const t_fourcc types[] = {kExtAny, kExtFat, kExtX};
        fileformat_stripsuffix(cls, types, 3);
        char mapped[QIB_MAX_FILENAME_CHARS];
        t_symbol *name = nametab_objectname(cls, mapped) == 0 ? gensym(mapped) : gensym(cls);
        return g_files_up.external_load(spec->name, spec->path, name) == 0 ? name : nullptr;
    }
    // A patcher is a document brought to the front; anything else opens as text, which the
    // load does for a file that is not a patcher.
    void *r = fileload_type(spec->name, spec->path, type == kBinary || type == kText ? type : 0);
    if (r && is_live_object(r)) {
        if (method m = zgetfn(r, gensym("front")))
            call_method<void *(void *)>(m, r);
        if (type == kBinary || type == kText)
            g_files_up.recent_add(spec->name, spec->path, type);
    }
    return r;
}

void *stringload(const char *name)
{
    char buf[QIB_MAX_FILENAME_CHARS];
    std::snprintf(buf, sizeof buf, "%s", name ? name : "");
    short path = 0;
    t_fourcc type = 0;
    const t_fourcc types[] = {kBinary, kText};
    if (locatefile_extended(buf, &path, &type, types, 2))
        return nullptr;
    void *r = fileload_type(buf, path, type);
    if (r && is_live_object(r))
        if (method m = zgetfn(r, gensym("front")))
            call_method<void *(void *)>(m, r);
    return r;
}

void *nameload(const char *name, short argc, t_atom *argv, short front, short *status)
{
    char buf[QIB_MAX_FILENAME_CHARS];
    std::snprintf(buf, sizeof buf, "%s", name ? name : "");
    short path = 0;
    t_fourcc type = 0;
    const t_fourcc types[] = {kBinary, kText, kTypeCollective, kTypeResCollective};
    if (status)
        *status = -1;
    if (locatefile_extended(buf, &path, &type, types, 4))
        return nullptr;
    if (type == kTypeCollective || type == kTypeResCollective) {
        // A collective is mounted and loaded with the atoms; the answer is no patcher.
        if (xpcoll_mount(buf, path, type, true, argc, argv, nullptr) && status)
            *status = 0;
        return nullptr;
    }
    t_atom pad[10];
    short n = 0;
    argpad(argc, argv, &n, pad);
    void *r = load_file(buf, path, type, n, pad, 0, true);
    if (r && front && is_live_object(r))
        if (method m = zgetfn(r, gensym("front")))
            call_method<void *(void *)>(m, r);
    if (status && r)
        *status = 0;
    return r;
}

void *memload_type(char **h, long size, short argc, t_atom *argv, short path, t_fourcc type)
{
    if (type != kText)
        return memload(h, size, argc, argv);
    if (!h || size < 0 || static_cast<std::size_t>(size) > static_cast<std::size_t>(sysmem_handlesize(h)))
        return nullptr;
    void *r = nullptr;
    {
        LoadContext ctx;
        LoadBindings bindings;
        OwnedDocument b{binbuf_new()};
        if (b && binbuf_text(b.get(), h, size) == 0 && binbuf_chkload(b.get())) {
            const long old = lockout_set(1);
            r = load_document(b.get(), argc, argv, true);
            lockout_set(old);
        }
    }
    tell_filename(r, "", path, 0);
    return r;
}

void *memload(char **h, long size, short argc, t_atom *argv)
{
    if (!h || size < 0)
        return nullptr;
    void *r = nullptr;
    {
        LoadContext ctx; // the edit lock a protected stream sets is this load's own
        LoadBindings bindings;
        BinDecoded d;
        const long old = lockout_set(1);
        try {
            if (binfile_read_handle(h, size, "", d) && atoms_are_document(d.atoms.data(), d.atoms.size()))
                r = load_document_atoms(d.atoms, argc, argv, true);
        } catch (const std::bad_alloc &) {
            free_what_the_load_made(ctx);
            g_qib_memislow = 1;
            r = nullptr;
        }
        lockout_set(old);
    }
    tell_filename(r, "", 0, 0);
    return r;
}

void loadbang_suspend(void) { s_suspended = true; }

void loadbang_resume(void)
{
    s_suspended = false;
    if (LoadContext::current().depth == 0)
        g_files_up.loadbang_dequeue();
}

void nametab_add(t_symbol *object, t_symbol *file)
{
    if (object && file)
        s_nametab.emplace_back(object, file);
}

short nametab_filename(char *file, t_symbol *object)
{
    for (auto &e : s_nametab)
        if (e.first == object) {
            std::snprintf(file, QIB_MAX_FILENAME_CHARS, "%s", e.second->s_name);
            return 1;
        }
    std::snprintf(file, QIB_MAX_FILENAME_CHARS, "%s", object->s_name);
    return 0;
}

short nametab_objectname(const char *file, char *object)
{
    char stripped[QIB_MAX_FILENAME_CHARS];
    std::snprintf(stripped, sizeof stripped, "%s", file);
    const t_fourcc types[] = {kExtAny, kExtFat, kBinary, kText, kExtX};
    fileformat_stripsuffix(stripped, types, 5);
    t_symbol *fs = gensym(file);
    t_symbol *ss = gensym(stripped);
    for (auto &e : s_nametab)
        if (e.second == fs || e.second == ss) {
            std::snprintf(object, QIB_MAX_FILENAME_CHARS, "%s", e.first->s_name);
            return 1;
        }
    std::snprintf(object, QIB_MAX_FILENAME_CHARS, "%s", stripped);
    return 0;
}

} // extern "C"
