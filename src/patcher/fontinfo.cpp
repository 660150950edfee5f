// Font records: the one a patcher keeps of the font it last wrote ("#P window setfont"), the line
// count it last wrote, and the small records plug-ins make to name a font by number or name.
#include <qib/qib_patcher.h>

#include <new>

#include "patcher/fontnames.h"
#include "patcher/patcher.h"

using namespace qib;

extern "C" {

t_fontinfo *fontinfo_new(void)
{
    auto *f = reinterpret_cast<t_fontinfo *>(sysmem_newptrclear(sizeof(t_fontinfo)));
    if (!f)
        return nullptr;
    f->f_name = gensym("");
    f->f_number = -1;
    f->f_size = 0;
    return f;
}

void fontinfo_free(t_fontinfo *f) { sysmem_freeptr(f); }

t_symbol *fontinfo_getname(long number)
{
    if (number < -32768 || number > 32767)
        return gensym("");
    t_symbol *s = font_name(static_cast<short>(number));
    return s ? s : gensym("");
}

long fontinfo_getnumber(t_symbol *name) { return name ? font_number(name) : -1; }

void patcher_initsetfont(t_patcher *p)
{
    if (p && !p->p_setfont)
        p->p_setfont = new (std::nothrow) PatcherFont{gensym(""), -1, 0};
}

void patcher_freesetfont(t_patcher *p)
{
    if (!p)
        return;
    delete p->p_setfont;
    p->p_setfont = nullptr;
}

void patcher_clearsetfont(t_patcher *p)
{
    if (p && p->p_setfont)
        p->p_setfont->number = -1;
}

void patcher_linecount(t_patcher *p, long count)
{
    if (p)
        p->p_linecount = static_cast<short>(count < 0 ? 0 : count > 32767 ? 32767 : count);
}

void patcher_clearlinecount(t_patcher *p)
{
    if (p)
        p->p_linecount = 0;
}

} // extern "C"
