#include "files/toolfile.h"

#include <algorithm>
#include <cstring>

namespace {

t_messlist *s_toolfile_class;

void toolfile_setup(long)
{
    c_new(gensym("toolfile"), reinterpret_cast<method>(toolfile_free), sizeof(t_toolfile), 0, 1);
}

t_toolfile *make()
{
    auto *x = static_cast<t_toolfile *>(obj_new(&s_toolfile_class, reinterpret_cast<method>(toolfile_setup)));
    if (!x)
        return nullptr;
    x->t_fh = nullptr;
    x->t_eof = x->t_write = x->t_vol = x->t_err = x->t_done = x->t_mode = 0;
    x->t_next = x->t_readend = x->t_buf;
    x->t_writeend = x->t_buf + sizeof x->t_buf;
    x->t_data = nullptr;
    x->t_hstate = 0;
    x->t_magic = 0;
    x->t_datalen = x->t_datapos = 0;
    return x;
}

// Memory reading streams read straight from the handle: t_next/t_readend point into it.
void point_into_data(t_toolfile *x, int64_t pos)
{
    pos = std::clamp<int64_t>(pos, 0, x->t_datalen);
    auto *base = reinterpret_cast<unsigned char *>(*x->t_data);
    x->t_next = base + pos;
    x->t_readend = base + x->t_datalen;
}

short write_out(t_toolfile *x)
{
    long n = static_cast<long>(x->t_next - x->t_buf);
    if (n <= 0)
        return 0;
    if (x->t_mode) {
        size_t old = sysmem_handlesize(x->t_data);
        if (sysmem_resizehandle(x->t_data, old + static_cast<size_t>(n)) != 0)
            return -1;
        std::memcpy(*x->t_data + old, x->t_buf, static_cast<size_t>(n));
        x->t_datalen = static_cast<int64_t>(old) + n;
    } else {
        short err = sysfile_write(x->t_fh, &n, x->t_buf);
        if (err)
            return err;
    }
    x->t_next = x->t_buf;
    return 0;
}

template <typename T, bool Big> long read_numbers(t_toolfile *x, T *buf, long n)
{
    long done = 0;
    for (; done < n; ++done) {
        uint32_t v = 0;
        for (size_t i = 0; i < sizeof(T); ++i) {
            int c = toolfile_getc(x);
            if (c < 0)
                return done;
            if (Big)
                v = (v << 8) | static_cast<uint32_t>(c);
            else
                v |= static_cast<uint32_t>(c) << (8 * i);
        }
        buf[done] = static_cast<T>(v);
    }
    return done;
}

} // namespace

