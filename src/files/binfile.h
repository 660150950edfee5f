// The binary patcher format (file type 'qibb'): a 4-byte little-endian version (2 normal, 3
// protected, 5 enciphered), then tagged atoms in which each symbol is written once, at its
// first use, and referred to by number afterwards.
//
// The encoder and decoder are pure functions over bytes; the bf_ calls and the binbuf's binary
// read and write are built on them. Decoding never reads outside its input: a truncated,
// corrupt or oversized stream is an error with a console message, never a partial success.
// Main thread (the loader's), except the pure functions, which any thread may call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <qib/qib_message.h>

namespace qib {

constexpr int kBinVersionNormal = 2;
constexpr int kBinVersionProtected = 3;
constexpr int kBinVersionEnciphered = 5;
constexpr std::size_t kBinMaxName = 4095; // longer names are cut to this many characters

// Appends the encoding of atoms after a header of the given version.
std::string binfile_encode(const t_atom *atoms, std::size_t n, int version);

struct BinDecoded {
    int version = 0;
    std::vector<t_atom> atoms;
};
// Decodes a whole stream. On failure posts "name: ..." style errors and answers false; out is
// then left empty.
// The decipherer of enciphered (version 5) streams start-up binds: it refuses every stream, so
// such a patcher is not opened rather than read as if its bytes were plain.
bool binfile_refuse_enciphered(std::string &bytes);

bool binfile_decode(const unsigned char *data, std::size_t size, const char *name, BinDecoded &out);

// Whether the header marks the old format (fourth byte 1), which is no longer read.
bool binfile_is_old_format(const unsigned char *data, std::size_t size);

// What the first bytes of a file say it is: a stream this reader reads (versions 2, 3 and 5), the
// old binary format, or something else (text).
enum class BinHeader { none, current, old };
BinHeader binfile_header(const unsigned char *data, std::size_t size);

// Reads and decodes a whole binary file for a direct load, setting the no-edit flag for a
// protected stream. Posts "name: can't open, error N", "name: can't open, bad header." or the
// decoder's error and answers false.
bool binfile_read(const char *name, short vol, BinDecoded &out);
// The same for the first size bytes of a memory handle; false for a size beyond the handle.
bool binfile_read_handle(char **h, long size, const char *name, BinDecoded &out);

// The binbuf's binary reading and writing in this format, as the message layer's upcalls take
// them: read fills x from the file (codes as binbuf_read, setting g_binbuf_format); write answers
// 0, or 1 after posting its error; to_handle and from_handle move the binary form through memory
// (0 on success).
short binbuf_binary_read(t_binbuf *x, const char *name, short vol);
short binbuf_binary_write(t_binbuf *x, const char *name, short vol, long filetype);
short binbuf_binary_to_handle(t_binbuf *x, char **h);
short binbuf_binary_from_handle(t_binbuf *x, const char *name, char **h, long size);

// Files are written protected (version 3) while this is set ("setparanoid").
extern char g_qib_paranoid;

} // namespace qib

QIB_EXTERN_C_BEGIN
QIB_API short bf_writetohandle(char **h);
QIB_API short bf_opentowrite(const char *filename, short vol, short binary);
QIB_API void bf_putatom(const t_atom *ap);
QIB_API short bf_closewrite(void);
QIB_API short bf_opentoread(const char *name, short vol, short binary);
QIB_API short bf_getatom(t_atom *ap);
QIB_API void bf_closeread(void);
QIB_API void *bf_fastload(const char *name, short volume, short binary, short argc, t_atom *argv);
QIB_API void *bf_singlefast(char **h, long hsize, short argc, t_atom *argv);
QIB_API short bin_chktype(char **h, short *format);
/* The rest of the stream being read as longs in a new handle (a table file): 0, or 1. */
QIB_API short bf_makehandle(char ***h, long *n, t_symbol *s);
/* The file open for reading at its start, its format (0 old, 1 current) read from its header. */
QIB_API struct toolfile *bf_chktype(const char *name, short vol, short *format);
QIB_API short bf_newformat(const char *name, short vol, short *format);
extern QIB_API long g_qib_file_error;
QIB_EXTERN_C_END
