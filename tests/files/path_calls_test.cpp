// The further path-id, search-path, lookup and fork calls plug-ins reach: folders from specs,
// parents, permanent links, fork references and resource files made and read back.
#include "qib_test.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "files/paths.h"
#include "files/resfiles.h"
#include "files/search_paths.h"

namespace {

namespace fs = std::filesystem;

// Every test gets a fresh tree: notes.txt holding five bytes, and sub/inner two levels down.
// folder_ is the path id of its top and the starting point for the specs and list builds below.
class path_calls : public qib::test::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        char tmpl[] = "/tmp/qib-pathcalls-XXXXXX";
        // mkdtemp writes the unique name over the X's, so tmpl has to be a writable array and is
        // copied to dir_ only after the call.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        fs::create_directories(dir_ + "/sub/inner");
        std::ofstream(dir_ + "/notes.txt") << "words";
        folder_ = qib::path_register(dir_);
        ASSERT_NE(folder_, 0);
    }
    void TearDown() override
    {
        // The path lists are global and outlive the fixture object, so they are emptied here or
        // the next test would count this one's folders.
        qib::path_reset_lists();
        fs::remove_all(dir_);
    }
    std::string dir_;
    short folder_ = 0;
};

TEST_F(path_calls, specs_name_folders_and_their_parents)
{
    t_fspec file{folder_, "notes.txt"}, sub{folder_, "sub"}, self{folder_, ""};
    EXPECT_EQ(genpath(&file), folder_); // a file: the folder holding it
    short sub_id = genpath(&sub);       // a folder: the folder itself
    EXPECT_NE(sub_id, folder_);
    // The expected side is made canonical because the temporary folder may be reached through a
    // link. value_or turns a missing folder into a plain mismatch.
    EXPECT_EQ(qib::path_folder(sub_id).value_or(""), fs::canonical(dir_ + "/sub").string());
    // Both calls must give one id for one folder, since later checks compare folders by id.
    EXPECT_EQ(path_lookup(&sub), sub_id);
    EXPECT_EQ(path_new(&file), 0); // a file is no folder
    EXPECT_TRUE(path_specnamesfolder(&sub, 0));
    EXPECT_FALSE(path_specnamesfolder(&file, 0));
    EXPECT_NE(path_indexlookup(folder_), nullptr);
    EXPECT_EQ(path_indexlookup(-32000), nullptr);
    t_fspec parent;
    t_fspec inside{sub_id, "x"};
    // No file x exists in sub, and none is needed: the answer is the spec's folder written as a
    // name in its own parent, so {sub_id, "x"} becomes {folder_, "sub"}.
    ASSERT_EQ(getparref(&inside, &parent), 0);
    EXPECT_EQ(parent.path, folder_);
    EXPECT_STREQ(parent.name, "sub");
    t_fspec named;
    ASSERT_EQ(getpathref(&self, &named), 0);
    EXPECT_EQ(named.path, folder_);
    uint32_t created = 0, modified = 0;
    // The two dates differ, so a call that swapped creation and modification would show up below.
    ASSERT_EQ(path_setfiledate(&file, 1000000, 2000000), 0);
    ASSERT_EQ(path_getfiledate(&file, &created, &modified), 0);
    EXPECT_EQ(created, 1000000u);
    EXPECT_EQ(modified, 2000000u);
    char name[QIB_MAX_FILENAME_CHARS];
    short vol = 0;
    // Volumes are counted from 1, and an index past the last one, such as 99, gives -1. The name
    // found here must lead back to the same volume id.
    ASSERT_EQ(path_getindvolume(1, name, &vol), 0);
    EXPECT_EQ(path_volumename(name), vol);
    EXPECT_EQ(path_getindvolume(99, name, &vol), -1);
}

TEST_F(path_calls, permanent_links_and_children)
{
    path_build(&g_path_pathlist_search, folder_, 1);
    const long all = path_listcount(g_path_pathlist_search);
    EXPECT_EQ(all, 3); // the folder, sub and sub/inner
    EXPECT_EQ(path_countpermpaths(g_path_pathlist_search), 0);
    path_setpermanent(g_path_pathlist_search, folder_);
    // One answer per top folder: the walk skips links under the top it answered last.
    EXPECT_EQ(path_countpermpaths(g_path_pathlist_search), 1);
    t_pathlink *l = nullptr;
    long walked = 0;
    // A null link starts the walk at the head of the list, and a nonzero result ends it, so walked
    // must reach 3.
    while (path_getnextlink(g_path_pathlist_search, &l) == 0)
        ++walked;
    EXPECT_EQ(walked, all);
    EXPECT_NE(nameinpath("inner"), 0);
    qib::console_clear();
    path_printnamed("nowhere");
    EXPECT_EQ(lines(), std::vector<std::string>{" <no named path>"});
    t_fspec sub{folder_, "sub"};
    // sub has one folder under it, so three links become two: inner goes and sub keeps its own
    // link.
    path_removechildren(&g_path_pathlist_search, genpath(&sub), 0);
    EXPECT_EQ(path_listcount(g_path_pathlist_search), 2);
    long seen = 0;
    // The lambda captures nothing, so it can be passed as a plain function pointer, and its
    // counter travels through arg. The comma expression adds one and then returns 1, which lets
    // the walk go on to the second folder.
    path_eachdo(
        folder_, [](short, void *arg, short, short) -> short { return ++*static_cast<long *>(arg), 1; },
        &seen, folder_);
    EXPECT_EQ(seen, 2);
}

