// Tool file: a buffered byte stream over a file or a memory handle, for the binary patcher and
// sequence-file readers and writers. A writing stream over a file is a safe save: the file is
// replaced only when the stream is committed (toolfile_commit, or freeing it) with no write error.
// One thread uses a stream at a time.
#pragma once

#include <cstdint>

#include <qib/qib_files.h>

struct toolfile {
    t_object t_ob;
    t_filehandle t_fh;
    short t_eof;
    short t_write;
    short t_vol;
    unsigned char *t_next;
    unsigned char *t_readend;
    unsigned char *t_writeend;
    unsigned char t_buf[512];
    short t_err;
    short t_done;
    t_handle t_data;
    long t_hstate;
    short t_mode;
    long t_magic;
    int64_t t_datalen; // bytes of t_data that belong to the stream
    int64_t t_datapos; // offset of t_buf's first byte in t_data (memory reading)
};
typedef struct toolfile t_toolfile;

extern "C" {

void c_toolfile(void);
t_toolfile *toolfile_new(const char *name, short vol, t_fourcc type);
t_toolfile *toolfile_fromhandle(t_handle h, long size);
t_toolfile *toolfile_tohandle(t_handle h);
short toolfile_burp(t_toolfile *x);
void toolfile_freedata(t_toolfile *x);
void toolfile_free(t_toolfile *x);
// Flushes and replaces the file of a writing file stream; the first error (the old file stays).
short toolfile_commit(t_toolfile *x);

int toolfile_getc(t_toolfile *x);
long toolfile_fread(t_toolfile *x, void *buf, long n);
long toolfile_longfrombigendian(t_toolfile *x, int32_t *buf, long n);
long toolfile_shortfrombigendian(t_toolfile *x, int16_t *buf, long n);
long toolfile_longfromlittleendian(t_toolfile *x, int32_t *buf, long n);
long toolfile_shortfromlittleendian(t_toolfile *x, int16_t *buf, long n);

short toolfile_putc(t_toolfile *x, int c);
long toolfile_fwrite(t_toolfile *x, const void *buf, long n);
short toolfile_flush(t_toolfile *x);

short toolfile_seek(t_toolfile *x, long long pos);
long long toolfile_tell(t_toolfile *x);
long long toolfile_length(t_toolfile *x);
short toolfile_error(t_toolfile *x);
// The version check of a binary stream's header: 0 to read on, 1 refused.
short toolfile_check(t_toolfile *x, long version);
short toolfile_decrypt(t_toolfile *x);

} // extern "C"
