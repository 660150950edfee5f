/*
 * Rewrites path names from one style and type to another, takes them apart, and turns folder ids
 * into names and back. Many checks need only the string, while the spec and volume checks use real
 * folders under the fixture's root. The application folder is global state: it is set to "app"
 * before each test, because relative names are resolved against it, and set back to 0 afterwards.
 * The volume list is global too, and the last test clears it itself.
 */
#include "files_support.h"

namespace {

using qib::test::FilesTest;
class path_names : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        mkdirs("app");
        qib::set_app_path(folder("app"));
    }
    void TearDown() override
    {
        qib::set_app_path(0);
        FilesTest::TearDown();
    }
    // Puts result and output into one string, so the table can check both at once: a nonzero
    // result wraps the output in angle brackets. out starts as "junk", so a want of "<>" also
    // proves that a refused name leaves an empty string.
    static std::string conform(const char *src, long style, long type)
    {
        char out[QIB_MAX_PATH_CHARS] = "junk";
        short r = path_nameconform(src, out, style, type);
        return r ? std::string("<").append(out).append(">") : std::string(out);
    }
};

TEST_F(path_names, conform_table)
{
    std::string app = root_name() + "/app";
    // The type decides what happens to the front of the name. Absolute turns "./x" into the
    // application folder plus "/x", relative does the reverse, and boot strips "Root:" but refuses
    // a name on another volume.
    struct Case {
        std::string src;
        long style, type;
        std::string want;
    } cases[] = {
        {"^:a:b", PATH_STYLE_SLASH, PATH_TYPE_ABSOLUTE, "Root:/a/b"},
        {"Vol:/a/b", PATH_STYLE_COLON, PATH_TYPE_IGNORE, "Vol:a:b"},
        {"Vol:a:b", PATH_STYLE_SLASH, PATH_TYPE_IGNORE, "Vol:/a/b"},
        {"Vol:\\a\\b", PATH_STYLE_SLASH, PATH_TYPE_IGNORE, "Vol:/a/b"},
        {"Vol:/a/b", PATH_STYLE_NATIVE_WIN, PATH_TYPE_IGNORE, "Vol:\\a\\b"},
        {"Vol", PATH_STYLE_SLASH, PATH_TYPE_IGNORE, "Vol:/"},
        {"/usr/x", 0, PATH_TYPE_ABSOLUTE, "Root:/usr/x"},
        {":x:y", PATH_STYLE_SLASH, PATH_TYPE_IGNORE, "./x/y"},
        {"./x", PATH_STYLE_SLASH, PATH_TYPE_ABSOLUTE, app + "/x"},
        {app + "/sub/f", PATH_STYLE_SLASH, PATH_TYPE_RELATIVE, "./sub/f"},
        {"Other:/f", PATH_STYLE_SLASH, PATH_TYPE_RELATIVE, "<>"},
        {"Root:/usr/x", PATH_STYLE_SLASH, PATH_TYPE_BOOT, "/usr/x"},
        {"Other:/usr/x", PATH_STYLE_SLASH, PATH_TYPE_BOOT, "<>"},
        {"Srn:/x", PATH_STYLE_SLASH, PATH_TYPE_ABSOLUTE, "<>"}, // no maker folder known
        {"Srn:/x", PATH_STYLE_SLASH, PATH_TYPE_RELATIVE, "<>"},
        {"./x", PATH_STYLE_SLASH, PATH_TYPE_C74, "<>"},
    };
    for (auto &c : cases)
        EXPECT_EQ(conform(c.src.c_str(), c.style, c.type), c.want) << c.src;
}

TEST_F(path_names, small_operations)
{
    // The separator after the volume's colon decides the style: "a:/b" counts as slash (3), not
    // colon (2). A name with no separator gives -1 and a zero character.
    struct {
        const char *name;
        short style;
        char sep;
    } styles[] = {{"a:/b", 3, '/'}, {"a:b", 2, ':'}, {"a:\\b", 4, '\\'}, {"a/b", 3, '/'}, {"ab", -1, 0}};
    for (auto &s : styles) {
        EXPECT_EQ(path_getstyle(s.name), s.style) << s.name;
        EXPECT_EQ(path_getseparator(s.name), s.sep) << s.name;
    }
    short kind, must;
    EXPECT_TRUE(path_nameisrelative(":a", &kind));
    EXPECT_EQ(kind, 1);
    EXPECT_TRUE(path_nameisrelative(".\\a", &kind));
    EXPECT_EQ(kind, 2);
    EXPECT_FALSE(path_nameisrelative("a", &kind));
    EXPECT_TRUE(path_namehasseparators("a/b", &must));
    EXPECT_FALSE(must); // a '/' after other characters: maybe a file name with a slash
    EXPECT_TRUE(path_namehasseparators("a:b", &must));
    EXPECT_TRUE(must);
    EXPECT_FALSE(path_namehasseparators("ab", &must));
    char name[QIB_MAX_FILENAME_CHARS];
    // A slash at the end does not count as an empty last part, so the answer is "b".
    path_lastname("Vol:/a/b/", name);
    EXPECT_STREQ(name, "b");
    path_namefrompathname("Vol:/a/b.txt", name);
    EXPECT_STREQ(name, "b.txt");
    EXPECT_STREQ(path_returnname("abc"), "abc");
}

TEST_F(path_names, specs_and_slashed_file_names)
{
    mkdirs("d");
    short d = folder("d");
    t_fspec spec;
    // With no volume in front, "a/b" is kept whole as one file name in d. The full path further
    // down is split at its last slash instead.
    ASSERT_EQ(path_tospec(d, "a/b", &spec), 0);
    EXPECT_EQ(spec.path, d);
    EXPECT_STREQ(spec.name, "a/b");
    ASSERT_EQ(path_tospec(d, (root_name() + "/d/f").c_str(), &spec), 0);
    EXPECT_EQ(spec.path, d);
    EXPECT_STREQ(spec.name, "f");
    EXPECT_EQ(path_tospec(-30000, "x", &spec), -1);
    char name[QIB_MAX_FILENAME_CHARS];
    short parent;
    ASSERT_EQ(path_getname(d, name, &parent), 0);
    EXPECT_STREQ(name, "d");
    EXPECT_EQ(parent, folder());
    // The disk's root has no name of its own in the file system, so it goes by the volume's name.
    ASSERT_EQ(path_getname(qib::path_register("/"), name, &parent), 0);
    EXPECT_STREQ(name, "Root");
    EXPECT_TRUE(path_isroot(qib::path_register("/")));
    short sub;
    EXPECT_EQ(path_getpath(folder(), "d", &sub), 0);
    EXPECT_EQ(sub, d);

    // A configured volume names its own files.
    qib::set_volumes({{"Data", root}});
    char pn[QIB_MAX_PATH_CHARS];
    ASSERT_EQ(path_topathname(d, "f", pn), 0);
    EXPECT_STREQ(pn, "Data:/d/f");
    short p;
    ASSERT_EQ(path_frompathname("data:/d/f", &p, name), 0);
    EXPECT_EQ(p, d);
    // Left in place, the list would change the volume names that later tests see.
    qib::set_volumes({});
}

} // namespace
