/*
 * Finds an external's file, loads its code and defines a class from it, and answers questions
 * about the classes so defined. external_load tries an open collective, then a bundle folder, then
 * the file's resource fork, and the first that applies decides the result. Bundles go through
 * load_bundle, which opens the executable, looks up main and hands it to define_class; code
 * fragments can be looked up by name, but loading them ends in a refusal. The auxtable calls and
 * external_list work on the class namespace "box", where a nonzero volume number stored under
 * "filevolume" marks a class as an external.
 */
#include "plugins/external.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/loader.h"
#include "files/paths.h"
#include "kernel/classes.h"
#include "kernel/console.h"
#include "kernel/fatal.h"
#include "platform/dl/dl.h"
#include "platform/files/posix_fs.h"
#include "platform/files/resource_map.h"
#include "platform/text/macroman.h"
#include "plugins/cfrg.h"

namespace qib {

// While nonzero, external_fragload reports and returns before it looks at the file; at zero it
// goes on to the fragment lookup and the refusal.
char g_qib_nocfmload = 1;

namespace {

constexpr t_fourcc kBundleType = QIB_FOURCC('i', 'L', 'a', 'X');
constexpr t_fourcc kCfrg = QIB_FOURCC('c', 'f', 'r', 'g');
constexpr short kResNotFound = -193; // the file has no resource fork

t_symbol *box_space()
{
    static t_symbol *s = gensym("box");
    return s;
}

t_symbol *filevolume_key()
{
    static t_symbol *s = gensym("filevolume");
    return s;
}

// A name handed to the loader must stay one component of the folder it was found in.
bool plain_component(const char *name)
{
    return name && *name && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
           !std::strchr(name, '/');
}

// The resource fork of a file: its AppleDouble sidecar's fork, or a "NAME.rsrc" beside it.
// kResNotFound when it has none; -1 after a console error for one that cannot be read.
short read_resource_fork(const std::string &posix, const char *shown, fs::ResourceMap &map)
{
    std::string bytes;
    std::string fork;
    // The sidecar wins over "NAME.rsrc": once it can be read, a missing entry 2 (the resource fork
    // in AppleDouble) ends the search and the other file is not tried.
    if (fs::read_file(fs::sidecar_path(posix), bytes) == 0) {
        auto entry = fs::appledouble_entry(bytes, 2);
        if (!entry)
            return kResNotFound;
        fork.assign(entry->data(), entry->size());
    } else if (fs::read_file(posix + ".rsrc", fork) != 0) {
        return kResNotFound;
    }
    if (map.parse(fork) != 0) {
        qib_error("%s: unreadable resource fork (%s)", shown, map.error().c_str());
        return -1;
    }
    return 0;
}

// The symbol "#I" is bound to the class being defined while an external's main runs; a load
// nested inside another puts the outer binding back.
class InstallBinding {
public:
    // sym_ must stay declared before saved_, since members are initialised in declaration order
    // and saved_ is read through sym_.
    explicit InstallBinding(t_symbol *cls) : sym_(gensym("#I")), saved_(symbol_thing(sym_))
    {
        // The cast only carries the class's symbol in the binding slot; it is not an object, and
        // code reading "#I" has to cast it back.
        symbol_setthing(sym_, reinterpret_cast<t_object *>(cls));
    }
    ~InstallBinding() { symbol_setthing(sym_, saved_); }
    InstallBinding(const InstallBinding &) = delete;
    InstallBinding &operator=(const InstallBinding &) = delete;

private:
    t_symbol *sym_;
    t_object *saved_;
};

// Defines the class under `classname` by calling the external's entry point once.
void define_class(void (*entry)(long), const char *filename, const char *classname, const char *alias_name,
                  short path)
{
    t_symbol *cls = gensym(classname);
    auto *newmess = reinterpret_cast<t_messlist *>(sysmem_newptrclear(sizeof(t_messlist)));
    if (!newmess) {
        qib_error("%s: out of memory", classname);
        return;
    }
    newmess->m_sym = cls; // setup fills it in; the class keeps a copy of its own
    InstallBinding binding(cls);
    c_setup(newmess, cls, path, filename);
    // main runs once, after c_setup has tied newmess to the class and while "#I" is bound. The
    // binding lasts to the end of the function, so alias and c_install see it too.
    entry(0);
    if (std::strcmp(alias_name, classname) != 0)
        alias(alias_name);
    c_install(nullptr);
    sysmem_freeptr(newmess);
}

std::string bundle_name(const char *filename)
{
    std::string n = filename;
    // "dial.qbo" becomes "dial", while a name that is nothing but ".qbo" is kept whole, so the
    // result is not emptied by the cut.
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".qbo") == 0)
        n.resize(n.size() - 4);
    return n;
}

