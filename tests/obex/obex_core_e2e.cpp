// The object model end to end: a plug-in class written in C made, registered, created, sent to;
// its objects kept in lists and tables.
#include <atomic>
#include <thread>

#include "obex_test.h"

extern "C" {
#include "probe_plugin.h"
}

namespace {

using qib::test::ObexTest;

class obex_core_e2e : public ObexTest {
protected:
    void SetUp() override
    {
        ObexTest::SetUp();
        // The plug-in's class can be registered only once per process, so setup runs for the first
        // test alone. Its result is kept, and a failure therefore stops every test of the fixture.
        static t_qib_err first = probe_setup();
        ASSERT_EQ(first, 0);
        // Clears the console so that each test can compare its full text from an empty start.
        qib::console_clear();
    }
};

TEST_F(obex_core_e2e, probe_class_walkthrough)
{
    EXPECT_EQ(obex_init(), 0); // already started by the kernel: a no-op
    EXPECT_EQ(class_findbyname(gensym("nobox"), gensym("probe")), probe_class);
    EXPECT_EQ(class_findbyname(nullptr, gensym("probe")), probe_class);
    EXPECT_EQ(probe_walkthrough(), 0);

    // A second class of the same name is refused; the first stays filed.
    t_class *dup = class_new("probe", nullptr, nullptr, sizeof(t_object), nullptr, ARG_DIRECT, 0);
    // A refused class is not taken over by the registry. It stays with the caller, who releases it
    // with class_free below.
    EXPECT_EQ(class_register(gensym("nobox"), dup), QIB_ERR_DUPLICATE);
    EXPECT_EQ(class_findbyname(gensym("nobox"), gensym("probe")), probe_class);
    EXPECT_EQ(class_free(dup), 0);
    EXPECT_EQ(class_findbyname_casefree(nullptr, gensym("PROBE")), probe_class);
    // The duplicate is reported through the return code only; nothing is posted.
    EXPECT_EQ(text(), "");
}

TEST_F(obex_core_e2e, container_classes_are_filed)
{
    for (const char *name : {"linklist", "hashtab", "hashtab_entry", "obex_tester"})
        EXPECT_NE(class_findbyname(gensym("nobox"), gensym(name)), nullptr) << name;
    // Their methods answer pointer-sized results through object_method.
    t_linklist *l = linklist_new();
    // object_method returns a pointer, so integer answers have to be cast back. Appending to an
    // empty list answers the new size 1, not the index 0.
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(l, gensym("append"), 5)), 1);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(l, gensym("getsize"))), 1);
    // The list has a single item, so index 9 is out of range and answers -1.
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(l, gensym("delete"), 9)), -1);
    EXPECT_EQ(object_method(l, gensym("classname")), gensym("linklist"));
    // The item is the plain integer 5, not an object, so the list is released with chuck, which
    // does not try to free its items.
    object_method(l, gensym("chuck"));
    t_hashtab *h = static_cast<t_hashtab *>(object_new(nullptr, gensym("hashtab"), 4));
    ASSERT_NE(h, nullptr);
    // The slot count is a request, not a promise: asking for 4 gives a table with 5.
    EXPECT_EQ(hashtab_getslotcount(h), 5);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(h, gensym("class_hashtab"))), 1);
    EXPECT_EQ(object_free(h), 0);
}

TEST_F(obex_core_e2e, method_lookup_and_dispatch)
{
    auto *x = static_cast<t_probe *>(object_new(nullptr, gensym("probe")));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(object_classname(x), gensym("probe"));
    // A failed class_method lookup answers method_false and not null, so that is what a found
    // method is compared with. class_mess does answer null for an unknown selector.
    EXPECT_NE(class_method(probe_class, gensym("free")), reinterpret_cast<method>(method_false));
    EXPECT_NE(class_mess(probe_class, gensym("free")), nullptr);
    EXPECT_EQ(class_mess(probe_class, gensym("nothing here")), nullptr);
    // With a null class the answer is a placeholder entry named nonmethod, so a caller testing
    // only for null would take it for a real one.
    EXPECT_EQ(class_mess(nullptr, gensym("ping"))->m_sym, gensym("nonmethod"));

    // Neither method nor attribute: 0 and silence. No selector, or no object: a warning.
    EXPECT_EQ(object_method(x, gensym("nothing here")), nullptr);
    EXPECT_EQ(text(), "");
    EXPECT_EQ(object_method_w(x, nullptr, 0, nullptr), nullptr);
    int junk = 0;
    // The address of a local int is not an object, and the call notices this and warns without
    // calling anything.
    EXPECT_EQ(object_method(&junk, gensym("ping"), 1), nullptr);
    EXPECT_EQ(text(), "\u2022 warning: trying to call NULL method\n"
                      "\u2022 warning: method ping called on invalid object\n");

    // getvalueof falls back to naming the class.
    long ac = 0;
    t_atom *av = nullptr;
    // A zero count and a null pointer ask the call to allocate the atom. The caller then owns it
    // and frees it below.
    EXPECT_EQ(object_getvalueof(x, &ac, &av), 0);
    ASSERT_EQ(ac, 1);
    EXPECT_STREQ(atom_getsym(av)->s_name, "object (probe)");
    freebytes(av, sizeof(t_atom));

    // A selector added twice: the first answers.
    t_class *c = class_new("twice", nullptr, nullptr, sizeof(t_object), nullptr, ARG_DIRECT, 0);
    // The two stock functions serve as markers that can be told apart. The class is never
    // registered, so it can simply be freed at the end.
    class_addmethod(c, reinterpret_cast<method>(method_true), "foo", ARG_DIRECT, 0);
    class_addmethod(c, reinterpret_cast<method>(method_false), "foo", ARG_DIRECT, 0);
    EXPECT_EQ(class_method(c, gensym("foo")), reinterpret_cast<method>(method_true));
    EXPECT_EQ(class_method(c, gensym("bar")), reinterpret_cast<method>(method_false));
    class_free(c);

    // "free" through object_method frees once.
    long before = probe_frees;
    object_method(x, gensym("free"));
    EXPECT_EQ(probe_frees, before + 1);
    EXPECT_EQ(is_live_object(x), 0);
}

