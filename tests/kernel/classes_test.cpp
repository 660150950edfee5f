#include "qib_test.h"

#include <cstring>

#include <thread>

#include "kernel/classes.h"
#include "kernel/critical.h"
#include "kernel/registry.h"
#include "obex/obex.h"

namespace {

class classes : public qib::test::KernelTest {};

std::string *s_order;
void *task(void *arg)
{
    *s_order += static_cast<const char *>(arg);
    return nullptr;
}
void *other_task(void *arg)
{
    *s_order += "o";
    return nullptr;
}

TEST_F(classes, quit_tasks_run_newest_first)
{
    std::string order;
    s_order = &order;
    quittask_install(reinterpret_cast<method>(task), const_cast<char *>("1"));
    quittask_install(reinterpret_cast<method>(task), const_cast<char *>("2"));
    quittask_install(reinterpret_cast<method>(task), const_cast<char *>("3"));
    quittask_install(reinterpret_cast<method>(other_task), nullptr);
    quittask_install(reinterpret_cast<method>(task), const_cast<char *>("4"));
    quittask_remove2(reinterpret_cast<method>(task), const_cast<char *>("2")); // only the matching one
    quittask_remove(reinterpret_cast<method>(other_task));
    quittask_exec();
    EXPECT_EQ(order, "431");
    quittask_exec(); // the list is empty afterwards
    EXPECT_EQ(order, "431");
}

struct Node {
    t_object ob;
    Node *child;
};
t_messlist *s_node_class;
int s_inside;
long s_lockout_inside, s_region_busy;

void *node_free(Node *x)
{
    s_inside = static_cast<int>(within_freeobject());
    s_lockout_inside = lockout_get();
    // With overdrive on, the free holds the timer region: another thread cannot take it.
    std::thread([] {
        s_region_busy = critical_tryenter(nullptr);
        if (!s_region_busy)
            critical_exit(nullptr);
    }).join();
    if (x->child)
        freeobject(x->child);
    return nullptr;
}

void node_setup(long)
{
    c_new(gensym("classes.node"), reinterpret_cast<method>(node_free), sizeof(Node), 0, 0);
}

TEST_F(classes, freeobject_life_and_nesting)
{
    auto *parent = static_cast<Node *>(obj_new(&s_node_class, reinterpret_cast<method>(node_setup)));
    auto *child = static_cast<Node *>(newobject(s_node_class));
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->child, nullptr); // instances are zero-filled
    EXPECT_EQ(parent->ob.o_magic, QIB_MAGIC);
    EXPECT_TRUE(is_live_object(parent));
    parent->child = child;
    lockout_set(0);
    qib::preempt_set(true);
    freeobject(parent);
    qib::preempt_set(false);
    EXPECT_EQ(s_region_busy, 1);
    EXPECT_EQ(critical_tryenter(nullptr), 0); // and gives it back, nested frees included
    critical_exit(nullptr);
    EXPECT_EQ(s_lockout_inside, 1);
    EXPECT_EQ(lockout_get(), 0);
    EXPECT_EQ(s_inside, 2); // the child's free method ran inside its parent's
    EXPECT_EQ(within_freeobject(), 0);
    EXPECT_FALSE(is_live_object(parent));
    EXPECT_FALSE(is_live_object(child));
    // A second free is refused without touching the memory.
    freeobject(parent);
    char hex[32];
    std::snprintf(hex, sizeof hex, "%lx",
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(parent)));
    EXPECT_EQ(text(), std::string("freeobject: ") + hex + ": bad object\n");
}

struct Tiny {
    t_tinyobject ob;
    void *would_be_inlet;
    void *would_be_outlet;
};
t_messlist *s_tiny_class;
void tiny_setup(long) { c_new(gensym("classes.tiny"), nullptr, sizeof(Tiny), 1, 0); }

TEST_F(classes, tiny_objects_have_no_chains)
{
    auto *t = static_cast<Tiny *>(obj_new(&s_tiny_class, reinterpret_cast<method>(tiny_setup)));
    ASSERT_NE(t, nullptr);
    // Data where a full header keeps its chains must not be taken for inlets or outlets.
    t->would_be_inlet = reinterpret_cast<void *>(0x10);
    t->would_be_outlet = reinterpret_cast<void *>(0x20);
    freeobject(t);
    EXPECT_TRUE(lines().empty());
}

