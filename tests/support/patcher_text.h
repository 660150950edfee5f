// The lines the saver writes for a patcher, as text (the version line first).
#pragma once

#include <cstddef>
#include <string>

#include "qib_test.h"

#include "patcher/patcher.h"
#include "patcher/save.h"

namespace qib::test {

inline std::string saved_patcher_text(t_patcher *p)
{
    t_binbuf *b = binbuf_new();
    binbuf_version(b);
    t_patcher *was = g_patcher_saving;
    g_patcher_saving = p;
    patcher_save(p, b);
    g_patcher_saving = was;
    char **h = sysmem_newhandle(0);
    long size = 0;
    binbuf_totext(b, h, &size);
    std::string out(*h, static_cast<std::size_t>(size));
    sysmem_freehandle(h);
    freeobject(b);
    return out;
}

} // namespace qib::test
