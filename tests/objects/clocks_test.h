// The kernel with the built-in objects on the manual clock, and message text evaluated as a
// patcher would ("#N setclock foo pass;" makes a box, "foo float 1000;" sends to a name).
#pragma once

#include <string>
#include <vector>

#include "../flow/flow_test.h"
#include "box_text.h"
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
        made_.free_all();
        FlowTest::TearDown();
    }

    // Evaluates message text; answers the object the last "#N" line made (null when none).
    t_object *eval(std::string text)
    {
        t_object *x = eval_text(std::move(text));
        if (x) {
            made_.push_back(x);
            return x;
        }
        return nullptr;
    }
    void free_made(t_object *x)
    {
        made_.erase(x);
        freeobject(x);
    }

    MadeObjects made_;
};

} // namespace qib::test
