// Named clock sources driven from message text and the manual clock.
#include <gtest/gtest.h>

#include "clocks_test.h"

namespace qib::test {
namespace {

// A clock's function records each call with the time its source gives at that moment.
struct Probe {
    t_setclock *source = nullptr;
    std::vector<double> fired;
    t_clock *clock = nullptr;
};
void probe_fire(Probe *p) { p->fired.push_back(setclock_fgettime(p->source)); }

struct ProbeClock {
    Probe p;
    explicit ProbeClock(t_object *source)
    {
        p.source = reinterpret_cast<t_setclock *>(source);
        p.clock = clock_new(&p, reinterpret_cast<method>(probe_fire));
    }
    ~ProbeClock() { clock_free(p.clock); }
};

t_setclock *sc(t_object *x) { return reinterpret_cast<t_setclock *>(x); }

class setclock_e2e : public ClocksTest {};

TEST_F(setclock_e2e, pass_mode_fires_clocks_when_the_time_is_sent)
{
    t_object *foo = eval("#N setclock foo pass;");
    ASSERT_NE(foo, nullptr);
    EXPECT_EQ(symbol_thing(gensym("foo")), foo);
    eval("foo float 1000;");
    EXPECT_EQ(setclock_fgettime(sc(foo)), 1000.0);
    ProbeClock c(foo);
    setclock_fdelay(sc(foo), c.p.clock, 500);
    run_until(2000); // the scheduler's own time does not move a pass source
    EXPECT_TRUE(c.p.fired.empty());
    eval("foo float 1499;");
    run_until(2010);
    EXPECT_TRUE(c.p.fired.empty());
    eval("foo float 1500;");
    run_until(2020);
    ASSERT_EQ(c.p.fired.size(), 1u);
    EXPECT_EQ(c.p.fired[0], 1500.0);
    EXPECT_EQ(setclock_fgettime(sc(foo)), 1500.0);
    eval("foo float 3000;");
    EXPECT_EQ(c.p.fired.size(), 1u);
    EXPECT_EQ(setclock_getmode(sc(foo)), 1);
}

TEST_F(setclock_e2e, add_mode_sums_and_unset_takes_a_clock_off)
{
    t_object *acc = eval("#N setclock acc add;");
    ASSERT_NE(acc, nullptr);
    ProbeClock a(acc), b(acc);
    setclock_fdelay(sc(acc), a.p.clock, 250);
    setclock_fdelay(sc(acc), b.p.clock, 300);
    clock_unset(b.p.clock); // reaches the source through the scheduler's seam
    ProbeClock owned(acc);
    Recorder *owner = recorder("owner");
    clock_setowner(owned.p.clock, owner);
    setclock_fdelay(sc(acc), owned.p.clock, 100);
    freeobject(owner); // its clock is dropped, not run
    for (int i = 0; i < 10; ++i)
        eval("acc 100;");
    EXPECT_EQ(setclock_fgettime(sc(acc)), 1000.0);
    ASSERT_EQ(a.p.fired.size(), 1u);
    EXPECT_EQ(a.p.fired[0], 250.0); // run at the first value past its time, at its own time
    EXPECT_TRUE(b.p.fired.empty());
    EXPECT_TRUE(owned.p.fired.empty());
    EXPECT_EQ(setclock_getmode(sc(acc)), 0);
}

TEST_F(setclock_e2e, a_second_source_of_a_name_waits_and_takes_over)
{
    t_object *first = eval("#N setclock foo pass;");
    t_object *second = eval("#N setclock foo add;");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(symbol_thing(gensym("foo")), first);
    eval("foo float 40;");
    // Messages to the one standing in line reach the active source.
    typedmess(second, ps_float, 1,
              std::vector<t_atom>{[] {
                  t_atom a;
                  atom_setfloat(&a, 70);
                  return a;
              }()}
                  .data());
    EXPECT_EQ(setclock_fgettime(sc(first)), 70.0);
    ProbeClock dropped(first);
    setclock_fdelay(sc(first), dropped.p.clock, 10);
    free_made(first);
    EXPECT_EQ(symbol_thing(gensym("foo")), second);
    EXPECT_EQ(dropped.p.clock->c_list, -1); // dropped, not run
    eval("foo 5; foo 5;");
    EXPECT_EQ(setclock_fgettime(sc(second)), 10.0);
    EXPECT_TRUE(dropped.p.fired.empty());
    free_made(second);
    EXPECT_EQ(symbol_thing(gensym("foo")), nullptr);
}

TEST_F(setclock_e2e, mul_mode_ticks_by_interval_over_multiplier)
{
    struct Case {
        const char *text;
        double advance; // over 20 ticks of 5 ms
    } cases[] = {
        {"#N setclock bar mul;", 100},
        {"#N setclock bar mul 2;", 50}, // 2.5 ms a tick on average
        {"#N setclock bar mul 0.5;", 200},
        {"#N setclock bar mul 3;", 34}, // 1.666 ms a tick, carried in whole ms (1, 2, 2, ...)
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text);
        t_object *bar = eval(k.text);
        ASSERT_NE(bar, nullptr);
        double start = setclock_fgettime(sc(bar));
        run_until(time_now_ms() + 1); // the first tick runs at once
        double first = setclock_fgettime(sc(bar));
        run_until(time_now_ms() + 100);
        EXPECT_EQ(setclock_fgettime(sc(bar)) - first, k.advance);
        EXPECT_GE(first, start);
        free_made(bar);
    }
}

TEST_F(setclock_e2e, mul_multiplier_changes_and_refusals)
{
    t_object *bar = eval("#N setclock bar mul;");
    ASSERT_NE(bar, nullptr);
    run_until(time_now_ms() + 1);
    eval("bar float -2;");
    EXPECT_NE(text().find("setclock: bad multiplier -2"), std::string::npos);
    double t0 = setclock_fgettime(sc(bar));
    run_until(time_now_ms() + 100);
    EXPECT_EQ(setclock_fgettime(sc(bar)) - t0, 100.0); // the old multiplier stays
    eval("bar float 4;");
    run_until(time_now_ms() + 1);
    t0 = setclock_fgettime(sc(bar));
    run_until(time_now_ms() + 100);
    EXPECT_EQ(setclock_fgettime(sc(bar)) - t0, 25.0);
}

TEST_F(setclock_e2e, tiny_intervals_tick_once_a_millisecond)
{
    t_object *bar = eval("#N setclock bar mul;");
    ASSERT_NE(bar, nullptr);
    eval("bar ft1 0;");
    run_until(time_now_ms() + 1);
    double t0 = setclock_fgettime(sc(bar));
    // A scheduler clock still gets its turn while the source ticks as fast as it may.
    ProbeClock other(nullptr);
    clock_fdelay(other.p.clock, 10);
    run_until(time_now_ms() + 50);
    EXPECT_EQ(other.p.fired.size(), 1u);
    EXPECT_EQ(setclock_fgettime(sc(bar)) - t0, 50.0);
}

TEST_F(setclock_e2e, interp_mode_spreads_each_value_until_the_next)
{
    t_object *ip = eval("#N setclock ip interp;");
    ASSERT_NE(ip, nullptr);
    Recorder *r = recorder("ip");
    made_.push_back(&r->ob);
    ASSERT_EQ(outlet_add(outlet_nth(ip, 0), r), 0);
    eval("ip 100;");
    run_until(100);
    eval("ip 100;"); // 100 ms of source time over the 100 ms since the last value
    ProbeClock c(ip);
    setclock_fdelay(sc(ip), c.p.clock, 30);
    run_until(120); // the first tick after a value runs at once, so the source leads by a tick
    EXPECT_TRUE(c.p.fired.empty());
    run_until(130);
    EXPECT_EQ(c.p.fired.size(), 1u);
    run_until(400); // no further value: the time stops short of the next one
    take_log();
    typedmess(ip, ps_bang, 0, nullptr);
    EXPECT_EQ(take_log(), std::vector<std::string>{"ip float 199.000000"});
    eval("ip reset 1000;");
    typedmess(ip, ps_bang, 0, nullptr);
    EXPECT_EQ(take_log(), std::vector<std::string>{"ip float 1000.000000"});
}

TEST_F(setclock_e2e, master_source_drives_ticks_and_releases_them)
{
    t_object *m = eval("#N setclock m1 mul;");
    t_object *s = eval("#N setclock s1 mul;");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(s, nullptr);
    eval("s1 clock m1;");
    run_until(time_now_ms() + 1);
    double t0 = setclock_fgettime(sc(s));
    run_until(time_now_ms() + 50);
    EXPECT_EQ(setclock_fgettime(sc(s)) - t0, 50.0);
    eval("m1 clock s1;");
    EXPECT_NE(text().find("setclock: s1 is driven by m1"), std::string::npos);
    eval("s1 clock nothere;");
    EXPECT_NE(text().find("setclock: nothere not a setclock"), std::string::npos);
    // Without its master a source goes back to the scheduler and keeps ticking.
    free_made(m);
    run_until(time_now_ms() + 1);
    t0 = setclock_fgettime(sc(s));
    run_until(time_now_ms() + 50);
    EXPECT_EQ(setclock_fgettime(sc(s)) - t0, 50.0);
    eval("s1 clock;");
    run_until(time_now_ms() + 1);
    t0 = setclock_fgettime(sc(s));
    run_until(time_now_ms() + 20);
    EXPECT_EQ(setclock_fgettime(sc(s)) - t0, 20.0);
}

TEST_F(setclock_e2e, timing_objects_follow_a_named_source)
{
    t_object *foo = eval("#N setclock foo pass;");
    ASSERT_NE(foo, nullptr);
    eval("#N metro 100 foo;");
    t_object *metro = made_.back();
    Recorder *r = recorder("m");
    made_.push_back(&r->ob);
    ASSERT_EQ(outlet_add(outlet_nth(metro, 0), r), 0);
    typedmess(metro, ps_bang, 0, nullptr);
    run_until(500);
    take_log();
    eval("foo float 100;"); // the start waited for the source's first time, then the tick at 100
    EXPECT_EQ(take_log(), (std::vector<std::string>{"m bang", "m bang"}));
    eval("foo float 150;");
    EXPECT_TRUE(take_log().empty());
    eval("foo float 300;"); // late: the tick at 200 runs, the next one is due at 300
    EXPECT_EQ(take_log(), (std::vector<std::string>{"m bang", "m bang"}));
    // A name bound to something that is no source means the scheduler.
    free_made(foo);
    symbol_setthing(gensym("foo"), &r->ob);
    typedmess(metro, ps_bang, 0, nullptr);
    run_until(time_now_ms() + 1);
    EXPECT_EQ(take_log(), std::vector<std::string>{"m bang"});
    symbol_setthing(gensym("foo"), nullptr);
}

TEST_F(setclock_e2e, errors_listing_and_source_list)
{
    EXPECT_EQ(eval("#N setclock;"), nullptr);
    EXPECT_EQ(eval("#N setclock 3;"), nullptr);
    t_object *odd = eval("#N setclock odd bogus;");
    ASSERT_NE(odd, nullptr);
    Recorder *r = recorder("taken");
    made_.push_back(&r->ob);
    symbol_setthing(gensym("taken"), &r->ob);
    t_object *inert = eval("#N setclock taken pass;");
    ASSERT_NE(inert, nullptr);
    EXPECT_EQ(symbol_thing(gensym("taken")), &r->ob);
    auto lines = this->lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "\xE2\x80\xA2 error: setclock: bad arguments"), 2);
    EXPECT_NE(text().find("setclock: no mode bogus"), std::string::npos);
    EXPECT_NE(text().find("setclock: taken in use"), std::string::npos);
    symbol_setthing(gensym("taken"), nullptr);

    t_object *foo = eval("#N setclock foo pass;");
    eval("foo 12.5;");
    int not_an_object = 0;
    t_clock *c = clock_new(&not_an_object, nullptr);
    setclock_fdelay(sc(foo), c, 2);
    console_clear();
    reinterpret_cast<void *(*)(void *)>(getfn(foo, ps_dblclick))(foo);
    auto listing = this->lines();
    ASSERT_EQ(listing.size(), 2u);
    EXPECT_EQ(listing[0], "setclock foo at 12.5000:");
    EXPECT_EQ(listing[1].rfind(" 0 time 14.5000 fun 0 owner ", 0), 0u) << listing[1];
    clock_free(c);

    t_atom out[8];
    long n = 8;
    setclock_listclocks(&n, out);
    ASSERT_EQ(n, 4); // odd (mode 0) and foo (mode 1); the room for a third pair is kept free
    EXPECT_EQ(out[0].a_w.w_sym, gensym("odd"));
    EXPECT_EQ(out[1].a_w.w_long, 0);
    EXPECT_EQ(out[2].a_w.w_sym, gensym("foo"));
    EXPECT_EQ(out[3].a_w.w_long, 1);
}

