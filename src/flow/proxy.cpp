// Each proxy keeps a stack of the threads passing a message through it, so that
// proxy_getinlet can answer for the calling thread even while another thread or a nested
// message is using the same proxy. One mutex guards every proxy's stack and the owners'
// inlet-number fields; it is never held while the owner's method runs.
#include "flow/proxy.h"

#include <pthread.h>

#include <mutex>

#include "kernel/classes.h"
#include "kernel/method_table.h"
#include "flow/inletoutlet.h"
#include "kernel/live.h"

struct _threadstack {
    long t_size;
    long t_sp;
    void **t_stack;
};

namespace {

struct t_proxy {
    t_object p_ob;
    long *p_stuff;
    t_object *p_master;
    long p_id;
    method p_intmeth, p_bangmeth, p_floatmeth, p_listmeth;
    t_threadstack *p_ts;
};

std::mutex s_proxy_mutex;
t_messlist *s_proxy_class = nullptr;

void *self_id() { return reinterpret_cast<void *>(pthread_self()); }

// Grows instead of overflowing when more messages are in flight than it has room for.
void push_locked(t_threadstack *x)
{
    if (x->t_sp >= x->t_size) {
        long n = x->t_size ? x->t_size * 2 : 8;
        auto *s = reinterpret_cast<void **>(sysmem_newptr(sizeof(void *) * static_cast<std::size_t>(n)));
        if (!s)
            return;
        for (long i = 0; i < x->t_sp; ++i)
            s[i] = x->t_stack[i];
        if (x->t_stack)
            sysmem_freeptr(x->t_stack);
        x->t_stack = s;
        x->t_size = n;
    }
    x->t_stack[x->t_sp++] = self_id();
}

void pop_locked(t_threadstack *x)
{
    if (x->t_sp <= 0)
        return;
    void *me = self_id();
    long i = x->t_sp - 1;
    while (i >= 0 && x->t_stack[i] != me)
        --i;
    if (i < 0)
        i = x->t_sp - 1;
    for (long k = i; k + 1 < x->t_sp; ++k)
        x->t_stack[k] = x->t_stack[k + 1];
    --x->t_sp;
}

struct Pass {
    explicit Pass(t_proxy *x) : x(x)
    {
        std::lock_guard lock(s_proxy_mutex);
        if (x->p_stuff) {
            saved = *x->p_stuff;
            *x->p_stuff = x->p_id;
        }
        push_locked(x->p_ts);
    }
    ~Pass()
    {
        std::lock_guard lock(s_proxy_mutex);
        pop_locked(x->p_ts);
        if (x->p_stuff)
            *x->p_stuff = saved;
    }
    t_proxy *x;
    long saved = 0;
};

const char *owner_name(t_proxy *x) { return ob_name(x->p_master)->s_name; }

void *proxy_bang(t_proxy *x)
{
    Pass p(x);
    if (x->p_bangmeth)
        qib::call_method<void *(void *)>(x->p_bangmeth, x->p_master);
    else
        qib_error("%s doesn't understand \"bang\"", owner_name(x));
    return nullptr;
}

void *proxy_int(t_proxy *x, std::intptr_t n)
{
    Pass p(x);
    if (x->p_intmeth)
        qib::call_method<void *(void *, std::intptr_t)>(x->p_intmeth, x->p_master, n);
    else
        qib_error("%s doesn't understand \"int\"", owner_name(x));
    return nullptr;
}

void *proxy_float(t_proxy *x, double f)
{
    Pass p(x);
    if (x->p_floatmeth)
        qib::call_method<void *(void *, double)>(x->p_floatmeth, x->p_master, f);
    else
        qib_error("%s doesn't understand \"float\"", owner_name(x));
    return nullptr;
}

void *proxy_list(t_proxy *x, t_symbol *s, std::intptr_t argc, t_atom *argv)
{
    Pass p(x);
    if (x->p_listmeth)
        qib::call_method<void *(void *, t_symbol *, std::intptr_t, t_atom *)>(x->p_listmeth, x->p_master, s,
                                                                              argc, argv);
    else
        typedmess(x->p_master, s, static_cast<short>(argc), argv);
    return nullptr;
}

void *proxy_anything(t_proxy *x, t_symbol *s, std::intptr_t argc, t_atom *argv)
{
    Pass p(x);
    typedmess(x->p_master, s, static_cast<short>(argc), argv);
    return nullptr;
}

void proxy_free(t_proxy *x) { threadstack_free(x->p_ts); }

t_messlist *proxy_table()
{
    if (!s_proxy_class) {
        c_setup(nullptr, nullptr, 0, nullptr);
        c_new(gensym("proxy"), reinterpret_cast<method>(proxy_free), sizeof(t_proxy), 0, 0);
        qib::add_method<&proxy_bang>(ps_bang);
        qib::add_method<&proxy_int>(ps_int);
        qib::add_method<&proxy_float>(ps_float);
        qib::add_method<&proxy_list>(ps_list);
        qib::add_method<&proxy_anything>(ps_anything);
        c_install(&s_proxy_class);
    }
    return s_proxy_class;
}

bool is_proxy(const void *x)
{
    return x && s_proxy_class && qib::live_contains(x) &&
           static_cast<const t_object *>(x)->o_messlist == s_proxy_class + 1;
}

} // namespace

