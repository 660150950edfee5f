// Collectives from mounting to freeing: the committed collective made by the independent script
// (tests/fixtures/collectives/make_collective.py) is mounted and loaded through the program's own
// start-up and wiring; our writer must make the same bytes; the reader's edge cases and a failed
// write are checked on files written into a private folder.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <qib/qib_collective.h>

#include "files/collective.h"
#include "files/standalone.h"
#include "loader_test.h"
#include "patcher/closing.h"
#include "app/options.h"
#include "patcher/screen.h"
#include "toolkit/tempres.h"
#include "toolkit/window.h"
#include "platform/files/posix_fs.h"

namespace {

using qib::console_clear;
using qib::test::LoaderTest;

constexpr t_fourcc kQbc = QIB_FOURCC('q', 'b', '@', 'c');
constexpr t_fourcc kText = QIB_FOURCC('T', 'E', 'X', 'T');
constexpr t_fourcc kBin = QIB_FOURCC('q', 'i', 'b', 'b');

std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

struct Entry {
    std::string name;
    t_fourcc type;
    std::string bytes;
    short open = 0;
};

std::string patcher_printing(const std::string &what)
{
    return "qib v2;#N vpatcher 20 40 420 340;#P newex 50 50 60 196617 loadbang;#P newex 50 100 60 196617 "
           "print " +
           what + ";#P connect 1 0 0 0;#P pop;";
}

class collective_e2e : public LoaderTest {
protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        xpcoll_init();
        char templ[] = "/tmp/qib-coll-test-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        dirpath_ = qib::path_register(dir_);
        fixtures_ = qib::path_register(std::string(QIB_FIXTURES) + "/collectives");
        console_clear();
    }
    void TearDown() override
    {
        qib::patcher_closeall();
        LoaderTest::TearDown();
        while (!qib::xpcoll_list().empty())
            qib::xpcoll_drop(qib::xpcoll_list().front());
        xpcoll_close();
        qib::fs::remove_tree(dir_);
    }
    // Writes a collective with our writer; 0 or the error.
    short write(const std::string &name, const std::vector<Entry> &entries)
    {
        t_xpcoll *x = nullptr;
        if (short err = xpcoll_beginwrite(name.c_str(), dirpath_, &x))
            return err;
        for (const Entry &e : entries) {
            t_handle h = sysmem_newhandle(e.bytes.size());
            if (!e.bytes.empty())
                std::memcpy(*h, e.bytes.data(), e.bytes.size());
            xpcoll_addhandle(x, h, e.name.c_str(), e.type, 0, 0, e.open);
            sysmem_freehandle(h);
        }
        return xpcoll_endwrite(x);
    }
    t_xpcoll *mount(const std::string &name, short path, bool load = true)
    {
        t_atom hatch[10];
        crosshatch(hatch);
        return xpcoll_open(name.c_str(), path, kQbc, load, 10, hatch);
    }
    // The top-level patchers that hold the collective.
    static std::vector<t_patcher *> holders(t_xpcoll *x)
    {
        std::vector<t_patcher *> out;
        for (t_patcher *p : qib::patcher_window_owners())
            if (ispatcher(p) && !p->p_vnewobj && p->p_collective == x)
                out.push_back(p);
        return out;
    }
    long count(const std::string &line)
    {
        long n = 0;
        for (auto &l : lines())
            n += l == line;
        return n;
    }
    std::string dir_;
    short dirpath_ = 0, fixtures_ = 0;
};

