// What completes the collectives: resource collectives (the named resources of a file's
// sidecar), the resource store that "rsrc" entries are installed into, externals stored in a
// collective (a bundle is rebuilt in the temporary folder and loaded from there), the temporary
// folder itself, and the encryptor bindings. Main thread only.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qib/qib_collective.h>

#include "files/collective.h"
#include "files/loader.h"
#include "files/paths.h"
#include "files/standalone.h"
#include "files/upcalls.h"
#include "kernel/method_table.h"
#include "platform/files/posix_fs.h"
#include "platform/files/resource_map.h"

namespace qib {

namespace {
// Gets code and resources out of a collective to where the system can use them. For an external,
// extload finds the entry and machoload writes the bundle as real files in the temporary folder,
// then hands it to the loader. xpcoll_init must run first: it makes that folder, and while
// s_tempfolder is empty no bundle is rebuilt. Sidecar resources take another path:
// xpcoll_newresfile parses them into a map the collective carries, and xpcoll_resdirectory turns
// the map into entries. The encryptor table filled by xpcoll_setencrypt is what the writer
// consults for each entry it adds.
constexpr short kResExists = -194; // the temporary file holds one of that type and id
} // namespace

namespace {

constexpr t_fourcc kFragment = QIB_FOURCC('i', 'L', 'a', 'F');
constexpr t_fourcc kBundle = QIB_FOURCC('i', 'L', 'a', 'X');
constexpr t_fourcc kOldFragment = QIB_FOURCC('q', 'I', 'b', 'L');

// Set together with s_temppath once the folder exists, and cleared together in xpcoll_close. Empty
// means there is no folder to rebuild into.
std::string s_tempfolder;
short s_temppath = 0;
unsigned s_bundle_serial = 0;

// One binding per entry type. The table owns the instance and frees it when the binding is removed
// or at close.
struct Encryptor {
    t_fourcc type;
    t_symbol *name;
    t_object *instance;
    t_symbol *decryptor;
};
std::vector<Encryptor> s_encryptors;

// Spells a type code as its four characters, top byte first: 0x72737263 gives "rsrc". A zero code
// gives an empty string.
std::string code_text(t_fourcc t)
{
    char s[5] = {char(t >> 24), char(t >> 16), char(t >> 8), char(t), 0};
    return s;
}

} // namespace

// The folder's name: the program's identifier formatted with "%s-qbt", the part after its last
// '.', cut to 19 characters when longer than 20.
std::string xpcoll_tempfolder_name(const char *identifier)
{
    // For example "org.demo.Player" becomes "org.demo.Player-qbt" and then "Player-qbt". The
    // suffix goes on before the cut at the dot, so the result is never empty.
    std::string n = std::string(identifier) + "-qbt";
    if (auto dot = n.rfind('.'); dot != std::string::npos)
        n = n.substr(dot + 1);
    // A name of exactly 20 characters stays whole; one of 21 loses its last two.
    if (n.size() > 20)
        n.resize(19);
    return n;
}

namespace {

// A name that is one plain path component, as given, or a generated one.
std::string one_component(const std::string &name)
{
    // The name comes from the collective's data. A slash or ".." in it would put the folder
    // outside the temporary folder, and 255 bytes is the usual limit for one component.
    bool plain = !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
                 name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
    if (plain)
        return name;
    return "bundle-" + std::to_string(++s_bundle_serial) + ".qbo";
}

// Writes a file inside an open folder, never following a link there.
bool write_at(int dir, const char *name, const std::string &bytes)
{
    // O_EXCL makes an existing file an error, so the bytes always land in a new file. Mode 0700
    // leaves the bundle's executable runnable.
    int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than asked, so the loop goes on from `done`; an interrupted
        // call is simply repeated.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result decides too.
    return ::close(fd) == 0;
}

// A folder made inside an open folder, opened without following links.
int mkdir_at(int dir, const char *name)
{
    // The caller owns the descriptor and closes it. A folder that already exists counts as a
    // failure, which is why machoload removes the old tree first.
    if (::mkdirat(dir, name, 0700) != 0)
        return -1;
    return ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

t_xpcentry *entry_named(t_xpcoll *x, const std::string &lcname)
{
    return xpcoll_getnamedentry(x, gensym(lcname.c_str()));
}

// Rebuilds a bundle stored in a collective into the temporary folder and loads it from there.
short machoload(t_xpcoll *x, t_xpcentry *e, const std::string &lcname, const char *filename,
                t_symbol *classname)
{
    std::string bundle_bytes;
    if (!xpcoll_entry_bytes(x, e, bundle_bytes))
        return fs::kIoErr;
    // The parts are sibling entries named after the bundle without its ending: "foo.qbo" leads to
    // "foo/plist", "foo/executable" and "foo/resource". The lower-case name is used because
    // entries are looked up by their lower-case key.
    std::string base = lcname;
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".qbo") == 0)
        base.resize(base.size() - 4);
    t_xpcentry *plist = entry_named(x, base + "/plist");
    t_xpcentry *exec = entry_named(x, base + "/executable");
    t_xpcentry *res = entry_named(x, base + "/resource");
    std::string plist_bytes, exec_bytes, res_bytes;
    // The plist and the resource file are optional. One that can't be read is reported and then
    // treated as absent, while a missing executable ends the load.
    if (plist && !xpcoll_entry_bytes(x, plist, plist_bytes)) {
        qib_error("%s: error opening Info.plist in collective", filename);
        plist = nullptr;
    }
    if (res && !xpcoll_entry_bytes(x, res, res_bytes)) {
        qib_error("%s: error opening Resource file in collective", filename);
        res = nullptr;
    }
    if (!exec || !xpcoll_entry_bytes(x, exec, exec_bytes))
        return -1;
    if (s_tempfolder.empty())
        return -1;
    // This can differ from `filename` when that isn't a plain component; from here on the folder
    // on disk, and what the loader is given, go by this name.
    const std::string folder = one_component(filename);
    // The files inside go by the name without ".qbo": "foo.qbo" holds Contents/MacOS/foo and
    // Contents/Resources/foo.rsrc.
    std::string stem = folder;
    if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".qbo") == 0)
        stem.resize(stem.size() - 4);
    int top = ::open(s_tempfolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (top < 0)
        return -1;
    fs::remove_tree(s_tempfolder + "/" + folder); // an older bundle of that name
    bool ok = false;
    // Each level is made relative to the descriptor of the one above, so no step walks a full path
    // again. A failure leaves -1 in that level and all deeper ones, and the single test on `macos`
    // covers the whole chain.
    int b = mkdir_at(top, folder.c_str());
    int contents = b >= 0 ? mkdir_at(b, "Contents") : -1;
    int macos = contents >= 0 ? mkdir_at(contents, "MacOS") : -1;
    if (macos >= 0) {
        ok = write_at(macos, stem.c_str(), exec_bytes);
        if (ok && plist)
            ok = write_at(contents, "Info.plist", plist_bytes);
        if (ok && res) {
            int resources = mkdir_at(contents, "Resources");
            // Room enough: the stem has at most 255 bytes, and ".rsrc" with its final zero adds 6.
            char rname[300];
            std::snprintf(rname, sizeof rname, "%s.rsrc", stem.c_str());
            ok = resources >= 0 && write_at(resources, rname, res_bytes);
            if (resources >= 0)
                ::close(resources);
        }
    }
    // Descriptors that were never opened are -1 and are passed over, so success and failure share
    // this clean-up.
    for (int fd : {macos, contents, b, top})
        if (fd >= 0)
            ::close(fd);
    if (!ok) {
        qib_error("%s: can't rebuild the bundle in the temporary folder", filename);
        return -1;
    }
    // Without a class name the external is registered under the entry's own name, not under a
    // generated folder name.
    return g_files_up.external_load(folder.c_str(), s_temppath, classname ? classname : gensym(filename));
}

