// Saving and copying the console text.
#include <qib/qib_kernel.h>

#include <string>

#include "platform/files/posix_fs.h"
#include "kernel/console.h"
#include "kernel/console_object.h"
#include "kernel/upcalls.h"

namespace qib {
namespace {

constexpr std::uint32_t kConsoleFileType = 0x54455854; // 'TEXT'

} // namespace

// Each step runs only while err is 0, so the first failure is the code returned. The text is a
// snapshot, so no console lock is held during the file work.
short console_save(const std::string &path)
{
    std::string text = console_text();
    fs::SafeSave save;
    short err = save.begin(path, kConsoleFileType, 0);
    if (err == 0)
        err = save.write(text.data(), text.size());
    if (err == 0)
        err = save.commit();
    if (err != 0)
        save.abort();
    return err;
}

long post_saveto(const char *name, short vol)
{
    // Stays in force when name is null or the upcall gives no path; both are then reported like a
    // failed save.
    short err = fs::kNotFound;
    std::string path;
    if (name && g_kernel_up.file_path(name, vol, path))
        err = console_save(path);
    if (err != 0) {
        qib_error("%s: error %d creating file", name ? name : "", err);
        return 1;
    }
    return 0;
}

void post_copy()
{
    std::string text = console_text();
    g_kernel_up.clipboard_put(text.c_str(), text.size() + 1); // the text and its zero byte
}

void post_clr() { console_clear(); }

// The copy must come first, because clearing empties the store that post_copy reads.
void post_cut()
{
    post_copy();
    post_clr();
}

} // namespace qib
