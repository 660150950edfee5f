// Preference folders, readers and writers.
#include "app/prefs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <qib/qib_files.h>
#include <qib/qib_kernel.h>
#include <qib/qib_obex.h>

#include "files/file_bytes.h"
#include "files/paths.h"
#include "patcher/boxcolor.h"
#include "platform/files/posix_fs.h"
#include "platform/resources/resources.h"
#include "message/binbuf.h"

namespace qib {
namespace {

constexpr short kErrNotFound = -43;
constexpr short kErrBadName = -37;
constexpr short kDefaultList = 4011, kOldList = 4012;
// 16 << 20 is 16,777,216 bytes; preferences_read refuses a larger file before loading any of it.
constexpr off_t kMaxSettingsFile = 16L << 20;

// Turns a POSIX errno into the negative file codes used here. A path whose parent is not a folder
// counts as not found, and any errno not listed becomes -36. Callers test for kErrNotFound, so
// keep that code for true absence.
short errno_code(int e)
{
    switch (e) {
    case ENOENT:
    case ENOTDIR:
        return kErrNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return -5000;
    case ENOSPC:
        return -34;
    case ENAMETOOLONG:
        return kErrBadName;
    default:
        return -36;
    }
}

bool is_folder(const std::string &p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

short make_folder(const std::string &p)
{
    // A folder that appeared since the caller's check counts as success, while a plain file of the
    // same name is an error. Mode 0700 keeps the folder private to the user.
    if (::mkdir(p.c_str(), 0700) == 0 || (errno == EEXIST && is_folder(p)))
        return 0;
    return errno_code(errno);
}

// The folder `name` (Mac Roman, one component) inside `parent`, made when asked.
short folder_in(const std::string &parent, const std::string &name, bool create, short *path)
{
    std::optional<std::string> disk = disk_name(name);
    if (!disk)
        return kErrBadName;
    std::string p = parent + "/" + *disk;
    // A folder there already is registered at once (one look at it); else it is made first.
    if (short id = path_register(p)) {
        if (path)
            *path = id;
        return 0;
    }
    if (!is_folder(p)) {
        if (!create)
            return kErrNotFound;
        if (short err = make_folder(p))
            return err;
    }
    // Registers again because the folder may have been made just above; an id of 0 means none
    // could be given.
    short id = path_register(p);
    if (!id)
        return -1;
    if (path)
        *path = id;
    return 0;
}

// Takes string 1 of the list, and falls back to "qib" so that a missing resource still gives a
// usable folder name.
std::string list_name(short listid)
{
    const std::string_view *s = resources::string(listid, 1);
    return s ? std::string(*s) : std::string("qib");
}

// Parses message text and evaluates it; -1 when it does not parse.
short eval_text(const std::string &text, const char *what)
{
    t_binbuf *b = binbuf_new();
    if (!b)
        return -1;
    // One byte more than the text for the closing zero; the length passed to binbuf_text leaves
    // that byte out.
    t_handle h = sysmem_newhandle(text.size() + 1);
    short r = -1;
    if (h) {
        std::memcpy(*h, text.data(), text.size());
        (*h)[text.size()] = 0;
        if (binbuf_text(b, h, static_cast<long>(text.size())) == 0) {
            // Runs only after the whole text has parsed, so a file with a syntax error changes no
            // settings.
            binbuf_eval(b, 0, nullptr, nullptr);
            r = 0;
        } else {
            qib_error("%s: cannot read the settings", what);
        }
        sysmem_freehandle(h);
    }
    freeobject(reinterpret_cast<t_object *>(b));
    return r;
}

// The atoms passed in are the fixed start of the line, and each known format letter adds one more
// taken from ap. The letters must match the C types exactly: "l" reads a long, so a plain int
// constant must not be passed for it.
void add_formatted(t_binbuf *buf, std::vector<t_atom> atoms, const char *format, va_list ap)
{
    for (const char *t = format; t && *t; ++t) {
        t_atom a{};
        switch (*t) {
        case 'l':
            atom_setlong(&a, static_cast<t_atom_long>(va_arg(ap, long)));
            break;
        case 'f':
            atom_setfloat(&a, va_arg(ap, double));
            break;
        case 's':
            atom_setsym(&a, va_arg(ap, t_symbol *));
            break;
        case 'o':
            a.a_type = A_OBJ;
            a.a_w.w_obj = va_arg(ap, t_object *);
            break;
        default:
            // Goes on with the next letter without reading an argument or adding an atom, so "s l"
            // gives two atoms.
            continue;
        }
        atoms.push_back(a);
    }
    // With a fixed start, an empty format still writes that start as a line; preferences_addraw
    // with an empty format adds nothing.
    if (buf && !atoms.empty())
        binbuf_insert_unbounded(buf, atoms.data(), atoms.size());
}

t_atom sym_atom(const char *s)
{
    t_atom a{};
    atom_setsym(&a, gensym(s));
    return a;
}

} // namespace

std::string preferences_root()
{
    const char *x = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute path is accepted; a relative value would depend on the current directory
    // and is ignored in favour of HOME, then "/tmp".
    if (x && *x == '/')
        return x;
    const char *home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.config";
}

// Three layouts come out of this. The default list without a name gives root/qib when the list
// string is "qib"; with the name "Foo" it gives root/qib/Foo Folder. Any other list gives root/Foo
// Folder, or the list's own string plus " Folder" when there is no name.
short preferences_dopath(const char *name, short create, short *path, short listid)
{
    std::string root = preferences_root();
    // The program's own folder already there: its parent is there too.
    if (listid == kDefaultList && (!name || !*name))
        if (std::optional<std::string> own = disk_name(list_name(listid)))
            if (short id = path_register(root + "/" + *own)) {
                if (path)
                    *path = id;
                return 0;
            }
    if (!is_folder(root)) {
        if (!create)
            return kErrNotFound;
        // Makes at most one missing level above the root. A failure here is not reported, because
        // making the root itself then fails and returns the error.
        std::string parent = root.substr(0, root.rfind('/'));
        if (!parent.empty() && !is_folder(parent))
            (void)make_folder(parent);
        if (short err = make_folder(root))
            return err;
    }
    // The program's own folder is named by its string list; a named folder sits inside it.
    if (listid == kDefaultList) {
        short own = 0;
        // When a name is given, the program's own folder is made even if create is 0; create then
        // governs only the named folder inside it.
        if (short err = folder_in(root, list_name(listid), create || (name && *name), &own))
            return err;
        if (!name || !*name) {
            if (path)
                *path = own;
            return 0;
        }
        // At most 255 bytes of the name are read, counted before " Folder" is added.
        std::string n(name, strnlen(name, 255));
        return folder_in(*path_folder(own), n + " Folder", create != 0, path);
    }
    std::string n = name && *name ? std::string(name, strnlen(name, 255)) : list_name(listid);
    return folder_in(root, n + " Folder", create != 0, path);
}

short preferences_path(const char *name, short create, short *path)
{
    return preferences_dopath(name, create, path, kDefaultList);
}

short preferences_oldpath(const char *name, short *path)
{
    return preferences_dopath(name, 0, path, kOldList);
}

// Unlike the calls above, the name is used as it stands, with no " Folder" suffix, and an absent
// folder answers -1 rather than -43.
short preferences_subpath(const char *name, short parent, short create, short *path)
{
    std::optional<std::string> folder = path_folder(parent);
    if (!name || !*name || !folder)
        return -1;
    short err = folder_in(*folder, std::string(name, strnlen(name, 255)), create != 0, path);
    return err == kErrNotFound ? -1 : err;
}

short preferences_default(short id)
{
    const std::string_view *text = resources::pref_text(id);
    if (!text)
        return 0;
    return eval_text(std::string(*text), "preferences");
}

short preferences_read(const char *filename, short path, short builtin)
{
    if (path != 0)
        return 0;
    if (!filename)
        return -1;
    std::string name(filename, strnlen(filename, 255));
    short folder = 0;
    // Create is 1 here, so even a read makes the preferences folder when it is missing.
    short err = preferences_path(nullptr, 1, &folder);
    std::string posix, text;
    if (!err)
        err = resolve_file(folder, name.c_str(), posix);
    struct stat st {};
    if (!err && ::stat(posix.c_str(), &st) != 0)
        err = errno_code(errno);
    // Tested before opening, since reading a pipe or device could block. This case returns at once
    // and does not fall back to the built-in text.
    if (!err && (!S_ISREG(st.st_mode) || st.st_size > kMaxSettingsFile)) {
        // Settings are a few lines; anything else is not read.
        qib_error("%s: not a settings file", name.c_str());
        return -1;
    }
    if (!err)
        err = fs::read_file(posix, text);
    if (err) {
        // Any failure to find or read the file leads to the built-in text, not just a missing
        // file.
        if (builtin)
            return preferences_default(builtin);
        return err == kErrNotFound ? -1 : err;
    }
    // The evaluated messages may change the default path, so it is put back whatever they did.
    short saved = path_getdefault();
    short r = eval_text(text, name.c_str());
    set_default_path(saved);
    return r;
}

t_binbuf *preferences_open() { return binbuf_new(); }

void preferences_add(t_binbuf *buf, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    add_formatted(buf, {sym_atom("qib")}, format, ap);
    va_end(ap);
}

void preferences_addraw(t_binbuf *buf, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    add_formatted(buf, {}, format, ap);
    va_end(ap);
}

void preferences_addoption(t_binbuf *buf, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    add_formatted(buf, {sym_atom("qib"), sym_atom("setoption")}, format, ap);
    va_end(ap);
}

void preferences_addrect(t_binbuf *buf, const char *name, long a, long b, long c, long d)
{
    if (!name)
        return;
    preferences_add(buf, "sllll", gensym(name), a, b, c, d);
}

short preferences_closetohandle(t_binbuf *buf, char ***handle, long *size)
{
    // The outputs are cleared first, so a caller that ignores the error sees a null handle and
    // size 0.
    if (size)
        *size = 0;
    if (handle)
        *handle = nullptr;
    if (!buf)
        return -1;
    t_handle h = sysmem_newhandle(0);
    long n = 0;
    short err = h ? binbuf_totext(buf, h, &n) : short(-108);
    // The buffer is freed whether or not the conversion worked; the caller must not touch it after
    // this call.
    freeobject(reinterpret_cast<t_object *>(buf));
    if (err) {
        if (h)
            sysmem_freehandle(h);
        return err;
    }
    if (handle)
        *handle = h;
    else
        sysmem_freehandle(h);
    if (size)
        *size = n;
    return 0;
}

namespace {

// Whether the file already holds exactly these bytes: then saving it again would change nothing
// but its date, and costs a flush to the disk at every quit.
bool holds_already(const char *name, short path, const char *bytes, long size)
{
    std::string old;
    // A file that cannot be read counts as different, so the save goes ahead. The sizes are
    // compared first, which keeps memcmp within both blocks.
    return !file_read_bytes(name, path, old) && old.size() == static_cast<std::size_t>(size) &&
           std::memcmp(old.data(), bytes, old.size()) == 0;
}

} // namespace

short preferences_close(t_binbuf *buf, const char *filename, short path)
{
    // Even a refused name frees the buffer, so ownership passes to this call on every path.
    if (!filename || !*filename) {
        if (buf)
            freeobject(reinterpret_cast<t_object *>(buf));
        return kErrBadName;
    }
    std::string name(filename, strnlen(filename, 255));
    t_handle h = nullptr;
    long size = 0;
    short err = preferences_closetohandle(buf, &h, &size);
    t_filehandle fh = nullptr;
    if (!err && holds_already(name.c_str(), path, *h, size)) {
        sysmem_freehandle(h);
        return 0;
    }
    if (!err)
        err = sysfile_savebegin(name.c_str(), path, kTypeText, kSignature, &fh);
    if (!err) {
        // The count goes in as the bytes wanted and comes back as the bytes written. If 100 of 120
        // arrive without an error, the result becomes -34 and the save is aborted, leaving the old
        // file in place.
        long count = size;
        err = sysfile_write(fh, &count, *h);
        if (!err && count != size)
            err = -34;
        if (err)
            sysfile_saveabort(fh);
        else
            err = sysfile_savecommit(fh);
    }
    if (h)
        sysmem_freehandle(h);
    if (err)
        qib_error("%s: error %d writing file", name.c_str(), err);
    return err;
}

namespace {

// Called back for a box colour with the buffer as arg. The line has the shape the application
// object's "boxcolor" message takes; its last value, 0, is the save argument, so reading the file
// back does not ask for another save.
void boxcolor_line(long index, long r, long g, long b, void *arg)
{
    preferences_add(static_cast<t_binbuf *>(arg), "slllll", gensym("boxcolor"), index, r, g, b, 0L);
}

} // namespace

void boxcolor_init()
{
    boxcolor_countscreens();
    palette_init();
    // The last 0 means there is no built-in text. The palette is read first so that the lines of
    // the file are applied over it.
    preferences_read("qibboxcolors.txt", 0, 0);
}

short boxcolor_saveprefs()
{
    short folder = 0;
    if (short err = preferences_path(nullptr, 1, &folder)) {
        qib_error("qibboxcolors.txt: error %d finding the preferences folder", err);
        return err;
    }
    t_binbuf *buf = preferences_open();
    boxcolor_lines(boxcolor_line, buf);
    // Closing also frees the buffer, so nothing is left to release here.
    return preferences_close(buf, "qibboxcolors.txt", folder);
}

} // namespace qib