TEST_F(collective_e2e, script_collective_mounts_plays_and_goes_with_its_windows)
{
    t_xpcoll *x = mount("collective.qbf", fixtures_);
    ASSERT_NE(x, nullptr) << text();
    EXPECT_EQ(x->c_vol, 10);
    EXPECT_EQ(count("start: bang"), 1) << text();
    EXPECT_EQ(count("sub: 5"), 1) << text();

    // Both patchers are no-edit: the start-up patcher and the abstraction inside it.
    std::vector<t_patcher *> top = holders(x);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_TRUE(top[0]->p_noedit);
    t_patcher *sub = nullptr;
    for (t_box *b : boxes(top[0]))
        if (b->b_firstin && ispatcher(b->b_firstin))
            sub = reinterpret_cast<t_patcher *>(b->b_firstin);
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->p_noedit);

    // "sub" is found in the collective, with the suffix of the wanted types.
    char name[QIB_MAX_FILENAME_CHARS] = "sub";
    short path = 0;
    t_fourcc type = 0;
    const t_fourcc types[] = {kBin, kText};
    ASSERT_EQ(locatefile_extended(name, &path, &type, types, 2), 0);
    EXPECT_EQ(path, 10);
    EXPECT_STREQ(name, "sub.pat");
    EXPECT_EQ(type, kBin);

    // "notes.txt" opens as an entry with its bytes; writing to it is refused.
    t_filehandle fh = nullptr;
    ASSERT_EQ(path_opensysfile("notes.txt", 10, &fh, 1), 0);
    char buf[128] = {};
    long n = sizeof buf;
    sysfile_read(fh, &n, buf);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "Notes that travel with the collective.\n");
    sysfile_close(fh);
    t_filehandle w = nullptr;
    EXPECT_NE(path_opensysfile("notes.txt", 10, &w, 2), 0);
    EXPECT_EQ(w, nullptr);
    t_fileinfo info;
    EXPECT_EQ(path_extendedfileinfo(const_cast<char *>("NOTES.TXT"), 10, &info, nullptr, 0, 1), 0);
    EXPECT_EQ(info.type, kText);
    std::vector<std::string> listed;
    t_folderstate *it = path_openfolder(10);
    ASSERT_NE(it, nullptr);
    char entry[QIB_MAX_FILENAME_CHARS];
    while (path_foldernextfile(it, &type, entry, 0))
        listed.push_back(entry);
    path_closefolder(it);
    EXPECT_EQ(listed, (std::vector<std::string>{"init*start", "sub.pat", "notes.txt"}));
    t_fspec spec;
    EXPECT_EQ(path_tospec(10, "Notes.txt", &spec), 0);
    EXPECT_EQ(spec.path, 10);
    EXPECT_STREQ(spec.name, "Notes.txt");
    EXPECT_NE(path_tospec(10, "absent", &spec), 0);

    // Closing every window frees the collective; the next mount takes the next id.
    qib::patcher_close(top[0]);
    EXPECT_EQ(xpcoll_fromvolid(10), nullptr);
    EXPECT_NE(path_opensysfile("notes.txt", 10, &fh, 1), 0);
    t_xpcoll *again = mount("collective.qbf", fixtures_);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->c_vol, 11);
}

TEST_F(collective_e2e, our_writer_makes_the_scripts_bytes)
{
    t_xpcoll *x = mount("collective.qbf", fixtures_, false);
    ASSERT_NE(x, nullptr);
    std::vector<Entry> entries;
    for (t_xpcentry *e = x->c_entries; e; e = e->e_next) {
        std::string bytes;
        ASSERT_TRUE(qib::xpcoll_entry_bytes(x, e, bytes));
        entries.push_back({e->e_name->s_name, e->e_type, bytes, 0});
    }
    ASSERT_EQ(entries.size(), 3u);
    ASSERT_EQ(write("ours.qbf", entries), 0);
    EXPECT_EQ(slurp(dir_ + "/ours.qbf"), slurp(std::string(QIB_FIXTURES) + "/collectives/collective.qbf"));
    EXPECT_EQ(qib::fs::get_type(dir_ + "/ours.qbf"), kQbc);
}

