/*
 * Puts up the open, save and folder dialogs through the host and translates between its POSIX
 * paths and the path ids and classic names the callers use. The setters leave prompts, start
 * folders and the suffix option in s_one, where the next dialog of the right kind picks them up. A
 * dialog function fills a FileDialogSpec, lets run_dialog show it, turns the choice into a path id
 * and remembers its folder under s_key. The dialogs answer 0 for a choice and 1 for a cancel or a
 * choice that can't be used, and the caller's variables are written after success alone.
 */
#include "toolkit/filedialogs.h"

#include <qib/qib_flow.h>
#include <qib/qib_kernel.h>
#include <qib/qib_media.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <strings.h>

#include "files/paths.h"
#include "platform/host/host.h"

using namespace qib;

extern "C" {
// 1 while the save dialog is up; the open and folder dialogs leave it at 0.
short g_qib_navserving = 0;
}

namespace qib {
namespace {

constexpr size_t kMaxExtensions = 128;
constexpr t_fourcc kTypeDefaultKey = 0;

// Settings waiting for a dialog. A path id of 0 means that no start folder was asked for.
struct OneShot {
    std::string open_title, open_message, save_title, save_message;
    short open_path = 0, save_path = 0;
    bool autoext = false;
};
OneShot s_one;
// Stays in force until dialog_setkey changes it, so a caller that sets no key shares the folder of
// the last one that did.
t_fourcc s_key = kTypeDefaultKey;
// One entry for each key, with the path id of the folder last used; fileutils_setdialogpath_id
// overwrites an entry that exists.
std::vector<std::pair<t_fourcc, short>> s_folders;

std::string fourchars(t_fourcc t)
{
    char s[5];
    fileformat_typetostring(t, s);
    return s;
}

// Collects the suffixes of all the types in order, up to kMaxExtensions. A null list or a count of
// 0 gives none.
std::vector<std::string> suffixes_of(const t_fourcc *types, short n)
{
    std::vector<std::string> out;
    for (short i = 0; i < n && types; ++i) {
        t_symbol *sx[64];
        long count = 0;
        fileformat_typetosuffix(types[i], sx, &count);
        for (long k = 0; k < count && out.size() < kMaxExtensions; ++k)
            out.emplace_back(sx[k]->s_name);
    }
    return out;
}

// The folder of a path id as a POSIX path; empty when there is none.
std::string folder_posix(short path)
{
    if (path == 0)
        return {};
    auto f = path_folder(path);
    return f ? *f : std::string();
}

// Splits a chosen POSIX path into a path id and a classic name.
bool to_name(const std::string &posix, short *path, char *name)
{
    std::filesystem::path p(posix);
    auto cname = classic_name(p.filename().string());
    if (!cname || cname->empty())
        return false;
    short pid = path_register(p.parent_path().string());
    // When the folder gets no id by registering, the whole path is tried in classic form; an id of
    // 0 after that too means failure.
    if (pid == 0) {
        char file[QIB_MAX_FILENAME_CHARS];
        if (path_frompathname(classic_text(posix).c_str(), &pid, file) || pid == 0)
            return false;
    }
    *path = pid;
    std::snprintf(name, QIB_MAX_FILENAME_CHARS, "%s", cname->c_str());
    return true;
}

// A name the save dialog answered that names no file that could be made (its folder is missing,
// or the name is not one a file can have): the save fails as a failed save does, on the console
// and in an alert, and the window stays as it was.
void report_unsavable(const std::string &posix)
{
    std::filesystem::path p(posix);
    // With an error_code the folder test doesn't throw: a folder that is missing or can't be read
    // counts as not there.
    std::error_code ec;
    const short err = std::filesystem::is_directory(p.parent_path(), ec) ? -37 : -120; // bad name, no folder
    std::string name = classic_text(p.filename().string());
    qib_error("%s: %s", name.c_str(), file_errorstring(err));
    ouchstring("%s: %s", name.c_str(), file_errorstring(err));
}

// A folder set for this one dialog wins over the one remembered for the key; with neither the
// answer is empty.
std::string start_folder(short oneshot)
{
    short remembered = 0;
    if (oneshot != 0)
        return folder_posix(oneshot);
    if (fileutils_getdialogpath(s_key, &remembered) == 0)
        return folder_posix(remembered);
    return {};
}

void remember(const std::string &posix_folder)
{
    short pid = path_register(posix_folder);
    // An id of 0 is not stored, so a folder that can't be registered leaves the earlier one in
    // place.
    if (pid != 0)
        fileutils_setdialogpath_id(s_key, pid);
}

// While a dialog is up the scheduler ignores Command-period and the lockout is off.
bool run_dialog(host::FileDialogSpec &spec)
{
    // Both calls answer the old setting, which is put back in the reverse order whether or not a
    // file was chosen.
    long cancel = sched_ignorecancel(1);
    long lock = lockout_set(0);
    bool ok = host::host().file_dialog(spec) && !spec.chosen.empty();
    lockout_set(lock);
    sched_ignorecancel(cancel);
    return ok;
}

char *s_extendedpreview = nullptr;
char *s_setdlgtofilepath = nullptr;

} // namespace

// Keeps the pointers and not the values, so they must stay valid; saveasdialog_pathset reads the
// second at the time of its call.
void filedialog_bind_options(char *extendedpreview, char *setdlgtofilepath)
{
    s_extendedpreview = extendedpreview;
    s_setdlgtofilepath = setdlgtofilepath;
}

// Decides whether the open dialog shows an entry. Folders are shown so the user can walk into
// them, and without a type list everything is; a file passes by its type or, failing that, by its
// suffix.
bool filedialog_lists(const std::string &posix, const t_fourcc *types, short n)
{
    std::error_code ec;
    if (std::filesystem::is_directory(posix, ec))
        return true;
    if (n <= 0 || !types)
        return true;
    std::filesystem::path p(posix);
    auto cname = classic_name(p.filename().string());
    short pid = path_register(p.parent_path().string());
    if (!cname || pid == 0)
        return true; // what cannot be named is listed
    t_fileinfo info{};
    // A type of 0 is unknown and is not compared, which leaves the decision to the suffix.
    if (path_fileinfo(cname->c_str(), pid, &info) == 0 && info.type)
        for (short i = 0; i < n; ++i)
            if (types[i] == info.type)
                return true;
    // The last dot counts and stays in the suffix: "song.old.TXT" gives ".TXT", which matches
    // ".txt" because case is ignored. A name without a dot is left out.
    size_t dot = cname->rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string sfx = cname->substr(dot);
    for (const std::string &e : suffixes_of(types, n))
        if (strcasecmp(e.c_str(), sfx.c_str()) == 0)
            return true;
    return false;
}

// Under a minute it gives seconds, under an hour minutes and seconds, and beyond that whole hours,
// minutes and seconds: 75.5 becomes "1 min 15.50 sec".
std::string filedialog_duration(double seconds)
{
    char s[64];
    if (seconds < 60.0)
        std::snprintf(s, sizeof s, "%.2f sec", seconds);
    else if (seconds < 3600.0) {
        long m = static_cast<long>(seconds / 60.0);
        std::snprintf(s, sizeof s, "%ld min %.2f sec", m, seconds - 60.0 * static_cast<double>(m));
    } else {
        // The fraction is dropped: 3725.9 becomes 3725, which is 1 h, 62 % 60 = 2 m and 5 s.
        long total = static_cast<long>(seconds);
        std::snprintf(s, sizeof s, "%ld h %ld m %d s", total / 3600, (total / 60) % 60,
                      static_cast<int>(total % 60));
    }
    return s;
}

// Describes a sound file in six lines, the name first. An empty answer means there is nothing to
// show: the file can't be named, isn't readable as sound or has a type not listed below.
std::vector<std::string> filedialog_preview(const std::string &posix)
{
    std::filesystem::path p(posix);
    auto cname = classic_name(p.filename().string());
    short pid = path_register(p.parent_path().string());
    if (!cname || pid == 0)
        return {};
    t_sndfileinfo info{};
    // A rate of 0 has to stop here, because the length is the frames divided by the rate.
    if (soundfile_info(cname->c_str(), pid, 0, &info) != 0 || info.sr <= 0)
        return {};
    std::string tname;
    switch (info.filetype) {
    case QIB_FOURCC('A', 'I', 'F', 'F'):
    case QIB_FOURCC('A', 'I', 'F', 'C'):
        tname = "AIFF";
        break;
    case QIB_FOURCC('S', 'd', '2', 'f'):
        tname = "Sound Designer II";
        break;
    case QIB_FOURCC('N', 'x', 'T', 'S'):
    case QIB_FOURCC('U', 'L', 'A', 'W'):
        tname = "Next/Sun";
        break;
    case QIB_FOURCC('W', 'A', 'V', 'E'):
    case QIB_FOURCC('.', 'W', 'A', 'V'):
        tname = "WAVE";
        break;
    default:
        return {};
    }
    // Stands for each compression type not named below.
    const char *kind = "int";
    switch (info.comptype) {
    case QIB_FOURCC('F', 'L', '3', '2'):
    case QIB_FOURCC('F', 'L', '6', '4'):
        kind = "float";
        break;
    case QIB_FOURCC('U', 'L', 'A', 'W'):
        kind = "mulaw";
        break;
    case QIB_FOURCC('A', 'L', 'A', 'W'):
        kind = "a-law";
        break;
    default:
        break;
    }
    char ch[32], rate[32], samp[48];
    std::snprintf(ch, sizeof ch, "%ld", static_cast<long>(info.nchans));
    std::snprintf(rate, sizeof rate, "%ld Hz", static_cast<long>(info.sr));
    // The sample size is in bytes: 3 gives "24 bit int".
    std::snprintf(samp, sizeof samp, "%ld bit %s", static_cast<long>(info.sampsize) * 8, kind);
    return {*cname,
            "Type: " + tname,
            "Length: " + filedialog_duration(static_cast<double>(info.frames) / info.sr),
            std::string("Channels: ") + ch,
            std::string("Rate: ") + rate,
            std::string("Samples: ") + samp};
}

std::string filedialog_kindstring(t_fourcc type)
{
    switch (type) {
    case kTypeText:
        return "Text";
    case kTypeBinPatcher:
        return "Binary Patcher";
    default:
        return fourchars(type);
    }
}

// Swaps the suffix of a name for that of the chosen type. An index out of range, or a type without
// a suffix, gives the name back unchanged.
std::string filedialog_fixsuffix(const std::string &name, const t_fourcc *types, short n, int chosen)
{
    if (chosen < 0 || chosen >= n || !types)
        return name;
    t_symbol *sx[64];
    long count = 0;
    fileformat_typetosuffix(types[chosen], sx, &count);
    if (count <= 0)
        return name;
    char buf[QIB_MAX_FILENAME_CHARS];
    std::snprintf(buf, sizeof buf, "%s", name.c_str());
    // Strips a suffix of any type in the list, not just the chosen one, so switching formats back
    // and forth doesn't pile suffixes up. If ".pat" and ".txt" belong to the list and the text
    // type is chosen, "song.pat" becomes "song.txt".
    fileformat_stripsuffix(buf, types, n);
    std::string out = buf;
    out += sx[0]->s_name;
    if (out.size() > 255)
        out.resize(255);
    return out;
}

// Answers 0 and the id when the key has a folder, otherwise -1 with the path set to -1 too. The
// path pointer may be null.
short fileutils_getdialogpath(t_fourcc key, short *path)
{
    for (auto &[k, p] : s_folders)
        if (k == key) {
            if (path)
                *path = p;
            return 0;
        }
    if (path)
        *path = -1;
    return -1;
}

void fileutils_setdialogpath_id(t_fourcc key, short path)
{
    for (auto &[k, p] : s_folders)
        if (k == key) {
            p = path;
            return;
        }
    s_folders.emplace_back(key, path);
}

std::vector<std::pair<t_fourcc, short>> fileutils_dialogpaths() { return s_folders; }
void fileutils_cleardialogpaths() { s_folders.clear(); }
t_fourcc dialog_getkey() { return s_key; }

} // namespace qib

