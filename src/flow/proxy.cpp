// A message passing through a proxy leaves a frame on its own thread's list of passes, so that
// proxy_getinlet answers for the calling thread (its newest pass into the owner) even while
// another thread or a nested message is using the same proxy. The path of a message through a
// proxy takes no lock: the frames live on the stack of the thread that made them, and the
// owner's inlet-number field is written with relaxed atomic stores.
#include "flow/proxy.h"

#include <pthread.h>

#include <atomic>

#include "kernel/classes.h"
#include "kernel/method_table.h"
#include "flow/inletoutlet.h"

// Stack of thread ids: t_size is the number of slots allocated, t_sp the number in use, so the
// newest entry is t_stack[t_sp - 1]. t_stack may be null while t_size is 0.
struct _threadstack {
    long t_size;
    long t_sp;
    void **t_stack;
};

namespace {

struct t_proxy {
    t_object p_ob;
    // The owner's inlet-number field, or null if the owner gave none. It belongs to the owner and
    // is only written through here.
    long *p_stuff;
    t_object *p_master;
    long p_id;
    // The owner's methods, looked up once in proxy_new; a null one means the owner had no such
    // method then.
    method p_intmeth, p_bangmeth, p_floatmeth, p_listmeth;
    qib::ProxyIntStore p_intstore;
    qib::ProxyFloatStore p_floatstore;
};

t_messlist *s_proxy_class = nullptr;

void *self_id() { return reinterpret_cast<void *>(pthread_self()); }

// Grows instead of overflowing when more messages are in flight than it has room for.
void stack_push(t_threadstack *x)
{
    if (x->t_sp >= x->t_size) {
        long n = x->t_size ? x->t_size * 2 : 8;
        auto *s = reinterpret_cast<void **>(sysmem_newptr(sizeof(void *) * static_cast<std::size_t>(n)));
        if (!s)
            return;
        // The old entries are copied before their array is freed. A failed allocation returns
        // above with the old array and count unchanged, and the id is not pushed.
        for (long i = 0; i < x->t_sp; ++i)
            s[i] = x->t_stack[i];
        if (x->t_stack)
            sysmem_freeptr(x->t_stack);
        x->t_stack = s;
        x->t_size = n;
    }
    x->t_stack[x->t_sp++] = self_id();
}

// Removes the calling thread's newest entry, which need not be the top one. With ids A, B, A on
// the stack, a pop by thread B finds index 1 and moves the last A down into it, leaving A, A. If
// the caller has no entry, the top one goes.
void stack_pop(t_threadstack *x)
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

struct Pass;
// The newest pass of this thread.
constinit thread_local Pass *tl_top __attribute__((tls_model("local-exec"))) = nullptr;

// One message through a proxy, newest first on its thread's list.
struct Pass {
    explicit Pass(t_proxy *x) : x(x), prev(tl_top)
    {
        // The old inlet number is kept so that nested passes unwind in order. With the field at 0,
        // a pass by inlet 2 writes 2, a nested one by inlet 1 saves 2 and writes 1, and their
        // destructors put back 2 and then 0.
        if (x->p_stuff) {
            std::atomic_ref<long> stuff(*x->p_stuff);
            saved = stuff.load(std::memory_order_relaxed);
            stuff.store(x->p_id, std::memory_order_relaxed);
        }
        tl_top = this;
    }
    ~Pass()
    {
        tl_top = prev;
        if (x->p_stuff)
            std::atomic_ref<long>(*x->p_stuff).store(saved, std::memory_order_relaxed);
    }
    // tl_top and the prev of newer passes hold this object's address, so a copy would never be the
    // one on the list.
    Pass(const Pass &) = delete;
    Pass &operator=(const Pass &) = delete;

    t_proxy *x;
    Pass *prev;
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
    // A store takes the value without a Pass, so neither the owner's field nor proxy_getinlet
    // shows this message; the inlet number travels as an argument instead.
    if (qib::ProxyIntStore store = x->p_intstore) [[likely]]
        return store(x->p_master, x->p_id, n);
    Pass p(x);
    if (x->p_intmeth)
        qib::call_method<void *(void *, std::intptr_t)>(x->p_intmeth, x->p_master, n);
    else
        qib_error("%s doesn't understand \"int\"", owner_name(x));
    return nullptr;
}

void *proxy_float(t_proxy *x, double f)
{
    if (qib::ProxyFloatStore store = x->p_floatstore) [[likely]]
        return store(x->p_master, x->p_id, f);
    Pass p(x);
    if (x->p_floatmeth)
        qib::call_method<void *(void *, double)>(x->p_floatmeth, x->p_master, f);
    else
        qib_error("%s doesn't understand \"float\"", owner_name(x));
    return nullptr;
}

void *proxy_list(t_proxy *x, t_symbol *s, std::intptr_t argc, t_atom *argv)
{
    // The pass stays open through the fallback too, so whichever method of the owner typedmess
    // reaches can ask for its inlet.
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

void proxy_free(t_proxy *) {}

// Builds the class on the first call and returns the same one afterwards, so proxy_new does not
// depend on proxy_init having run.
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

} // namespace

extern "C" {

void proxy_init(void)
{
    proxy_table();
    // The function's address is stored as the symbol's thing, so it can be found by name; it is
    // not an object and must not be sent messages.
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
    // Without stores, int and float take the recorded path until proxy_set_stores is called.
    x->p_intstore = nullptr;
    x->p_floatstore = nullptr;
    c_inlet_new(owner, x, nullptr, nullptr);
    if (stuff)
        *stuff = 0;
    return x;
}

} // extern "C"

// Either store may be null, which returns that message type to the recorded path.
void qib::proxy_set_stores(void *proxy, ProxyIntStore int_store, ProxyFloatStore float_store)
{
    auto *x = static_cast<t_proxy *>(proxy);
    if (!x)
        return;
    x->p_intstore = int_store;
    x->p_floatstore = float_store;
}

extern "C" {

// Walks from the newest pass to the oldest and takes the first one into this owner. If inlet 2 of
// A leads to a message by inlet 1 of B, then during the inner pass A still gets 2 and B gets 1. A
// null owner, or one with no pass on this thread, gets 0.
long proxy_getinlet(t_object *owner)
{
    if (!owner)
        return 0;
    for (const Pass *p = tl_top; p; p = p->prev)
        if (p->x->p_master == owner)
            return p->x->p_id;
    return 0;
}

// A size of 0 or less, or a failed array allocation, still gives a usable empty stack: the first
// push then allocates 8 slots.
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

void threadstack_push(t_threadstack *x) { stack_push(x); }
void threadstack_pop(t_threadstack *x) { stack_pop(x); }

// Returns the number of entries, not the top one; out is left untouched when the stack is empty.
long threadstack_top(t_threadstack *x, void **out)
{
    if (x->t_sp > 0 && out)
        *out = x->t_stack[x->t_sp - 1];
    return x->t_sp;
}

// Hands out the array itself, not a copy, so the pointer is dead after a push that grows the stack
// or after threadstack_free.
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
