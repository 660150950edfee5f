// One fuzz input for the binary patcher reader and the load that follows it. Shared by the
// libFuzzer target (fuzz/loader_fuzz.cpp) and the corpus replay test (tests/loader).
//
// Checks: decoding never reads outside the input and a failed decode leaves no atoms; what
// decodes survives the writer and the reader again unchanged; the bytes then load as an
// in-memory patcher would (the "#N"/"#P" lines evaluated with the crosshatch arguments) and the
// loaded patcher is freed. Whether a patcher loaded, and how many objects the load left live
// afterwards, are answered in out:
// a load whose lines end leaves none, but lines that never reach their "pop" and "#N" lines
// outside any box leave theirs to the loader, so the caller decides what to ask of it.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <qib/qib.h>

#include "files/binfile.h"
#include "files/loader.h"
#include "message_text_fuzz.h"
#include "runtime/console.h"
#include "runtime/live.h"

namespace qib::fuzz {

// Returns an empty string, or what went wrong.
struct LoadOutcome {
    bool loaded = false;
    long left = 0;
};

inline std::string loader_one(const std::uint8_t *data, std::size_t size, LoadOutcome *out = nullptr)
{
    if (out)
        *out = LoadOutcome{};
    // An exact-size copy, so that a read past the end is a sanitizer fault.
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[size ? size : 1]);
    if (size)
        std::memcpy(bytes.get(), data, size);
    BinDecoded d;
    if (!binfile_decode(bytes.get(), size, "fuzz.pat", d)) {
        console_clear();
        return d.atoms.empty() ? "" : "a failed decode left atoms";
    }
    const std::string again = binfile_encode(d.atoms.data(), d.atoms.size(), d.version);
    BinDecoded e;
    if (!binfile_decode(reinterpret_cast<const unsigned char *>(again.data()), again.size(), "fuzz.pat", e))
        return "the writer's stream of decoded atoms does not decode";
    std::size_t where = 0;
    if (e.version != d.version || !same_atoms(d.atoms, e.atoms, where))
        return "the writer's stream decodes differently at atom " + std::to_string(where);

    static t_symbol *const ps_P = gensym("#P");
    const bool no_unlock = g_qib_no_unlock;
    t_object *const binding = symbol_thing(ps_P);
    const long before = live_count();
    char **h = sysmem_newhandle(static_cast<long>(size ? size : 1));
    if (!h)
        return "";
    if (size)
        std::memcpy(*h, data, size);
    t_atom hatch[10];
    crosshatch(hatch);
    void *r = memload(h, static_cast<long>(size), 10, hatch);
    sysmem_freehandle(h);
    const bool loaded = r && is_live_object(r);
    if (loaded)
        freeobject(r);
    if (out)
        *out = LoadOutcome{loaded, live_count() - before};
    // The protected flag and the "#P" binding belong to the load; keep them from reaching the
    // next input.
    g_qib_no_unlock = no_unlock;
    symbol_setthing(ps_P, binding);
    console_clear();
    return "";
}

} // namespace qib::fuzz
