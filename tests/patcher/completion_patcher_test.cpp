// What the program's start-up wires between the patchers and the layers below them: a patcher
// loaded as an abstraction is marked as one, and a message an object box does not answer reaches
// the object it holds.
#include <qib/qib_files.h>
#include <qib/qib_obex.h>

#include "app/qibobject.h"
#include "files/loader.h"
#include "files/paths.h"
#include "files/search_paths.h"
#include "objects/objects.h"
#include "patcher_support.h"

namespace qib::test {
namespace {

class completion_e2e : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        objects_init();
        loader_init();
        qibobject_init();
        path_reset_lists();
        folder_ = path_register(std::string(QIB_FIXTURES) + "/patcher/abstraction");
        path_build(&g_path_pathlist_search, folder_, 0);
        console_clear();
    }
    void TearDown() override
    {
        PatcherTest::TearDown();
        path_reset_lists();
    }
    static t_patcher *held_patcher(t_patcher *p)
    {
        for (t_box *b = p ? p->p_box : nullptr; b; b = b->b_next)
            if (ispatcher(b->b_firstin))
                return reinterpret_cast<t_patcher *>(b->b_firstin);
        return nullptr;
    }
    short folder_ = 0;
};

TEST_F(completion_e2e, an_abstraction_and_its_subpatchers_are_no_edit_and_not_filed)
{
    t_patcher *doc = load("#N vpatcher 1 1 300 300;\n#P newex 10 10 40 196617 walkabs;\n#P pop;\n");
    ASSERT_TRUE(doc);
    t_patcher *abs = held_patcher(doc);
    ASSERT_TRUE(abs) << text();
    t_patcher *inside = held_patcher(abs);
    ASSERT_TRUE(inside);
    EXPECT_FALSE(doc->p_noedit);
    EXPECT_TRUE(abs->p_noedit);
    EXPECT_TRUE(inside->p_noedit);
    // The window keeps the file's name, by which its original is found, but is not filed.
    EXPECT_STREQ(abs->p_wind->w_name, "walkabs.pat");
    EXPECT_FALSE(abs->p_wind->w_titled);

    // The same file opened as a document is neither.
    auto *opened = static_cast<t_patcher *>(fileload("walkabs.pat", folder_));
    ASSERT_TRUE(ispatcher(opened));
    loaded_.push_back(opened);
    EXPECT_FALSE(opened->p_noedit);
    EXPECT_FALSE(held_patcher(opened)->p_noedit);
    EXPECT_TRUE(opened->p_wind->w_titled);
}

TEST_F(completion_e2e, object_method_on_an_object_box_reaches_its_working_object)
{
    t_patcher *p = load("#N vpatcher 1 1 300 300;\n#P newex 10 10 40 196617 rec inner;\n#P pop;\n");
    ASSERT_TRUE(p);
    t_box *box = nth_box(p, 0);
    ASSERT_NE(static_cast<void *>(box->b_firstin), static_cast<void *>(box));
    loadbangs().clear();
    object_method(box, gensym("freebang"));
    EXPECT_EQ(loadbangs(), std::vector<std::string>{"inner freebang"});
    // What neither the box nor its object answers is nothing.
    EXPECT_EQ(object_method(box, gensym("nosuchmessage")), nullptr);
    EXPECT_EQ(loadbangs().size(), 1u);
}

} // namespace
} // namespace qib::test
