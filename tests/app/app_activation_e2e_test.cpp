// Application activation through the program's own event handler: the scheduler and the
// clipboard go to the background and come back with the program.
#include "app/clipboard.h"
#include "flow/sched.h"
#include "platform/host/headless/headless_host.h"
#include "program_fixture.h"

namespace qib::test {
namespace {

class app_activation_e2e : public ProgramTest {};

TEST_F(app_activation_e2e, deactivation_suspends_the_scheduler_and_the_clipboard)
{
    host::HeadlessHost *h = host::headless();
    ASSERT_NE(h, nullptr);
    h->app_activate(false);
    EXPECT_TRUE(sched_suspended());
    EXPECT_EQ(g_qib_resumed, 0);
    h->app_activate(true);
    EXPECT_FALSE(sched_suspended());
    EXPECT_EQ(g_qib_resumed, 1);
    EXPECT_FALSE(clipboard_put_back()) << "a copy from elsewhere is read, not the one held from before";
}

} // namespace
} // namespace qib::test