extern "C" {

// Cut to 255 bytes, and null clears it; the other prompt and message setters do the same. The
// folder dialog takes its prompt from this title as well.
void navserv_settitle(const char *s) { s_one.open_title = s ? std::string(s).substr(0, 255) : ""; }
void navserv_setmessage(const char *s) { s_one.open_message = s ? std::string(s).substr(0, 255) : ""; }
void navserv_setautoextension(short way) { s_one.autoext = way != 0; }
void dialog_setkey(t_fourcc key) { s_key = key; }

void open_promptset(const char *s) { navserv_settitle(s); }
void open_messageset(const char *s) { navserv_setmessage(s); }
void opendialog_pathset(short path) { s_one.open_path = path; }
void saveas_promptset(const char *s) { s_one.save_title = s ? std::string(s).substr(0, 255) : ""; }
void saveas_messageset(const char *s) { s_one.save_message = s ? std::string(s).substr(0, 255) : ""; }
// Without force the path counts only when the bound option is on; otherwise the call is ignored
// and an earlier path stays.
void saveasdialog_pathset(short path, short force)
{
    if (force || (s_setdlgtofilepath && *s_setdlgtofilepath))
        s_one.save_path = path;
}
void saveas_autoextension(char way) { s_one.autoext = way != 0; }

// The name buffer must hold QIB_MAX_FILENAME_CHARS; name, path and type may each be null.
short open_dialog(char *name, short *path, t_fourcc *type, const t_fourcc *typelist, short count)
{
    host::FileDialogSpec spec;
    spec.save = false;
    spec.prompt = s_one.open_title.empty() ? "Open Document" : s_one.open_title;
    spec.key = s_key;
    spec.folder = start_folder(s_one.open_path);
    // Used up before the dialog runs, so a cancelled dialog doesn't pass its start folder or title
    // on to the next one.
    s_one.open_path = 0;
    s_one.open_title.clear();
    std::vector<t_fourcc> types(typelist, typelist + std::max<short>(0, count));
    if (!types.empty())
        spec.filter = [types](const std::string &p) {
            return filedialog_lists(p, types.data(), static_cast<short>(types.size()));
        };
    spec.preview = [](const std::string &p) { return filedialog_preview(p); };
    if (!run_dialog(spec))
        return 1;
    char chosen[QIB_MAX_FILENAME_CHARS];
    short pid = 0;
    if (!to_name(spec.chosen, &pid, chosen))
        return 1;
    // Reached after a usable choice, so a cancel doesn't change the remembered folder.
    remember(std::filesystem::path(spec.chosen).parent_path().string());
    if (name)
        std::snprintf(name, QIB_MAX_FILENAME_CHARS, "%s", chosen);
    if (path)
        *path = pid;
    if (type) {
        t_fileinfo info{};
        *type = path_extendedfileinfo(chosen, pid, &info, types.empty() ? nullptr : types.data(),
                                      static_cast<short>(types.size()), 1) == 0
                    ? info.type
                    : 0;
    }
    return 0;
}

// On entry name and type propose a name and a format; on success they hold what was chosen.
short saveasdialog_extended(char *name, short *path, t_fourcc *type, const t_fourcc *typelist, short count)
{
    host::FileDialogSpec spec;
    spec.save = true;
    spec.prompt = s_one.save_title;
    spec.key = s_key;
    spec.name = name ? name : "";
    spec.folder = start_folder(s_one.save_path);
    s_one.save_path = 0;
    // Taken and cleared at once, so the option holds for this dialog alone.
    bool autoext = s_one.autoext;
    s_one.autoext = false;
    std::vector<t_fourcc> types(typelist, typelist + std::max<short>(0, count));
    if (types.empty())
        spec.formats = {"Default"};
    for (t_fourcc t : types)
        spec.formats.push_back(filedialog_kindstring(t));
    // The first format is proposed unless the caller's type is in the list.
    int at = 0;
    if (type)
        for (size_t i = 0; i < types.size(); ++i)
            if (types[i] == *type)
                at = static_cast<int>(i);
    spec.format = at;
    if (autoext && !types.empty()) {
        spec.format_changed = [types](const std::string &n, int chosen) {
            return filedialog_fixsuffix(n, types.data(), static_cast<short>(types.size()), chosen);
        };
        // The proposed name gets its suffix before the dialog shows; later changes of format go
        // through the same function.
        spec.name = spec.format_changed(spec.name, at);
    }
    // Both marks are taken back right after the dialog, before the answer is looked at, so a
    // cancel clears them too.
    g_qib_navserving = 1;
    host::host().set_file_dialog_open(true);
    bool ok = run_dialog(spec);
    host::host().set_file_dialog_open(false);
    g_qib_navserving = 0;
    if (!ok || spec.chosen.empty())
        return 1;
    char chosen[QIB_MAX_FILENAME_CHARS];
    short pid = 0;
    if (!to_name(spec.chosen, &pid, chosen)) {
        report_unsavable(spec.chosen);
        return 1;
    }
    remember(std::filesystem::path(spec.chosen).parent_path().string());
    if (name)
        std::snprintf(name, QIB_MAX_FILENAME_CHARS, "%s", chosen);
    if (path)
        *path = pid;
    // The index comes back from the host and is held within the list before use. With an empty
    // list the caller's type stays as it was.
    if (type && !types.empty())
        *type = types[static_cast<size_t>(std::clamp(spec.format, 0, static_cast<int>(types.size()) - 1))];
    return 0;
}

// Without binptr it offers text alone. With it both formats are offered: a nonzero value on entry
// proposes the binary one, and on success it becomes 2 for binary or 0 for text. A cancel leaves
// it unchanged.
short saveas_dialog(char *name, short *path, short *binptr)
{
    if (!binptr) {
        const t_fourcc text = kTypeText;
        t_fourcc t = text;
        return saveasdialog_extended(name, path, &t, &text, 1);
    }
    const t_fourcc both[2] = {kTypeBinPatcher, kTypeText};
    t_fourcc t = *binptr ? kTypeBinPatcher : kTypeText;
    if (saveasdialog_extended(name, path, &t, both, 2))
        return 1;
    *binptr = t == kTypeBinPatcher ? 2 : 0;
    return 0;
}

short getfolder(short *path)
{
    host::FileDialogSpec spec;
    spec.folder_only = true;
    spec.prompt = s_one.open_title;
    spec.key = s_key;
    spec.folder = start_folder(0);
    if (!run_dialog(spec))
        return 1;
    // The choice is itself a folder, so it is registered whole, without splitting off a name as
    // to_name does.
    short pid = path_register(spec.chosen);
    if (pid == 0)
        return 1;
    remember(spec.chosen);
    if (path)
        *path = pid;
    return 0;
}

// Sets the remembered folder for a key given as a symbol. A path that doesn't resolve changes
// nothing.
void fileutils_setdialogpath(t_symbol *key, t_symbol *pathname)
{
    if (!key || !pathname)
        return;
    short pid = 0;
    char file[QIB_MAX_FILENAME_CHARS] = "";
    if (path_frompathname(pathname->s_name, &pid, file) != 0 || pid == 0)
        return;
    // A short key is filled up with spaces and a long one cut to four characters: "ab" becomes
    // "ab" and two spaces.
    char k[4] = {' ', ' ', ' ', ' '};
    for (int i = 0; i < 4 && key->s_name[i]; ++i)
        k[i] = key->s_name[i];
    fileutils_setdialogpath_id(QIB_FOURCC(k[0], k[1], k[2], k[3]), pid);
}

} // extern "C"
