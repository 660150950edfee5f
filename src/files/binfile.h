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
bool binfile_decode(const unsigned char *data, std::size_t size, const char *name, BinDecoded &out);

// Whether the header marks the old format (fourth byte 1), which is no longer read.
bool binfile_is_old_format(const unsigned char *data, std::size_t size);

// Fills the binbuf's binary read and write with this format. Called by the loader's start-up.
void binfile_init();

// The protected flag of the stream read last (version 3): documents made from it are no-edit.
extern bool g_qib_no_unlock;
// Files are written protected (version 3) while this is set ("setparanoid").
extern bool g_qib_paranoid;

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
QIB_API short bf_newformat(const char *name, short vol, short *format);
extern QIB_API long g_qib_file_error;
QIB_EXTERN_C_END
