#include "patcher/fromtext.h"

#include <cstring>
#include <vector>

#include "patcher/deps.h"
#include "patcher/lines.h"
#include "runtime/live.h"

namespace qib {

t_patcher *patcher_fromtext(const char *text, std::size_t length)
{
    static t_symbol *ps_P = gensym("#P");
    static t_symbol *ps_B = gensym("#B");
    patcher_init();
    t_binbuf *b = binbuf_new();
    if (!b)
        return nullptr;
    char **h = sysmem_newhandle(length ? length : 1);
    if (!h) {
        freeobject(b);
        return nullptr;
    }
    if (length)
        std::memcpy(*h, text, length);
    short failed = binbuf_text(b, h, static_cast<long>(length));
    sysmem_freehandle(h);
    if (failed) {
        freeobject(b);
        return nullptr;
    }
    t_object *savedP = symbol_thing(ps_P);
    t_object *savedB = symbol_thing(ps_B);
    loadbang_clearqueue();
    g_qib_newest = nullptr;
    g_qib_hidethisobject = 0;
    long was = lockout_set(1);
    binbuf_eval(b, 0, nullptr, nullptr);
    // Lines that never reached their "pop".
    for (t_object *t = symbol_thing(ps_P); t != savedP; t = symbol_thing(ps_P)) {
        if (ispatcher(t))
            patcher_pop(reinterpret_cast<t_patcher *>(t), 0);
        else if (isbotcher(t))
            botcher_end(t);
        else
            break;
    }
    symbol_setthing(ps_P, savedP);
    symbol_setthing(ps_B, savedB);
    lockout_set(was);
    freeobject(b);
    t_object *n = g_qib_newest;
    g_qib_newest = nullptr;
    t_patcher *result = n && ispatcher(n) ? reinterpret_cast<t_patcher *>(n) : nullptr;
    if (n && isbotcher(n))
        freeobject(n);
    std::vector<t_patcher *> orphans;
    for (t_patcher *q = loadbang_queuehead(); q; q = q->p_instr)
        if (q != result && !q->p_vnewobj)
            orphans.push_back(q);
    for (t_patcher *q : orphans)
        if (ispatcher(q))
            freeobject(q);
    return result;
}

} // namespace qib