TEST_F(collective_e2e, written_entries_read_back_with_their_fields)
{
    ASSERT_EQ(
        write("three.qbf", {{"One.txt", kText, "first", 1}, {"two", kBin, "", 0}, {"Three", kText, "3", 0}}),
        0);
    t_xpcoll *x = mount("three.qbf", dirpath_, false);
    ASSERT_NE(x, nullptr);
    struct Want {
        const char *name, *lc;
        t_fourcc type;
        uint32_t offset, length, flags;
    };
    const Want want[] = {{"One.txt", "one.txt", kText, 16, 5, 1},
                         {"two", "two", kBin, 21, 0, 0},
                         {"Three", "three", kText, 21, 1, 0}};
    t_xpcentry *e = x->c_entries;
    for (const Want &w : want) {
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->e_name->s_name, w.name);
        EXPECT_STREQ(e->e_lcname->s_name, w.lc);
        EXPECT_EQ(e->e_type, w.type);
        EXPECT_EQ(e->e_offset32, w.offset);
        EXPECT_EQ(e->e_length32, w.length);
        EXPECT_EQ(e->e_flags, w.flags);
        e = e->e_next;
    }
    EXPECT_EQ(e, nullptr);
}

TEST_F(collective_e2e, start_up_patchers_are_init_star_text_and_open_flagged_entries)
{
    ASSERT_EQ(write("names.qbf", {{"Init*X", kText, patcher_printing("upper"), 0},
                                  {"INIT*y", kText, patcher_printing("caps"), 0},
                                  {"initX", kText, patcher_printing("nostar"), 0},
                                  {"init", kText, patcher_printing("short"), 0},
                                  {"init*bin", kBin, "", 0},
                                  {"flagged", kText, patcher_printing("flagged"), 1},
                                  {"init*twice", kText, patcher_printing("twice"), 1}}),
              0);
    ASSERT_NE(mount("names.qbf", dirpath_), nullptr) << text();
    EXPECT_EQ(count("upper: bang"), 1);
    EXPECT_EQ(count("caps: bang"), 1);
    EXPECT_EQ(count("nostar: bang"), 0);
    EXPECT_EQ(count("short: bang"), 0);
    EXPECT_EQ(count("flagged: bang"), 1);
    EXPECT_EQ(count("twice: bang"), 2); // both passes
}

TEST_F(collective_e2e, references_decide_when_a_collective_goes)
{
    // Start-up patchers that all fail to load leave nothing holding it: freed at the end.
    ASSERT_EQ(write("bad.qbf", {{"init*bad", kText, "not a patcher at all", 0}}), 0);
    EXPECT_EQ(mount("bad.qbf", dirpath_), nullptr);
    EXPECT_EQ(xpcoll_fromvolid(10), nullptr);

    // Mounted without loading, it stays (an entry read does not free it) until its first load.
    ASSERT_EQ(write("kept.qbf", {{"init*a", kText, patcher_printing("a"), 0}, {"data", kText, "d", 0}}), 0);
    t_xpcoll *x = mount("kept.qbf", dirpath_, false);
    ASSERT_NE(x, nullptr);
    const short vol = x->c_vol;
    EXPECT_EQ(vol, 11); // ids are not reused
    t_filehandle fh = nullptr;
    ASSERT_EQ(path_opensysfile("data", vol, &fh, 1), 0);
    sysfile_close(fh);
    ASSERT_EQ(xpcoll_fromvolid(vol), x);
    xpcoll_load(x, 0, nullptr);
    ASSERT_EQ(xpcoll_fromvolid(vol), x); // its patcher holds it
    // An open entry holds it after its patcher goes; closing the entry frees it.
    ASSERT_EQ(path_opensysfile("data", vol, &fh, 1), 0);
    qib::patcher_closeall();
    EXPECT_EQ(xpcoll_fromvolid(vol), x);
    sysfile_close(fh);
    EXPECT_EQ(xpcoll_fromvolid(vol), nullptr);
}

