// A send fired the way the running program fires it (from a clock, inside the scheduler's
// recovery scope, where the name's carrier calls the receivers behind its receives from a table)
// must deliver exactly what the plain outlet walks deliver (the same send outside any scope),
// also when a receiver rewires or frees receives, or the name's carrier, during the loop.
#include "objects_test.h"

#include <functional>
#include <map>

namespace qib::test {
namespace {

// A receiver that logs its name and what it got, and may act once, the first time.
struct Hearer {
    t_object ob;
    const char *name;
};

std::vector<std::string> s_log;
std::map<const Hearer *, std::function<void()>> s_acts;

void act_once(Hearer *x)
{
    if (auto it = s_acts.find(x); it != s_acts.end()) {
        std::function<void()> act = std::move(it->second);
        s_acts.erase(it);
        act();
    }
}

void *hearer_bang(Hearer *x)
{
    s_log.push_back(std::string(x->name) + " bang");
    act_once(x);
    return nullptr;
}

void *hearer_int(Hearer *x, long n)
{
    s_log.push_back(std::string(x->name) + " " + std::to_string(n));
    act_once(x);
    return nullptr;
}

void hearer_free(Hearer *x) { s_acts.erase(x); }

// Ints and bangs only: an untyped outlet's float is refused.
t_messlist *hearer_class()
{
    static t_messlist *cls = nullptr;
    if (!cls) {
        c_setup(nullptr, nullptr, 0, nullptr);
        c_new(gensym("namedhearer"), reinterpret_cast<method>(hearer_free), sizeof(Hearer), 0, 0);
        addbang(reinterpret_cast<method>(hearer_bang));
        addint(reinterpret_cast<method>(hearer_int));
        c_install(&cls);
    }
    return cls;
}

using Log = std::vector<std::string>;

class named_road : public ObjectsTest {
protected:
    void SetUp() override
    {
        ObjectsTest::SetUp();
        s_log.clear();
        s_acts.clear();
    }
    void TearDown() override
    {
        s_acts.clear();
        ObjectsTest::TearDown();
    }

    Hearer *hearer(const char *name)
    {
        auto *x = static_cast<Hearer *>(c_newobject(hearer_class()));
        x->name = name;
        made_.push_back(&x->ob);
        return x;
    }

    // Sends `message` ("bang", an int or a float) to s on the road asked for; the log it made,
    // then the console's lines.
    Log fire(t_object *s, const char *message, bool from_clock)
    {
        s_log.clear();
        qib::console_clear();
        if (!from_clock) {
            send(s, message);
            return logged();
        }
        t_object *d = box("delay 1");
        t_object *src = std::string(message) == "bang" ? box("bangbang 1")
                        : std::string(message).find('.') != std::string::npos
                            ? box((std::string("float ") + message).c_str())
                            : box((std::string("int ") + message).c_str());
        connect(d, 0, src, 0);
        connect(src, 0, s, 0);
        send(d, "bang");
        run_until(time_now_ms() + 3);
        return logged();
    }
    static Log logged()
    {
        Log all = s_log;
        for (std::string &l : lines())
            all.push_back(std::move(l));
        return all;
    }

    // Builds the patch afresh for each road with `build` (answering the send), fires each message
    // in turn and checks the logs.
    void both_roads(const std::function<t_object *()> &build, const std::vector<const char *> &messages,
                    const Log &want)
    {
        for (bool from_clock : {false, true}) {
            SCOPED_TRACE(from_clock ? "from a clock" : "plain walk");
            made_.free_all();
            s_acts.clear();
            t_object *s = build();
            ASSERT_NE(s, nullptr);
            Log got;
            for (const char *m : messages)
                for (std::string &line : fire(s, m, from_clock))
                    got.push_back(std::move(line));
            EXPECT_EQ(got, want);
        }
    }
};

constexpr const char *kNoFloat = "\u2022 error: namedhearer: doesn't understand \"float\"";

// Receives newest first, and behind each its cords newest first; a receive with no cords and
// one that leads to another object's inlet (an int's, which takes a float and refuses a bang); a
// float to a receiver without a float method.
TEST_F(named_road, order_and_kinds_are_the_walks)
{
    t_object *store = nullptr;
    both_roads(
        [&] {
            t_object *s = box("s nroad");
            t_object *r1 = box("r nroad");
            box("r nroad"); // heard by nobody
            t_object *r2 = box("r nroad");
            connect(r1, 0, &hearer("a")->ob, 0);
            connect(r1, 0, &hearer("b")->ob, 0);
            connect(r2, 0, &hearer("c")->ob, 0);
            store = box("int");
            connect(r2, 0, store, 1);
            return s;
        },
        {"7", "2.75", "bang"},
        Log{"c 7", "b 7", "a 7", kNoFloat, kNoFloat, kNoFloat, "c bang", "b bang", "a bang",
            "\u2022 error: inlet: bang: wrong message int"});
    // The int's cold inlet took each number (the float truncated).
    qib::console_clear();
    t_object *pr = box("print st");
    connect(store, 0, pr, 0);
    send(store, "bang");
    EXPECT_EQ(text(), "st: 2\n");
}

// A receiver frees a receive that comes later, then one that already had its turn; another adds
// a receive (heard from the next send on).
TEST_F(named_road, receivers_that_free_or_add_receives)
{
    both_roads(
        [&] {
            t_object *s = box("s nroad2");
            t_object *r1 = box("r nroad2");
            t_object *r2 = box("r nroad2");
            t_object *r3 = box("r nroad2");
            Hearer *a = hearer("a"), *b = hearer("b"), *c = hearer("c");
            connect(r1, 0, &a->ob, 0);
            connect(r2, 0, &b->ob, 0);
            connect(r3, 0, &c->ob, 0);
            s_acts[c] = [r2] { freeobject(r2); };
            s_acts[a] = [this] {
                t_object *r4 = box("r nroad2");
                connect(r4, 0, &hearer("d")->ob, 0);
            };
            return s;
        },
        {"1", "2"}, Log{"c 1", "a 1", "d 2", "c 2", "a 2"});
}

// A receiver frees the send and every receive of the name, its own among them: the carrier goes
// with the last one, and nothing after is reached.
TEST_F(named_road, a_receiver_frees_the_name_during_the_send)
{
    both_roads(
        [&] {
            t_object *s = box("s nroad3");
            t_object *r1 = box("r nroad3");
            t_object *r2 = box("r nroad3");
            Hearer *a = hearer("a"), *b = hearer("b"), *b2 = hearer("b2");
            connect(r1, 0, &a->ob, 0);
            connect(r2, 0, &b2->ob, 0);
            connect(r2, 0, &b->ob, 0);
            s_acts[b] = [s, r1, r2] {
                freeobject(s);
                freeobject(r1);
                freeobject(r2);
            };
            return s;
        },
        {"5"}, Log{"b 5"});
    EXPECT_EQ(symbol_thing(gensym("nroad3")), nullptr);
}

} // namespace
} // namespace qib::test
