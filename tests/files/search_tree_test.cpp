// Building a folder tree into a path list: links are followed only to folders inside the tree,
// and a tree past the entry limit is cut off with one warning, in the walk and in the cache.
#include "files_support.h"

#include <cstring>
#include <unistd.h>

#include "files/pathcache.h"
#include "files/search_paths.h"

namespace {

using qib::test::FilesTest;

class search_tree : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        qib::path_reset_lists();
    }
    void TearDown() override
    {
        qib::set_tree_entry_limit(0);
        qib::path_reset_lists();
        FilesTest::TearDown();
    }
    // The folders of a list, as POSIX paths.
    static std::vector<std::string> folders(t_pathlink *list)
    {
        std::vector<std::string> out;
        for (t_pathlink *l = list; l; l = l->l_next)
            out.push_back(qib::path_folder(l->l_path).value_or("?"));
        return out;
    }
    static std::size_t count(const std::string &text, const std::string &what)
    {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};

TEST_F(search_tree, links_are_followed_only_to_folders_inside_the_tree)
{
    mkdirs("lib/a");
    mkdirs("lib/x.qbo/inner/deeper");
    mkdirs("outside/more");
    write("outside/far.pat", "");
    ASSERT_EQ(symlink("/", at("lib/root").c_str()), 0);
    ASSERT_EQ(symlink("../outside", at("lib/out").c_str()), 0);
    ASSERT_EQ(symlink("../..", at("lib/a/up").c_str()), 0);                     // the tree's parent
    ASSERT_EQ(symlink(at("lib").c_str(), at("lib/a/top").c_str()), 0);          // the tree itself
    ASSERT_EQ(symlink("../x.qbo/inner", at("lib/a/in").c_str()), 0);            // inside, else unseen
    ASSERT_EQ(symlink(at("outside/more").c_str(), at("lib/a/abs").c_str()), 0); // out, absolute
    path_build(&g_path_pathlist_search, folder("lib"), 1);
    // A folder met through a link is known by where it is, and so are the folders inside it.
    std::vector<std::string> want = {at("lib"), at("lib/a"), at("lib/x.qbo/inner"),
                                     at("lib/x.qbo/inner/deeper")};
    EXPECT_EQ(folders(g_path_pathlist_search), want);
    EXPECT_EQ(text(), "");
}

// /proc/self is a link to the process's own folder, whose "root" and "cwd" lead out of it: the
// walk stays inside /proc/<pid>.
TEST_F(search_tree, a_help_path_of_proc_self_stays_inside_it)
{
    path_sethelppath(gensym("/proc/self"));
    const std::string own = "/proc/" + std::to_string(getpid());
    auto got = folders(g_path_pathlist_help);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), own);
    for (const std::string &f : got)
        EXPECT_EQ(f.compare(0, own.size() + 1, own + "/") == 0 || f == own, true) << f;
}

TEST_F(search_tree, a_tree_past_the_entry_limit_is_cut_off_with_one_warning)
{
    qib::set_tree_entry_limit(30);
    const std::string patcher = "#N vpatcher 10 10 200 200;\n#P pop;\n";
    for (int d = 0; d < 6; ++d) {
        const std::string dir = "big/d" + std::to_string(d);
        mkdirs(dir + "/sub");
        for (int f = 0; f < 8; ++f)
            write(dir + "/d" + std::to_string(d) + "f" + std::to_string(f) + ".pat", patcher);
    }
    mkdirs("small/s");
    write("small/s/one.pat", patcher);
    path_enablecache(1);
    path_buildcache();
    path_build(&g_path_pathlist_search, folder("big"), 1);
    path_build(&g_path_pathlist_search, folder("small"), 1);
    // The walk reads big (6 entries), d0 and its sub (9), d1 and its sub (9), and stops at the
    // 31st entry, inside d2, before d2's sub. The tree after it is another tree.
    std::vector<std::string> want = {at("big"),        at("big/d0"), at("big/d1"), at("big/d2"),
                                     at("big/d3"),     at("big/d4"), at("big/d5"), at("big/d0/sub"),
                                     at("big/d1/sub"), at("small"),  at("small/s")};
    EXPECT_EQ(folders(g_path_pathlist_search), want);
    const std::string warning = "more than 30 files and folders; the rest of the folder is not searched";
    EXPECT_EQ(count(text(), warning), 1u) << text();
    EXPECT_NE(text().find(root_name() + "/big"), std::string::npos) << text();

    // The cache took 30 of big's files, in list order, and small's one.
    auto cached = [](const std::string &name) {
        char buf[QIB_MAX_FILENAME_CHARS];
        std::strcpy(buf, name.c_str());
        short path = 0;
        t_fourcc type = 0;
        const t_fourcc text_type = QIB_FOURCC('T', 'E', 'X', 'T');
        return pathcache_locatefile(qib::search_path_cache(), buf, &path, &type, &text_type, 1) == 0;
    };
    ASSERT_NE(qib::search_path_cache(), nullptr);
    int in_cache = 0;
    for (int d = 0; d < 6; ++d)
        for (int f = 0; f < 8; ++f) {
            std::string name = "d";
            name += std::to_string(d);
            name += 'f';
            name += std::to_string(f);
            in_cache += cached(name) ? 1 : 0;
        }
    EXPECT_EQ(in_cache, 30);
    EXPECT_TRUE(cached("d3f5"));
    EXPECT_FALSE(cached("d3f6"));
    EXPECT_TRUE(cached("one"));

    // Rebuilding the cache cuts it off again without a second warning.
    qib::console_clear();
    path_buildcache();
    EXPECT_EQ(count(text(), warning), 0u) << text();
    EXPECT_TRUE(cached("one"));
    EXPECT_FALSE(cached("d3f6"));
}

TEST_F(search_tree, the_cache_takes_no_more_than_the_limit_of_one_folder)
{
    qib::set_tree_entry_limit(10);
    mkdirs("wide");
    for (int f = 0; f < 25; ++f)
        write("wide/f" + std::to_string(f) + ".txt", "");
    t_pathcache *cache = pathcache_new();
    long room = 10;
    short err = 0;
    EXPECT_FALSE(qib::pathcache_addfolder_within(cache, folder("wide"), room, err));
    EXPECT_EQ(room, 0);
    EXPECT_EQ(err, 0);
    pathcache_clear(cache);
    EXPECT_EQ(pathcache_addfolder(cache, folder("wide")), 0);
    EXPECT_NE(text().find("more than 10 files; the path cache takes no more of them"), std::string::npos)
        << text();
    pathcache_free(cache);
}

} // namespace