// Connections: a client made before the server hears of it, and the server's class is checked.
struct Client {
    t_object ob;
    Client *link;
    std::vector<std::string> *log;
};
void *client_traverse(void *cli, void ***slot)
{
    auto *c = static_cast<Client *>(cli);
    *slot = reinterpret_cast<void **>(&c->link);
    return c->link;
}
void *client_newserver(Client *c, void *server, void *) { return c->log->push_back("new"), server; }
void *client_freeserver(Client *c, void *server, void *) { return c->log->push_back("free"), server; }
void *client_poke(Client *c, void *, void *arg)
{
    return c->log->push_back(static_cast<const char *>(arg)), nullptr;
}

t_messlist *client_class()
{
    static t_messlist *cls = nullptr;
    if (!cls) {
        c_setup(nullptr, nullptr, 0, nullptr);
        c_new(gensym("tclient"), nullptr, sizeof(Client), 0, 0);
        addmess(reinterpret_cast<method>(client_newserver), "newserver", A_CANT, 0);
        addmess(reinterpret_cast<method>(client_freeserver), "freeserver", A_CANT, 0);
        addmess(reinterpret_cast<method>(client_poke), "poke", A_CANT, 0);
        c_install(&cls);
    }
    return cls;
}

TEST_F(setclock_e2e, connection_clients_and_servers)
{
    std::vector<std::string> log1, log2;
    auto *c1 = static_cast<Client *>(c_newobject(client_class()));
    auto *c2 = static_cast<Client *>(c_newobject(client_class()));
    c1->link = c2->link = nullptr;
    c1->log = &log1;
    c2->log = &log2;
    t_symbol *name = gensym("tab");
    EXPECT_EQ(connection_client(c1, name, gensym("rec"), client_traverse), nullptr);
    EXPECT_EQ(connection_client(c2, name, gensym("rec"), client_traverse), nullptr);
    Recorder *server = recorder("server");
    connection_server(server, name);
    EXPECT_EQ(log1, std::vector<std::string>{"new"});
    EXPECT_EQ(log2, std::vector<std::string>{"new"});
    Recorder *other = recorder("other");
    connection_server(other, name);
    EXPECT_EQ(log1, (std::vector<std::string>{"new", "free", "new"}));
    auto *c3 = static_cast<Client *>(c_newobject(client_class()));
    c3->link = nullptr;
    c3->log = &log1;
    EXPECT_EQ(connection_client(c3, name, gensym("table"), client_traverse), reinterpret_cast<void *>(-1));
    EXPECT_EQ(connection_client(c3, name, gensym("rec"), client_traverse), other);
    char hello[] = "hello";
    connection_send(server, name, gensym("poke"), hello); // not the server: nothing
    connection_delete(c1, name);
    log1.clear();
    log2.clear();
    connection_send(other, name, gensym("poke"), hello);
    EXPECT_EQ(log1, std::vector<std::string>{"hello"}); // c3 only
    EXPECT_EQ(log2, std::vector<std::string>{"hello"});
    connection_delete(c2, name);
    connection_delete(c3, name);
    connection_delete(other, name); // no clients left: the connection goes and its name is free
    EXPECT_EQ(symbol_thing(gensym("tab.connect")), nullptr);
    std::string longname(300, 'x');
    EXPECT_EQ(std::string(connection_name(gensym(longname.c_str()))->s_name),
              std::string(247, 'x') + ".connect");
    for (void *o : {static_cast<void *>(c1), static_cast<void *>(c2), static_cast<void *>(c3),
                    static_cast<void *>(server), static_cast<void *>(other)})
        freeobject(o);
}

