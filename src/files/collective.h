// Collectives: one file that carries many. An open collective is mounted as a volume with a path
// id of its own (10, 11, ... never reused); lookups, type queries and opens given that id read its
// entries. A collective comes from a chunked ".qbf" file (type qb@c), from the named resources of
// a file's sidecar (type qibc), or from data already in memory. Main thread only; an open entry's
// handle may be used by one other thread as any file handle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <qib/qib_collective.h>

namespace qib::fs {
class ResourceMap;
}

struct _xpcentry {
    t_object e_obj;
    t_xpcoll *e_parent;
    t_symbol *e_lcname; // the lookup key
    uint32_t e_offset32;
    int64_t e_offset64; // not used
    t_fourcc e_type;
    uint32_t e_length32;
    int64_t e_length64; // not used
    t_fourcc e_restype;
    t_symbol *e_resname;
    uint32_t e_flags; // XPCOLL_ENTRY_*
    int32_t e_id;
    uint32_t e_version;
    t_symbol *e_authstr;
    t_fourcc e_creator;
    uint32_t e_creatorversion;
    uint32_t e_compdata;
    uint32_t e_checksum;
    t_symbol *e_decryptor; // the empty symbol when plain
    t_symbol *e_name;
    t_xpcentry *e_next;
};

struct _xpcoll {
    t_object c_obj;
    t_symbol *c_name;
    t_xpcentry *c_entries;
    short c_vol;
    short c_path; // the folder's path id; 32767 for data in memory
    t_filehandle c_fh;
    short c_argc;
    t_atom *c_argv;
    short c_resource; // nonzero for a resource collective
    short c_startup;
    long c_refcount;
    t_object *c_client;
    xpcoll_clientfun c_clientfun;
    // Kept beside the record's fields:
    t_xpcentry *c_last;
    int64_t c_size;                 // bytes of the file or of the memory data
    t_handle c_data;                // the memory data (owned)
    char c_mounthold;               // the reference a mount holds until its first load ends
    char c_listed;                  // in the list of open collectives
    char c_writing;                 // being written (xpcoll_beginwrite)
    int64_t c_wpos;                 // write position
    qib::fs::ResourceMap *c_resmap; // the sidecar's resources of a resource collective
    short c_werr;                   // the first write error (xpcoll_beginwrite)
    std::unordered_map<t_symbol *, t_xpcentry *> *c_index; // the first visible entry of each name
};

namespace qib {

// What the reader makes of bytes: 0 and the entries, or an error code with the console error
// posted. `data` is the whole file as it is read through `read` (positional, bounds-checked).
constexpr t_fourcc kTypeCollective = QIB_FOURCC('q', 'b', '@', 'c');
constexpr t_fourcc kTypeResCollective = QIB_FOURCC('q', 'i', 'b', 'c');
constexpr t_fourcc kTypeRsrc = QIB_FOURCC('r', 's', 'r', 'c');
constexpr short kMemoryPath = 32767;

// The open collectives in mounting order (listed ones only).
const std::vector<t_xpcoll *> &xpcoll_list();
// Reads `n` bytes at `offset` of the collective's data; false when they are not all there.
bool xpcoll_readat(t_xpcoll *x, int64_t offset, void *buf, int64_t n);
// The entry a (path id, name) names, visible entries only; null when none.
t_xpcentry *xpcoll_entry_at(short vol, const char *name);
// The files layer's answers for a path id above 0.
short xpcoll_fileinfo(const char *name, short vol, t_fileinfo *info);
t_folderstate *xpcoll_openfolder(short vol);
// Whether the given path id names a listed collective.
bool xpcoll_isvolume(short vol);
// Standalone state the files layer keeps: whether the program runs standalone, and the option
// that keeps the top-level patchers of its collective open.
extern bool g_xpcoll_standalone;
extern bool g_xpcoll_nopclose;
// The last directory-reading error code and whether the trace posts go to standard output.
bool xpcoll_debug();
// Resets the volume counter and the list; for tests that start afresh. Frees nothing.
void xpcoll_reset_for_test();
// The folder where rebuilt bundles go (a folder in the private temporary folder), its path id.
const std::string &xpcoll_tempfolder();
// The temporary folder's name for a program identifier.
std::string xpcoll_tempfolder_name(const char *identifier);
short xpcoll_temppath();
// Reads a resource collective's entries from the sidecar resources; 0 or an error.
short xpcoll_resdirectory(t_xpcoll *x);
// The bytes of an entry, read whole (deciphering not applied); false on a read error.
bool xpcoll_entry_bytes(t_xpcoll *x, t_xpcentry *e, std::string &out);
// Mounts a collective file (type qb@c, else a resource collective) and, with `load`, loads it:
// false (with the console error) when it could not be mounted. `out` gets the collective while it
// stays mounted, null once its load left nobody holding it.
bool xpcoll_mount(const char *name, short path, t_fourcc type, bool load, short argc, t_atom *argv,
                  t_xpcoll **out);
// Building blocks shared by the reader, the writer and the resource collectives.
t_xpcentry *xpcoll_newentry(t_xpcoll *x);
void xpcoll_append(t_xpcoll *x, t_xpcentry *e);
void xpcoll_drop(t_xpcoll *x); // unlists and frees
short xpcoll_takevol();
std::string xpcoll_lower(std::string_view s);
t_filehandle xpcoll_memory_handle(const std::string &bytes);
// Opens a file's sidecar resources as a collective with a new volume id; null on failure.
t_xpcoll *xpcoll_newresfile(t_symbol *name, short path);
// Installs every "rsrc" entry into the program's temporary resource file, where resource lookups
// find it.
void xpcoll_copyresources(t_xpcoll *x);
// The bytes of an entry's resource (its type and id in a resource collective's file, else the
// entry's own bytes) in a new handle the caller frees: 0, -192 when missing, -108 out of memory.
short xpcoll_loadresource(t_xpcoll *x, t_xpcentry *e, t_handle *h);
// Frees the encryptor bindings (at quit).
void xpcoll_free_encryptors();
// The bound encryptor of a type: its instance and decipherer class, or false when none.
bool xpcoll_encryptor(t_fourcc type, t_object **instance, t_symbol **decryptor);

} // namespace qib
