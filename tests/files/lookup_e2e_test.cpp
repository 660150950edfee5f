/*
 * Checks how a file name becomes a folder, an on-disk name and a type, working on small directory
 * trees built on disk for each test. The tests cover lookups along the search path with and
 * without its cache, the walk that builds that path, its saved preferences, the cache used
 * directly, and the table that ties suffixes and file contents to types. The search path, the
 * application path and several flags are global, so the fixture resets the paths around each test,
 * and a test that changes another global puts it back itself.
 */
#include "files_support.h"

#include <cstring>
#include <set>

#include "files/lookup.h"
#include "files/search_paths.h"

namespace {

using qib::test::FilesTest;

const t_fourcc kText = QIB_FOURCC('T', 'E', 'X', 'T');
const t_fourcc kBin = QIB_FOURCC('q', 'i', 'b', 'b');
const std::string kTextPatcher = "#N vpatcher 10 10 200 200;\n#P pop;\n";
// The length is spelled out because the bytes include NULs, at which a plain C string would end.
const std::string kBinPatcher = std::string("\x03\x00\x00\x00\x70qib\x00\x00\x00\x10", 12);

// Clears the path lists both before and after a test, since they are global and would otherwise
// carry folders of one test's tree into the next. The application path is cleared afterwards too.
class LookupTest : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        qib::path_reset_lists();
    }
    void TearDown() override
    {
        qib::path_reset_lists();
        qib::set_app_path(0);
        FilesTest::TearDown();
    }
    // Result of one lookup. An rc of 0 means found; after a miss, type and path are forced to 0
    // and name is whatever the lookup left in the buffer.
    struct Found {
        short rc;
        std::string name;
        t_fourcc type;
        short path;
    };
    // Runs one lookup. A negative count, the default, stands for the two patcher types, binary
    // first; a count of 0 is passed on unchanged, because it has a meaning of its own to the
    // lookup.
    static Found locate(const char *what, const t_fourcc *types = nullptr, short n = -1)
    {
        static const t_fourcc patchers[2] = {kBin, kText};
        if (n < 0) {
            types = patchers;
            n = 2;
        }
        // The lookup writes the name it found over the one asked for ("abc" comes back as
        // "abc.pat"), so it needs a full-sized writable copy.
        char buf[QIB_MAX_PATH_CHARS];
        std::strcpy(buf, what);
        short path = 0;
        t_fourcc type = 0;
        short rc = locatefile_extended(buf, &path, &type, types, n);
        return {rc, buf, rc ? 0 : type, rc ? short(0) : path};
    }
};

class lookup_e2e : public LookupTest {
protected:
    // Builds a tree in which each entry tests one rule of the walk. The folders x.qbo and X.QBO
    // differ only in case, so the file system must be case-sensitive. The link's target is
    // relative to the folder holding the link, so "../other" leads out of search to its sibling.
    void SetUp() override
    {
        LookupTest::SetUp();
        mkdirs("search/sub");
        mkdirs("search/x.qbo");
        mkdirs("search/X.QBO");
        mkdirs("other");
        write("search/sub/abc.pat", kTextPatcher);
        write("search/x.qbo/hidden.pat", kTextPatcher);
        write("search/X.QBO/shown.pat", kTextPatcher);
        write("other/deep.pat", kTextPatcher);
        write("search/bin", kBinPatcher);
        ASSERT_EQ(symlink("../other", at("search/link").c_str()), 0);
        short app = folder("search");
        qib::set_app_path(app);
        // The final 1 takes in the subfolders as well, which is how abc.pat in search/sub can be
        // found.
        path_build(&g_path_pathlist_search, app, 1);
    }
    // Holds the expected answers in one place so that the plain and the cached lookup are held to
    // the same table. The folder x.qbo is passed over while X.QBO is searched, "bin" gets its type
    // without any suffix, and "ABC.PAT" comes back in its on-disk spelling.
    void check_answers()
    {
        struct Want {
            const char *ask;
            short rc;
            const char *name;
            t_fourcc type;
            std::string folder;
        } wants[] = {
            {"abc", 0, "abc.pat", kText, "search/sub"},
            {"hidden", 1, "hidden", 0, ""},
            {"shown", 0, "shown.pat", kText, "search/X.QBO"},
            {"deep", 1, "deep", 0, ""}, // behind a link out of the tree
            {"bin", 0, "bin", kBin, "search"},
            {"ABC.PAT", 0, "abc.pat", kText, "search/sub"},
        };
        for (auto &w : wants) {
            SCOPED_TRACE(w.ask);
            Found f = locate(w.ask);
            EXPECT_EQ(f.rc, w.rc);
            EXPECT_EQ(f.name, w.name);
            EXPECT_EQ(f.type, w.type);
            // An empty folder in the table marks an expected miss, for which locate reports path
            // 0.
            EXPECT_EQ(f.path, w.folder.empty() ? short(0) : folder(w.folder));
        }
    }
};

