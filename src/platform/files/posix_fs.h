// Our POSIX layer under the path and file code: errno to file codes, type/creator metadata in
// extended attributes (falling back to an AppleDouble sidecar), the private temporary folder and
// the safe save. Paths here are POSIX paths in UTF-8. Any thread unless a function says otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qib::fs {

// File codes the system answers.
constexpr short kEof = -39;
constexpr short kNotFound = -43;
constexpr short kExists = -48;
constexpr short kDiskFull = -34;
constexpr short kIoErr = -36;
constexpr short kNotDir = -120;
constexpr short kAccess = -5000;
constexpr short kFail = -1;

short code_from_errno(int e);

// The open(2) access flags for a file permission: 2 writes, 3 reads and writes, any other reads.
int open_flags(short perm);

// Metadata. Reads answer 0 when nothing is stored; writes are skipped silently where the file
// system keeps no extended attributes.
std::uint32_t get_type(const std::string &path);
std::uint32_t get_creator(const std::string &path);
// Both at once, the sidecar read at most once: the same answers as get_type and get_creator.
void get_type_creator(const std::string &path, std::uint32_t &type, std::uint32_t &creator);
void set_type(const std::string &path, std::uint32_t type);
void set_creator(const std::string &path, std::uint32_t creator);
// Creation time in seconds since 1970: the stored attribute, else the file system's birth time,
// else the modification time; nullopt when the file is missing.
std::optional<std::int64_t> get_crdate(const std::string &path);
void set_crdate(const std::string &path, std::int64_t seconds);
void set_crdate_fd(int fd, std::int64_t seconds);
void set_type_creator_fd(int fd, std::uint32_t type, std::uint32_t creator);

// The sidecar of "dir/name" is "dir/._name".
std::string sidecar_path(const std::string &path);
// Entry `id` of an AppleDouble file's bytes (2 resource fork, 9 Finder information), bounds-checked.
std::optional<std::string_view> appledouble_entry(std::string_view bytes, std::uint32_t id);

// Whole file into memory; an error code when it cannot be read: kNotFound for a folder, kAccess
// for anything else that is not a regular file (a FIFO is never waited on).
short read_file(const std::string &path, std::string &out);

// The process's private temporary folder (mkdtemp, 0700), made at first use; empty when it
// cannot be made. Whoever uses it removes it with everything in it at quit. Main thread.
const std::string &private_temp_folder();
void remove_private_temp_folder();

// Removes a tree without following symbolic links; answers the first error.
short remove_tree(const std::string &path);

// Safe save: bytes go to a uniquely named temporary file beside the target; commit fsyncs it, gives
// it the target's mode, owner, type, creator and creation date and renames it over the target.
// Until commit succeeds the old file is untouched; a failed or dropped save removes the temporary.
// A save writes only where nothing or a regular file stands, once links are followed to their end
// (the link stays and its final target is replaced). A successful commit also removes temporaries
// that earlier saves of the same target left behind (a process killed mid-save): only regular
// files named exactly as this target's temporaries are, never one of a save still open here.
class SafeSave {
public:
    SafeSave() = default;
    SafeSave(const SafeSave &) = delete;
    SafeSave &operator=(const SafeSave &) = delete;
    ~SafeSave();
    // 0; kExists for a folder; kAccess when the target is read-only, is not a regular file (a
    // FIFO, a device, a socket) or is a chain of links that does not end; or the error creating
    // the temporary.
    short begin(const std::string &target, std::uint32_t type, std::uint32_t creator);
    short write(const void *data, std::size_t n); // the first error sticks
    short commit();
    void abort();
    bool open() const { return fd_ >= 0; }
    short error() const { return err_; }
    int fd() const { return fd_; }
    const std::string &target() const { return target_; }

private:
    std::string target_, temp_;
    std::uint32_t type_ = 0, creator_ = 0;
    int fd_ = -1;
    short err_ = 0;
};

// Tests: make the n-th write of a save from now fail with ENOSPC (0 = the next), -1 to stop.
void fail_write_after(long n);
bool injected_write_failure();

} // namespace qib::fs
