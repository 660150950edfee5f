// One fuzz input for the binary patcher reader and the load that follows it. Shared by the
// libFuzzer target (fuzz/loader_fuzz.cpp) and the corpus replay test (tests/loader).
//
// Checks: decoding never reads outside the input and a failed decode leaves no atoms; what
// decodes survives the writer and the reader again unchanged; the bytes then load as an
// in-memory patcher would (the "#N"/"#P" lines evaluated with the crosshatch arguments), the
// load gives back the "#N", "#P" and "#B" bindings and the state outside it as it found them,
// and the loaded patcher is freed. Whether a patcher loaded, and how many objects the load left
// live afterwards, are answered in out: a load whose lines end leaves none, but lines that never
// reach their "pop" and "#N" lines outside any box leave theirs to the loader, so the caller
// decides what to ask of it. Those leftovers are then freed, so that inputs do not pile up.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <qib/qib.h>

#include "files/binfile.h"
#include "files/load_context.h"
#include "files/loader.h"
#include "patcher/lines.h"
#include "patcher/patcher.h"
#include "message_text_fuzz.h"
#include "kernel/console.h"
#include "kernel/live.h"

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
    static t_symbol *const ps_N = gensym("#N");
    static t_symbol *const ps_B = gensym("#B");
    LoadContext &idle = LoadContext::current();
    const bool no_unlock = idle.no_unlock;
    const short offset_x = idle.box_offset_x, offset_y = idle.box_offset_y;
    t_object *const binding = symbol_thing(ps_P);
    t_object *const box_binding = symbol_thing(ps_B);
    const long before = live_count();
    char **h = sysmem_newhandle(static_cast<long>(size ? size : 1));
    if (!h)
        return "";
    if (size)
        std::memcpy(*h, data, size);
    t_atom hatch[10];
    crosshatch(hatch);

    // Watch the load: which objects its "#N" lines make outside its own evaluation.
    static t_messlist *tracker_class = nullptr;
    static std::vector<t_object *> *made = nullptr;
    struct Tracker {
        t_object ob;
        static void *anything(Tracker *, t_symbol *sel, long argc, t_atom *argv)
        {
            void *r = typedmess(g_qib_qnewobj, sel, static_cast<short>(argc), argv);
            if (r && made)
                made->push_back(static_cast<t_object *>(r));
            return r;
        }
        static void setup(long)
        {
            c_new(gensym("#N"), nullptr, sizeof(Tracker), 0, 0);
            addmess(reinterpret_cast<method>(anything), "anything", ARG_GIMME, 0);
        }
    };
    std::vector<t_object *> made_here;
    std::vector<t_patcher *> popped;
    made = &made_here;
    auto *tracker = static_cast<Tracker *>(obj_new(&tracker_class, reinterpret_cast<method>(Tracker::setup)));
    t_object *const registry = symbol_thing(ps_N);
    symbol_setthing(ps_N, &tracker->ob);

    void *r = memload(h, static_cast<long>(size), 10, hatch);
    sysmem_freehandle(h);
    const bool loaded = r && is_live_object(r);
    if (loaded)
        freeobject(r);
    const bool gave_back = &LoadContext::current() == &idle && symbol_thing(ps_N) == &tracker->ob &&
                           symbol_thing(ps_P) == binding && symbol_thing(ps_B) == box_binding &&
                           idle.no_unlock == no_unlock && idle.box_offset_x == offset_x &&
                           idle.box_offset_y == offset_y && !idle.hide;

    symbol_setthing(ps_N, registry);
    freeobject(tracker);
    // What the loader leaves is counted here, then cleared so that the next input starts clean:
    // patchers still open, patchers that ended but nothing holds, and loose "#N" objects.
    const long left = live_count() - before;
    for (t_object *t = symbol_thing(ps_P); t && t != binding && is_live_object(t); t = symbol_thing(ps_P)) {
        if (ispatcher(t)) {
            patcher_pop(reinterpret_cast<t_patcher *>(t), 0);
            popped.push_back(reinterpret_cast<t_patcher *>(t));
        } else if (isbotcher(t))
            botcher_end(t);
        else
            break;
    }
    symbol_setthing(ps_P, binding);
    symbol_setthing(ps_B, box_binding);
    for (t_patcher *q : popped)
        if (is_live_object(q) && ispatcher(q) && !q->p_vnewobj)
            freeobject(q);
    // Patchers first (each outermost one takes its boxes with it), then what no box took.
    for (t_object *o : made_here)
        if (is_live_object(o) && ispatcher(o) && !reinterpret_cast<t_patcher *>(o)->p_vnewobj)
            freeobject(o);
    for (t_object *o : made_here)
        if (is_live_object(o) && !ispatcher(o))
            freeobject(o);
    made = nullptr;
    if (out)
        *out = LoadOutcome{loaded, left};
    // Keep what the load changed outside itself from reaching the next input.
    idle.no_unlock = no_unlock;
    idle.box_offset_x = offset_x;
    idle.box_offset_y = offset_y;
    idle.hide = 0;
    console_clear();
    return gave_back ? "" : "the load left a binding or the state outside it changed";
}

} // namespace qib::fuzz
