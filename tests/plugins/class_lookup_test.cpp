// The lookups of classes made from files: by name without regard to case in the "box" name space
// (auxtable_*), and by exact name with the folder the class came from (IsExternal, external_vol).
#include <cstring>

#include "qib_test.h"
#include "plugins/external.h"

namespace {

class plugins_lookup : public qib::test::KernelTest {
protected:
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

    // While memory is low the name counts as found and nothing is made.
    g_qib_memislow = 1;
    EXPECT_EQ(auxtable_search(&found, gensym("lkext"), 0, nullptr), nullptr);
    EXPECT_EQ(found, 1);
    g_qib_memislow = 0;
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
    EXPECT_EQ(vstplug_load(0, "quiet", 0, nullptr), 0);
    EXPECT_TRUE(alerts().empty());
    t_fspec spec{};
    EXPECT_EQ(vstplug_load(1, "byname", 0, &spec), 0);
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0], "The plug-in byname needs to be updated for Brontel 3.0");
}

} // namespace
