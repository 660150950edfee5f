// In the running program: the lookups of classes made from files, by name without regard to case
// in the "box" name space (auxtable_*) and by exact name with their folder (IsExternal,
// external_vol); the old loading entry points; code fragments found in a file's resource fork.
#include <cstring>

#include "plugin_scene.h"
#include "kernel/memory.h"
#include "plugins/external.h"
#include "program_fixture.h"

namespace {

class plugins_lookup : public qib::test::ProgramTest {
protected:
    static std::vector<std::string> alerts_since(std::size_t mark)
    {
        std::vector<std::string> out;
        if (qib::host::HeadlessHost *h = qib::host::headless())
            for (std::size_t i = mark; i < h->asked().size(); ++i)
                out.push_back(h->asked()[i].text);
        return out;
    }
    static std::size_t alert_mark()
    {
        qib::host::HeadlessHost *h = qib::host::headless();
        return h ? h->asked().size() : 0;
    }
    static void *made_new(long) { return newobject(s_table); }
    // Defines a box class as the loader does for a file in folder `vol`.
    static void define(const char *name, short vol)
    {
        auto *entry = reinterpret_cast<t_messlist *>(sysmem_newptrclear(sizeof(t_messlist)));
        entry->m_sym = gensym(name);
        c_setup(entry, gensym(name), vol, (std::string(name) + ".qbo").c_str());
        setup(&s_table, reinterpret_cast<method>(&made_new), nullptr, static_cast<long>(sizeof(t_object)),
              nullptr, A_DEFLONG, 0);
        c_install(nullptr);
        sysmem_freeptr(entry);
    }
    // "; qib disablecfmobjects N", as a message box sends it.
    static void disablecfmobjects(long n)
    {
        void *app = symbol_thing(gensym("qib"));
        ASSERT_NE(app, nullptr);
        t_atom a;
        atom_setlong(&a, n);
        typedmess(app, gensym("disablecfmobjects"), 1, &a);
        ASSERT_EQ(qib::g_qib_nocfmload, n);
    }
    static inline t_messlist *s_table = nullptr;
};

TEST_F(plugins_lookup, classes_from_files_are_found_with_their_folder)
{
    define("lkext", -7);
    EXPECT_EQ(IsExternal(gensym("lkext")), 1);
    EXPECT_EQ(external_vol(gensym("lkext")), -7);
    EXPECT_EQ(IsExternal(gensym("LKEXT")), 0); // exact name only
    EXPECT_EQ(auxtable_checksym(gensym("LKEXT")), gensym("lkext"));
    EXPECT_EQ(auxtable_checksym(gensym("nosuchclass")), nullptr);
    EXPECT_EQ(IsExternal(gensym("nosuchclass")), 0);
    EXPECT_EQ(external_vol(gensym("nosuchclass")), 0);

    short found = 5;
    t_object *x = static_cast<t_object *>(auxtable_search(&found, gensym("LkExt"), 0, nullptr));
    EXPECT_EQ(found, 1);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(ob_name(x), gensym("lkext"));
    freeobject(x);
    EXPECT_EQ(auxtable_search(&found, gensym("nosuchclass"), 0, nullptr), nullptr);
    EXPECT_EQ(found, 0);

    // While memory is low the name counts as found and nothing is made. Memory runs low as it
    // does in the program, by an allocation that fails; the next outermost load clears the flag.
    qib::memory_fail_after(0);
    EXPECT_EQ(getbytes(64), nullptr);
    qib::memory_fail_after(-1);
    ASSERT_EQ(g_qib_memislow, 1);
    EXPECT_EQ(auxtable_search(&found, gensym("lkext"), 0, nullptr), nullptr);
    EXPECT_EQ(found, 1);
    const short folder = scratch_folder();
    ASSERT_NE(folder, 0);
    qib::test::spill(dir_ + "/empty.pat", "qib v2;#N vpatcher 20 40 420 340;#P pop;");
    void *p = fileload("empty.pat", folder);
    ASSERT_NE(p, nullptr);
    freeobject(static_cast<t_object *>(p));
    ASSERT_EQ(g_qib_memislow, 0);
    void *y = auxtable_checkname("LKEXT", 0, nullptr);
    ASSERT_NE(y, nullptr);
    freeobject(y);
}

TEST_F(plugins_lookup, old_entry_points_answer_as_documented)
{
    EXPECT_EQ(force_install(), 0);
    EXPECT_NE(text().find("force_install: no longer supported"), std::string::npos);
    EXPECT_EQ(resource_install("no_such_fragment_file"), nullptr);
    EXPECT_NE(text().find("can't find no_such_fragment_file to install"), std::string::npos);
    EXPECT_EQ(external_bundleload(reinterpret_cast<void *>(this), "x.qbo", "x", 0), -1);
    EXPECT_NE(text().find("can't load extern x.qbo from memory"), std::string::npos);
    EXPECT_EQ(external_load("../x.qbo", 0, gensym("x")), -1);
    std::size_t mark = alert_mark();
    EXPECT_EQ(vstplug_load(0, "quiet", 0, nullptr), 0);
    EXPECT_TRUE(alerts_since(mark).empty());
    t_fspec spec{};
    EXPECT_EQ(vstplug_load(1, "byname", 0, &spec), 0);
    ASSERT_EQ(alerts_since(mark).size(), 1u);
    EXPECT_EQ(alerts_since(mark)[0], "The plug-in byname needs to be updated for Brontel 3.0");
}

// A resource-fork collective asks for a member of a file's fragment resource by name.
TEST_F(plugins_lookup, fragments_are_found_by_member_and_then_refused)
{
    short path = scratch_folder();
    ASSERT_NE(path, 0);
    std::string fork =
        qib::test::resource_file(QIB_FOURCC('c', 'f', 'r', 'g'), 0, qib::test::cfrg_resource({"one", "Two"}));
    qib::test::spill(dir_ + "/frag", "code");
    qib::test::spill(dir_ + "/._frag", qib::test::appledouble(QIB_FOURCC('i', 'L', 'a', 'F'), 0, fork));
    t_fspec spec{};
    spec.path = path;
    std::strcpy(spec.name, "frag");
    int32_t offset = 0, length = 0;
    EXPECT_EQ(GetFragmentOffsetAndSize(&spec, "two", &offset, &length), 0);
    EXPECT_EQ(offset, 200);
    EXPECT_EQ(length, 50);
    EXPECT_EQ(GetFragmentOffsetAndSize(&spec, "three", &offset, &length), -1);

    // Off at start-up: the bare name for a collective's path id, the full path name for a folder.
    ASSERT_EQ(qib::g_qib_nocfmload, 1);
    EXPECT_EQ(external_fragload(nullptr, "frag", "Two", 3, 1), nullptr);
    EXPECT_NE(text().find("frag: loading old CFM externals disabled"), std::string::npos) << text();
    qib::console_clear();
    EXPECT_EQ(external_fragload(nullptr, "frag", "Two", path, 0), nullptr);
    EXPECT_NE(text().find(dir_ + "/frag: loading old CFM externals disabled"), std::string::npos) << text();

    disablecfmobjects(0);
    qib::console_clear();
    EXPECT_EQ(external_fragload(nullptr, "frag", "three", path, 1), nullptr);
    EXPECT_EQ(text(), ""); // no such member: nothing to say
    EXPECT_EQ(external_fragload(nullptr, "frag", "Two", path, 1), nullptr);
    EXPECT_NE(text().find("can't fragload Two (missing code fragment support), err -2811"), std::string::npos)
        << text();

    // A fork that cannot be read says so, once, and finds nothing.
    qib::test::spill(dir_ + "/._frag",
                     qib::test::appledouble(QIB_FOURCC('i', 'L', 'a', 'F'), 0, fork.substr(0, 40)));
    qib::console_clear();
    EXPECT_EQ(GetFragmentOffsetAndSize(&spec, "two", &offset, &length), -1);
    EXPECT_NE(text().find("frag: unreadable resource fork"), std::string::npos) << text();
    EXPECT_EQ(external_load("frag", path, gensym("frag")), -1);
    disablecfmobjects(1);
}

} // namespace