TEST_F(collective_e2e, lookups_answer_from_the_first_mounted)
{
    ASSERT_EQ(write("a.qbf", {{"Same.txt", kText, "from a", 0}}), 0);
    ASSERT_EQ(write("b.qbf", {{"same.txt", kText, "from b", 0}, {"only-b", kText, "b", 0}}), 0);
    t_xpcoll *a = mount("a.qbf", dirpath_, false), *b = mount("b.qbf", dirpath_, false);
    ASSERT_TRUE(a && b);
    char name[QIB_MAX_FILENAME_CHARS] = "same.TXT";
    short path = 0;
    t_fourcc type = 0;
    ASSERT_EQ(locatefile_extended(name, &path, &type, nullptr, 0), 0);
    EXPECT_EQ(path, a->c_vol);
    std::strcpy(name, "only-b");
    ASSERT_EQ(locatefile_extended(name, &path, &type, nullptr, 0), 0);
    EXPECT_EQ(path, b->c_vol);
    // A type outside the list is not an answer.
    const t_fourcc bin[] = {kBin};
    std::strcpy(name, "same.txt");
    EXPECT_EQ(xpcoll_filesearch(name, 0, &path, &type, bin, 1), -1);
    char vname[QIB_MAX_FILENAME_CHARS];
    EXPECT_EQ(xpcoll_voltoname(b->c_vol, vname), 0);
    EXPECT_STREQ(vname, "b.qbf");
    EXPECT_EQ(xpcoll_voltoname(99, vname), -1);
}

TEST_F(collective_e2e, directory_edge_cases)
{
    // An empty "dlst" mounts empty.
    t_xpcoll *empty = mount("empty.qbf", fixtures_, false);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->c_entries, nullptr);
    // An unknown sub-chunk is skipped: the same entries as without it.
    t_xpcoll *extra = mount("extra_field.qbf", fixtures_, false);
    ASSERT_NE(extra, nullptr);
    std::vector<std::string> names;
    for (t_xpcentry *e = extra->c_entries; e; e = e->e_next)
        names.push_back(e->e_name->s_name);
    EXPECT_EQ(names, (std::vector<std::string>{"init*start", "sub.pat", "notes.txt"}));
    EXPECT_EQ(extra->c_entries->e_next->e_type, kBin);
    EXPECT_EQ(extra->c_entries->e_next->e_length32, 126u);
    // 3- and 4-character names: "fnam" chunks of 12 and 16 bytes, from our writer as from the script.
    ASSERT_EQ(write("short.qbf", {{"abc", kText, "three", 0}, {"abcd", kText, "four", 0}}), 0);
    const std::string ours = slurp(dir_ + "/short.qbf");
    EXPECT_EQ(ours, slurp(std::string(QIB_FIXTURES) + "/collectives/short_names.qbf"));
    std::vector<int> sizes;
    for (std::size_t at = ours.find("fnam"); at != std::string::npos; at = ours.find("fnam", at + 4))
        sizes.push_back(static_cast<unsigned char>(ours[at + 7]));
    EXPECT_EQ(sizes, (std::vector<int>{12, 16}));
}

