// Bringing the patcher classes up and giving the "#N" registry its patcher entries.
#include <mutex>

#include "files/load_context.h"
#include "patcher/boxcolor.h"
#include "patcher/lines.h"
#include "patcher/patcher.h"
#include "patcher/patchline.h"
#include "patcher/placeholder.h"
#include "patcher/vnewobj.h"
#include "kernel/registry.h"

namespace qib {

namespace {

std::once_flag s_once;

// Until the loader can look names up, a name that is not built in makes nothing.
void *newload_standin(t_symbol *s, long, t_atom *)
{
    post("%s: No such object", s ? s->s_name : "");
    return nullptr;
}

// "patcher NAME" and "p NAME" typed into a box: an empty subpatcher titled NAME. It is made
// outside any file's lines, so the bindings and box offsets it took are given back at once.
void *patcher_named_new(opt<t_symbol *> name_arg)
{
    t_symbol *name = name_arg;
    t_patcher *p = vpatcher_new(100, 100, 100 + 400, 100 + 300);
    if (!p)
        return nullptr;
    symbol_setthing(gensym("#P"), p->p_pushed);
    symbol_setthing(gensym("#B"), p->p_bpushed);
    LoadContext &load = LoadContext::current();
    load.box_offset_x = p->p_saveboxoffsetx;
    load.box_offset_y = p->p_saveboxoffsety;
    if (name && name != ps_ && name->s_name[0])
        patcher_settitle(p, name->s_name);
    return p;
}

// "vpatcher" with up to four corners.
void *vpatcher_from_text(opt<long> x1, opt<long> y1, opt<long> x2, opt<long> y2)
{
    return vpatcher_new(x1, y1, x2, y2);
}

// Box names whose boxes are made only from their own lines: typed as box text they make nothing,
// whatever words follow the name.
void *made_only_from_lines(t_symbol *, long, t_atom *) { return nullptr; }

} // namespace

void patcher_init()
{
    std::call_once(s_once, [] {
        patcher_class();
        patchline_class();
        newobj_class();
        bogus_getclass();
        uibogus_getclass();
        registry_set_leading<&vpatcher_from_text>(gensym("vpatcher"));
        registry_set_leading<&patcher_named_new>(gensym("patcher"));
        registry_add<&patcher_named_new>("p");
        registry_add<&made_only_from_lines>("vnewex");
        registry_add<&made_only_from_lines>("bpatcher");
        registry_set_leading<&newload_standin>(ps_anything);
        register_inout_names();
        palette_init();
    });
}

} // namespace qib
