// "--print FILE" with --headless: the document is loaded, printed, and its pages are written as
// PNG files beside it; the run then ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

#include "run_qib.h"

namespace {

using namespace qib::test;

TEST(print_e2e, headless_print_writes_each_page_beside_the_document)
{
    char templ[] = "/tmp/qib-print-XXXXXX";
    ASSERT_TRUE(mkdtemp(templ));
    std::string dir = templ, doc = dir + "/notes.txt";
    {
        std::ofstream out(doc, std::ios::binary);
        for (int i = 0; i < 200; ++i)
            out << "line " << i << "\r";
    }
    ProcResult r = run_qib({"--headless", "--print", doc});
    ASSERT_FALSE(r.timed_out) << r.err;
    ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
    // 200 lines take more than one page of the default page.
    EXPECT_TRUE(std::filesystem::exists(doc + "-page-1.png")) << r.err;
    EXPECT_TRUE(std::filesystem::exists(doc + "-page-2.png")) << r.err;

    // A file that is not there prints nothing and says so.
    ProcResult missing = run_qib({"--headless", "--print", dir + "/absent.txt"});
    ASSERT_TRUE(WIFEXITED(missing.status));
    EXPECT_EQ(WEXITSTATUS(missing.status), 1);
    EXPECT_NE(missing.err.find("nothing was printed"), std::string::npos) << missing.err;
    std::filesystem::remove_all(dir);
}

} // namespace