TEST_F(collective_e2e, damaged_collectives_are_refused_or_lose_the_damaged_entry)
{
    const std::string good = slurp(std::string(QIB_FIXTURES) + "/collectives/collective.qbf");
    struct Case {
        const char *what;
        std::string bytes;
        const char *message;
    };
    std::string bad_offset = good;
    bad_offset[15] = '\x7f'; // the directory offset past the end
    std::string not_dlst = good;
    not_dlst.replace(not_dlst.rfind("dlst"), 4, "dlsx");
    std::string bad_size = good;
    bad_size[bad_size.rfind("dire") + 7] = '\x03'; // a "dire" smaller than its header
    const Case cases[] = {
        {"truncated header", good.substr(0, 10), "• error: damaged.qbf: error -39 making directory"},
        {"cut before its directory ends", good.substr(0, good.size() - 3),
         "• error: damaged.qbf: error -1 making directory"},
        {"offset past the end", bad_offset, "• error: damaged.qbf: error -1 making directory"},
        {"directory of another type", not_dlst, "• error: damaged.qbf: error -1 making directory"},
        {"chunk below 8 bytes", bad_size, "• error: damaged.qbf: error -1 making directory"},
    };
    for (const Case &c : cases) {
        console_clear();
        std::ofstream(dir_ + "/damaged.qbf", std::ios::binary) << c.bytes;
        EXPECT_EQ(mount("damaged.qbf", dirpath_), nullptr) << c.what;
        EXPECT_EQ(text(), std::string(c.message) + "\n") << c.what;
    }
    console_clear();
    EXPECT_EQ(mount("missing.qbf", dirpath_), nullptr);
    EXPECT_EQ(text(), "• error: missing.qbf: error opening file\n");

    // An entry whose data lies outside the file is left out; the rest mounts.
    std::string outside = good;
    std::size_t of = outside.find("of32", outside.find("sub.pat"));
    outside[of + 8] = '\x7f';
    std::ofstream(dir_ + "/partly.qbf", std::ios::binary) << outside;
    console_clear();
    t_xpcoll *x = mount("partly.qbf", dirpath_, false);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(text(), "• error: partly.qbf: entry sub.pat left out (data outside the file)\n");
    EXPECT_EQ(xpcoll_hasname(x, gensym("sub.pat"), 0), 0);
    EXPECT_EQ(xpcoll_hasname(x, gensym("notes.txt"), 0), 1);
}

TEST_F(collective_e2e, a_failed_write_leaves_the_old_file)
{
    ASSERT_EQ(write("kept.qbf", {{"a", kText, "old contents", 0}}), 0);
    const std::string before = slurp(dir_ + "/kept.qbf");
    for (long n : {0L, 1L, 2L}) {
        qib::fs::fail_write_after(n);
        EXPECT_NE(write("kept.qbf", {{"b", kText, std::string(5000, 'x'), 0}, {"c", kText, "y", 0}}), 0) << n;
        qib::fs::fail_write_after(-1);
        EXPECT_EQ(slurp(dir_ + "/kept.qbf"), before) << n;
    }
    std::size_t files = 0;
    for (auto &e : std::filesystem::directory_iterator(dir_))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1u); // no temporary left behind
}

TEST_F(collective_e2e, collectives_open_from_memory_and_by_name)
{
    // Data that is not a collective makes a collective of one entry, loaded as it opens.
    std::string doc = patcher_printing("memory");
    t_handle h = sysmem_newhandle(doc.size());
    std::memcpy(*h, doc.data(), doc.size());
    xpcoll_opensysfile("inmem", kText, h, 1, 0, nullptr);
    sysmem_freehandle(h);
    EXPECT_EQ(count("memory: bang"), 1) << text();

    // nameload finds a collective on the search path, mounts it and loads it with the atoms.
    ASSERT_EQ(write("named.qbf", {{"init*n", kText, patcher_printing("named"), 0}}), 0);
    path_build(&g_path_pathlist_search, dirpath_, 0);
    short status = -1;
    EXPECT_EQ(nameload("named", 0, nullptr, 0, &status), nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(count("named: bang"), 1) << text();
}

TEST_F(collective_e2e, encryptor_bindings_report_what_they_cannot_do)
{
    xpcoll_setencrypt(kText, gensym("no-such-encryptor"));
    EXPECT_NE(text().find("• error: setencrypt: unable to create no-such-encryptor object"),
              std::string::npos)
        << text();
    // Unbound, entries are written plain.
    xpcoll_setencrypt(kText, gensym(""));
    ASSERT_EQ(write("plain.qbf", {{"a", kText, "plain", 0}}), 0);
    EXPECT_NE(slurp(dir_ + "/plain.qbf").find("plain"), std::string::npos);
}

TEST_F(collective_e2e, the_temporary_folder_lives_in_the_private_folder)
{
    const std::string &tmp = qib::xpcoll_tempfolder();
    ASSERT_FALSE(tmp.empty());
    EXPECT_EQ(tmp.rfind(qib::fs::private_temp_folder() + "/", 0), 0u);
    EXPECT_EQ(tmp.substr(tmp.rfind('/') + 1), "Brontelrific-qbt");
    EXPECT_EQ(slurp(tmp + "/oobo").size(), 1u);
    EXPECT_EQ(xpcoll_istemppath(qib::xpcoll_temppath()), 1);
    EXPECT_EQ(xpcoll_istemppath(10), 0);
    struct Case {
        const char *identifier, *folder;
    };
    const Case cases[] = {{"com.example.abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrs"}, // 29 with "-qbt"
                          {"org.x.abcdefghijklmnop", "abcdefghijklmnop-qbt"},               // exactly 20
                          {"Brontelrific", "Brontelrific-qbt"}};
    for (const Case &c : cases)
        EXPECT_EQ(qib::xpcoll_tempfolder_name(c.identifier), c.folder) << c.identifier;
}

} // namespace

