// Preference files: reading with built-in fallbacks, writing through the safe save, the box
// colour file's round trip, the font map and the "setoption" keywords.
#include "menus_fixture.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/fontmap.h"
#include "app/options.h"
#include "app/prefs.h"
#include "files/lookup.h"
#include "files/standalone.h"
#include "patcher/boxcolor.h"
#include "patcher/fontnames.h"
#include "files/paths.h"
#include "files/search_paths.h"

namespace qib::test {
namespace {

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class prefs : public MenusTest {};

// The standalone collective of this test executable: "Contents/NAME.qbf" beside it, made for the
// test's lifetime.
class StandaloneCollective {
public:
    StandaloneCollective()
    {
        // The executable as it would lie in a package: PACKAGE/Contents/NAME beside NAME.qbf.
        std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
        std::filesystem::path contents = exe.parent_path() / "Package" / "Contents";
        path_ = contents / (exe.stem().string() + ".qbf");
        std::filesystem::create_directories(contents);
        std::ofstream(path_) << "collective";
        single_set_executable((contents / exe.filename()).string());
    }
    ~StandaloneCollective()
    {
        remove();
        single_set_executable("");
    }
    void remove()
    {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
        std::filesystem::remove(path_.parent_path(), ec); // only when empty
        std::filesystem::remove(path_.parent_path().parent_path(), ec);
    }

private:
    std::filesystem::path path_;
};

TEST_F(prefs, boxcolors_written_and_read_again_give_the_same_table)
{
    menu_init();
    BoxRGB before = box_getcolor(3);
    boxcolor_setcolor(3, 10, 20, 300, 1); // saved at once; 300 is held to 255
    std::string file = slurp(pref_path("qibboxcolors.txt"));
    EXPECT_EQ(file.find("qib boxcolor 0 170 170 170 0;"), 0u) << file;
    EXPECT_NE(file.find("qib boxcolor 3 10 20 255 0;"), std::string::npos) << file;

    boxcolor_setcolor(3, 1, 1, 1, 0);
    EXPECT_EQ(preferences_read("qibboxcolors.txt", 0, 0), 0);
    BoxRGB c = box_getcolor(3);
    EXPECT_EQ(c.red, 10 * 256);
    EXPECT_EQ(c.green, 20 * 256);
    EXPECT_EQ(c.blue, 255 * 256);
    boxcolor_setcolor(3, before.red >> 8, before.green >> 8, before.blue >> 8, 0);
}

TEST_F(prefs, a_failed_write_leaves_the_old_file_and_says_so)
{
    short folder = 0;
    ASSERT_EQ(preferences_path(nullptr, 1, &folder), 0);
    write_pref("qibtest.txt", "qib old;\n");
    // Writes past a few bytes fail with EFBIG, even for the superuser.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4;
    setrlimit(RLIMIT_FSIZE, &small);
    t_binbuf *b = preferences_open();
    preferences_add(b, "ssss", gensym("a_rather_long_line"), gensym("of"), gensym("several"),
                    gensym("symbols"));
    short err = preferences_close(b, "qibtest.txt", folder);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_NE(err, 0);
    EXPECT_EQ(slurp(pref_path("qibtest.txt")), "qib old;\n");
    ASSERT_FALSE(lines().empty());
    EXPECT_NE(text().find("qibtest.txt: error"), std::string::npos) << text();
}

// Search paths keep their own file in the same folder; it reads back to the same lists, and a
// write that fails leaves the old file.
TEST_F(prefs, searchpaths_written_and_read_again_give_the_same_lists)
{
    std::filesystem::create_directories(dir_ + "/tree/inner");
    path_reset_lists();
    path_setsearchpath(20, gensym(posix_to_pathname(dir_ + "/tree").c_str()));
    console_clear();
    path_printlist(g_path_pathlist_search);
    std::string before = text();
    ASSERT_NE(before, "");
    ASSERT_EQ(path_saveprefpaths(), 0);
    std::string saved = slurp(pref_path("qibsearchpaths.txt"));
    // Each line is a message to qib, as in the other preference files.
    EXPECT_EQ(saved.rfind("qib sethelppath ", 0), 0u) << saved;
    EXPECT_NE(saved.find("\nqib setsearchpath 20 "), std::string::npos) << saved;

    path_reset_lists();
    ASSERT_EQ(path_loadprefpaths(), 0);
    console_clear();
    path_printlist(g_path_pathlist_search);
    EXPECT_EQ(text(), before);

    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4;
    setrlimit(RLIMIT_FSIZE, &small);
    path_setsearchpath(21, gensym(posix_to_pathname(dir_ + "/tree/inner").c_str()));
    short err = path_saveprefpaths();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_NE(err, 0);
    EXPECT_EQ(slurp(pref_path("qibsearchpaths.txt")), saved);
    path_reset_lists();
}

// Files written before the lines named qib still read.
TEST_F(prefs, searchpaths_file_without_the_qib_word_still_reads)
{
    std::filesystem::create_directories(dir_ + "/older");
    path_reset_lists();
    std::string folder = posix_to_pathname(dir_ + "/older");
    write_pref("qibsearchpaths.txt", "sethelppath \"\";\nsetactionpath \"\";\nsetsearchpath 3 \"" + folder +
                                         "\";\nqib setsearchpath 4 \"" + folder + "\";\n");
    ASSERT_EQ(path_loadprefpaths(), 0);
    t_symbol *s = nullptr;
    EXPECT_FALSE(path_getprefstring(PATH_KIND_SEARCH, 3, &s));
    EXPECT_EQ(std::string(s->s_name), folder);
    EXPECT_FALSE(path_getprefstring(PATH_KIND_SEARCH, 4, &s));
    EXPECT_TRUE(path_inlist(g_path_pathlist_search, path_register(dir_ + "/older")));
    path_reset_lists();
}

TEST_F(prefs, writer_makes_one_message_per_line)
{
    short folder = 0;
    ASSERT_EQ(preferences_path(nullptr, 1, &folder), 0);
    t_binbuf *b = preferences_open();
    preferences_add(b, "ss", gensym("a"), gensym("b"));
    preferences_addrect(b, "setqibwindowsize", 40, 10, 300, 400);
    preferences_addraw(b, "sl", gensym("other"), 7L);
    preferences_addoption(b, "sl", gensym("overdrive"), 1L);
    ASSERT_EQ(preferences_close(b, "out.txt", folder), 0);
    EXPECT_EQ(slurp(pref_path("out.txt")),
              "qib a b;\rqib setqibwindowsize 40 10 300 400;\rother 7;\rqib setoption overdrive 1;\r");
}

// Saving a preference file that already holds the same text leaves the file alone (no new file,
// no flush to the disk at every quit); a change is written as before.
TEST_F(prefs, an_unchanged_file_is_not_written_again)
{
    short folder = 0;
    ASSERT_EQ(preferences_path(nullptr, 1, &folder), 0);
    auto save = [&](const char *word) {
        t_binbuf *b = preferences_open();
        preferences_add(b, "s", gensym(word));
        return preferences_close(b, "same.txt", folder);
    };
    ASSERT_EQ(save("first"), 0);
    struct stat before {};
    ASSERT_EQ(stat(pref_path("same.txt").c_str(), &before), 0);
    ASSERT_EQ(save("first"), 0);
    struct stat again {};
    ASSERT_EQ(stat(pref_path("same.txt").c_str(), &again), 0);
    EXPECT_EQ(again.st_ino, before.st_ino); // the safe save would have put a new file in its place
    ASSERT_EQ(save("second"), 0);
    struct stat changed {};
    ASSERT_EQ(stat(pref_path("same.txt").c_str(), &changed), 0);
    EXPECT_NE(changed.st_ino, before.st_ino);
    EXPECT_EQ(slurp(pref_path("same.txt")), "qib second;\r");
}

TEST_F(prefs, reading_falls_back_to_the_built_in_texts)
{
    write_pref("qiboptions.txt", "qib setoption allwindowsactive 1;");
    EXPECT_EQ(preferences_read("qiboptions.txt", 5, 333), 0); // another folder: nothing is read
    EXPECT_EQ(g_qib_activelock, 0);
    EXPECT_EQ(preferences_read("missing.txt", 0, 0), -1);
    g_qib_startupwind = 0;
    EXPECT_EQ(preferences_read("missing.txt", 0, 333), 0);
    EXPECT_EQ(g_qib_startupwind, 1);
    EXPECT_EQ(preferences_default(9999), 0); // no such text: nothing happens
    // Bytes that are no message text are read as far as they go, without harm.
    const char noise[] = "\0\xff;;\"\\ $9 , ;\x01qib setoption";
    write_pref("noise.txt", std::string(noise, sizeof noise - 1));
    preferences_read("noise.txt", 0, 0);
    EXPECT_EQ(g_qib_activelock, 0);
    std::filesystem::create_directories(pref_path("folder.txt"));
    console_clear();
    EXPECT_EQ(preferences_read("folder.txt", 0, 0), -1);
    EXPECT_NE(text().find("folder.txt: not a settings file"), std::string::npos) << text();
}

TEST_F(prefs, standalone_reads_only_the_first_options_file)
{
    write_pref("qiboptions.txt", "qib setoption qibwindowvisible 1; qib setoption searchformissingfiles 0;");
    write_pref("runoptions.txt", "qib setoption allwindowsactive 1;");
    // A standalone collective beside the executable makes start-up decide on standalone mode.
    StandaloneCollective single;
    ASSERT_TRUE(options_decide_standalone());
    g_collective_exclusive = 0;
    menu_checkoptions();
    single.remove();
    ASSERT_FALSE(options_decide_standalone());
    EXPECT_EQ(g_qib_startupwind, 0); // the console was shown by the option itself
    EXPECT_EQ(g_collective_exclusive, 1);
    EXPECT_EQ(g_qib_activelock, 0);
    g_collective_exclusive = 0;
    menu_checkoptions();
    EXPECT_EQ(g_qib_startupwind, 1);
    EXPECT_EQ(g_qib_activelock, 1);
}

TEST_F(prefs, folders_are_found_made_and_named_safely)
{
    short p = 0, q = 0;
    EXPECT_EQ(preferences_path("plugin", 0, &p), -43);
    EXPECT_EQ(preferences_path("plugin", 1, &p), 0);
    EXPECT_EQ(preferences_path("plugin", 0, &q), 0);
    EXPECT_EQ(p, q);
    // A name with a separator stays one folder inside the program's own.
    EXPECT_EQ(preferences_path("../escape", 1, &p), 0);
    EXPECT_TRUE(std::filesystem::is_directory(pref_path("..:escape Folder")));
    EXPECT_EQ(preferences_subpath("sub", q, 0, &p), -1);
    EXPECT_EQ(preferences_subpath("sub", q, 1, &p), 0);
    EXPECT_EQ(preferences_oldpath(nullptr, &p), -43);
}

TEST_F(prefs, the_programs_folder_is_one_id_and_comes_back_when_removed)
{
    short first = 0, again = 0;
    ASSERT_EQ(preferences_path(nullptr, 1, &first), 0);
    ASSERT_EQ(preferences_path(nullptr, 0, &again), 0);
    EXPECT_EQ(again, first);
    std::string own = *path_folder(first);
    // Removed while the program runs: asking without making it fails, reading or saving makes it
    // again, and what is saved lands in it.
    std::filesystem::remove_all(own);
    EXPECT_EQ(preferences_path(nullptr, 0, &again), -43);
    EXPECT_EQ(preferences_read("missing.txt", 0, 0), -1);
    ASSERT_TRUE(std::filesystem::is_directory(own));
    short made = 0;
    ASSERT_EQ(preferences_path(nullptr, 0, &made), 0);
    EXPECT_EQ(*path_folder(made), own);
    t_binbuf *b = preferences_open();
    preferences_add(b, "s", gensym("back"));
    ASSERT_EQ(preferences_close(b, "back.txt", made), 0);
    EXPECT_EQ(slurp(own + "/back.txt"), "qib back;\r");
    // A file where the folder was: no folder, and no id.
    std::filesystem::remove_all(own);
    std::ofstream(own) << "not a folder";
    EXPECT_NE(preferences_path(nullptr, 1, &again), 0);
    std::filesystem::remove(own);
}

TEST_F(prefs, font_map_replaces_on_reading_and_keeps_the_first_on_saving)
{
    fontmap_clear();
    write_pref("fonts.txt", "qib fontmap Geneva Monaco; qib fontmap Geneva Courier;"
                            "qib savefontmap Geneva Monaco; qib savefontmap Geneva Courier;");
    ASSERT_EQ(preferences_read("fonts.txt", 0, 0), 0);
    EXPECT_EQ(fontmap_count(false), 1u);
    EXPECT_EQ(fontmap_getmapping(gensym("Geneva")), gensym("Courier"));
    EXPECT_EQ(fontmap_count(true), 2u);
    EXPECT_EQ(fontmap_getsavemapping(gensym("Geneva")), gensym("Monaco"));
    EXPECT_EQ(fontmap_getmapping(gensym("Times")), gensym("Times"));
    fontmap_clear();
}

TEST_F(prefs, setoption_keywords)
{
    auto set = [](std::vector<t_atom> av) { menu_setoption(static_cast<short>(av.size()), av.data()); };
    auto sym = [](const char *s) {
        t_atom a{};
        a.a_type = A_SYM;
        a.a_w.w_sym = gensym(s);
        return a;
    };
    auto num = [](long v) {
        t_atom a{};
        a.a_type = A_LONG;
        a.a_w.w_long = static_cast<t_atom_long>(v);
        return a;
    };
    short font = 0, size = 0;
    set({sym("deffont"), num(3), num(12), sym("Monaco")});
    wind_getdeffont(&font, &size);
    EXPECT_EQ(font, 4);
    EXPECT_EQ(size, 12);
    set({sym("deffont"), num(3), num(10), sym("NoSuchFont")});
    wind_getdeffont(&font, &size);
    EXPECT_EQ(font, 3);
    EXPECT_EQ(size, 10);

    set({sym("noloadbangdisable"), num(1)});
    EXPECT_EQ(noloadbangdisable_get(), 1);
    noloadbangdisable_set(0);
    // Outside standalone mode this keyword changes nothing.
    g_collective_exclusive = false;
    set({sym("searchformissingfiles"), num(0)});
    EXPECT_FALSE(g_collective_exclusive);
    // Short lines, a number first and unknown keywords are ignored.
    set({sym("allwindowsactive")});
    set({num(1), num(1)});
    set({sym("nosuchoption"), num(1)});
    EXPECT_EQ(g_qib_activelock, 0);
    EXPECT_TRUE(lines().empty());
    set({sym("allwindowsactive"), num(1)});
    EXPECT_EQ(g_qib_activelock, 1);
}

} // namespace
} // namespace qib::test
