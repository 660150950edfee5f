// Bringing the patcher classes up and giving the "#N" registry its patcher entries.
#include <mutex>

#include "patcher/patcher.h"
#include "patcher/patchline.h"
#include "patcher/placeholder.h"
#include "patcher/timeline_hooks.h"
#include "patcher/vnewobj.h"
#include "runtime/kernel.h"
#include "runtime/registry.h"

namespace qib {

bool (*g_istimeline)(void *x) = nullptr;
void (*g_timeline_gettitle)(void *timeline, void *atombuf) = nullptr;

namespace {

std::once_flag s_once;

// Until the loader can look names up, a name that is not built in makes nothing.
void *newload_standin(t_symbol *s, long, t_atom *)
{
    post("%s: No such object", s ? s->s_name : "");
    return nullptr;
}

} // namespace

void patcher_init()
{
    std::call_once(s_once, [] {
        kernel_init();
        patcher_class();
        patchline_class();
        newobj_class();
        bogus_getclass();
        uibogus_getclass();
        const char rect[] = {ARG_LONG_OPT, ARG_LONG_OPT, ARG_LONG_OPT, ARG_LONG_OPT, 0};
        registry_set_leading(gensym("vpatcher"), reinterpret_cast<method>(vpatcher_new), rect);
        registry_set_leading(gensym("patcher"), reinterpret_cast<method>(vpatcher_new), rect);
        const char gimme[] = {ARG_GIMME, 0};
        registry_set_leading(ps_anything, reinterpret_cast<method>(newload_standin), gimme);
    });
}

} // namespace qib