extern "C" {

void c_toolfile(void)
{
    if (!s_toolfile_class) {
        t_toolfile *x = make();
        if (x)
            freeobject(x);
    }
}

t_toolfile *toolfile_new(const char *name, short vol, t_fourcc type)
{
    t_filehandle fh = nullptr;
    short err = type ? sysfile_savebegin(name, vol, type, 0, &fh) : path_opensysfile(name, vol, &fh, 1);
    if (err || !fh)
        return nullptr;
    t_toolfile *x = make();
    if (!x) {
        if (type)
            sysfile_saveabort(fh);
        else
            sysfile_close(fh);
        return nullptr;
    }
    x->t_fh = fh;
    x->t_vol = vol;
    x->t_write = type ? 1 : 0;
    return x;
}

t_toolfile *toolfile_fromhandle(t_handle h, long size)
{
    if (!h)
        return nullptr;
    t_toolfile *x = make();
    if (!x)
        return nullptr;
    x->t_data = h;
    x->t_mode = 1;
    x->t_hstate = sysmem_lockhandle(h, 1);
    // Never past the end of the handle, whatever size the caller claims.
    x->t_datalen = std::clamp<int64_t>(size, 0, static_cast<int64_t>(sysmem_handlesize(h)));
    point_into_data(x, 0);
    return x;
}

t_toolfile *toolfile_tohandle(t_handle h)
{
    if (!h || sysmem_resizehandle(h, 0) != 0)
        return nullptr;
    t_toolfile *x = make();
    if (!x)
        return nullptr;
    x->t_data = h;
    x->t_mode = 1;
    x->t_write = 1;
    return x;
}

short toolfile_burp(t_toolfile *x)
{
    if (!x || x->t_write || x->t_mode || !x->t_fh)
        return -1;
    long long pos = toolfile_tell(x), len = 0;
    sysfile_geteof(x->t_fh, &len);
    int64_t n = std::max<long long>(0, len - pos);
    t_handle h = sysmem_newhandle(static_cast<size_t>(n));
    if (!h)
        return -1;
    sysfile_setpos(x->t_fh, SYSFILE_FROMSTART, pos);
    long got = static_cast<long>(n);
    short err = n ? sysfile_read(x->t_fh, &got, *h) : 0;
    if (err && got != n) {
        sysmem_freehandle(h);
        return err;
    }
    sysfile_close(x->t_fh);
    x->t_fh = nullptr;
    x->t_data = h;
    x->t_mode = 1;
    x->t_hstate = sysmem_lockhandle(h, 1);
    x->t_hstate = 0; // the stream made this handle
    x->t_datalen = n;
    x->t_eof = x->t_done = 0;
    point_into_data(x, 0);
    return 0;
}

void toolfile_freedata(t_toolfile *x)
{
    if (!x || !x->t_mode || !x->t_data)
        return;
    sysmem_lockhandle(x->t_data, 0);
    sysmem_freehandle(x->t_data);
    x->t_data = nullptr;
    x->t_datalen = 0;
    x->t_next = x->t_readend = x->t_buf;
}

short toolfile_commit(t_toolfile *x)
{
    if (!x || !x->t_write || x->t_mode || !x->t_fh)
        return x ? x->t_err : -1;
    short err = x->t_err ? x->t_err : write_out(x);
    t_filehandle fh = x->t_fh;
    x->t_fh = nullptr;
    if (err) {
        sysfile_saveabort(fh);
    } else
        err = sysfile_savecommit(fh);
    if (err && !x->t_err)
        x->t_err = err;
    return err;
}

void toolfile_free(t_toolfile *x)
{
    if (!x)
        return;
    if (x->t_write) {
        if (x->t_mode) {
            if (short err = write_out(x))
                x->t_err = err;
        } else if (x->t_fh)
            toolfile_commit(x);
    } else {
        if (x->t_mode && x->t_data)
            sysmem_lockhandle(x->t_data, x->t_hstate);
        if (x->t_fh)
            sysfile_close(x->t_fh);
        x->t_fh = nullptr;
    }
}

int toolfile_getc(t_toolfile *x)
{
    if (!x || x->t_eof || x->t_write)
        return -1;
    if (x->t_next >= x->t_readend) {
        if (x->t_done || x->t_mode || !x->t_fh) {
            x->t_eof = 1;
            return -1;
        }
        long n = sizeof x->t_buf;
        short err = sysfile_read(x->t_fh, &n, x->t_buf);
        if (err)
            x->t_done = 1; // the bytes read still count; the next refill ends the stream
        if (n <= 0) {
            x->t_eof = 1;
            return -1;
        }
        x->t_next = x->t_buf;
        x->t_readend = x->t_buf + n;
    }
    return *x->t_next++;
}

long toolfile_fread(t_toolfile *x, void *buf, long n)
{
    if (n <= 0)
        return n;
    auto *out = static_cast<unsigned char *>(buf);
    long i = 0;
    for (; i < n; ++i) {
        int c = toolfile_getc(x);
        if (c < 0)
            break;
        out[i] = static_cast<unsigned char>(c);
    }
    return i;
}

long toolfile_longfrombigendian(t_toolfile *x, int32_t *buf, long n)
{
    return read_numbers<int32_t, true>(x, buf, n);
}
long toolfile_shortfrombigendian(t_toolfile *x, int16_t *buf, long n)
{
    return read_numbers<int16_t, true>(x, buf, n);
}
long toolfile_longfromlittleendian(t_toolfile *x, int32_t *buf, long n)
{
    return read_numbers<int32_t, false>(x, buf, n);
}
long toolfile_shortfromlittleendian(t_toolfile *x, int16_t *buf, long n)
{
    return read_numbers<int16_t, false>(x, buf, n);
}

short toolfile_putc(t_toolfile *x, int c)
{
    if (!x || !x->t_write)
        return -1;
    if (x->t_err)
        return -1;
    if (x->t_next >= x->t_writeend) {
        if (short err = write_out(x)) {
            x->t_err = err;
            return -1;
        }
    }
    *x->t_next++ = static_cast<unsigned char>(c);
    return 0;
}

long toolfile_fwrite(t_toolfile *x, const void *buf, long n)
{
    auto *in = static_cast<const unsigned char *>(buf);
    long i = 0;
    for (; i < n; ++i)
        if (toolfile_putc(x, in[i]))
            break;
    return i;
}

short toolfile_flush(t_toolfile *x)
{
    if (!x || !x->t_write)
        return -1;
    if (x->t_err)
        return x->t_err;
    if (short err = write_out(x)) {
        x->t_err = err;
        return err;
    }
    return 0;
}

short toolfile_seek(t_toolfile *x, long long pos)
{
    if (!x || pos < 0)
        return -1;
    short err = 0;
    if (x->t_write)
        err = toolfile_flush(x);
    x->t_eof = x->t_done = 0;
    if (x->t_mode) {
        if (x->t_write)
            return err ? err : -1; // an appending stream cannot move
        point_into_data(x, pos);
        return 0;
    }
    if (!x->t_fh)
        return -1;
    if (!x->t_write)
        x->t_next = x->t_readend = x->t_buf;
    return sysfile_setpos(x->t_fh, SYSFILE_FROMSTART, pos);
}

long long toolfile_tell(t_toolfile *x)
{
    if (!x)
        return -1;
    if (x->t_mode) {
        if (x->t_write)
            return x->t_datalen + (x->t_next - x->t_buf);
        return x->t_next - reinterpret_cast<unsigned char *>(*x->t_data);
    }
    long long pos = 0;
    if (!x->t_fh)
        return -1;
    sysfile_getpos(x->t_fh, &pos);
    if (x->t_write)
        return pos + (x->t_next - x->t_buf);
    return pos - (x->t_readend - x->t_next);
}

long long toolfile_length(t_toolfile *x)
{
    if (!x)
        return -1;
    if (x->t_mode)
        return x->t_write ? x->t_datalen + (x->t_next - x->t_buf) : x->t_datalen;
    long long len = 0;
    if (x->t_fh)
        sysfile_geteof(x->t_fh, &len);
    if (x->t_write)
        len += x->t_next - x->t_buf;
    return len;
}

short toolfile_error(t_toolfile *x) { return x ? x->t_err : -1; }

// The header's version: 2 and 3 are read; 5 (enciphered) goes to the decipherer, which refuses
// it; anything else is refused. 0 to read on, 1 refused.
short toolfile_check(t_toolfile *x, long version)
{
    if (x)
        x->t_magic = version;
    if (version == 2 || version == 3)
        return 0;
    if (version == 5)
        return toolfile_decrypt(x);
    return 1;
}

// Enciphered streams are not read: read as plain bytes they would be nonsense.
short toolfile_decrypt(t_toolfile *) { return 1; }

} // extern "C"