namespace {

TEST_F(collective_e2e, resource_collectives_read_the_sidecars_named_resources)
{
    EXPECT_EQ(collective_load("rescoll", fixtures_, 0, nullptr), 0) << text();
    EXPECT_EQ(count("starter: bang"), 1) << text(); // TEXT below id 2000 loads
    EXPECT_EQ(count("later: bang"), 0);
    EXPECT_EQ(count("unnamed: bang"), 0); // an unnamed resource makes no entry
    t_xpcoll *x = xpcoll_fromvolid(10);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(xpcoll_sourcetype("", 10), 1);
    EXPECT_EQ(xpcoll_resfile(x->c_resource), x);
    std::vector<std::string> names;
    for (t_xpcentry *e = x->c_entries; e; e = e->e_next)
        names.push_back(std::string(e->e_name->s_name) + " " + std::to_string(e->e_flags));
    EXPECT_EQ(names, (std::vector<std::string>{"starter 5", "later 4", "oldcode 4"}));
    EXPECT_EQ(x->c_last->e_type, QIB_FOURCC('i', 'L', 'a', 'F'));
    // Code from a collective that is not the program's own is refused by name.
    console_clear();
    EXPECT_EQ(xpcoll_extload("OldCode", gensym("oldcode"), 10), -1);
    EXPECT_EQ(text(), "• error: oldcode: externals load only from the program's own collective\n");
    EXPECT_EQ(xpcoll_extload("oldcode", gensym("oldcode"), -3), -1);
    EXPECT_EQ(xpcoll_extload("nothing", gensym("nothing"), 10), -1);
    console_clear();
    EXPECT_EQ(collective_load("missing", fixtures_, 0, nullptr), 1);
    EXPECT_EQ(text(), "• error: missing: error opening file\n");
}

TEST_F(collective_e2e, a_standalone_keeps_its_top_level_patchers_open_and_searches_its_package)
{
    // PACKAGE/Contents/NAME beside NAME.qbf makes the program a standalone; its options file
    // asks that top-level patchers cannot close.
    std::filesystem::create_directories(dir_ + "/Pkg/Contents/lib");
    std::ofstream(dir_ + "/Pkg/Contents/prog.qbf") << "x";
    qib::single_set_executable(dir_ + "/Pkg/Contents/prog");
    ASSERT_TRUE(qib::single_check());
    auto cantclose = [](long on) {
        t_atom a;
        atom_setlong(&a, on);
        qib::menu_setoption_keyword(gensym("cantclosetoplevelpatchers"), 1, &a);
    };
    cantclose(1);
    t_xpcoll *x = mount("collective.qbf", fixtures_);
    cantclose(0);
    ASSERT_NE(x, nullptr);
    std::vector<t_patcher *> top = holders(x);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_FALSE(top[0]->p_wind->w_close);

    // The Contents folder is searched with its subfolders.
    qib::path_reset_lists();
    path_init();
    std::vector<short> searched;
    for (t_pathlink *l = g_path_pathlist_search; l; l = l->l_next)
        searched.push_back(l->l_path);
    EXPECT_NE(std::find(searched.begin(), searched.end(), qib::path_register(dir_ + "/Pkg/Contents")),
              searched.end());
    EXPECT_NE(std::find(searched.begin(), searched.end(), qib::path_register(dir_ + "/Pkg/Contents/lib")),
              searched.end());
    // A name with a suffix looks for the name less it; not in a folder named "Contents": the
    // general player.
    qib::single_set_executable(dir_ + "/Pkg/Contents/prog.app");
    EXPECT_TRUE(qib::single_check());
    EXPECT_EQ(qib::single_path(), dir_ + "/Pkg/Contents/prog.qbf");
    qib::single_set_executable(dir_ + "/Pkg/Contents/other");
    EXPECT_FALSE(qib::single_check());
    qib::single_set_executable(dir_ + "/Pkg/prog");
    EXPECT_FALSE(qib::single_check());
    qib::single_set_executable("");
    qib::single_check();
}

} // namespace