// The loader's text names files as the file system spells them (UTF-8); the console is Mac Roman.
void post_captured(const std::string &text)
{
    for (const std::string &piece : dl::pieces(utf8_to_macroman(text)))
        post(" %s", piece.c_str());
}

std::string full_pathname(short path, const char *filename)
{
    char buf[QIB_MAX_PATH_CHARS];
    // When no full path can be made, the message still gets the plain file name.
    if (path_topathname(path, filename, buf) != 0)
        return filename;
    return buf;
}

// A fragment cannot be prepared here: what the fragment loader reports for every request.
t_symbol *refuse_fragment(const char *classname)
{
    qib_error("can't fragload %s (missing %s), err %d", classname, "code fragment support",
              static_cast<int>(kFragmentUnsupported));
    return nullptr;
}

// Loads the bundle `filename` in `path` and defines its class; `known_folder` when the caller has
// just seen that it is a folder.
short load_bundle(const char *filename, const char *classname, short path, bool known_folder)
{
    if (!classname || !plain_component(filename))
        return -1;
    t_fspec spec;
    if (short err = path_tospec(path, filename, &spec))
        return err;
    // The alias differs from the class name only when the caller passed the same text for file and
    // class and path_tospec wrote another spelling into spec.name; define_class then registers
    // that spelling as well.
    std::string alias_name = classname;
    if (std::strcmp(filename, classname) == 0)
        alias_name = spec.name;
    std::string posix;
    if (short err = resolve_file(path, filename, posix))
        return err;
    struct stat st;
    if (!known_folder && (::stat(posix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        qib_error("%s: unable to create object bundle", classname);
        return -1;
    }
    // The executable is named like the bundle as it is spelled on disk.
    std::string name = bundle_name(posix.substr(posix.rfind('/') + 1).c_str());
    // For "/x/dial.qbo" this gives "/x/dial.qbo/Contents/MacOS/dial". A path without a slash also
    // works, because rfind's npos plus one is zero.
    std::string executable = posix + "/Contents/MacOS/" + name;
    // A bundle's 'Ocfm' resource named a code fragment to load instead; the executable is loaded
    // whatever its resources say.
    dl::StderrCapture capture;
    // Capturing has to begin before dl::open for the loader's stderr output to be caught. If it
    // cannot start, the text in why is posted instead.
    bool capturing = capture.start();
    std::string why;
    // A crash while the bundle's constructors or its main run names it.
    struct Loading {
        explicit Loading(const char *name) { fatal_loading(name); }
        ~Loading() { fatal_loading(nullptr); }
    } loading(classname);
    dl::Library *lib = dl::open(executable, &why);
    std::uintptr_t lo = 0, hi = 0;
    // The code range is recorded under the class name before main is looked up, so it is known
    // while main runs and also when there is no main and the library stays loaded.
    if (lib && dl::address_range(lib, &lo, &hi))
        fatal_code_add(classname, lo, hi);
    // The loader's reason is added to the capture before the text is taken, so one text holds both
    // the stderr output and the reason.
    if (!lib && capturing)
        capture.write(why + "\n");
    std::string captured = capture.take_text();
    if (!lib) {
        qib_error("%s: unable to load object bundle executable", classname);
        post_captured(capturing ? captured : why);
        return -1;
    }
    auto entry = reinterpret_cast<void (*)(long)>(dl::symbol(lib, "main"));
    if (!entry) {
        qib_error("%s: unable to load extern, object has no 'main' function", classname);
        return -1; // the bundle stays loaded
    }
    define_class(entry, filename, classname, alias_name.c_str(), path);
    return 0;
}

} // namespace

void external_store_filevolume(t_class *c, short vol)
{
    // The number itself is stored in the pointer slot, so nothing is allocated or freed;
    // external_vol reverses the cast.
    if (c)
        class_extra_store(c, filevolume_key(), reinterpret_cast<void *>(static_cast<intptr_t>(vol)));
}

void external_list()
{
    post("Installed external objects:");
    t_hashtab *space = class_namespace_fromsym(box_space());
    long n = 0;
    t_symbol **keys = nullptr;
    if (!space || hashtab_getkeys(space, &n, &keys) != 0 || !keys)
        return;
    // The keys are copied so that the table's array can be freed at once, before the early exits
    // of the loop below.
    std::vector<t_symbol *> names(keys, keys + n);
    freebytes(keys, static_cast<std::size_t>(n) * sizeof(t_symbol *));
    std::sort(names.begin(), names.end(),
              [](t_symbol *a, t_symbol *b) { return std::strcmp(a->s_name, b->s_name) < 0; });
    for (t_symbol *name : names) {
        short vol = external_vol(name);
        if (!vol)
            continue;
        // The sign tells where a class came from: positive is a collective, negative a folder
        // whose path can be printed, and zero, skipped above, is not an external.
        if (vol >= 1) {
            post(" %s (installed from a collective)", name->s_name);
            continue;
        }
        char folder[QIB_MAX_PATH_CHARS];
        if (path_topathname(vol, "", folder) != 0)
            continue;
        // Folder "a/b" and folder "a/b/" both print the name "dial" as "a/b/dial".
        std::size_t len = std::strlen(folder);
        post(" %s%s%s", folder, len && folder[len - 1] == '/' ? "" : "/", name->s_name);
    }
}

} // namespace qib

