// The version number and the start-up folder.
#include "qib_test.h"

#include "app/qibobject.h"
#include "app/splash.h"
#include "files/loader.h"
#include "files/paths.h"
#include "files/search_paths.h"
#include "objects/objects.h"

namespace qib {
// Checks how version text is packed into a number, and how loading a start-up folder reports each
// file it meets.
void patcher_init();
}

namespace {

class splash : public qib::test::KernelTest {};

TEST_F(splash, version_numbers)
{
    struct Case {
        const char *text;
        bool standalone;
        long want;
    };
    // Each part takes one hex digit: 4.5.7 gives 0x457, and standalone adds 0x4000. A middle part
    // of 20 is held at 15 (F), but a last part of 12 becomes 0. Empty text gives 1120, which is
    // 0x460.
    for (const Case &c :
         {Case{"4.5.7b2", false, 0x457}, Case{"4.5.12b1", false, 0x450}, Case{"4.5.7b2", true, 0x4457},
          Case{"4.20.1", false, 0x4F1}, Case{"", false, 1120}, Case{"0.1.0", false, 0x010}})
        EXPECT_EQ(qib::get_qibversion(c.text, c.standalone), c.want) << c.text;
}

TEST_F(splash, startup_folder_loads_patchers_and_reports_the_rest)
{
    qib::patcher_init();
    qib::objects_init();
    qib::loader_init();
    qib::qibobject_init();
    qib::path_reset_lists();
    short folder = qib::path_register(std::string(QIB_FIXTURES) + "/app");
    path_build(&g_path_pathlist_search, folder, 1);
    EXPECT_EQ(qib::startup_load("init"), 0);
    std::vector<std::string> status = qib::sysabout_lines();
    // Guards the end() - 2 below, and earlier status lines may come first.
    ASSERT_GE(status.size(), 2u);
    std::vector<std::string> last(status.end() - 2, status.end());
    // Sorted so the test does not depend on the order in which the folder's files are visited.
    std::sort(last.begin(), last.end());
    EXPECT_EQ(last, (std::vector<std::string>{"Patcher: boot.pat", "Unknown startup file: notes.xyz"}));
    EXPECT_NE(qib::startup_load("no such folder"), 0);
    qib::path_reset_lists();
}

} // namespace
