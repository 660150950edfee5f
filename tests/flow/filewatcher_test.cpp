// The file watcher on the manual clock: its owner hears "filechanged" when the file's date moves
// on, looks again every 1.5 s while started and never once stopped.
#include "flow_test.h"

#include <filesystem>
#include <fstream>

#include "files/paths.h"
#include "kernel/method_table.h"

namespace {

// Takes a file watcher through start, date change and stop against a real temporary file. Owner's
// "filechanged" method logs to s_changed, and run_until advances manual time so the test can check
// the log before and after a look falls due.
struct Owner {
    t_object ob;
};

t_messlist *s_owner_class = nullptr;
std::vector<std::string> s_changed;

void *owner_filechanged(Owner *, char *name, short path)
{
    s_changed.push_back(std::string(name) + " " + std::to_string(path));
    return nullptr;
}

Owner *owner_new()
{
    if (!s_owner_class) {
        c_setup(nullptr, nullptr, 0, nullptr);
        c_new(gensym("watchowner"), nullptr, sizeof(Owner), 0, 0);
        addmess(reinterpret_cast<method>(owner_filechanged), "filechanged", A_CANT, 0);
        c_install(&s_owner_class);
    }
    return static_cast<Owner *>(c_newobject(s_owner_class));
}

class filewatcher : public qib::test::FlowTest {};

TEST_F(filewatcher, tells_its_owner_when_the_date_moves_on)
{
    // mkdtemp overwrites the X's in place, so this must be a writable array.
    char tmpl[] = "/tmp/qib-watch-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    // The temporary stream closes at the semicolon, so this write cannot disturb the date set
    // below.
    std::ofstream(dir + "/w.txt") << "one";
    const short folder = qib::path_register(dir);
    Owner *o = owner_new();
    s_changed.clear();
    void *w = filewatcher_new(&o->ob, folder, "w.txt");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(path_setfilemoddate("w.txt", folder, 1000), 0);
    filewatcher_start(w);
    run_until(100);
    EXPECT_TRUE(s_changed.empty());
    ASSERT_EQ(path_setfilemoddate("w.txt", folder, 2000), 0);
    run_until(1000);
    EXPECT_TRUE(s_changed.empty()); // the next look is 1.5 s after the first
    // With the first look near 0, the second falls near 1500.
    run_until(1700);
    EXPECT_EQ(s_changed, std::vector<std::string>{"w.txt " + std::to_string(folder)});
    filewatcher_stop(w);
    ASSERT_EQ(path_setfilemoddate("w.txt", folder, 3000), 0);
    // Were it still running, looks near 3000 and 4500 would add a second entry.
    run_until(5000);
    EXPECT_EQ(s_changed.size(), 1u);
    // Freed before the owner, whose address it was given.
    filewatcher_free(w);
    freeobject(o);
    EXPECT_EQ(filewatcher_new(nullptr, folder, std::string(300, 'x').c_str()), nullptr);
    std::filesystem::remove_all(dir);
}

} // namespace
