// Objects in a loaded patcher, run on the manual clock.
#include "objects_test.h"

#include "app/qibobject.h"
#include "files/loader.h"
#include "files/paths.h"
#include "files/search_paths.h"

namespace qib {
void patcher_init();
}

namespace {

class objects_e2e_patcher : public qib::test::ObjectsTest {
protected:
    void SetUp() override
    {
        ObjectsTest::SetUp();
        qib::patcher_init();
        qib::loader_init();
        qib::qibobject_init();
        folder_ = qib::path_register(std::string(QIB_FIXTURES) + "/objects");
        // Drops whatever the init calls printed, so the test's line counts start from zero.
        qib::console_clear();
    }
    void TearDown() override
    {
        // The patcher comes from fileload, not from box(), so made_ does not hold it; the check
        // skips one that is already gone.
        if (patcher_ && is_live_object(patcher_))
            freeobject(patcher_);
        ObjectsTest::TearDown();
    }
    int count(const std::string &line)
    {
        int n = 0;
        for (const std::string &l : lines())
            n += l == line;
        return n;
    }
    short folder_ = 0;
    void *patcher_ = nullptr;
};

TEST_F(objects_e2e_patcher, loadbang_metro_and_arithmetic)
{
    patcher_ = fileload("count.pat", folder_);
    ASSERT_NE(patcher_, nullptr) << text();
    run_until(950);
    EXPECT_EQ(count("sum: 8"), 1) << text();
    EXPECT_EQ(count("tick: bang"), 10) << text();
    // Ten ticks (0 to 900 ms) and one sum make 11, so the patch printed nothing else.
    EXPECT_EQ(lines().size(), 11u) << text();
}

} // namespace
