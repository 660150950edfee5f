// The path table: folders as path ids. A folder's identity is its (device, inode), so a folder
// reached through a symbolic link and the link's target share one id; the canonical POSIX path is
// kept for naming. Volumes: "/" is the boot volume (its name is a setting); further volumes exist
// only where configured. Main thread only, except path_returnname (one buffer per thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include <qib/qib_files.h>

namespace qib {

constexpr t_fourcc kTypeFolder = QIB_FOURCC('f', 'o', 'l', 'd');
constexpr t_fourcc kTypeText = QIB_FOURCC('T', 'E', 'X', 'T');
constexpr t_fourcc kTypeBinPatcher = QIB_FOURCC('q', 'i', 'b', 'b');
constexpr t_fourcc kSignature = QIB_FOURCC('q', 'i', 'b', '2');

// Nonzero: new files are created without a file type (the application object's "notypeinfo").
extern char g_qib_notypeinfo;

struct Volume {
    std::string name;  // Mac Roman
    std::string mount; // canonical POSIX folder, no trailing '/'
};

// Volumes. The boot volume's name comes from QIB_BOOT_VOLUME, else "Root".
std::string boot_volume_name();
void set_boot_volume_name(std::string name);
void set_volumes(std::vector<Volume> extra); // tests and settings: volumes besides the boot one

// The slash-style absolute names of the application and maker folders, for path name conversion.
std::optional<std::string> app_folder_name();
std::optional<std::string> maker_folder_name();
// The application folder on disk: QIB_APP_FOLDER, else the executable's folder (or the folder that
// holds the bundle when the executable sits in "X/Contents/..."), through app_folder_of.
std::string app_folder_posix();
// The running executable's file, as the system links it (read once a run; empty when unknown).
const std::string &executable_file();
// The application folder of a program in `exe_dir`: PREFIX/share/qib for an installed program
// (in PREFIX/bin, with that folder present), else the executable's own folder.
std::string app_folder_of(const std::string &exe_dir);
void set_app_path(short path);
void set_maker_path(short path);
void set_default_path(short path); // until the search paths give the default path list

// Registers a folder given as a POSIX path (symbolic links followed): its path id, or 0 when it is
// not a folder or the table is full.
short path_register(const std::string &posix_dir);
// The same for a caller that already knows the folder's canonical path (`resolved`, its links
// followed; null to resolve it here): a walk down a tree saves a realpath per folder.
short path_register_resolved(const std::string &posix_dir, const std::string *resolved);
// The same for a walk that has just looked at the folder itself (`sx`, asked with at least
// kFolderIdentity; a link's own look names no folder).
constexpr unsigned kFolderIdentity = STATX_TYPE | STATX_INO | STATX_BTIME;
short path_register_known(const std::string &posix_dir, const std::string *resolved, const struct statx &sx);
// path_foldernextfile, for a walk that needs only the folders: with `file_types` false a file's
// type is not read (it comes back 0), which saves a look at its attributes and sidecar.
short folder_next(t_folderstate *x, t_fourcc *filetype, char *name, short flags, bool file_types);
// The canonical folder of a path id (0: the default path); nullopt outside the table.
std::optional<std::string> path_folder(short path);

// A classic (Mac Roman) file name as one component on disk (UTF-8, '/' stored as ':', escapes of
// names with no Mac Roman form turned back into their bytes); nullopt for an empty name, ".",
// "..", a ':' or a name over 255 bytes on disk.
std::optional<std::string> disk_name(std::string_view classic);
// A name on disk as a classic name, escaped where Mac Roman lacks its characters (see
// docs/file-names.md); nullopt only when that form is over 255 characters.
std::optional<std::string> classic_name(std::string_view disk);
// Any text from the file system (a whole POSIX path, say) in the same escaped form, for messages.
std::string classic_text(std::string_view posix);

// Resolves (path id, name) the way path_tospec does and gives the POSIX path of the file (or of the
// folder for an empty name). Answers 0 or the error.
short resolve_file(short path, const char *name, std::string &posix, bool allow_empty = false);
// path_extendedfileinfo of a file already resolved to `posix`; `stored` (may be null) receives the
// type the file itself records (its attribute or its sidecar; 0 when it records none).
short file_information(const std::string &posix, char *name, t_fileinfo *info, const t_fourcc *typelist,
                       short numtypes, short sniff, t_fourcc *stored);

// Folder of a spec, pathname of a POSIX path, and the parse of a path name.
short parse_pathname(const char *name, short *path, std::string &file);
std::string posix_to_pathname(const std::string &posix);

} // namespace qib
