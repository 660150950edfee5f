// Collective and entry objects: mounting, lookup by name, opening an entry as a file handle,
// loading the start-up patchers, and the references that decide when a collective goes away.
#include "files/collective.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <qib/qib_message.h>

#include "files/filehandle.h"
#include "files/loader.h"
#include "files/paths.h"
#include "kernel/method_table.h"
#include "kernel/live.h"
#include "platform/files/posix_fs.h"
#include "platform/files/resource_map.h"

namespace qib {

// Keeps the mounted collectives in one list and finds them by volume number or by the names of
// their entries. Mounting creates the object, reads its directory and may load its start-up
// entries; opening an entry copies its bytes into memory and answers a file handle over the copy.
// Lifetime goes by count: the mount and each open entry hold a reference, and the last release
// unlists and frees the collective. A load can therefore end with the collective gone, so the
// mounting code looks it up again by volume.
bool g_xpcoll_standalone = false;
bool g_xpcoll_nopclose = false;

namespace {

constexpr t_fourcc kText = QIB_FOURCC('T', 'E', 'X', 'T');

t_messlist *s_coll_class = nullptr;
t_messlist *s_entry_class = nullptr;
std::once_flag s_classes_once;
// Collectives made with a nonzero volume, in the order they were made. Searches answer the first
// match, so an earlier mount wins over a later one.
std::vector<t_xpcoll *> s_open;
// Numbers rise from 10 and are not given back when a collective goes, so an old number does not
// come to mean a newer collective.
short s_nextvol = 10;

void entry_free(t_xpcentry *) {}

// Runs when the object is freed, by whichever route, and releases what the collective owns:
// entries, file handle or memory copy, arguments, resource map and index.
void coll_free(t_xpcoll *x)
{
    for (t_xpcentry *e = x->c_entries; e;) {
        // The link is read first, since freeing the entry takes it away.
        t_xpcentry *next = e->e_next;
        freeobject(&e->e_obj);
        e = next;
    }
    x->c_entries = x->c_last = nullptr;
    if (x->c_fh) {
        if (x->c_writing)
            sysfile_saveabort(x->c_fh);
        else
            sysfile_close(x->c_fh);
    }
    x->c_fh = nullptr;
    if (x->c_data)
        sysmem_freehandle(x->c_data);
    x->c_data = nullptr;
    delete[] x->c_argv;
    x->c_argv = nullptr;
    delete x->c_resmap;
    x->c_resmap = nullptr;
    delete x->c_index;
    x->c_index = nullptr;
    // Unlisting here as well covers a collective freed without going through xpcoll_dereference;
    // when it is already off the list this does nothing.
    std::erase(s_open, x);
}

// Closing an entry's handle drops the reference the open took.
void *coll_fclose(t_xpcoll *x)
{
    // This may be the last reference, so x must not be touched afterwards.
    xpcoll_dereference(x);
    return nullptr;
}

void classes()
{
    // Runs once however many collectives are made; the functions that create objects here call
    // classes() first, because the class pointers are null until then.
    std::call_once(s_classes_once, [] {
        c_setup(nullptr, nullptr, 0, nullptr);
        c_new(gensym("xpcoll"), reinterpret_cast<method>(coll_free), sizeof(t_xpcoll), 1, 0);
        add_direct<&coll_fclose>("fclose");
        c_install(&s_coll_class);
        c_setup(nullptr, nullptr, 0, nullptr);
        c_new(gensym("xpcentry"), reinterpret_cast<method>(entry_free), sizeof(t_xpcentry), 1, 0);
        c_install(&s_entry_class);
    });
}

// Changes only ASCII capitals, so "Init*A" becomes "init*a" and bytes above 127 stay as they are
// whatever the locale. Names must be lowered this way before a lookup.
std::string lower(std::string_view s)
{
    std::string out(s);
    for (auto &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

// Compares the pointer without following it, so it can be asked about a collective that may
// already be freed.
bool listed(t_xpcoll *x) { return x && std::find(s_open.begin(), s_open.end(), x) != s_open.end(); }

// A memory handle over a copy of the bytes, owned by the handle and released on close.
t_filehandle memory_handle(const std::string &bytes)
{
    t_handle h = sysmem_newhandle(bytes.size());
    if (!h)
        return nullptr;
    if (!bytes.empty())
        std::memcpy(*h, bytes.data(), bytes.size());
    auto *f = new (std::nothrow) _filestruct;
    if (!f) {
        // The file structure does not own the bytes yet, so they are released here.
        sysmem_freehandle(h);
        return nullptr;
    }
    f->f_flags = SYSFILE_COLLECTIVE;
    f->f_data = h;
    f->f_length = static_cast<int64_t>(bytes.size());
    return f;
}

// An entry with a decipherer: an instance of that class turns the open handle into the plain
// bytes. The entry's bytes are the outside object's business only.
short decipher(t_xpcentry *e, t_filehandle *fh)
{
    t_object *inst = static_cast<t_object *>(newinstance(e->e_decryptor, 0, nullptr));
    // Stays null if the class cannot be instantiated, has no "decrypt" method or produces nothing;
    // all three end in the same error below.
    t_handle result = nullptr;
    if (inst) {
        if (method m = zgetfn(inst, gensym("decrypt")))
            call_method<void *(void *, t_filehandle, t_handle *)>(m, inst, *fh, &result);
        freeobject(inst);
    }
    // The incoming handle is closed on success and failure alike, so the caller is left with
    // either a new handle or null.
    sysfile_close(*fh);
    *fh = nullptr;
    if (!result) {
        qib_error("Unable to open entry %s", e->e_name->s_name);
        return -1;
    }
    std::string bytes(*result, sysmem_handlesize(result));
    sysmem_freehandle(result);
    *fh = memory_handle(bytes);
    return *fh ? 0 : -1;
}

// One entry loaded as a document from the collective's volume.
void load_entry(t_xpcoll *x, t_xpcentry *e)
{
    void *r = fileload_extended(e->e_name->s_name, x->c_vol, e->e_type, x->c_argc, x->c_argv, nullptr);
    // A client callback takes over completely: it is given the result even when that is null, and
    // no "frontcoll" message is sent.
    if (x->c_clientfun) {
        x->c_clientfun(x->c_client, x, r);
        return;
    }
    // The result is checked against the live objects before a message is looked up on it.
    if (!r || !is_live_object(r))
        return;
    long noclose = g_xpcoll_standalone && g_xpcoll_nopclose ? 1 : 0;
    if (method m = zgetfn(r, gensym("frontcoll")))
        call_method<void *(void *, t_xpcoll *, long)>(m, r, x, noclose);
}

// Expects the lowered name, so "INIT*" matches too. The star is an ordinary character here, not a
// wildcard.
bool starts_init(t_symbol *lc) { return std::strncmp(lc->s_name, "init*", 5) == 0; }

} // namespace

const std::vector<t_xpcoll *> &xpcoll_list() { return s_open; }

bool xpcoll_isvolume(short vol) { return vol > 0 && xpcoll_fromvolid(vol); }

void xpcoll_reset_for_test() { s_nextvol = 10; }

// Reads exactly n bytes or answers false; buf may be partly filled after a failed file read.
bool xpcoll_readat(t_xpcoll *x, int64_t offset, void *buf, int64_t n)
{
    // Comparing n with the bytes left avoids an overflowing sum: with size 100 and offset 90, a
    // request for 20 is refused because only 10 remain.
    if (!x || offset < 0 || n < 0 || offset > x->c_size || n > x->c_size - offset)
        return false;
    if (n == 0)
        return true;
    if (x->c_data) {
        std::memcpy(buf, *x->c_data + offset, static_cast<std::size_t>(n));
        return true;
    }
    if (!x->c_fh || x->c_fh->f_fd < 0)
        return false;
    auto *p = static_cast<char *>(buf);
    while (n > 0) {
        // pread takes its own offset, so the handle's file position is neither used nor moved.
        ssize_t got = ::pread(x->c_fh->f_fd, p, static_cast<std::size_t>(n), offset);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before n bytes were read, which counts as failure just like an
        // error.
        if (got <= 0)
            return false;
        p += got;
        offset += got;
        n -= got;
    }
    return true;
}

// Fills out from the resource map if the collective has one, otherwise from the entry's offset and
// length. After a failed read out already has the full length, so its contents must not be used.
bool xpcoll_entry_bytes(t_xpcoll *x, t_xpcentry *e, std::string &out)
{
    out.clear();
    if (x->c_resmap) {
        // Entries typed 'iLaF' are kept in the resource map under type 'qIbL', so the type is
        // swapped for the search.
        t_fourcc t = e->e_type == QIB_FOURCC('i', 'L', 'a', 'F') ? QIB_FOURCC('q', 'I', 'b', 'L') : e->e_type;
        const fs::Resource *r = x->c_resmap->find(t, static_cast<int16_t>(e->e_id));
        if (!r)
            return false;
        out = r->data;
        return true;
    }
    out.resize(e->e_length32);
    return xpcoll_readat(x, e->e_offset32, out.data(), e->e_length32);
}

t_xpcentry *xpcoll_entry_at(short vol, const char *name)
{
    t_xpcoll *x = xpcoll_fromvolid(vol);
    if (!x || !name)
        return nullptr;
    // gensym gives equal strings the same symbol, which lets the lookup compare pointers instead
    // of text.
    return xpcoll_getnamedentry(x, gensym(lower(name).c_str()));
}

// info may be null when the caller only wants to know whether the entry exists.
short xpcoll_fileinfo(const char *name, short vol, t_fileinfo *info)
{
    t_xpcentry *e = xpcoll_entry_at(vol, name);
    if (!e)
        return fs::kNotFound;
    if (info) {
        *info = {};
        info->type = e->e_type;
        info->creator = e->e_creator;
    }
    return 0;
}

} // namespace qib

using namespace qib;

extern "C" {

// On success the collective owns fh and coll_free closes it; on null the caller still owns it.
// With volume 0 the object is not listed, so searches by volume or name do not find it.
t_xpcoll *xpcoll_new(t_symbol *name, short path, t_filehandle fh, short vol)
{
    classes();
    auto *x = static_cast<t_xpcoll *>(c_newobject(s_coll_class));
    if (!x)
        return nullptr;
    x->c_name = name ? name : gensym("");
    x->c_path = path;
    x->c_fh = fh;
    x->c_vol = vol;
    long long size = 0;
    if (fh && sysfile_geteof(fh, &size) == 0)
        x->c_size = size;
    if (vol) {
        s_open.push_back(x);
        x->c_listed = 1;
    }
    return x;
}

t_xpcoll *xpcoll_newfile(t_symbol *name, short path, short perm)
{
    if (!name)
        return nullptr;
    t_filehandle fh = nullptr;
    // A perm of 0 is opened as 1.
    if (path_opensysfile(name->s_name, path, &fh, perm ? perm : 1) || !fh)
        return nullptr;
    t_xpcoll *x = xpcoll_new(name, path, fh, s_nextvol);
    if (!x) {
        sysfile_close(fh);
        return nullptr;
    }
    // The number is used up only once the collective exists, so a failed open leaves it for the
    // next one.
    ++s_nextvol;
    return x;
}

t_xpcoll *xpcoll_fromvolid(short vol)
{
    for (t_xpcoll *x : s_open)
        if (x->c_vol == vol)
            return x;
    return nullptr;
}

t_xpcoll *xpcoll_fromname(t_symbol *lcname)
{
    for (t_xpcoll *x : s_open)
        if (xpcoll_getnamedentry(x, lcname))
            return x;
    return nullptr;
}

short xpcoll_voltoname(short vol, char *name)
{
    t_xpcoll *x = xpcoll_fromvolid(vol);
    if (!x)
        return -1;
    if (name)
        std::snprintf(name, QIB_MAX_FILENAME_CHARS, "%s", x->c_name->s_name);
    return 0;
}

// Type 0 accepts any type. The index holds the first entry of each name, so if "a" exists as TEXT
// and later as another type, asking for the later type starts at the TEXT entry and walks on.
// Resource entries are never answered.
t_xpcentry *xpcoll_gettypenamedentry(t_xpcoll *x, t_symbol *lcname, t_fourcc type)
{
    if (!x || !lcname)
        return nullptr;
    t_xpcentry *first = nullptr;
    if (x->c_index) {
        auto it = x->c_index->find(lcname);
        if (it == x->c_index->end())
            return nullptr;
        first = it->second;
        if (!type || first->e_type == type)
            return first;
    }
    // Entries before the indexed one cannot have this name, so the walk may start there; without
    // an index it covers the whole list.
    for (t_xpcentry *e = first ? first : x->c_entries; e; e = e->e_next)
        if (!(e->e_flags & XPCOLL_ENTRY_RESOURCE) && e->e_lcname == lcname && (!type || e->e_type == type))
            return e;
    return nullptr;
}

t_xpcentry *xpcoll_getnamedentry(t_xpcoll *x, t_symbol *lcname)
{
    return xpcoll_gettypenamedentry(x, lcname, 0);
}

short xpcoll_hasname(t_xpcoll *x, t_symbol *lcname, t_fourcc type)
{
    return xpcoll_gettypenamedentry(x, lcname, type) ? 1 : 0;
}

short xpcoll_filesearch(char *name, short vol, short *outpath, t_fourcc *outtype, const t_fourcc *types,
                        short n)
{
    if (!name)
        return -1;
    t_symbol *lc = gensym(lower(name).c_str());
    // Volume 0 searches the mounted collectives in order and settles on the first that has the
    // name.
    t_xpcoll *x = vol ? xpcoll_fromvolid(vol) : xpcoll_fromname(lc);
    t_xpcentry *e = x ? xpcoll_getnamedentry(x, lc) : nullptr;
    if (!e || !typelist_included(e->e_type, types, n))
        return -1;
    if (outpath)
        *outpath = x->c_vol;
    if (outtype)
        *outtype = e->e_type;
    return 0;
}

short xpcoll_gettype(const char *name, short vol, const t_fourcc *types, short n, t_fourcc *outtype)
{
    t_xpcentry *e = xpcoll_entry_at(vol, name);
    if (!e || !typelist_included(e->e_type, types, n))
        return -1;
    if (outtype)
        *outtype = e->e_type;
    return 0;
}

// The caller gets a handle over a private copy, so reading it does not touch the collective's
// file.
short xpcoll_openentry(t_xpcoll *x, t_xpcentry *e, t_filehandle *fh)
{
    if (!fh)
        return -1;
    *fh = nullptr;
    if (!x || !e)
        return -1;
    std::string bytes;
    if (!xpcoll_entry_bytes(x, e, bytes)) {
        qib_error("%s: can't read entry %s", x->c_name->s_name, e->e_name->s_name);
        return fs::kIoErr;
    }
    *fh = memory_handle(bytes);
    if (!*fh)
        return -1;
    if (e->e_decryptor && e->e_decryptor->s_name[0])
        if (short err = decipher(e, fh))
            return err;
    // The reference is taken only after deciphering, which closes the first handle; tying the
    // collective to that one would release a reference nobody had taken.
    xpcoll_reference(x);
    (*fh)->f_obj = &x->c_obj;
    return 0;
}

short xpcoll_openfile(const char *name, short vol, t_filehandle *fh, short perm)
{
    if (!fh)
        return -1;
    *fh = nullptr;
    t_xpcentry *e = xpcoll_entry_at(vol, name);
    if (!e)
        return fs::kNotFound;
    if (perm != 0 && perm != 1)
        return fs::kAccess; // entries are read only
    return xpcoll_openentry(e->e_parent, e, fh);
}

// Loads the start-up entries and then lets go of the mount's hold, so x may be freed on return.
// Callers that need it afterwards must save its volume first and look it up again.
void xpcoll_load(t_xpcoll *x, short argc, t_atom *argv)
{
    if (!x || !listed(x))
        return;
    // Keeps x alive while the entries load, even if what they open is closed again meanwhile.
    xpcoll_reference(x);
    xpcoll_copyresources(x);
    // Arguments left by an earlier load are replaced by a copy of the new ones, which load_entry
    // passes to each document.
    delete[] x->c_argv;
    x->c_argv = nullptr;
    x->c_argc = 0;
    if (argc > 0 && argv) {
        x->c_argv = new t_atom[static_cast<std::size_t>(argc)];
        std::copy(argv, argv + argc, x->c_argv);
        x->c_argc = argc;
    }
    x->c_startup = 1;
    // Text entries whose names begin with "init*" go first, so they have run before the entries
    // marked open are loaded.
    for (t_xpcentry *e = x->c_entries; e; e = e->e_next)
        if (e->e_type == kText && starts_init(e->e_lcname))
            load_entry(x, e);
    for (t_xpcentry *e = x->c_entries; e; e = e->e_next)
        if (e->e_flags & XPCOLL_ENTRY_OPEN)
            load_entry(x, e);
    x->c_startup = 0;
    // The flag is cleared so that a second load cannot release the mount's reference again. With
    // that reference alone, the count goes from 1 to 2 during the load, then to 1 here and to 0
    // below, which frees x.
    if (x->c_mounthold) {
        x->c_mounthold = 0;
        xpcoll_dereference(x);
    }
    xpcoll_dereference(x);
}

void xpcoll_setclientcallback(t_xpcoll *x, t_object *client, xpcoll_clientfun fun)
{
    if (!x)
        return;
    x->c_client = client;
    x->c_clientfun = fun;
}

void xpcoll_reference(t_xpcoll *x)
{
    if (x)
        ++x->c_refcount;
}

void xpcoll_dereference(t_xpcoll *x)
{
    // A pointer to a collective already freed is ignored rather than followed.
    if (!x || !live_contains(x))
        return;
    if (--x->c_refcount <= 0) {
        x->c_refcount = 0;
        // Taken off the list before it is freed, so a search made during the freeing cannot find
        // it.
        std::erase(s_open, x);
        x->c_listed = 0;
        freeobject(&x->c_obj);
    }
}

short xpcoll_sourcetype(const char *, short vol)
{
    t_xpcoll *x = xpcoll_fromvolid(vol);
    return x && x->c_resource ? 1 : 0;
}

t_xpcoll *xpcoll_resfile(short refnum)
{
    // Zero stands for no resource file; without this test it would match the first collective that
    // has none.
    if (!refnum)
        return nullptr;
    for (t_xpcoll *x : s_open)
        if (x->c_resource == refnum)
            return x;
    return nullptr;
}

t_xpcoll *xpcoll_open(const char *name, short path, t_fourcc type, short load, short argc, t_atom *argv)
{
    t_xpcoll *x = nullptr;
    if (!xpcoll_mount(name, path, type, load != 0, argc, argv, &x))
        return nullptr;
    return x;
}

} // extern "C"

// Opens the file, reads its directory, takes the mount's reference and optionally loads. A true
// answer means the mount succeeded, even if *out is null because the load ended with the
// collective freed.
bool qib::xpcoll_mount(const char *name, short path, t_fourcc type, bool load, short argc, t_atom *argv,
                       t_xpcoll **out)
{
    if (out)
        *out = nullptr;
    if (!name)
        return false;
    t_xpcoll *x = type == kTypeCollective ? xpcoll_newfile(gensym(name), path, 1)
                                          : xpcoll_newresfile(gensym(name), path);
    if (!x) {
        qib_error("%s: error opening file", name);
        return false;
    }
    if (short err = xpcoll_loaddirectory(x)) {
        qib_error("%s: error %d making directory", name, err);
        // No reference has been taken yet, so the collective is dropped outright.
        xpcoll_drop(x);
        return false;
    }
    // The mount holds the collective until its first load ends.
    x->c_mounthold = 1;
    xpcoll_reference(x);
    // Saved now because x may be gone after the load.
    const short vol = x->c_vol;
    if (load)
        xpcoll_load(x, argc, argv);
    if (out)
        *out = xpcoll_fromvolid(vol); // null when nothing the load made took a reference
    return true;
}

extern "C" {

// Mounts a collective from memory. The bytes are copied, so the caller keeps its own handle and
// may free it at once.
t_xpcoll *xpcoll_opensysfile(const char *name, t_fourcc type, char **h, short load, short argc, t_atom *argv)
{
    if (!h)
        return nullptr;
    classes();
    const std::size_t size = sysmem_handlesize(h);
    t_handle copy = sysmem_newhandle(size);
    if (!copy)
        return nullptr;
    if (size)
        std::memcpy(*copy, *h, size);
    t_xpcoll *x = xpcoll_new(gensym(name ? name : ""), kMemoryPath, nullptr, s_nextvol++);
    if (!x) {
        sysmem_freehandle(copy);
        return nullptr;
    }
    // From here the copy belongs to x, and freeing x on a later failure releases it too.
    x->c_data = copy;
    x->c_size = static_cast<int64_t>(size);
    if (type == kTypeCollective || type == kTypeResCollective || type == QIB_FOURCC('q', 'b', 'f', 'r')) {
        short err = 0;
        if (type != kTypeCollective) {
            // The data is a resource file itself.
            x->c_resmap = new fs::ResourceMap;
            // The resource number is derived from the volume, so volume 10 gives 1010 and
            // xpcoll_resfile can find it.
            if (x->c_resmap->parse(std::string_view(*copy, size)) == 0)
                x->c_resource = static_cast<short>(1000 + x->c_vol);
            else
                err = -1;
        }
        if (!err)
            err = xpcoll_loaddirectory(x);
        if (err) {
            qib_error("%s: error %d making directory", x->c_name->s_name, err);
            std::erase(s_open, x);
            freeobject(&x->c_obj);
            return nullptr;
        }
    } else {
        // Any other data is a collective of one entry: the whole data, open on load.
        auto *e = static_cast<t_xpcentry *>(c_newobject(s_entry_class));
        if (!e) {
            std::erase(s_open, x);
            freeobject(&x->c_obj);
            return nullptr;
        }
        e->e_parent = x;
        e->e_name = x->c_name;
        e->e_lcname = gensym(lower(x->c_name->s_name).c_str());
        e->e_type = type;
        // The length field has 32 bits, so larger data is capped at its maximum instead of
        // wrapping round to a small number.
        e->e_length32 = static_cast<uint32_t>(std::min<std::size_t>(size, UINT32_MAX));
        e->e_flags = XPCOLL_ENTRY_OPEN;
        e->e_decryptor = e->e_resname = e->e_authstr = gensym("");
        xpcoll_append(x, e);
    }
    x->c_mounthold = 1;
    xpcoll_reference(x);
    if (!load)
        return x;
    const short vol = x->c_vol;
    xpcoll_load(x, argc, argv);
    return xpcoll_fromvolid(vol);
}

} // extern "C"

namespace qib {

// The entry is not yet on the collective's list; the caller fills it in and passes it to
// xpcoll_append.
t_xpcentry *xpcoll_newentry(t_xpcoll *x)
{
    classes();
    auto *e = static_cast<t_xpcentry *>(c_newobject(s_entry_class));
    if (!e)
        return nullptr;
    e->e_parent = x;
    t_symbol *empty = gensym("");
    // Symbol fields start as a real symbol, so code that follows s_name need not test for null.
    e->e_name = e->e_lcname = e->e_resname = e->e_authstr = e->e_decryptor = empty;
    return e;
}

// The lowered name must be set before this call, since it is the index key. From here the entry is
// freed with the collective.
void xpcoll_append(t_xpcoll *x, t_xpcentry *e)
{
    if (!(e->e_flags & XPCOLL_ENTRY_RESOURCE)) {
        if (!x->c_index)
            x->c_index = new std::unordered_map<t_symbol *, t_xpcentry *>;
        // emplace leaves an existing key alone, so the first of several entries with the same name
        // stays the indexed one, as the typed lookup relies on.
        x->c_index->emplace(e->e_lcname, e);
    }
    if (x->c_last)
        x->c_last->e_next = e;
    else
        x->c_entries = e;
    x->c_last = e;
}

// Frees the collective whatever its count, so it is for one that nothing else refers to yet.
void xpcoll_drop(t_xpcoll *x)
{
    std::erase(s_open, x);
    x->c_listed = 0;
    freeobject(&x->c_obj);
}

// The number is used up by the call itself, whether or not a collective is then made with it.
short xpcoll_takevol() { return s_nextvol++; }

std::string xpcoll_lower(std::string_view s) { return lower(s); }

t_filehandle xpcoll_memory_handle(const std::string &bytes) { return memory_handle(bytes); }

} // namespace qib
