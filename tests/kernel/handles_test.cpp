// Weak handles: a handle finds its object while it lives, and never another object that comes to
// live at the same address after it was freed.
#include "qib_test.h"

#include <vector>

#include "kernel/classes.h"
#include "kernel/handles.h"
#include "kernel/method_table.h"

namespace {

class handles : public qib::test::KernelTest {};

t_messlist *s_thing = nullptr;

void thing_setup(long) { c_new(gensym("handlething"), nullptr, sizeof(t_object), 0, 0); }

void *thing_new() { return obj_new(&s_thing, reinterpret_cast<method>(thing_setup)); }

TEST_F(handles, a_handle_outlives_its_object_without_finding_the_next_one_there)
{
    void *x = thing_new();
    ASSERT_NE(x, nullptr);
    const long before = qib::handle_count();
    qib::ObjectHandle h = qib::handle_of(x);
    EXPECT_EQ(qib::handle_of(x).serial, h.serial) << "one serial an object";
    EXPECT_EQ(qib::handle_get(h), x);
    EXPECT_EQ(qib::handle_count(), before + 1);
    freeobject(x);
    EXPECT_EQ(qib::handle_get(h), nullptr);
    EXPECT_EQ(qib::handle_count(), before);
    // The allocator hands the address out again soon: the old handle still finds nothing.
    std::vector<void *> made;
    void *again = nullptr;
    for (int k = 0; k < 4096 && !again; ++k) {
        void *y = thing_new();
        made.push_back(y);
        if (y == x)
            again = y;
    }
    // (An allocator that holds freed blocks back, as the address sanitizer's does, never does.)
    if (again) {
        EXPECT_EQ(qib::handle_get(h), nullptr);
        qib::ObjectHandle now = qib::handle_of(again);
        EXPECT_NE(now.serial, h.serial);
        EXPECT_EQ(qib::handle_get(now), again);
    }
    for (void *y : made)
        freeobject(y);
    EXPECT_EQ(qib::handle_of(nullptr).x, nullptr);
}

} // namespace
