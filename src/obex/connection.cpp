// Connections: a rendezvous, bound to "NAME.connect", between one server and the clients that ask
// for the name, made in any order. Clients chain through a link field of their own that only
// their traverse function knows; the connection keeps the first client and walks the chain.
#include <cstring>

#include <qib/qib_containers.h>

#include "kernel/classes.h"
#include "kernel/method_table.h"

struct _connection {
    t_tinyobject c_ob;
    t_symbol *c_name;
    void *c_server;
    void *c_client;
    t_connection_traverse c_traverse;
};

namespace {

t_messlist *s_class = nullptr;
constexpr long kChainLimit = 1L << 20; // a chain longer than this is taken for a loop
constexpr std::size_t kNameChars = 247;

void connection_free(t_connection *x)
{
    if (symbol_thing(x->c_name) == reinterpret_cast<t_object *>(x))
        symbol_setthing(x->c_name, nullptr);
}

void c_connection(long)
{
    c_new(gensym("connection"), qib::to_method(connection_free), sizeof(t_connection), 1, 1);
}

bool is_connection(const void *x)
{
    return x && s_class && is_live_object(x) &&
           static_cast<const t_tinyobject *>(x)->t_messlist == s_class + 1;
}

t_connection *lookup(t_symbol *name)
{
    if (!name)
        return nullptr;
    t_object *o = symbol_thing(connection_name(name));
    if (!is_connection(o))
        return nullptr;
    auto *c = reinterpret_cast<t_connection *>(o);
    // A server freed without leaving is no server.
    if (c->c_server && !is_live_object(c->c_server))
        c->c_server = nullptr;
    return c;
}

void *next_of(t_connection *c, void *cli, void ***slot)
{
    void **dummy = nullptr;
    return c->c_traverse(cli, slot ? slot : &dummy);
}

} // namespace

extern "C" {

t_symbol *connection_name(t_symbol *s)
{
    char buf[kNameChars + sizeof(".connect")];
    std::size_t n = s ? std::strlen(s->s_name) : 0;
    if (n > kNameChars)
        n = kNameChars;
    if (n)
        std::memcpy(buf, s->s_name, n);
    std::memcpy(buf + n, ".connect", sizeof(".connect"));
    return gensym(buf);
}

t_connection *connection_new(t_symbol *s)
{
    auto *x = static_cast<t_connection *>(obj_new(&s_class, qib::to_method(c_connection)));
    if (!x)
        return nullptr;
    x->c_name = s;
    x->c_server = nullptr;
    x->c_client = nullptr;
    x->c_traverse = nullptr;
    symbol_setthing(s, reinterpret_cast<t_object *>(x));
    return x;
}

void connection_message(t_connection *c, t_symbol *mess, void *arg)
{
    if (!c || !c->c_traverse)
        return;
    void *cli = c->c_client;
    // A client freed without leaving ends the walk: its link field is gone with it.
    for (long n = 0; cli && is_live_object(cli) && n < kChainLimit; ++n) {
        // The next client is taken first: a client may leave the connection when called.
        void *next = next_of(c, cli, nullptr);
        if (method fn = getfn(cli, mess))
            qib::call_method<void *(void *, void *, void *)>(fn, cli, c->c_server, arg);
        if (!is_connection(c))
            return;
        cli = next;
    }
}

void connection_appendclient(t_connection *c, void *cli)
{
    if (!c || !cli)
        return;
    if (!c->c_client) {
        c->c_client = cli;
        return;
    }
    if (!c->c_traverse)
        return;
    void *p = c->c_client;
    for (long n = 0; p && n < kChainLimit; ++n) {
        if (p == cli)
            return; // already a client: appending again would close the chain into a loop
        void **slot = nullptr;
        void *next = next_of(c, p, &slot);
        if (!next) {
            if (slot)
                *slot = cli;
            return;
        }
        p = next;
    }
}

void connection_deleteclient(t_connection *c, void *cli)
{
    if (!c || !cli || !c->c_traverse)
        return;
    void **own = nullptr;
    void *succ = next_of(c, cli, &own);
    if (c->c_client == cli) {
        c->c_client = succ;
    } else {
        void *p = c->c_client;
        bool found = false;
        for (long n = 0; p && n < kChainLimit; ++n) {
            void **slot = nullptr;
            void *next = next_of(c, p, &slot);
            if (next == cli) {
                if (slot)
                    *slot = succ;
                found = true;
                break;
            }
            p = next;
        }
        if (!found)
            return;
    }
    if (own)
        *own = nullptr;
}

void connection_deleteserver(t_connection *c)
{
    if (!c)
        return;
    if (!c->c_client) {
        freeobject(c);
        return;
    }
    connection_message(c, gensym("freeserver"), nullptr);
    if (is_connection(c))
        c->c_server = nullptr;
}

void connection_server(void *obj, t_symbol *name)
{
    if (t_connection *c = lookup(name)) {
        if (c->c_server)
            connection_message(c, gensym("freeserver"), nullptr);
        if (!is_connection(c))
            return;
        c->c_server = obj;
        connection_message(c, gensym("newserver"), nullptr);
        return;
    }
    if (t_connection *c = connection_new(connection_name(name)))
        c->c_server = obj;
}

void *connection_client(void *cli, t_symbol *name, t_symbol *cl, t_connection_traverse traverse)
{
    t_connection *c = lookup(name);
    if (c && c->c_server && cl && is_live_object(c->c_server) && qib::class_of(c->c_server)->c_sym != cl)
        return reinterpret_cast<void *>(-1);
    if (!c)
        c = connection_new(connection_name(name));
    if (!c)
        return nullptr;
    c->c_traverse = traverse;
    connection_appendclient(c, cli);
    return c->c_server;
}

void connection_send(void *server, t_symbol *name, t_symbol *mess, void *arg)
{
    t_connection *c = lookup(name);
    if (c && server && c->c_server == server)
        connection_message(c, mess, arg);
}

void connection_delete(void *ob, t_symbol *name)
{
    t_connection *c = lookup(name);
    if (!c || !ob)
        return;
    if (c->c_server == ob)
        connection_deleteserver(c);
    else
        connection_deleteclient(c, ob);
}

} // extern "C"
