// One fuzz input for the timeline file reader. Shared by the libFuzzer target
// (fuzz/timeline_fuzz.cpp) and the corpus replay test (tests/timeline).
//
// The bytes are read as a timeline file into a fresh timeline (as "read" reads one); the reader
// must not crash or read outside the input, must leave "#TR" unbound and the timeline usable.
// What it read is then written, read into a second timeline and written again: the two files
// hold the same bytes. Both timelines are freed afterwards. Needs the program started (windows
// on the headless host) and a scratch folder that is the default path.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include <qib/qib.h>

#include "kernel/live.h"
#include "kernel/registry.h"
#include "timeline/timeline.h"

namespace qib::fuzz {

inline t_timeline *timeline_fresh(const char *name)
{
    t_atom a;
    a.a_type = A_SYM;
    a.a_w.w_sym = gensym(name);
    t_object *o = static_cast<t_object *>(typedmess(symbol_thing(gensym("#N")), gensym("timeline"), 1, &a));
    return tl::is_timeline(o) ? reinterpret_cast<t_timeline *>(o) : nullptr;
}

inline std::string timeline_file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns an empty string, or what went wrong. dir is the scratch folder, the default path.
inline std::string timeline_one(const std::uint8_t *data, std::size_t size, const std::string &dir)
{
    {
        std::ofstream out(dir + "/fuzz.tl", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    static t_symbol *const ps_TR = gensym("#TR");
    static t_symbol *const ps_TL = gensym("#TL");
    t_object *const tl_before = symbol_thing(ps_TL);
    std::string fault;
    t_timeline *x = timeline_fresh("fuzz");
    if (!x)
        return "no timeline made";
    tl::timeline_doread(x, gensym("fuzz.tl"), 1);
    if (!tl::is_timeline(x))
        return "the read freed the timeline";
    if (symbol_thing(ps_TR))
        fault = "\"#TR\" left bound after the read";
    // Usable: its tracks are numbered and counted, and it saves.
    long n = 0;
    for (t_tltrack *t = x->tl_track; t; t = t->tr_next, ++n)
        if (!tl::is_track(t) || t->tr_parent != x)
            return "a track of the timeline is not its own";
    if (fault.empty() && tl::timeline_saveto(x, "once.tl", path_getdefault()))
        fault = "the timeline read could not be written";
    const std::string once = timeline_file_bytes(dir + "/once.tl");
    t_timeline *y = timeline_fresh("again");
    if (y && fault.empty()) {
        tl::timeline_doread(y, gensym("once.tl"), 1);
        tl::timeline_saveto(y, "once.tl", path_getdefault());
        const std::string twice = timeline_file_bytes(dir + "/once.tl");
        if (twice != once)
            fault = "written, read and written again, the file changed:\n" + once + "\n---\n" + twice;
    }
    if (y)
        freeobject(y);
    freeobject(x);
    if (symbol_thing(ps_TR))
        fault = "\"#TR\" left bound to a freed track";
    t_object *tl_after = symbol_thing(ps_TL);
    if (tl_after && tl_after != tl_before && !is_live_object(tl_after))
        fault = "\"#TL\" left bound to a freed timeline";
    symbol_setthing(ps_TL, tl_before);
    return fault;
}

} // namespace qib::fuzz