namespace {

// A test cipher: every byte XOR 0x5a, by an encryptor class and its decipherer.
t_class *s_encipher = nullptr, *s_decipher = nullptr;

void *cipher_new(t_symbol *, long, t_atom *) { return object_alloc(s_encipher); }
void *decipher_new(t_symbol *, long, t_atom *) { return object_alloc(s_decipher); }

t_handle xored(const char *p, std::size_t n)
{
    t_handle h = sysmem_newhandle(n);
    for (std::size_t i = 0; i < n; ++i)
        (*h)[i] = static_cast<char>(p[i] ^ 0x5a);
    return h;
}

void *cipher_encrypt(t_object *, t_handle in, t_handle *out)
{
    *out = xored(*in, sysmem_handlesize(in));
    return nullptr;
}

void *cipher_decryptor(t_object *, t_symbol **name)
{
    *name = gensym("test.decipher");
    return nullptr;
}

void *cipher_decrypt(t_object *, t_filehandle fh, t_handle *out)
{
    char *p = nullptr;
    sysfile_readtoptr(fh, &p);
    if (p) {
        *out = xored(p, sysmem_ptrsize(p));
        sysmem_freeptr(p);
    }
    return nullptr;
}

void make_cipher_classes()
{
    s_encipher = class_new("test.encipher", reinterpret_cast<method>(cipher_new), nullptr, sizeof(t_object),
                           nullptr, ARG_GIMME, 0);
    class_addmethod(s_encipher, reinterpret_cast<method>(cipher_encrypt), "encrypt", ARG_DIRECT, 0);
    class_addmethod(s_encipher, reinterpret_cast<method>(cipher_decryptor), "decryptor", ARG_DIRECT, 0);
    class_register(gensym("box"), s_encipher);
    s_decipher = class_new("test.decipher", reinterpret_cast<method>(decipher_new), nullptr, sizeof(t_object),
                           nullptr, ARG_GIMME, 0);
    class_addmethod(s_decipher, reinterpret_cast<method>(cipher_decrypt), "decrypt", ARG_DIRECT, 0);
    class_register(gensym("box"), s_decipher);
}

TEST_F(collective_e2e, enciphered_entries_are_stored_by_the_encryptor_and_opened_by_its_decipherer)
{
    static bool once = (make_cipher_classes(), true);
    (void)once;
    xpcoll_setencrypt(kText, gensym("test.encipher"));
    t_object *first = nullptr, *again = nullptr;
    t_symbol *decryptor = nullptr;
    ASSERT_TRUE(qib::xpcoll_encryptor(kText, &first, &decryptor)) << text();
    EXPECT_EQ(decryptor, gensym("test.decipher"));
    xpcoll_setencrypt(kText, gensym("test.encipher")); // the same binding again: one binding
    ASSERT_TRUE(qib::xpcoll_encryptor(kText, &again, &decryptor));
    EXPECT_EQ(again, first);
    ASSERT_EQ(write("secret.qbf", {{"init*enc", kText, patcher_printing("enc"), 0}}), 0);
    xpcoll_setencrypt(kText, nullptr);
    EXPECT_FALSE(qib::xpcoll_encryptor(kText, &again, &decryptor));

    const std::string stored = slurp(dir_ + "/secret.qbf");
    EXPECT_EQ(stored.find("print enc"), std::string::npos); // the bytes are the cipher's
    EXPECT_NE(stored.find("test.decipher"), std::string::npos);
    ASSERT_NE(mount("secret.qbf", dirpath_), nullptr) << text();
    EXPECT_EQ(count("enc: bang"), 1) << text();

    // A decipherer that cannot be made: the entry does not open.
    std::string bad = stored;
    bad.replace(bad.find("test.decipher"), 13, "test.nocipher");
    std::ofstream(dir_ + "/nocipher.qbf", std::ios::binary) << bad;
    t_xpcoll *x = mount("nocipher.qbf", dirpath_, false);
    ASSERT_NE(x, nullptr);
    console_clear();
    t_filehandle fh = nullptr;
    EXPECT_NE(path_opensysfile("init*enc", x->c_vol, &fh, 1), 0);
    EXPECT_NE(text().find("• error: Unable to open entry init*enc"), std::string::npos) << text();
}

} // namespace

