// Reading and writing binbufs as files: message text directly, the binary patcher format
// through the seam the file layer fills.
#include <string>

#include "runtime/binbuf.h"
#include "runtime/msgfile.h"

using namespace qib;

namespace {

constexpr long kTypeText = 0x54455854; // 'TEXT'
constexpr long kTypeBinary = 0x71696262; // 'qibb'

} // namespace

extern "C" {

// Answers 0 on success. A null buffer answers 1 with nothing posted, while the other failures
// found here post a line naming the file.
short binbuf_read(t_binbuf *x, const char *name, short volume, short binary)
{
    if (!x)
        return 1;
    // The buffer is emptied before the file is opened, so after a failed open the old contents are
    // already gone.
    binbuf_clear(x);
    const char *shown = name ? name : "";
    if (binary) {
        if (!g_binbuf_binary.read) {
            qib_error("%s: can't load, binary format not available", shown);
            return 1;
        }
        return g_binbuf_binary.read(x, name, volume);
    }
    std::string bytes;
    if (int err = message_file_read(message_file_path(name, volume), bytes)) {
        qib_error("%s: can't load, error %d", shown, err);
        return static_cast<short>(err);
    }
    char *p = bytes.data();
    if (binbuf_text(x, &p, static_cast<long>(bytes.size()))) {
        qib_error("%s: can't load, out of memory", shown);
        return 1;
    }
    // The text format is recorded only once the whole file has been parsed; the failure returns
    // above leave the global as it was.
    g_binbuf_format = 0;
    return 0;
}

short binbuf_write(t_binbuf *x, const char *name, short volume, short binary)
{
    return binbuf_writefiletype(x, name, volume, binary, binary ? kTypeBinary : kTypeText);
}

short binbuf_writefiletype(t_binbuf *x, const char *name, short volume, short binary, long filetype)
{
    const char *shown = name ? name : "";
    if (!x)
        return 1;
    if (binary) {
        if (!g_binbuf_binary.write) {
            qib_error("%s: error %d creating file", shown, -1);
            return 1;
        }
        // Any nonzero answer from the binary writer becomes 1, whereas binbuf_read passes its
        // reader's answer on unchanged.
        return g_binbuf_binary.write(x, name, volume, filetype) ? 1 : 0;
    }
    char **h = sysmem_newhandle(0);
    long size = 0;
    // The text is built in full before the disk is touched, so a failed conversion leaves an
    // existing file as it was.
    if (!h || binbuf_totext(x, h, &size)) {
        if (h)
            sysmem_freehandle(h);
        qib_error("%s: out of memory before writing file", shown);
        return 1;
    }
    SaveStage stage = SaveStage::None;
    int err = message_file_save(message_file_path(name, volume), std::string_view(*h, static_cast<std::size_t>(size)),
                                static_cast<std::uint32_t>(filetype), stage);
    // The save only borrows the handle's bytes through a string_view, so the handle must outlive
    // that call. Freeing it before err is tested covers both outcomes.
    sysmem_freehandle(h);
    if (err) {
        if (stage == SaveStage::Create)
            qib_error("%s: error %d creating file", shown, err);
        else
            qib_error("%s: error %d writing file", shown, err);
        return 1;
    }
    return 0;
}

} // extern "C"
