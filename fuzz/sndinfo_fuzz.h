// One input of the sound-file header fuzz target, shared by the libFuzzer target
// (fuzz/sndinfo_fuzz.cpp) and the seed replay test (tests/media): the bytes are read as each
// format's file through a memory handle. Answers "" or what went wrong (a field outside the bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <qib/qib_media.h>

namespace qib::fuzz {

inline std::string sndinfo_one(const std::uint8_t *data, std::size_t size)
{
    std::vector<char> copy(data, data + size);
    using Reader = short (*)(t_filehandle, t_sndfileinfo *);
    const Reader readers[] = {wave_getinfo, aiff_getinfo, au_getinfo};
    for (Reader read : readers) {
        t_filehandle fh = nullptr;
        if (sysfile_openptrsize(copy.data(), static_cast<long long>(copy.size()), 0, &fh) || !fh)
            return "no memory handle";
        t_sndfileinfo info;
        std::memset(&info, 0, sizeof info);
        char ask = 0;
        info.inst = info.markers = &ask;
        read(fh, &info);
        sysfile_close(fh);
        if (info.inst == &ask)
            info.inst = nullptr;
        if (info.markers == &ask)
            info.markers = nullptr;
        if (info.length < 0 || info.offset < 0 ||
            static_cast<long long>(info.offset) + info.length > static_cast<long long>(size))
            return "sample data outside the file: offset " + std::to_string(info.offset) + " length " +
                   std::to_string(info.length);
        if (info.sampsize < 0 || info.nchans < 0)
            return "negative sample size or channel count";
        sysmem_freeptr(info.inst);
        sysmem_freeptr(info.markers);
    }
    return "";
}

} // namespace qib::fuzz