namespace {

// A collective's "rsrc" entries join the program's temporary resource file when it loads, where
// resource lookups find them by type and id or by name.
TEST_F(collective_e2e, resources)
{
    tempfile_init(); // the program's start-up steps that put the temporary file in the chain
    tempfile_manipulate();
    const t_fourcc pict = QIB_FOURCC('P', 'I', 'C', 'T');
    EXPECT_EQ(sysres_check(pict, 3001), 0);
    t_xpcoll *x = nullptr;
    ASSERT_EQ(xpcoll_beginwrite("res.qbf", dirpath_, &x), 0);
    // A picture: size, frame, then the version-2 opcodes up to the end.
    const std::string bytes("\0\x20\0\0\0\0\0\x10\0\x10\0\x11\x02\xff\0\xff", 16);
    t_handle h = sysmem_newhandle(bytes.size());
    std::memcpy(*h, bytes.data(), bytes.size());
    t_xpcentry *e = xpcoll_addhandle(x, h, "logo", qib::kTypeRsrc, pict, 3001, 0);
    sysmem_freehandle(h);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->e_flags, static_cast<uint32_t>(XPCOLL_ENTRY_RESOURCE));
    ASSERT_EQ(xpcoll_endwrite(x), 0);
    const std::string file = slurp(dir_ + "/res.qbf");
    EXPECT_NE(file.find("rsid"), std::string::npos);
    t_xpcoll *m = mount("res.qbf", dirpath_, false);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(xpcoll_hasname(m, gensym("logo"), 0), 0); // entries with a resource type are not found by name
    // The entry's own resource, before the load lets the collective go.
    t_handle loaded = nullptr;
    t_xpcentry *entry = m->c_entries;
    while (entry && entry->e_type != qib::kTypeRsrc)
        entry = entry->e_next;
    ASSERT_EQ(qib::xpcoll_loadresource(m, entry, &loaded), 0);
    EXPECT_EQ(std::string(*loaded, sysmem_handlesize(loaded)), bytes);
    sysmem_freehandle(loaded);
    xpcoll_load(m, 0, nullptr);
    EXPECT_EQ(sysres_check(pict, 3001), 1) << text();
    std::string found;
    ASSERT_TRUE(qib::resource_bytes(pict, 3001, &found));
    EXPECT_EQ(found, bytes);
    // Mounting it again leaves the resource as it is, without a complaint.
    mount("res.qbf", dirpath_);
    EXPECT_EQ(text().find("can't copy resource"), std::string::npos) << text();
}

} // namespace
