// The roads start-up takes through the file layer, each cut to one look at the disk where it
// looked several times: a listing's kinds, a file's stored type with its information, a folder
// asked for again by its own path.
#include "files_support.h"

#include <sys/xattr.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/lookup.h"

namespace {

using qib::test::FilesTest;
class start_roads : public FilesTest {};

// An AppleDouble sidecar that records a type and a creator.
std::string sidecar_of(const char *type_creator)
{
    return std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + std::string(16, '\0') +
           std::string("\x00\x01\x00\x00\x00\x09\x00\x00\x00\x26\x00\x00\x00\x20", 14) + type_creator +
           std::string(24, '\0');
}

TEST_F(start_roads, a_listing_names_folders_files_links_and_bundles_as_before)
{
    mkdirs("f/sub");
    mkdirs("f/tool.qbo/Contents/MacOS");
    mkdirs("elsewhere");
    write("f/a.txt", "x");
    write("elsewhere/b.txt", "y");
    ASSERT_EQ(symlink(at("elsewhere").c_str(), at("f/to_folder").c_str()), 0);
    ASSERT_EQ(symlink(at("elsewhere/b.txt").c_str(), at("f/to_file.txt").c_str()), 0);
    ASSERT_EQ(symlink(at("nowhere").c_str(), at("f/dangling").c_str()), 0);
    const t_fourcc folder_type = QIB_FOURCC('f', 'o', 'l', 'd'), text = QIB_FOURCC('T', 'E', 'X', 'T'),
                   bundle = QIB_FOURCC('i', 'L', 'a', 'X');
    struct Case {
        short flags;
        std::vector<std::pair<std::string, t_fourcc>> want;
    } cases[] = {
        // A bundle is one file; with flag 1 it is walked as a folder.
        {0,
         {{"a.txt", text},
          {"dangling", 0},
          {"sub", folder_type},
          {"to_file.txt", text},
          {"to_folder", folder_type},
          {"tool.qbo", bundle}}},
        {1,
         {{"a.txt", text},
          {"dangling", 0},
          {"sub", folder_type},
          {"to_file.txt", text},
          {"to_folder", folder_type},
          {"tool.qbo", folder_type}}},
    };
    for (const Case &c : cases) {
        t_folderstate *it = path_openfolder(folder("f"));
        ASSERT_NE(it, nullptr);
        std::vector<std::pair<std::string, t_fourcc>> seen;
        char name[QIB_MAX_FILENAME_CHARS];
        t_fourcc type = 0;
        while (path_foldernextfile(it, &type, name, c.flags))
            seen.emplace_back(name, type);
        path_closefolder(it);
        EXPECT_EQ(seen, c.want) << "flags " << c.flags;
    }
}

TEST_F(start_roads, a_files_type_is_what_it_stores_else_what_its_suffix_says)
{
    short d = folder();
    write("probe", "x");
    bool attributes = setxattr(at("probe").c_str(), "user.qib.probe", "1", 1, 0) == 0;
    write("plain.pat", "qib v2;");
    write("noname", "x");
    write("side.pat", "x");
    write("._side.pat", sidecar_of("qibbttxt"));
    write("both.txt", "x");
    write("._both.txt", sidecar_of("qibbttxt"));
    mkdirs("tool.qbo/Contents/MacOS");
    mkdirs("sub");
    ASSERT_EQ(symlink(at("side.pat").c_str(), at("link.pat").c_str()), 0);
    if (attributes) {
        t_fileinfo set = {QIB_FOURCC('A', 'B', 'C', 'D'), QIB_FOURCC('w', 'x', 'y', 'z'), 0, 0};
        ASSERT_EQ(path_setfileinfo("both.txt", d, &set), 0); // the attribute wins over the sidecar
        ASSERT_EQ(setxattr(at("tool.qbo").c_str(), "user.qib.type", "XYZW", 4, 0), 0);
    }
    struct Case {
        const char *name;
        short result;
        t_fourcc type;
        bool needs_attributes;
    } cases[] = {
        {"plain.pat", 0, QIB_FOURCC('q', 'i', 'b', 'b'), false}, // the first row of its suffix
        {"side.pat", 0, QIB_FOURCC('q', 'i', 'b', 'b'), false},
        {"link.pat", 0, QIB_FOURCC('q', 'i', 'b', 'b'), false}, // its own sidecar, then its suffix
        {"noname", -1, 0, false},
        {"missing.pat", -1, 0, false},
        {"both.txt", 0, QIB_FOURCC('A', 'B', 'C', 'D'), true},
        {"tool.qbo", 0, QIB_FOURCC('X', 'Y', 'Z', 'W'), true}, // a folder's stored type
        {"sub", -1, 0, false},
    };
    for (const Case &c : cases) {
        if (c.needs_attributes && !attributes)
            continue;
        t_fourcc type = 0;
        EXPECT_EQ(getfiletype(c.name, d, &type), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(type, c.type) << c.name;
        }
    }
    // The sidecar's type, not the suffix's, when the two differ.
    write("._plain.pat", sidecar_of("TEXTttxt"));
    t_fourcc type = 0;
    ASSERT_EQ(getfiletype("plain.pat", d, &type), 0);
    EXPECT_EQ(type, QIB_FOURCC('T', 'E', 'X', 'T'));
    // A name too long for a file name is refused, as the file's information refuses it.
    EXPECT_EQ(getfiletype(std::string(300, 'n').c_str(), d, &type), -1);
}

TEST_F(start_roads, a_folder_asked_for_again_keeps_its_id_and_follows_a_move)
{
    mkdirs("a/b");
    short id = folder("a/b");
    ASSERT_LT(id, 0);
    EXPECT_EQ(folder("a/b"), id);
    EXPECT_EQ(*qib::path_folder(id), at("a/b"));
    // Moved: the id follows it to its new path.
    ASSERT_EQ(std::rename(at("a/b").c_str(), at("a/c").c_str()), 0);
    EXPECT_EQ(folder("a/c"), id);
    EXPECT_EQ(*qib::path_folder(id), at("a/c"));
    // Asked for through a link, the id keeps the folder's own path.
    ASSERT_EQ(symlink(at("a").c_str(), at("l").c_str()), 0);
    EXPECT_EQ(folder("l/c"), id);
    EXPECT_EQ(*qib::path_folder(id), at("a/c"));
    // Gone and made again under the same path: a folder of its own.
    ASSERT_EQ(rmdir(at("a/c").c_str()), 0);
    EXPECT_EQ(folder("a/c"), 0);
    mkdirs("a/c");
    short again = folder("a/c");
    EXPECT_LT(again, 0);
    EXPECT_EQ(*qib::path_folder(again), at("a/c"));
}

} // namespace

namespace {

// The program's own folder comes from the system's link to the executable, which names it with
// every link followed: its path id names that folder as a walk of its path would.
TEST_F(start_roads, the_application_folder_is_named_by_its_canonical_path)
{
    if (std::getenv("QIB_APP_FOLDER"))
        GTEST_SKIP() << "the application folder is set from outside";
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    std::string dir(exe, std::strrchr(exe, '/'));
    char canon[4096];
    ASSERT_NE(realpath(dir.c_str(), canon), nullptr);
    std::string want = qib::app_folder_of(canon);
    EXPECT_EQ(qib::executable_file(), exe);
    EXPECT_EQ(qib::app_folder_posix(), want);
    short saved = path_getapppath();
    qib::set_app_path(0);
    short id = path_getapppath();
    EXPECT_LT(id, 0);
    EXPECT_EQ(qib::path_folder(id).value_or("?"), want);
    qib::set_app_path(saved);
}

} // namespace
