#include "patcher/textbox_standin.h"

#include <new>

namespace qib {

_textbox *textbox_new(const t_boxrect &r, short font, short size, method fun, void *arg, long flags,
                      short visible, short linecount)
{
    // Out of memory the box goes without its text box, as every caller allows, and the load
    // around it sees the low-memory flag.
    auto *t = new (std::nothrow) _textbox{};
    if (!t) {
        g_qib_memislow = 1;
        return nullptr;
    }
    t->flags = flags;
    t->fun = fun;
    t->arg = arg;
    t->vis = visible ? 1 : 0;
    t->numlines = linecount;
    t->rect = r;
    t->font = font;
    t->size = size;
    return t;
}

void textbox_vis(_textbox *t, const t_boxrect &r, short font, short size)
{
    t->rect = r;
    t->font = font;
    t->size = size;
    t->vis = 1;
}

void textbox_invis(_textbox *t) { t->vis = 0; }

void textbox_free(_textbox *t) { delete t; }

void textbox_setescape(_textbox *t, method fn) { t->escfun = fn; }

void textbox_resize(_textbox *t, const t_boxrect &r) { t->rect = r; }

long textbox_linecount(_textbox *) { return 1; }

} // namespace qib
