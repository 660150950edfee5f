// One fuzz input for the collective reader and what follows a mount. Shared by the libFuzzer
// target (fuzz/collective_fuzz.cpp) and the seeded replay test (tests/files).
//
// The bytes are mounted as a collective from memory (an exact-size copy, so that a read past the
// end is a sanitizer fault). A refused collective must say so on the console; a mounted one has
// every entry opened and read whole, is loaded (its start-up patchers run), and must be gone once
// its patchers are closed.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <qib/qib.h>
#include <qib/qib_collective.h>

#include "files/collective.h"
#include "kernel/console.h"
#include "patcher/closing.h"

namespace qib::fuzz {

// Returns an empty string, or what went wrong; `mounted` tells whether the bytes mounted and
// `console` what the load posted.
inline std::string collective_one(const std::uint8_t *data, std::size_t size, bool *mounted = nullptr,
                                  std::vector<std::string> *console = nullptr)
{
    if (mounted)
        *mounted = false;
    console_clear();
    char **h = sysmem_newhandle(static_cast<long>(size));
    if (!h)
        return "";
    if (size)
        std::memcpy(*h, data, size);
    t_xpcoll *x = xpcoll_opensysfile("fuzz.qbf", kTypeCollective, h, 0, 0, nullptr);
    sysmem_freehandle(h);
    std::string fault;
    if (!x) {
        bool said = false;
        for (const std::string &l : console_lines())
            said = said || l.find("fuzz.qbf: error") != std::string::npos;
        if (!said)
            fault = "a refused collective gave no console error";
    } else {
        if (mounted)
            *mounted = true;
        for (t_xpcentry *e = x->c_entries; e; e = e->e_next) {
            t_filehandle fh = nullptr;
            if (xpcoll_openentry(x, e, &fh) == 0) {
                long long eof = -1;
                sysfile_geteof(fh, &eof);
                if (eof != e->e_length32)
                    fault = "an entry opened with a length of its own";
                char *p = nullptr;
                sysfile_readtoptr(fh, &p);
                if (p)
                    sysmem_freeptr(p);
                sysfile_close(fh);
            }
        }
        xpcoll_load(x, 0, nullptr);
        if (console)
            *console = console_lines();
        patcher_closeall();
        if (!xpcoll_list().empty() && fault.empty())
            fault = "a collective stayed mounted after its patchers closed";
    }
    while (!xpcoll_list().empty())
        xpcoll_drop(xpcoll_list().front());
    console_clear();
    return fault;
}

} // namespace qib::fuzz
