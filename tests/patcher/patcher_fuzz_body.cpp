/*
 * Builds a patcher from raw bytes, goes through its boxes, frees it and compares the live object
 * count before and after.
 */
#include "patcher_fuzz_body.h"

#include "patcher/fromtext.h"
#include "patcher/patchline.h"
#include "patcher_support.h"
#include "kernel/console.h"
#include "app/startup.h"
#include "kernel/live.h"

namespace qib::test {

long fuzz_one(const char *data, std::size_t size)
{
    kernel_init();
    patcher_init();
    register_test_classes();
    // Counted after the set-up calls, so that objects those make are not taken for leftovers.
    long before = live_count();
    t_patcher *p = patcher_fromtext(data, size);
    if (p) {
        // Touch what was built: every box's cords and every outlet's order.
        for (t_box *b = p->p_box; b; b = b->b_next) {
            long ins = 0, outs = 0;
            box_iocount(b, &ins, &outs);
            patcher_resortbox(p, b);
        }
        freeobject(p);
    }
    console_clear();
    return live_count() - before;
}

} // namespace qib::test