TEST_F(lookup_e2e, finds_names_along_the_search_path)
{
    check_answers();
    // Caching is enabled before the cache is built; disabling it further down also drops the
    // cache.
    path_enablecache(1);
    path_buildcache();
    ASSERT_NE(qib::search_path_cache(), nullptr);
    check_answers();
    path_enablecache(0);
    EXPECT_EQ(qib::search_path_cache(), nullptr);
}

TEST_F(lookup_e2e, path_names_and_type_lists)
{
    // An absolute name: its folder and own name; a missing one is not looked for elsewhere.
    Found f = locate((root_name() + "/other/deep.pat").c_str());
    EXPECT_EQ(f.rc, 0);
    EXPECT_EQ(f.name, "deep.pat");
    EXPECT_EQ(f.path, folder("other"));
    f = locate((root_name() + "/nowhere/abc.pat").c_str());
    EXPECT_EQ(f.rc, 1);
    // After a miss the name comes back exactly as asked, folder part included.
    EXPECT_EQ(f.name, root_name() + "/nowhere/abc.pat");
    // A count of 0 takes any type and tries no suffixes.
    EXPECT_EQ(locate("abc", nullptr, 0).rc, 1);
    EXPECT_EQ(locate("abc.pat", nullptr, 0).name, "abc.pat");
    // A name that already ends in a wanted suffix is not extended.
    write("search/sub/q.pat.pat", kTextPatcher);
    // The only candidate is q.pat.pat, which would be found if ".pat" were added a second time.
    EXPECT_EQ(locate("q.pat").rc, 1);
    // A type outside the list is passed over.
    const t_fourcc midi = QIB_FOURCC('M', 'i', 'd', 'i');
    EXPECT_EQ(locate("bin", &midi, 1).rc, 1);
    // A name too long for a suffix is skipped, not written past the buffer.
    std::string longname(253, 'n');
    // Adding ".pat" to 253 characters would give 257, before the terminating NUL.
    EXPECT_EQ(locate(longname.c_str()).rc, 1);
    EXPECT_EQ(locate(longname.c_str()).name, longname);
}

TEST_F(lookup_e2e, an_exclusive_lookup_without_collectives_finds_nothing)
{
    qib::g_collective_exclusive = true;
    EXPECT_EQ(locate("abc").rc, 1);
    EXPECT_NE(text().find("abc: no such file in collective"), std::string::npos);
    // The same name is found once the flag is down, so the miss above was due to the flag alone.
    // It is global and must not stay set for later tests.
    qib::g_collective_exclusive = false;
    EXPECT_EQ(locate("abc").rc, 0);
}

TEST_F(lookup_e2e, walks_end_on_link_cycles)
{
    // Two loops: search/sub/up leads back to search, and other/back does the same for a walk that
    // gets into other through search/link.
    ASSERT_EQ(symlink("..", at("search/sub/up").c_str()), 0);
    ASSERT_EQ(symlink(at("search").c_str(), at("other/back").c_str()), 0);
    // SetUp built the list before these links existed, so it is emptied and built again.
    path_freelist(&g_path_pathlist_search);
    path_build(&g_path_pathlist_search, folder("search"), 1);
    qib::console_clear();
    path_printlist(g_path_pathlist_search);
    auto shown = lines();
    std::set<std::string> unique(shown.begin(), shown.end());
    // A set drops duplicates, so equal sizes mean that no folder was listed twice.
    EXPECT_EQ(unique.size(), shown.size());
    EXPECT_EQ(shown.size(), 3u); // search, sub, X.QBO; "other" lies outside the tree
    // Building it again walks nothing twice.
    path_build(&g_path_pathlist_search, folder("search"), 1);
    EXPECT_EQ(path_listcount(g_path_pathlist_search), 3);
    qib::console_clear();
    path_build(&g_path_pathlist_search, qib::path_register("/"), 1);
    EXPECT_NE(text().find("cannot build search path from root directory"), std::string::npos);
}