extern "C" {

void proxy_init(void)
{
    proxy_table();
    symbol_setthing(gensym("__proxy_getinlet__"), reinterpret_cast<t_object *>(proxy_getinlet));
}

void *proxy_new(void *owner, long id, long *stuff)
{
    auto *x = static_cast<t_proxy *>(c_newobject(proxy_table()));
    if (!x)
        return nullptr;
    x->p_master = static_cast<t_object *>(owner);
    x->p_id = id;
    x->p_stuff = stuff;
    x->p_intmeth = zgetfn(owner, ps_int);
    x->p_bangmeth = zgetfn(owner, ps_bang);
    x->p_floatmeth = zgetfn(owner, ps_float);
    x->p_listmeth = zgetfn(owner, ps_list);
    c_inlet_new(owner, x, nullptr, nullptr);
    if (stuff)
        *stuff = 0;
    x->p_ts = threadstack_new(8);
    return x;
}

long proxy_getinlet(t_object *owner)
{
    if (!owner)
        return 0;
    std::lock_guard lock(s_proxy_mutex);
    void *me = self_id();
    long answer = 0;
    bool first = true;
    for (t_inlet *in = owner->o_inlet; in; in = in->i_next) {
        if (!is_proxy(in->i_who))
            continue;
        auto *p = static_cast<t_proxy *>(in->i_who);
        t_threadstack *ts = p->p_ts;
        for (long i = ts ? ts->t_sp - 1 : -1; i >= 0; --i)
            if (ts->t_stack[i] == me) {
                if (first)
                    answer = p->p_id;
                else
                    answer = p->p_stuff ? *p->p_stuff : p->p_id;
                first = false;
            }
    }
    return answer;
}

t_threadstack *threadstack_new(long n)
{
    auto *x = new (std::nothrow) t_threadstack{0, 0, nullptr};
    if (!x)
        return nullptr;
    if (n > 0) {
        x->t_stack = reinterpret_cast<void **>(sysmem_newptr(sizeof(void *) * static_cast<std::size_t>(n)));
        if (x->t_stack)
            x->t_size = n;
    }
    return x;
}

void threadstack_push(t_threadstack *x) { push_locked(x); }
void threadstack_pop(t_threadstack *x) { pop_locked(x); }

long threadstack_top(t_threadstack *x, void **out)
{
    if (x->t_sp > 0 && out)
        *out = x->t_stack[x->t_sp - 1];
    return x->t_sp;
}

long threadstack_stack(t_threadstack *x, void ***out)
{
    if (x->t_sp > 0 && out)
        *out = x->t_stack;
    return x->t_sp;
}

void threadstack_free(t_threadstack *x)
{
    if (!x)
        return;
    if (x->t_stack)
        sysmem_freeptr(x->t_stack);
    delete x;
}

} // extern "C"