// Here `path` is the volume id of a mounted collective, not an ordinary folder; an id that names
// none gives -1. A fragment is looked for before a bundle of the same name.
short extload(const char *filename, t_symbol *classname, short path)
{
    if (path <= 0 || !filename)
        return -1;
    t_xpcoll *x = xpcoll_fromvolid(path);
    if (!x)
        return -1;
    const std::string lc = xpcoll_lower(filename);
    t_symbol *key = gensym(lc.c_str());
    t_xpcentry *frag = xpcoll_gettypenamedentry(x, key, kFragment);
    t_xpcentry *bundle = frag ? nullptr : xpcoll_gettypenamedentry(x, key, kBundle);
    t_xpcentry *e = frag ? frag : bundle;
    if (!e)
        return -1;
    // Code runs only from the collective that travels with the program.
    if (!single_owns(x)) {
        qib_error("%s: externals load only from the program's own collective", e->e_name->s_name);
        return -1;
    }
    // Fragments are still found, so that the user gets a message naming the entry instead of a
    // plain "not found".
    if (frag) {
        qib_error("%s: code fragments cannot be loaded on this system", e->e_name->s_name);
        return -1;
    }
    return machoload(x, e, lc, e->e_name->s_name, classname);
}

} // namespace

const std::string &xpcoll_tempfolder() { return s_tempfolder; }
short xpcoll_temppath() { return s_temppath; }

