// The kernel with the built-in objects on the manual clock, and message text evaluated as a
// patcher would ("#N setclock foo pass;" makes a box, "foo float 1000;" sends to a name).
#pragma once

#include <string>
#include <vector>

#include "../flow/flow_test.h"
#include "objects/objects.h"
#include "objects/setclock.h"

namespace qib::test {

class ClocksTest : public FlowTest {
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        objects_init();
        console_clear();
    }
    void TearDown() override
    {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (is_live_object(*it))
                freeobject(*it);
        made_.clear();
        FlowTest::TearDown();
    }

    // Evaluates message text; answers the object the last "#N" line made (null when none).
    t_object *eval(std::string text)
    {
        t_binbuf *b = binbuf_new();
        char *p = text.data();
        EXPECT_EQ(binbuf_text(b, &p, static_cast<long>(text.size())), 0);
        g_qib_newest = nullptr;
        binbuf_eval(b, 0, nullptr, nullptr);
        freeobject(b);
        t_object *x = g_qib_newest;
        if (x && is_live_object(x)) {
            made_.push_back(x);
            return x;
        }
        return nullptr;
    }
    void free_made(t_object *x)
    {
        std::erase(made_, x);
        freeobject(x);
    }

    std::vector<t_object *> made_;
};

} // namespace qib::test