TEST_F(lookup_e2e, search_path_preferences_round_trip)
{
    mkdirs("prefs");
    qib::set_prefs_folder(at("prefs"));
    path_freelist(&g_path_pathlist_search);
    mkdirs("with space/inner");
    // The file lists strings by index, so they are set here in index order.
    path_setsearchpath(3, gensym((root_name() + "/with space").c_str()));
    path_setsearchpath(20, gensym((root_name() + "/other").c_str()));
    path_sethelppath(gensym((root_name() + "/search").c_str()));
    // The printed list is the reference: after saving, clearing and loading, it has to print the
    // same text.
    qib::console_clear();
    path_printlist(g_path_pathlist_search);
    std::string before = text();
    ASSERT_EQ(path_saveprefpaths(), 0);
    std::string saved = slurp(at("prefs/qibsearchpaths.txt"));
    EXPECT_NE(saved.find("setsearchpath 20 " + root_name() + "/other;"), std::string::npos);
    // The space after the 1 keeps entries such as 10 or 12 from matching. Index 1 was not set here
    // and must not be written out.
    EXPECT_EQ(saved.find("setsearchpath 1 "), std::string::npos);

    qib::path_reset_lists();
    ASSERT_EQ(qib::path_loadprefpaths(), 0);
    qib::console_clear();
    path_printlist(g_path_pathlist_search);
    EXPECT_EQ(text(), before);
    t_symbol *s;
    // A false result means the string was found; index 5, never set, gives true.
    EXPECT_FALSE(path_getprefstring(PATH_KIND_SEARCH, 20, &s));
    EXPECT_EQ(std::string(s->s_name), root_name() + "/other");
    EXPECT_TRUE(path_getprefstring(PATH_KIND_SEARCH, 5, &s));
    qib::console_clear();
    path_setsearchpath(100000, gensym("x"));
    EXPECT_NE(text().find("out of range"), std::string::npos);
    qib::set_prefs_folder("");
}

class lookup_cache : public LookupTest {};

TEST_F(lookup_cache, base_names_invalid_entries_and_folders)
{
    mkdirs("one");
    mkdirs("two");
    write("one/a.txt", "one");
    write("two/a.txt", "two");
    write("two/a.pat", kTextPatcher);
    t_pathcache *c = pathcache_new();
    // Both folders hold an a.txt, and the lookup of "a" below expects the one from the folder
    // added first.
    ASSERT_EQ(pathcache_addfolder(c, folder("one")), 0);
    ASSERT_EQ(pathcache_addfolder(c, folder("two")), 0);
    const t_fourcc types[2] = {kText, QIB_FOURCC('M', 'i', 'd', 'i')};
    char name[QIB_MAX_FILENAME_CHARS] = "a";
    short p = 0;
    t_fourcc t = 0;
    ASSERT_EQ(pathcache_locatefile(c, name, &p, &t, types, 2), 0);
    EXPECT_STREQ(name, "a.txt");
    EXPECT_EQ(p, folder("one"));
    // A successful lookup replaces the name in the buffer, so it is filled afresh before the next
    // one.
    std::strcpy(name, "a.pat");
    const t_fourcc pats[2] = {kBin, kText};
    ASSERT_EQ(pathcache_locatefile(c, name, &p, &t, pats, 2), 0);
    EXPECT_STREQ(name, "a.pat");
    EXPECT_EQ(t, kText);
    std::strcpy(name, "a");
    // Without a type list a bare base name matches nothing. A miss here is -1, not the 1 that
    // locatefile_extended returns.
    EXPECT_EQ(pathcache_locatefile(c, name, &p, &t, nullptr, 0), -1);
    unlink(at("one/a.txt").c_str());
    std::strcpy(name, "a.txt");
    ASSERT_EQ(pathcache_locatefile(c, name, &p, &t, types, 2), 0);
    EXPECT_EQ(p, folder("two")); // the vanished file is dropped, the other answers
    pathcache_removefolder(c, folder("two"));
    std::strcpy(name, "a.txt");
    // The copy in one was deleted and the folder two has been removed, so no a.txt is left to
    // answer.
    EXPECT_EQ(pathcache_locatefile(c, name, &p, &t, types, 2), -1);
    pathcache_free(c);
}

class file_types : public LookupTest {};

