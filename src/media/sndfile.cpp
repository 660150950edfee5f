// Sound-file headers: the reader chosen by the file's type, the Sound Designer II reader (whose
// format lives in resource strings) and the calls by name and by file spec. Main thread.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include <qib/qib_media.h>

#include "files/paths.h"
#include "platform/files/posix_fs.h"
#include "platform/files/resource_map.h"

namespace {

// The parameter is an array of five chars, so a literal that isn't four characters plus its ending
// zero fails to compile.
constexpr t_fourcc fc(const char (&s)[5]) { return QIB_FOURCC(s[0], s[1], s[2], s[3]); }

// The text of resource STR `id` of the file's resource fork (kept in its AppleDouble sidecar).
bool sd2_string(const std::string &rsrc, std::int16_t id, std::string &out)
{
    qib::fs::ResourceMap map;
    // A nonzero result from parse means failure, so a missing fork and a damaged one both read as
    // "no such string".
    if (rsrc.empty() || map.parse(rsrc))
        return false;
    const qib::fs::Resource *r = map.find(fc("STR "), id);
    if (!r || r->data.empty())
        return false;
    // The first byte is the text's length, read as unsigned so that 128 and up stay positive. It
    // is capped at the bytes present: a length of 9 in a 5-byte resource gives 4 characters.
    std::size_t n = std::min<std::size_t>(static_cast<unsigned char>(r->data[0]), r->data.size() - 1);
    out.assign(r->data, 1, n);
    return true;
}

std::string resource_fork(const char *name, short path)
{
    std::string posix, side;
    // A name that can't be resolved or a sidecar that can't be read gives an empty fork, and
    // sd2_read then keeps its defaults.
    if (qib::resolve_file(path, name, posix) || qib::fs::read_file(qib::fs::sidecar_path(posix), side))
        return {};
    // Entry 2 is the resource fork in the AppleDouble format.
    auto fork = qib::fs::appledouble_entry(side, 2);
    return fork ? std::string(*fork) : std::string();
}

// A number from a resource string as "%lf" reads it (leading blanks skipped), without the locale.
bool parse_number(const std::string &s, double &v)
{
    const char *p = s.data(), *end = s.data() + s.size();
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    // from_chars doesn't accept a leading plus sign, so it is stepped over here.
    if (p < end && *p == '+')
        ++p;
    auto r = std::from_chars(p, end, v);
    // Text after the number is ignored, so "44100 Hz" gives 44100. The finite test is needed
    // because from_chars also reads "inf" and "nan".
    return r.ec == std::errc() && std::isfinite(v);
}

short sd2_read(t_filehandle fh, const std::string &rsrc, t_sndfileinfo *info)
{
    long long n = 0;
    if (sysfile_geteof(fh, &n))
        n = 0;
    // The sound data starts at byte 0 and fills the whole file, so the file's size is the data
    // length, held to what 32 bits can carry. A size that can't be read counts as 0.
    info->length = static_cast<std::int32_t>(std::clamp<long long>(n, 0, INT32_MAX));
    info->offset = 0;
    info->byteswap = 1;
    info->comptype = fc("NONE");
    // These defaults stand for each value whose string is missing or isn't a number; the three
    // strings are independent of one another.
    info->sr = 44100;
    info->sampsize = 2;
    info->nchans = 1;
    std::string s;
    double v = 0;
    // The value is clamped while still a double, because casting one out of range is undefined. A
    // fraction is dropped by the cast.
    if (sd2_string(rsrc, 1000, s) && parse_number(s, v))
        info->sampsize = static_cast<std::int32_t>(std::clamp(v, 0.0, 64.0));
    if (sd2_string(rsrc, 1001, s) && parse_number(s, v))
        info->sr = static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
    if (sd2_string(rsrc, 1002, s) && parse_number(s, v))
        info->nchans = static_cast<std::int32_t>(std::clamp(v, 0.0, 65536.0));
    return 0;
}

short read_by_type(t_filehandle fh, const char *name, short path, t_fourcc type, t_sndfileinfo *info)
{
    if (type == fc("WAVE") || type == fc(".WAV"))
        return wave_getinfo(fh, info);
    if (type == fc("AIFF") || type == fc("AIFC"))
        return aiff_getinfo(fh, info);
    if (type == fc("NxTS") || type == fc("ULAW"))
        return au_getinfo(fh, info);
    if (type == fc("Sd2f"))
        return sd2_getinfo(fh, name, path, info);
    return -1;
}

} // namespace

extern "C" {

short sd2_getinfo(t_filehandle fh, const char *name, short path, t_sndfileinfo *info)
{
    if (!fh || !info)
        return -1;
    // Without a name there is no sidecar to look for, so the empty fork leaves the defaults in
    // place.
    return sd2_read(fh, name ? resource_fork(name, path) : std::string(), info);
}

short soundfile_info(const char *name, short path, t_fourcc type, t_sndfileinfo *info)
{
    if (!name || !info)
        return -1;
    // A type passed in is used without looking at the file's own. With 0, the file's type is asked
    // for first, and the header is examined only when that gives nothing.
    if (!type) {
        short err = getfiletype(name, path, &type);
        if (err || !type) {
            // Neither a stored type nor a known suffix: the header decides.
            static const t_fourcc kinds[] = {fc("WAVE"), fc("AIFF"), fc("NxTS")};
            t_fourcc sniffed = 0;
            // A zero result means no header matched; the caller then gets the error from
            // getfiletype, or -1 if there was none.
            if (!fileformat_sniff(name, path, &sniffed, kinds, 3))
                return err ? err : -1;
            type = sniffed;
        }
    }
    info->filetype = type;
    t_filehandle fh = nullptr;
    if (short err = path_opensysfile(name, path, &fh, 1))
        return err;
    read_by_type(fh, name, path, type, info);
    sysfile_close(fh);
    if (!info->sampsize || !info->nchans)
        return -1;
    // The sample size is in bytes: 2 bytes on 2 channels make 4-byte frames, so a length of 400002
    // gives 100000 frames and the odd 2 bytes at the end are not counted.
    info->framesize = info->sampsize * info->nchans;
    info->frames = info->framesize > 0 ? info->length / info->framesize : 0;
    std::strncpy(info->name, name, sizeof info->name - 1);
    // strncpy adds no ending zero when the name fills the space it is given, so the last byte is
    // set by hand and a long name is cut short.
    info->name[sizeof info->name - 1] = 0;
    return 0;
}

short soundfile_getinfo(const t_fspec *fs, t_fourcc type, t_sndfileinfo *info)
{
    if (!fs)
        return -1;
    short path = 0;
    char name[QIB_MAX_FILENAME_CHARS];
    // The file spec is turned into a name and path here, so both ways of calling share
    // soundfile_info.
    if (short err = path_translate(fs, &path, name, 1))
        return err;
    return soundfile_info(name, path, type, info);
}

short sndfile_info(const char *filename, short vol, t_fourcc type, t_sndfileinfo *info)
{
    return soundfile_info(filename, vol, type, info);
}

} // extern "C"