void *nothing() { return nullptr; }

TEST_F(classes, building_and_name_spaces)
{
    t_symbol *box = gensym("box"), *nobox = gensym("nobox");
    // A built-in class named like a registry entry is a box class made through the registry.
    const char gimme[] = {ARG_GIMME, 0};
    qib::registry_add("classes.boxed", reinterpret_cast<method>(nothing), gimme);
    t_messlist *boxed = nullptr;
    c_setup(nullptr, nullptr, 0, nullptr);
    c_new(gensym("classes.boxed"), nullptr, sizeof(t_object), 0, 0);
    for (int i = 0; i < 11; ++i) // more than the first room for methods
        addmess(reinterpret_cast<method>(nothing), std::string("m").append(std::to_string(i)).c_str(),
                ARG_LONG, 0);
    addinx(reinterpret_cast<method>(nothing), 12);
    addftx(reinterpret_cast<method>(nothing), 3);
    c_install(&boxed);
    ASSERT_NE(boxed, nullptr);
    t_class *c = qib::class_of_table(boxed + 1);
    EXPECT_EQ(qib::class_space_find(box, gensym("classes.boxed")), c);
    EXPECT_EQ(c->c_newmess, qib::registry_entry(gensym("classes.boxed")));
    EXPECT_TRUE(c->c_flags & CLASS_FLAG_BOX);
    EXPECT_EQ(c->c_messcount, 11 + 2 + 2);
    EXPECT_EQ(boxed[12].m_sym, gensym("in1")); // out of range: registered as in1
    EXPECT_EQ(boxed[13].m_sym, gensym("ft3"));
    EXPECT_EQ(boxed[14].m_sym, nullptr);
    EXPECT_EQ(text(), "\u2022 error: inlet method out of range\n");

    // One that is not in the registry goes to "nobox".
    t_messlist *plain = nullptr;
    c_setup(nullptr, nullptr, 0, nullptr);
    c_new(gensym("classes.plain"), nullptr, sizeof(t_object), 0, 0);
    c_install(&plain);
    EXPECT_EQ(qib::class_space_find(nobox, gensym("classes.plain")), qib::class_of_table(plain + 1));
    EXPECT_EQ(qib::class_space_find(box, gensym("classes.plain")), nullptr);
}

void *ext_new(long n) { return nullptr; }

TEST_F(classes, externals_are_box_classes_under_both_names)
{
    t_messlist newmess{};
    t_messlist *table = nullptr;
    c_setup(&newmess, gensym("classes.ext"), 7, "classes.file.qbo"); // the file layer strips ".qbo"
    setup(&table, reinterpret_cast<method>(ext_new), nullptr, sizeof(t_object), nullptr, ARG_LONG_OPT, 0);
    alias("classes.alias");
    addbang(reinterpret_cast<method>(nothing));
    EXPECT_EQ(c_install(nullptr), nullptr); // the table variable comes from setup
    ASSERT_NE(table, nullptr);
    t_symbol *box = gensym("box");
    t_class *c = qib::class_space_find(box, gensym("classes.ext"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->c_flags, CLASS_FLAG_BOX | CLASS_FLAG_NOATTRIBUTES);
    EXPECT_EQ(newmess.m_fun, reinterpret_cast<method>(ext_new));
    EXPECT_EQ(newmess.m_type[0], ARG_LONG_OPT);
    for (const char *name : {"classes.file", "classes.alias"}) {
        t_class *a = qib::class_space_find(box, gensym(name));
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(a->c_messlist, c->c_messlist) << name;
    }
    EXPECT_TRUE(lines().empty());

    // setup with no constructor entry from the loader is refused.
    c_setup(nullptr, gensym("classes.broken"), 7, "classes.broken");
    setup(&table, reinterpret_cast<method>(ext_new), nullptr, sizeof(t_object), nullptr, 0);
    c_install(nullptr);
    EXPECT_EQ(text(), "\u2022 check failed: extern class install: no newmess defined\n");
}

} // namespace