using namespace qib;

extern "C" {

short external_load(const char *filename, short path, t_symbol *classname)
{
    if (!classname || !plain_component(filename))
        return -1;
    // This runs before the disk is examined, so a class in an open collective takes precedence
    // over a file of the same name.
    if (g_xpcoll_extload(filename, classname, path) == 0)
        return 0; // the class came from an open collective
    char suffix[256] = "";
    t_fourcc type = 0;
    if (fileformat_ispkg(filename, path, suffix, &type)) {
        // Either the package type or the suffix is enough. A package with neither is turned down
        // without a message, and its resource fork is not read.
        if (type == kBundleType || std::strcmp(suffix, ".qbo") == 0)
            return load_bundle(filename, classname->s_name, path, true);
        return -1;
    }
    std::string posix;
    if (short err = resolve_file(path, filename, posix))
        return err;
    fs::ResourceMap map;
    if (short err = read_resource_fork(posix, filename, map))
        return err;
    // external_fragload answers null on each of its paths, so a file with a 'cfrg' resource also
    // ends in -1; the message below is for a fork without one.
    if (map.find(kCfrg, 0))
        return external_fragload(nullptr, filename, classname->s_name, path, 0) ? 0 : -1;
    qib_error("%s: not available for PowerPC", filename);
    return -1;
}

short external_bundleload(void *memory, const char *filename, const char *classname, short path)
{
    if (memory) {
        qib_error("can't load extern %s from memory", filename);
        return -1;
    }
    // The caller has not checked for a folder here, so load_bundle does its own stat.
    return load_bundle(filename, classname, path, false);
}

t_symbol *external_fragload(void *memory, const char *filename, const char *classname, short path,
                            short lookup)
{
    if (g_qib_nocfmload) {
        // A path below 1 is a folder and is shown in full; a positive one belongs to a collective,
        // so the bare name is shown.
        std::string shown = path < 1 ? full_pathname(path, filename) : std::string(filename);
        qib_error("%s: loading old CFM externals disabled", shown.c_str());
        return nullptr;
    }
    if (memory)
        return refuse_fragment(classname);
    t_fspec spec;
    if (path_tospec(path, filename, &spec))
        return nullptr;
    std::string fragment = std::strcmp(filename, classname) == 0 ? spec.name : classname;
    // The offset and length are discarded: the lookup only tests that the fragment exists. If it
    // does not, null comes back without the refusal message.
    if (lookup) {
        int32_t offset = 0, length = 0;
        if (GetFragmentOffsetAndSize(&spec, fragment.c_str(), &offset, &length))
            return nullptr;
    }
    return refuse_fragment(classname);
}

short GetFragmentOffsetAndSize(const t_fspec *spec, const char *name, int32_t *offset, int32_t *length)
{
    if (!spec || !name)
        return -1;
    std::string posix;
    if (resolve_file(spec->path, spec->name, posix))
        return -1;
    fs::ResourceMap map;
    if (read_resource_fork(posix, spec->name, map))
        return -1;
    const fs::Resource *r = map.find(kCfrg, 0);
    if (!r)
        return -1;
    std::uint32_t count = 0;
    std::vector<FragmentMember> members = cfrg_members(r->data, &count);
    // This is the count the resource claims, which can exceed the members walked: a claim of 5
    // with the second member cut short posts 5 and compares one.
    if (g_qib_debug)
        post("%ld fragments in file", static_cast<long>(count));
    for (std::size_t i = 0; i < members.size(); ++i) {
        const FragmentMember &m = members[i];
        if (g_qib_debug)
            post("fragment %d %s?", static_cast<int>(i), m.name.c_str());
        // The first match wins and case is ignored. offset and length may be null, and they are
        // written only on a match.
        if (stringcasecmp(m.name.c_str(), name) == 0) {
            if (offset)
                *offset = static_cast<int32_t>(m.offset);
            if (length)
                *length = static_cast<int32_t>(m.length);
            if (g_qib_debug)
                post("->found it at %ld len %ld", static_cast<long>(m.offset), static_cast<long>(m.length));
            return 0;
        }
    }
    if (g_qib_debug)
        post("not found");
    return -1;
}

// Returns null on both paths; what differs is whether the message says the file was not found or
// that its fragment cannot be loaded.
void *resource_install(const char *name)
{
    t_fourcc types[8];
    short n = 0;
    typelist_make(types, 2, &n);
    char copy[QIB_MAX_FILENAME_CHARS];
    std::snprintf(copy, sizeof copy, "%s", name ? name : "");
    short path = 0;
    t_fourcc type = 0;
    // The name is checked before the search, so an empty name, one from a null pointer, or one
    // with a slash is never looked for.
    if (!plain_component(copy) || locatefile_extended(copy, &path, &type, types, n)) {
        qib_error("can't find %s to install", copy);
        return nullptr;
    }
    qib_error("can't fragload %s, err %d", copy, static_cast<int>(kFragmentUnsupported));
    return nullptr;
}

short force_install(void)
{
    bug("force_install: no longer supported");
    return 0;
}

short external_close(short) { return 0; } // resource files are read whole; nothing stays open

// found and the result are separate answers: 0 with null means no such class, while 1 with null
// means the name counts as known but no object was made.
void *auxtable_search(short *found, t_symbol *name, short argc, t_atom *argv)
{
    if (found)
        *found = 0;
    // Under low memory the name is not looked up at all, and found is 1 even for an unknown one.
    if (g_qib_memislow) {
        if (found)
            *found = 1;
        return nullptr;
    }
    t_class *c = name ? class_findbyname_casefree(box_space(), name) : nullptr;
    if (!c)
        return nullptr;
    if (found)
        *found = 1;
    // The object is made under the class's own symbol, since the caseless lookup may have matched
    // a different spelling from the caller's.
    return object_new_typed(box_space(), c->c_sym, argc, argv);
}

void *auxtable_checkname(const char *name, short argc, t_atom *argv)
{
    if (!name)
        return nullptr;
    t_class *c = class_findbyname_casefree(box_space(), gensym(name));
    return c ? object_new_typed(box_space(), c->c_sym, argc, argv) : nullptr;
}

t_symbol *auxtable_checksym(t_symbol *name)
{
    t_class *c = name ? class_findbyname_casefree(box_space(), name) : nullptr;
    return c ? c->c_sym : nullptr;
}

short external_vol(t_symbol *name)
{
    // Unlike the auxtable lookups this one is not the caseless search. An unknown class and a
    // class stored with volume 0 both answer 0.
    t_class *c = name ? class_findbyname(box_space(), name) : nullptr;
    if (!c)
        return 0;
    return static_cast<short>(reinterpret_cast<intptr_t>(class_extra_lookup(c, filevolume_key())));
}

short IsExternal(t_symbol *name) { return external_vol(name) != 0 ? 1 : 0; }

void newobject_reset(void) {}
void Install(void) {}
void external_installicon(t_symbol *, method, short) {}

short vstplug_load(long show, const char *name, long, const t_fspec *spec)
{
    if (show) {
        // The spec's name is preferred when it is not empty, then name, then an empty string, so
        // the message is never handed a null. The result is 0 whether or not it is shown.
        const char *shown = spec && spec->name[0] ? spec->name : (name ? name : "");
        ouchstring("The plug-in %s needs to be updated for Brontel 3.0", shown);
    }
    return 0;
}

} // extern "C"
