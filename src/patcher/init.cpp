// Bringing the patcher classes up and giving the "#N" registry its patcher entries.
#include <mutex>

#include "patcher/lines.h"
#include "patcher/patcher.h"
#include "patcher/patchline.h"
#include "patcher/placeholder.h"
#include "patcher/vnewobj.h"
#include "kernel/compat.h"
#include "kernel/kernel.h"
#include "kernel/registry.h"

namespace qib {

namespace {

std::once_flag s_once;

// Older externals call textbox with the box constructor where the declaration names a symbol.
void compat_textbox(void *patcher, t_symbol *ctor, short argc, t_atom *argv)
{
    textobj_apply(static_cast<t_patcher *>(patcher), reinterpret_cast<method>(ctor), argc, argv);
}

void compat_box_size(void *box, short width, short height, short update)
{
    c_box_size(static_cast<t_box *>(box), width, height, update);
}

// Until the loader can look names up, a name that is not built in makes nothing.
void *newload_standin(t_symbol *s, long, t_atom *)
{
    post("%s: No such object", s ? s->s_name : "");
    return nullptr;
}

// "patcher NAME" and "p NAME" typed into a box: an empty subpatcher titled NAME. It is made
// outside any file's lines, so the bindings and box offsets it took are given back at once.
void *patcher_named_new(t_symbol *name)
{
    t_patcher *p = vpatcher_new(100, 100, 100 + 400, 100 + 300);
    if (!p)
        return nullptr;
    symbol_setthing(gensym("#P"), p->p_pushed);
    symbol_setthing(gensym("#B"), p->p_bpushed);
    g_box_offset_x = p->p_saveboxoffsetx;
    g_box_offset_y = p->p_saveboxoffsety;
    if (name && name != ps_ && name->s_name[0])
        patcher_settitle(p, name->s_name);
    return p;
}

// Box names whose boxes are made only from their own lines: typed as box text they make nothing.
void *made_only_from_lines() { return nullptr; }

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
        const char symopt[] = {ARG_SYM_OPT, 0};
        registry_set_leading(gensym("patcher"), reinterpret_cast<method>(patcher_named_new), symopt);
        registry_add("p", reinterpret_cast<method>(patcher_named_new), symopt);
        const char none[] = {0};
        registry_add("vnewex", reinterpret_cast<method>(made_only_from_lines), none);
        registry_add("bpatcher", reinterpret_cast<method>(made_only_from_lines), none);
        const char gimme[] = {ARG_GIMME, 0};
        registry_set_leading(ps_anything, reinterpret_cast<method>(newload_standin), gimme);
        register_inout_names();
        g_compat.text_box = compat_textbox;
        g_compat.box_size = compat_box_size;
    });
}

} // namespace qib