TEST_F(file_types, map_sniffers_and_suffixes)
{
    fileformat_init();
    short d = folder();
    write("v3.PAT", kBinPatcher);
    write("plain.pat", "hello\r\xa5 bullet\n"); // a Mac Roman byte counts as printable
    write("ctrl.pat", std::string("\x01\x02\x03", 3));
    write("noext", kTextPatcher);
    t_fourcc t = 0;
    const t_fourcc pats[2] = {kBin, kText};
    // The final argument turns sniffing on. The upper-case suffix still matches, and the content
    // settles which of the two types it is.
    EXPECT_TRUE(fileformat_filetype("v3.PAT", d, &t, pats, 2, 1));
    EXPECT_EQ(t, kBin);
    EXPECT_TRUE(fileformat_filetype("plain.pat", d, &t, pats, 2, 1));
    EXPECT_EQ(t, kText);
    // The suffix alone is not enough when sniffing: control bytes fit neither type.
    EXPECT_FALSE(fileformat_filetype("ctrl.pat", d, &t, pats, 2, 1));
    EXPECT_TRUE(fileformat_filetype("noext", d, &t, pats, 2, 1));
    EXPECT_EQ(t, kText);
    EXPECT_TRUE(fileformat_filetype("plain.pat", d, &t, pats, 2, 0));
    EXPECT_EQ(t, kBin); // no sniffing: the first row decides

    struct {
        const char *name;
        // Value the call must return: 0 for .pat, .qbb and .txt, and 1 for a name without a suffix
        // or with .qbf. The .help name gives 1 as well, although .help is counted among the
        // suffixes of kBin further down.
        short stripped;
    } strips[] = {{"a.help", 1}, {"a.pat", 0}, {"a.qbb", 0}, {"a.txt", 0}, {"a.qbf", 1}, {"a", 1}};
    for (auto &s : strips) {
        char buf[32];
        std::strcpy(buf, s.name);
        EXPECT_EQ(fileformat_stripsuffix(buf, pats, 2), s.stripped) << s.name;
    }
    char suf[QIB_MAX_FILENAME_CHARS];
    fileformat_typesuffix("a.PAT", suf, pats, 0);
    EXPECT_STREQ(suf, "");
    fileformat_typesuffix("a.PAT", suf, pats, 2);
    // The suffix comes back in the table's lower-case spelling, not as written in the name; with a
    // type count of 0 the result is empty.
    EXPECT_STREQ(suf, ".pat");

    qib::console_clear();
    fileformat_add(gensym(".pat"), gensym("TEXT"), 0, nullptr); // already there
    fileformat_add(gensym(".zz"), gensym("AAAA"), 0, nullptr);
    fileformat_add(gensym(".zz"), gensym("BB"), 0, nullptr);
    fileformat_printlist();
    auto l = lines();
    EXPECT_EQ(std::count(l.begin(), l.end(), ".pat -> TEXT, nosub 0, ambiguous 1"), 1);
    EXPECT_EQ(std::count(l.begin(), l.end(), ".zz -> AAAA, nosub 0, ambiguous 1"), 1);
    // Two types for one suffix make two rows, both shown as ambiguous, and the two-letter type is
    // padded with spaces to four characters.
    EXPECT_EQ(std::count(l.begin(), l.end(), ".zz -> BB  , nosub 0, ambiguous 1"), 1);

    // Data sniffers from atoms; an oversized pattern is refused.
    std::vector<t_atom> atoms(3);
    atoms[0].a_type = A_SYM;
    atoms[0].a_w.w_sym = gensym("ZIPx");
    atoms[1].a_type = A_SYM;
    atoms[1].a_w.w_sym = gensym("PK");
    atoms[2].a_type = A_LONG;
    atoms[2].a_w.w_long = 3;
    EXPECT_EQ(fileformat_definesniffer(3, atoms.data()), 0);
    // The file has P and then byte 3, with no K, and still matches: the symbol atom "PK" counts
    // for its first character only, and the number for one byte.
    write("z", std::string("P\x03zz", 4));
    const t_fourcc zip = QIB_FOURCC('Z', 'I', 'P', 'x');
    EXPECT_TRUE(fileformat_sniff("z", d, &t, &zip, 1));
    EXPECT_EQ(t, zip);
    // Copies of the number atom fill the list; the first is then replaced by a type name, which
    // leaves 299 pattern atoms.
    std::vector<t_atom> big(300, atoms[2]);
    big[0] = atoms[0];
    big[0].a_w.w_sym = gensym("BIGx");
    EXPECT_EQ(fileformat_definesniffer(300, big.data()), -1);
    t_symbol *sufs[64];
    long count = 0;
    fileformat_typetosuffix(kBin, sufs, &count);
    EXPECT_EQ(count, 3); // .pat .qbb .help
    t_fourcc list[7];
    short n;
    typelist_make(list, 5, &n);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(list[0], kBin);
}

} // namespace