t_xpcoll *xpcoll_newresfile(t_symbol *name, short path)
{
    if (!name)
        return nullptr;
    std::string posix;
    if (resolve_file(path, name->s_name, posix))
        return nullptr;
    struct stat st;
    if (stat(posix.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    std::string sidecar;
    if (fs::read_file(fs::sidecar_path(posix), sidecar))
        return nullptr;
    // In the AppleDouble format entry id 2 is the resource fork. A sidecar without one yields no
    // collective.
    auto fork = fs::appledouble_entry(sidecar, 2);
    if (!fork)
        return nullptr;
    // The map is ours to delete until it is stored in c_resmap below, so both early returns free
    // it.
    auto *map = new fs::ResourceMap;
    if (map->parse(*fork)) {
        qib_error("%s: %s", name->s_name, map->error().c_str());
        delete map;
        return nullptr;
    }
    // The volume id is taken only after the sidecar has parsed. Ids are not reused, and a file
    // without usable resources should not use one up.
    t_xpcoll *x = xpcoll_new(name, path, nullptr, xpcoll_takevol());
    if (!x) {
        delete map;
        return nullptr;
    }
    x->c_resmap = map;
    // Nonzero marks a resource collective; volume 12 gives 1012.
    x->c_resource = static_cast<short>(1000 + x->c_vol);
    return x;
}

short xpcoll_resdirectory(t_xpcoll *x)
{
    if (!x || !x->c_resmap)
        return -1;
    // Entries are appended type by type in this order, not in the order of the file. When a TEXT
    // and a PICT resource share a name, the TEXT entry comes first in the list.
    const t_fourcc order[] = {QIB_FOURCC('q', 'i', 'b', 'b'), QIB_FOURCC('T', 'E', 'X', 'T'),
                              QIB_FOURCC('P', 'I', 'C', 'T'), kOldFragment,
                              QIB_FOURCC('J', 'P', 'E', 'G'), QIB_FOURCC('G', 'I', 'F', 'f'),
                              QIB_FOURCC('M', 'o', 'o', 'V'), QIB_FOURCC('M', 'P', 'E', 'G'),
                              QIB_FOURCC('M', 'P', 'G', ' '), QIB_FOURCC('B', 'M', 'P', ' '),
                              QIB_FOURCC('T', 'I', 'F', 'F')};
    for (t_fourcc t : order) {
        for (const fs::Resource &r : x->c_resmap->resources()) {
            // Entries are found by name, so a resource without one is passed over.
            if (r.type != t || r.name.empty())
                continue;
            t_xpcentry *e = xpcoll_newentry(x);
            if (!e)
                return -108;
            const std::string lc = xpcoll_lower(r.name);
            // Both names become lower case here, unlike entries of a collective file, where e_name
            // keeps its spelling.
            e->e_name = e->e_lcname = gensym(lc.c_str());
            e->e_type = t == kOldFragment ? kFragment : t;
            e->e_id = r.id;
            // Capped so that a size too large for 32 bits can't wrap round to a small one.
            e->e_length32 = static_cast<uint32_t>(std::min<std::size_t>(r.data.size(), UINT32_MAX));
            e->e_flags = XPCOLL_ENTRY_FROMFORK;
            // Patchers and texts with an id below 2000 are marked open: 1999 is, 2000 is not.
            if ((t == QIB_FOURCC('q', 'i', 'b', 'b') || t == QIB_FOURCC('T', 'E', 'X', 'T')) && r.id < 2000)
                e->e_flags |= XPCOLL_ENTRY_OPEN;
            xpcoll_append(x, e);
        }
    }
    return 0;
}

short xpcoll_loadresource(t_xpcoll *x, t_xpcentry *e, t_handle *h)
{
    if (!x || !e || !h)
        return -1;
    *h = nullptr;
    std::string bytes;
    if (!xpcoll_entry_bytes(x, e, bytes))
        return -192; // no such resource
    // An entry without bytes still gives a handle, of size 0. `*h` stays null on the failures from
    // here up to the argument test.
    t_handle out = sysmem_newhandle(static_cast<long>(bytes.size()));
    if (!out)
        return -108;
    if (!bytes.empty())
        std::memcpy(*out, bytes.data(), bytes.size());
    *h = out;
    return 0;
}

void xpcoll_copyresources(t_xpcoll *x)
{
    // One resource that fails is reported and the walk goes on, so the others are still installed.
    // Entries must have been loaded before this runs.
    for (t_xpcentry *e = x->c_entries; e; e = e->e_next) {
        if (e->e_type != kTypeRsrc)
            continue;
        std::string bytes;
        if (!xpcoll_entry_bytes(x, e, bytes)) {
            qib_error("%s: can't read resource %s %ld", x->c_name->s_name, code_text(e->e_restype).c_str(),
                      long(e->e_id));
            continue;
        }
        const char *name = e->e_resname ? e->e_resname->s_name : "";
        short err =
            g_files_up.resource_install(e->e_restype, static_cast<short>(e->e_id), name, std::move(bytes));
        // One already there (a second mount of the same collective) stays as it is.
        if (err && err != kResExists)
            qib_error("%s: can't copy resource %s %ld", x->c_name->s_name, code_text(e->e_restype).c_str(),
                      long(e->e_id));
    }
}

// The instance stays owned by the table, so the caller must not free it. Both outputs are left
// untouched when the result is false.
bool xpcoll_encryptor(t_fourcc type, t_object **instance, t_symbol **decryptor)
{
    for (const Encryptor &r : s_encryptors)
        if (r.type == type) {
            *instance = r.instance;
            *decryptor = r.decryptor;
            return true;
        }
    return false;
}

void xpcoll_free_encryptors()
{
    for (Encryptor &r : s_encryptors)
        if (r.instance)
            freeobject(r.instance);
    // Emptying the table keeps a second call from freeing the same instances again.
    s_encryptors.clear();
}

} // namespace qib

using namespace qib;

namespace {

void *remove_private_folder(void *)
{
    fs::remove_private_temp_folder();
    return nullptr;
}

long sniff_collective(const unsigned char *bytes, long n, long, const unsigned short *)
{
    // These are the first 8 bytes that every written collective starts with: the type and a
    // big-endian chunk size of 16. The length is tested first, so a shorter buffer is never read
    // past its end.
    return n >= 8 && std::memcmp(bytes, "qb@c", 4) == 0 && bytes[4] == 0 && bytes[5] == 0 && bytes[6] == 0 &&
           bytes[7] == 16;
}

} // namespace

extern "C" {

// The sniffer and the loading hook are set before the folder is tried. If the folder can't be
// made, collectives can still be recognised, and only rebuilding bundles fails.
void xpcoll_init(void)
{
    xpcoll_reset_for_test();
    fileformat_installsniffer(kTypeCollective, sniff_collective, 8, nullptr);
    g_xpcoll_extload = extload;
    // The temporary folder: inside the process's private temporary folder, made afresh.
    const std::string &priv = fs::private_temp_folder();
    if (priv.empty())
        return;
    const std::string name = xpcoll_tempfolder_name("Brontelrific");
    const std::string folder = priv + "/" + name;
    // mkdir fails on an existing folder, so what an earlier call left has to go first.
    fs::remove_tree(folder);
    if (::mkdir(folder.c_str(), 0700) != 0) {
        std::printf("error %d creating folder %s\n", fs::code_from_errno(errno), name.c_str());
        return;
    }
    s_tempfolder = folder;
    s_temppath = path_register(folder);
    // The private temporary folder that holds it goes at quit with everything in it.
    static bool once = [] {
        // Done inside a static's initialiser, so calling xpcoll_init again adds no second quit
        // task.
        quittask_install(reinterpret_cast<method>(remove_private_folder), nullptr);
        return true;
    }();
    (void)once;
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir >= 0) {
        write_at(dir, "oobo", std::string(1, '\x01'));
        ::close(dir);
    }
}

// Removes only the folder for bundles; the private folder around it is left to the quit task.
// Clearing the path id makes xpcoll_istemppath answer 0 again.
void xpcoll_close(void)
{
    xpcoll_free_encryptors();
    if (!s_tempfolder.empty())
        fs::remove_tree(s_tempfolder);
    s_tempfolder.clear();
    s_temppath = 0;
}

short xpcoll_extload(const char *filename, t_symbol *classname, short path)
{
    return extload(filename, classname, path);
}

void xpcoll_inittemppath(void) {}
void xpcoll_addtemppathtosearchpath(void) {}
void xpcoll_copylibraries(t_xpcoll *) {}

// The test for zero matters because s_temppath is 0 while there is no folder, and path 0 must not
// match it.
short xpcoll_istemppath(short path) { return path && path == s_temppath ? 1 : 0; }

// A null or empty class name removes the type's binding. Otherwise the class is created and asked
// once for its decipherer, and the binding is stored only if both steps work.
void xpcoll_setencrypt(t_fourcc type, t_symbol *classname)
{
    auto it = std::find_if(s_encryptors.begin(), s_encryptors.end(),
                           [&](const Encryptor &r) { return r.type == type; });
    if (!classname || !classname->s_name[0]) {
        if (it != s_encryptors.end()) {
            if (it->instance)
                freeobject(it->instance);
            s_encryptors.erase(it);
        }
        return;
    }
    if (it != s_encryptors.end()) {
        it->name = classname; // the earlier instance and its decipherer stay
        return;
    }
    auto *inst = static_cast<t_object *>(newinstance(classname, 0, nullptr));
    if (!inst) {
        qib_error("setencrypt: unable to create %s object", classname->s_name);
        return;
    }
    method m = zgetfn(inst, gensym("decryptor"));
    if (!m) {
        qib_error("setencrypt: encryptor doesn't support decryptor message.");
        freeobject(inst);
        return;
    }
    t_symbol *decryptor = nullptr;
    // The method is called through an untyped pointer, so this signature has to match what the
    // class implements: it stores the decipherer's class name through the second argument.
    call_method<void *(void *, t_symbol **)>(m, inst, &decryptor);
    // From here the table owns the instance. A class that gave no name gets the empty symbol, so
    // readers of the table get a symbol and not null.
    s_encryptors.push_back({type, classname, inst, decryptor ? decryptor : gensym("")});
}

} // extern "C"