TEST_F(setclock_e2e, connection_outlives_a_server_freed_without_leaving)
{
    std::vector<std::string> log;
    auto *c1 = static_cast<Client *>(c_newobject(client_class()));
    c1->link = nullptr;
    c1->log = &log;
    Recorder *server = recorder("server");
    t_symbol *name = gensym("gone");
    connection_server(server, name);
    freeobject(server);
    EXPECT_EQ(connection_client(c1, name, gensym("rec"), client_traverse), nullptr);
    Recorder *next = recorder("next");
    connection_server(next, name);
    EXPECT_EQ(log, std::vector<std::string>{"new"}); // no "free" for the server already gone
    connection_delete(c1, name);
    connection_delete(next, name);
    EXPECT_EQ(symbol_thing(gensym("gone.connect")), nullptr);
    freeobject(c1);
    freeobject(next);
}

} // namespace
} // namespace qib::test

namespace qib::test {
namespace {

// Stopping the scheduler drops the clocks waiting on named sources as it drops its own: after
// Resume the old ones never fire, a clock set again fires normally.
TEST_F(setclock_e2e, stopping_the_scheduler_drops_clocks_waiting_on_sources)
{
    t_object *foo = eval("#N setclock stopped pass;");
    ASSERT_NE(foo, nullptr);
    ProbeClock waiting(foo), own(nullptr);
    setclock_fdelay(sc(foo), waiting.p.clock, 100);
    clock_fdelay(own.p.clock, 100);
    sched_stop();
    EXPECT_EQ(waiting.p.clock->c_list, -1);
    sched_restart();
    eval("stopped float 500;");
    run_until(1000);
    EXPECT_TRUE(waiting.p.fired.empty());
    EXPECT_TRUE(own.p.fired.empty());

    setclock_fdelay(sc(foo), waiting.p.clock, 100);
    eval("stopped float 600;");
    EXPECT_EQ(waiting.p.fired, (std::vector<double>{600.0}));
}

} // namespace
} // namespace qib::test