TEST_F(path_calls, forks_and_resource_files)
{
    short ref = 0;
    ASSERT_EQ(path_createfile("made.dat", folder_, QIB_FOURCC('T', 'E', 'X', 'T'), &ref), 0);
    // ref is an ordinary file descriptor, so the system's write and close work on it directly.
    ASSERT_EQ(::write(ref, "abcdef", 6), 6);
    long length = 0;
    ASSERT_EQ(getfilelength(ref, &length), 0);
    EXPECT_EQ(length, 6);
    // Shortening from 6 to 3 leaves "abc" on disk; the length is read again after reopening, which
    // shows that the change outlived the descriptor.
    ASSERT_EQ(setfilelength(ref, 3), 0);
    char name[QIB_MAX_FILENAME_CHARS];
    short where = 0;
    ASSERT_EQ(path_infoforopenfile(ref, name, &where), 0);
    EXPECT_STREQ(name, "made.dat");
    EXPECT_EQ(where, folder_);
    ::close(ref);
    // ref still holds the closed number. Nothing may be opened between the close and this call, or
    // the system could hand out that number again and the call would succeed.
    EXPECT_EQ(getfilelength(ref, &length), -51);
    ASSERT_EQ(opentoread("made.dat", folder_, &ref), 0);
    ASSERT_EQ(getfilelength(ref, &length), 0);
    EXPECT_EQ(length, 3);
    ::close(ref);
    t_fourcc type = 0;
    const t_fourcc text = QIB_FOURCC('T', 'E', 'X', 'T');
    EXPECT_EQ(isfileinlist("made.dat", folder_, &text, 1, &type), 0);
    EXPECT_EQ(type, text);
    EXPECT_EQ(iskindoffile("made.dat", folder_, text, QIB_FOURCC('q', 'i', 'b', '2')), 0);

    // A new resource file holds an empty map in its sidecar, read back as one.
    ASSERT_EQ(path_createresfile("res.dat", folder_, text, &ref), 0);
    ASSERT_NE(qib::resfile_map(ref), nullptr);
    EXPECT_TRUE(qib::resfile_map(ref)->resources().empty());
    EXPECT_EQ(path_closeresfile(ref), 0);
    // The map lives only as long as the file is open: closing drops it, and the old number then
    // finds nothing.
    EXPECT_EQ(qib::resfile_map(ref), nullptr);
    t_filehandle fh = nullptr;
    ASSERT_EQ(path_openressysfile("res.dat", folder_, &fh, 1), 0);
    long long eof = 0;
    ASSERT_EQ(sysfile_geteof(fh, &eof), 0);
    // A length equal to the empty map's shows that this handle reads the resource fork written at
    // creation.
    EXPECT_EQ(eof, static_cast<long long>(qib::empty_resource_map().size()));
    EXPECT_EQ(sysfile_close(fh), 0);
    ASSERT_EQ(path_createdataforkresfile(folder_, "data.rsrc", &ref), 0);
    EXPECT_EQ(path_closeresfile(ref), 0);
    // The file is closed and opened again, so the map has to come from the bytes that creation put
    // in the data fork itself.
    ASSERT_EQ(path_opendataforkresfile(folder_, "data.rsrc", &ref), 0);
    EXPECT_EQ(path_closeresfile(ref), 0);
    // No fork at all, and a fork that is no resource map.
    EXPECT_EQ(path_openresfile("notes.txt", folder_, &ref, 1), -193);
    // The sidecar of a file is its name with "._" in front. One that can't be read as a container
    // gives the same -193 as having none.
    std::ofstream(dir_ + "/._notes.txt") << "not appledouble";
    EXPECT_EQ(path_openresfile("notes.txt", folder_, &ref, 1), -193);
    qib::console_clear();
    // Here the data fork itself is read as a map, and "words" is not one. The failure must post
    // exactly one line, hence the clearing before it.
    EXPECT_EQ(path_opendataforkresfile(folder_, "notes.txt", &ref), -1);
    EXPECT_EQ(lines().size(), 1u);
    char fsref[QIB_MAX_PATH_CHARS];
    ASSERT_EQ(path_tofsref(folder_, "notes.txt", fsref), 0);
    EXPECT_EQ(std::string(fsref), fs::canonical(dir_ + "/notes.txt").string());
}

TEST_F(path_calls, lookup_by_any_type_and_by_suffix)
{
    path_build(&g_path_pathlist_search, folder_, 0);
    char name[QIB_MAX_FILENAME_CHARS];
    short where = 0;
    EXPECT_EQ(locateanyfile("notes.txt", name, &where), 0);
    EXPECT_EQ(where, folder_);
    // A full path is accepted as well as a bare name, and name comes back cut to its last part.
    EXPECT_EQ(locateanyfile((dir_ + "/notes.txt").c_str(), name, &where), 0);
    EXPECT_STREQ(name, "notes.txt");
    EXPECT_EQ(locateanyfile("absent.txt", name, &where), 1);
    // The name without its suffix finds the file through the wanted type's suffixes.
    static std::string applied;
    const t_fourcc text = QIB_FOURCC('T', 'E', 'X', 'T');
    // applied is static so that this lambda can set it without a capture and still convert to a
    // function pointer.
    auto fn = [](const char *n, short) -> short {
        applied = n;
        return 7;
    };
    // The 7 can only come from fn, so path_apply hands back its callback's own result. With no
    // file found it gives 0, so a callback that returns 0 could not be told from a miss.
    EXPECT_EQ(path_apply(fn, "notes", folder_, &text, 1), 7);
    EXPECT_EQ(applied, "notes.txt");
    EXPECT_EQ(path_apply(fn, "nothing", folder_, &text, 1), 0);
}

} // namespace
