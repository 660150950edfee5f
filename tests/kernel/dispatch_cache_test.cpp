// Typed dispatch remembers the entry a message last took (per class and per thread); these cases
// check that what it remembers never outlives the object or the table it came from.
#include "qib_test.h"

#include <string>

#include "kernel/classes.h"

namespace {

class dispatch_cache : public qib::test::KernelTest {};

struct Cell {
    t_object ob;
    long got;
};

std::string s_calls;
void *first_int(Cell *x, long n)
{
    x->got = n;
    s_calls += "first ";
    return nullptr;
}
void *second_int(Cell *x, long n)
{
    x->got = n;
    s_calls += "second ";
    return nullptr;
}
void *second_bang(Cell *)
{
    s_calls += "bang ";
    return nullptr;
}

t_messlist *s_first, *s_second;
void first_setup(long)
{
    c_new(gensym("cache.first"), nullptr, sizeof(Cell), 0, 0);
    addint(reinterpret_cast<method>(first_int));
}
void second_setup(long)
{
    c_new(gensym("cache.second"), nullptr, sizeof(Cell), 0, 0);
    addbang(reinterpret_cast<method>(second_bang)); // int lies deeper in this table
    addint(reinterpret_cast<method>(second_int));
}

void send_int(void *x, long n)
{
    t_atom a;
    atom_setlong(&a, n);
    typedmess(x, gensym("int"), 1, &a);
}

// The block a freed object leaves is handed to the next object of its size, here of another
// class: a message to that address reaches the new class's method, and a message to a freed
// object reaches none, however often the same message went there before.
TEST_F(dispatch_cache, a_freed_object_and_its_reused_block_take_no_remembered_method)
{
    s_calls.clear();
    auto *a = static_cast<Cell *>(obj_new(&s_first, reinterpret_cast<method>(first_setup)));
    ASSERT_NE(a, nullptr);
    for (long n = 1; n <= 3; ++n)
        send_int(a, n);
    EXPECT_EQ(a->got, 3);
    EXPECT_EQ(s_calls, "first first first ");
    void *was = a;
    freeobject(a);

    s_calls.clear();
    qib::console_clear();
    send_int(was, 4); // freed, and nothing made since
    EXPECT_EQ(s_calls, "");
    EXPECT_NE(text().find("corrupt object"), std::string::npos) << text();

    auto *b = static_cast<Cell *>(obj_new(&s_second, reinterpret_cast<method>(second_setup)));
    ASSERT_NE(b, nullptr);
    send_int(b, 5);
    send_int(b, 6);
    EXPECT_EQ(s_calls, "second second ");
    EXPECT_EQ(b->got, 6);
    typedmess(b, gensym("bang"), 0, nullptr);
    send_int(b, 7);
    EXPECT_EQ(s_calls, "second second bang second ");
    if (was != b) {
        s_calls.clear();
        send_int(was, 8);
        EXPECT_EQ(s_calls, "");
    }
    freeobject(b);
}

// Alternating objects of two classes, and selectors one object does not know, each still reach
// exactly what a search of the object's own table finds.
TEST_F(dispatch_cache, alternating_classes_and_selectors)
{
    auto *a = static_cast<Cell *>(obj_new(&s_first, reinterpret_cast<method>(first_setup)));
    auto *b = static_cast<Cell *>(obj_new(&s_second, reinterpret_cast<method>(second_setup)));
    ASSERT_TRUE(a && b);
    s_calls.clear();
    qib::console_clear();
    for (long n = 0; n < 3; ++n) {
        send_int(a, n);
        send_int(b, n);
        typedmess(b, gensym("bang"), 0, nullptr);
        typedmess(a, gensym("bang"), 0, nullptr); // first has no bang
    }
    EXPECT_EQ(s_calls, "first second bang first second bang first second bang ");
    EXPECT_NE(text().find("cache.first: doesn't understand \"bang\""), std::string::npos) << text();
    // A float to an int method goes through conversion, not the one-int road.
    t_atom f;
    atom_setfloat(&f, 9.75f);
    typedmess(a, gensym("int"), 1, &f);
    EXPECT_EQ(a->got, 9);
    freeobject(a);
    freeobject(b);
}

} // namespace