TEST_F(obex_core_e2e, typed_sending)
{
    t_atom args[3];
    atom_setsym(args, gensym("foo"));
    void *x = object_new_typed(gensym("nobox"), gensym("obex_tester"), 1, args);
    ASSERT_NE(x, nullptr);
    t_atom rv;
    atom_setlong(args, 7);
    EXPECT_EQ(object_method_typed(x, gensym("gimmeback"), 1, args, &rv), 0);
    EXPECT_EQ(rv.a_type, A_LONG);
    EXPECT_EQ(rv.a_w.w_long, 49);
    // Without arguments the method reports 0 on the console but returns -1, which differs from the
    // result for a real 0.
    EXPECT_EQ(object_method_typed(x, gensym("gimmeback"), 0, nullptr, &rv), 0);
    EXPECT_EQ(rv.a_w.w_long, -1);
    atom_setfloat(args, 2.5);
    EXPECT_EQ(object_method_typed(x, gensym("float"), 1, args, nullptr), 0);
    EXPECT_EQ(object_method_typed(x, gensym("gimme"), 2, args, nullptr), 0);
    // No method has this name, so the message goes to "anything" with its own selector.
    EXPECT_EQ(object_method_typed(x, gensym("whatever"), 0, nullptr, nullptr), 0);
    EXPECT_EQ(text(), "obex tester gimmeback av = 7\n"
                      "obex tester gimmeback av = 0\n"
                      "obex tester float 2.500000\n"
                      "obex tester gimme: ac 2\n"
                      "obex tester anything: whatever\n");
    qib::console_clear();

    // Type 14 without a result atom and type 9 answer -1 without calling.
    t_messlist *back = class_mess(object_class(x), gensym("gimmeback"));
    t_messlist *cant = class_mess(object_class(x), gensym("cant"));
    EXPECT_EQ(object_method_typedfun(x, back, back->m_sym, 1, args, nullptr), -1);
    EXPECT_EQ(object_method_typedfun(x, cant, cant->m_sym, 0, nullptr, &rv), -1);
    EXPECT_EQ(object_method_typedfun(x, nullptr, cant->m_sym, 0, nullptr, &rv), -1);
    EXPECT_EQ(text(), "");
    // The untyped call does reach this method; only typed sending refuses it.
    object_method(x, gensym("cant"));
    EXPECT_EQ(text(), "obex tester CANT\n");
    object_free(x);
}

TEST_F(obex_core_e2e, obex_table_keeps_what_others_own)
{
    auto *x = static_cast<t_probe *>(object_new(nullptr, gensym("probe")));
    auto *owned = static_cast<t_probe *>(object_new(nullptr, gensym("probe")));
    // A probe stands in for the outlet, so the free counter would reveal it if the table released
    // it.
    auto *outlet_like = static_cast<t_probe *>(object_new(nullptr, gensym("probe")));
    EXPECT_EQ(object_obex_store(x, gensym("mine"), owned), 0);
    EXPECT_EQ(object_obex_store(x, _sym_dumpout, outlet_like), 0);
    void *v = nullptr;
    EXPECT_EQ(object_obex_lookup(x, gensym("mine"), &v), 0);
    EXPECT_EQ(v, owned);
    EXPECT_EQ(object_obex_lookup(x, gensym("absent"), &v), -1);
    // A failed lookup overwrites the output with null, so the earlier value of v is lost.
    EXPECT_EQ(v, nullptr);
    long before = probe_frees;
    // Frees x and the value stored under "mine", which makes two. The entry under the dumpout
    // symbol is skipped, so the test frees that object itself.
    object_free(x);
    // x and the value it owned are gone; the dump outlet belongs to someone else.
    EXPECT_EQ(probe_frees, before + 2);
    EXPECT_EQ(is_live_object(owned), 0);
    EXPECT_EQ(is_live_object(outlet_like), 1);
    object_free(outlet_like);
}

// A second thread appends and removes while the main thread walks with callbacks.
TEST_F(obex_core_e2e, list_walk_while_another_thread_changes_it)
{
    t_linklist *l = list_of({1, 2, 3, 4, 5, 6, 7, 8});
    std::atomic<bool> stop{false};
    // Each turn adds two items and removes two. The stop flag is read only between turns, so the
    // list is back at eight items however early the loop ends.
    std::thread other([&] {
        for (int i = 0; i < 2000 && !stop; ++i) {
            linklist_append(l, reinterpret_cast<void *>(100 + i));
            linklist_chuckindex(l, 0);
            linklist_insertindex(l, reinterpret_cast<void *>(7), 3);
            // Only this thread changes the list, so the size read here is still right when the
            // index is used.
            linklist_chuckindex(l, linklist_getsize(l) - 1);
        }
    });
    std::atomic<long> visits{0};
    for (int round = 0; round < 200; ++round)
        linklist_funall(
            l,
            [](void *thing, void *arg) -> void * {
                static_cast<std::atomic<long> *>(arg)->fetch_add(1);
                // The items are small integers cast to pointers, so the callback must pass them on
                // without ever dereferencing them.
                return thing;
            },
            &visits);
    stop = true;
    // The size is exact only once the other thread has finished its turn.
    other.join();
    EXPECT_GT(visits.load(), 0);
    EXPECT_EQ(linklist_getsize(l), 8);
    linklist_chuck(l);
}

} // namespace
