// [opened] with a file to load first: found by name on the search path it is loaded (a text file
// opens in a text window); not found, it is reported and the file's symbols still go out.
#include "program_fixture.h"

#include "files/loader.h"
#include "objects/patcher_events.h"
#include "platform/host/headless/headless_host.h"
#include "toolkit/editor.h"
#include "toolkit/window.h"

namespace qib::test {
namespace {

class opened_e2e : public ProgramTest {};

TEST_F(opened_e2e, loads_the_file_it_names_first)
{
    short dir = scratch_folder();
    path_build(&g_path_pathlist_search, dir, 0);
    spill(dir_ + "/first.txt", "read me first\r");
    spill(dir_ + "/o.pat", "#N vpatcher 10 10 400 400;\n#P newex 10 10 60 196617 opened ---- first.txt;\n"
                           "#P newex 10 40 60 196617 opened TEXT nothere.txt;\n#P pop;\n");
    void *p = fileload("o.pat", dir);
    ASSERT_TRUE(p) << text();
    console_clear();
    EXPECT_EQ(opened_load("/somewhere/doc.txt", QIB_FOURCC('T', 'E', 'X', 'T')), 1);
    EXPECT_EQ(lines(), std::vector<std::string>{"opened: can't open nothere.txt"});
    host::NativeWindow *nw = host::host().front_document();
    t_wind *w = nw ? syswindow_wind(nw) : nullptr;
    ASSERT_TRUE(w && is_editor(w->w_assoc));
    auto *x = reinterpret_cast<t_ed *>(w->w_assoc);
    EXPECT_EQ(x->e_txn->text(), "read me first\r");
    freeobject(&x->e_ob);
    freeobject(static_cast<t_object *>(p));
}

} // namespace
} // namespace qib::test
