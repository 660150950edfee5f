// thispatcher and pcontrol in a patcher loaded from a file in a scratch folder, on the headless
// host: the patcher's answers, window changes after the message that asked for them, the saved
// window lines, and the subpatchers wired to a pcontrol.
#include "patcher/screen.h"
#include "objects_test.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/qibobject.h"
#include "files/loader.h"
#include "files/paths.h"
#include "patcher/patcher.h"

namespace qib {
// Loads a small patcher from a scratch folder and checks what its control objects do to windows
// and enable states, by sending them message text and reading the console or the patcher's fields.
// Window and pcontrol messages take effect only when the scheduler queue is run, so most checks
// come in pairs: nothing has changed after the send, then everything has after the queue. The
// fixture creates the folder before loading and keeps the loaded patchers, which it frees before
// the folder is removed.
void patcher_init();
}

namespace {

// [thispatcher] with [print where] on its right outlet and [print win] on its left; [pcontrol]
// wired to the inlet of [p one], which holds [p inner]; [p two] beside it.
const char *kControl = "qib v2;#N vpatcher 20 40 420 340;"
                       "#P newex 20 20 60 196617 thispatcher;"
                       "#P newex 20 60 60 196617 print where;"
                       "#P newex 120 60 60 196617 print win;"
                       "#P newex 20 100 60 196617 pcontrol;"
                       "#N vpatcher 60 80 300 260;#P inlet 20 20 15 0;"
                       "#N vpatcher 70 90 200 200;#P pop;#P newobj 20 60 40 196617 p inner;#P pop;"
                       "#P newobj 20 140 60 196617 p one;"
                       "#N vpatcher 60 80 300 260;#P inlet 20 20 15 0;#P pop;"
                       "#P newobj 120 140 60 196617 p two;"
                       "#P connect 5 1 4 0;#P connect 5 0 3 0;#P connect 2 0 1 0;#P pop;";

// Owns a scratch folder and the patchers loaded by a test. A patcher that comes into being some
// other way, such as through a pcontrol message, has to be added to the list by the test itself,
// or teardown will not free it.
class patcher_control_e2e : public qib::test::ObjectsTest {
protected:
    void SetUp() override
    {
        ObjectsTest::SetUp();
        qib::patcher_init();
        qib::loader_init();
        qib::qibobject_init();
        // mkdtemp overwrites the trailing X's in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/qib-pcontrol-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        folder_ = qib::path_register(dir_);
        write("control.pat", kControl);
        // Tests compare the whole console text, so anything printed during setup must go first.
        qib::console_clear();
    }
    void TearDown() override
    {
        // A test may already have freed a patcher it loaded, so each pointer is checked before it
        // is freed.
        for (void *p : patchers_)
            if (is_live_object(p))
                freeobject(static_cast<t_object *>(p));
        ObjectsTest::TearDown();
        std::filesystem::remove_all(dir_);
    }
    void write(const std::string &name, const std::string &bytes)
    {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
    }
    std::string read(const std::string &name)
    {
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Returns null when the file does not load, and then records nothing; callers assert on the
    // result before using it.
    t_patcher *load(const char *name)
    {
        auto *p = static_cast<t_patcher *>(fileload(name, folder_));
        if (p)
            patchers_.push_back(p);
        return p;
    }
    // The object of the n-th box, counting from the oldest, whose object is of the class.
    static t_object *find(t_patcher *p, const char *cls, int n = 0)
    {
        // The box list runs from newest to oldest, so inserting at the front turns it round. With
        // the test patcher, class "patcher" gives p one for n = 0 and p two for n = 1. Boxes
        // inside subpatchers are not searched.
        std::vector<t_object *> found;
        for (t_box *b = p->p_box; b; b = b->b_next)
            if (b->b_firstin && std::string(qib::class_of(b->b_firstin)->c_sym->s_name) == cls)
                found.insert(found.begin(), b->b_firstin);
        return n < static_cast<int>(found.size()) ? found[static_cast<std::size_t>(n)] : nullptr;
    }
    // Runs the work that messages have put off; a check placed before this call sees the old
    // state.
    static void run_queue() { sched_dequeue(); }
    static std::vector<short> rect(t_patcher *p)
    {
        // Same order as the arguments of "window size", so the two can be compared number by
        // number.
        return {p->p_wind->w_x1, p->p_wind->w_y1, p->p_wind->w_x2, p->p_wind->w_y2};
    }

    std::string dir_;
    short folder_ = 0;
    std::vector<void *> patchers_;
};

TEST_F(patcher_control_e2e, path_answers_at_once_with_the_folder)
{
    t_patcher *p = load("control.pat");
    ASSERT_NE(p, nullptr) << text();
    t_object *tp = find(p, "thispatcher");
    ASSERT_NE(tp, nullptr);
    qib::console_clear();
    send(tp, "path");
    char expected[QIB_MAX_PATH_CHARS];
    ASSERT_EQ(path_topathname(folder_, "", expected), 0);
    std::string name = expected;
    // The folder path may end in a slash that the answer does not have. A path that is only "/" is
    // left whole.
    if (name.size() > 1 && name.back() == '/')
        name.pop_back();
    EXPECT_EQ(name, "Root:" + dir_);
    // The queue has not been run here, so this line can only come from an immediate answer.
    EXPECT_EQ(lines(), std::vector<std::string>{"where: " + name + " "});
}

TEST_F(patcher_control_e2e, window_changes_wait_for_the_queue)
{
    t_patcher *p = load("control.pat");
    ASSERT_NE(p, nullptr) << text();
    t_object *tp = find(p, "thispatcher");
    send(tp, "window size 100 100 300 250");
    send(tp, "window exec");
    send(tp, "window getsize");
    // Still the rectangle from the file's "#N vpatcher 20 40 420 340". Even the getsize answer is
    // held back, which is why the console is empty too.
    EXPECT_EQ(rect(p), (std::vector<short>{20, 40, 420, 340}));
    EXPECT_EQ(text(), "");
    run_queue();
    EXPECT_EQ(rect(p), (std::vector<short>{100, 100, 300, 250}));
    // The getsize was sent after exec and keeps its place in the queue, so it reports the new size
    // and not the old one.
    EXPECT_EQ(text(), "win: window size 100 100 300 250 \n");
    qib::console_clear();
    send(tp, "window getflags");
    send(tp, "window gettitle");
    run_queue();
    EXPECT_EQ(text(), "win: window flags grow close zoom nofloat \nwin: window title \n");

    // A wrong count or an inverted rectangle leaves no frame pending.
    for (const char *bad : {"window size 1 2 3", "window size 300 100 100 250"}) {
        // The first has three numbers, the second a left edge of 300 beyond a right edge of 100.
        // The exec that follows must find nothing to apply, so the rectangle from the earlier good
        // message stays.
        send(tp, bad);
        send(tp, "window exec");
        run_queue();
        EXPECT_EQ(rect(p), (std::vector<short>{100, 100, 300, 250})) << bad;
    }
    qib::console_clear();
    // Sent straight to the patcher, not through thispatcher, so the error appears without running
    // the queue.
    typedmess(&p->p_ob, gensym("window"), 0, nullptr);
    EXPECT_EQ(text(), "\u2022 error: patcher: window: bad arguments\n");
}

TEST_F(patcher_control_e2e, savewindow_saves_the_window_lines_and_reloads_them)
{
    t_patcher *p = load("control.pat");
    ASSERT_NE(p, nullptr) << text();
    t_object *tp = find(p, "thispatcher");
    send(tp, "savewindow 1");
    send(tp, "window size 100 100 300 250");
    send(tp, "window flags nozoom");
    send(tp, "window notitle");
    send(tp, "window exec");
    run_queue();
    method saveto = zgetfn(&p->p_ob, gensym("saveto"));
    ASSERT_NE(saveto, nullptr);
    // saveto returns null on success, so any other value stops the test before the file is read.
    ASSERT_EQ(
        qib::call_method<void *(void *, char *, long)>(saveto, p, const_cast<char *>("saved.pat"), folder_),
        nullptr)
        << text();
    std::string saved = read("saved.pat");
    std::string lines_of_tp;
    // The order of these lines is part of the check, as they are searched for as one block. The
    // flags message named only nozoom, yet the saved line also has nogrow, while close stays on.
    for (const char *l : {"#N thispatcher;", "#Q window flags nogrow close nozoom nofloat;",
                          "#Q window size 100 100 300 250;", "#Q window notitle;", "#Q window exec;",
                          "#Q savewindow 1;", "#Q end;", "#P newobj 20 20 60 196617 thispatcher;"})
        lines_of_tp += std::string(l) + "\r"; // lines end with a carriage return
    EXPECT_NE(saved.find(lines_of_tp), std::string::npos) << saved;

    // The lines as a file would hold them, under a window rectangle of their own.
    std::string moved = saved;
    // The header carries the same rectangle as the "#Q window size" line. Changing it to 5 5 50 50
    // means a reloaded window of 100 100 300 250 can only have come from the #Q lines.
    std::size_t at = moved.find("#N vpatcher 100 100 300 250;");
    ASSERT_NE(at, std::string::npos);
    moved.replace(at, std::strlen("#N vpatcher 100 100 300 250;"), "#N vpatcher 5 5 50 50;");
    write("moved.pat", moved);
    t_patcher *again = load("moved.pat");
    ASSERT_NE(again, nullptr) << text();
    EXPECT_EQ(rect(again), (std::vector<short>{100, 100, 300, 250}));
    EXPECT_TRUE(again->p_wind->w_frame);
    EXPECT_FALSE(again->p_wind->w_flags & 2048);
    // The #Q name must be unbound again once loading is done.
    EXPECT_EQ(symbol_thing(gensym("#Q")), nullptr);
}

TEST_F(patcher_control_e2e, pcontrol_acts_on_the_subpatchers_wired_to_it)
{
    t_patcher *p = load("control.pat");
    ASSERT_NE(p, nullptr) << text();
    t_object *pc = find(p, "pcontrol");
    auto *one = reinterpret_cast<t_patcher *>(find(p, "patcher", 0));
    auto *two = reinterpret_cast<t_patcher *>(find(p, "patcher", 1));
    ASSERT_TRUE(one && two);
    // Searched for in p one's own boxes, since the search does not go down into subpatchers.
    auto *inner = reinterpret_cast<t_patcher *>(find(one, "patcher"));
    ASSERT_NE(inner, nullptr);

    send(pc, "open");
    EXPECT_FALSE(one->p_wind->w_vis);
    run_queue();
    EXPECT_TRUE(one->p_wind->w_vis);
    EXPECT_FALSE(two->p_wind->w_vis);
    EXPECT_FALSE(p->p_wind->w_vis);

    send(pc, "close");
    EXPECT_TRUE(one->p_wind->w_vis);
    run_queue();
    EXPECT_FALSE(one->p_wind->w_vis);
    // Closing hides the window but must not free the subpatcher.
    EXPECT_TRUE(is_live_object(one));

    send(pc, "enable 0");
    run_queue();
    EXPECT_EQ(one->p_enabled, 0);
    EXPECT_EQ(inner->p_enabled, 1);
    EXPECT_EQ(two->p_enabled, 1);
    // The second argument carries the change on to the patchers inside; without it, as above,
    // inner kept its 1.
    send(pc, "enable 0 1");
    run_queue();
    EXPECT_EQ(inner->p_enabled, 0);
    // Any nonzero value would be a plausible input; 5 is stored as 1.
    send(pc, "enable 5 1");
    run_queue();
    EXPECT_EQ(one->p_enabled, 1);
    EXPECT_EQ(inner->p_enabled, 1);
    method rock = zgetfn(&one->p_ob, gensym("rock")); // toggles, without the patchers inside
    ASSERT_NE(rock, nullptr);
    // Called directly, so p_enabled goes from 1 to 0 with no queue run.
    qib::call_method<void *(void *)>(rock, one);
    EXPECT_EQ(one->p_enabled, 0);
    EXPECT_EQ(inner->p_enabled, 1);
    EXPECT_EQ(text(), "");
}

TEST_F(patcher_control_e2e, pcontrol_loads_patcher_files_by_name)
{
    t_patcher *p = load("control.pat");
    ASSERT_NE(p, nullptr) << text();
    t_object *pc = find(p, "pcontrol");
    write("loadme.pat", "qib v2;#N vpatcher 30 30 200 200;#P newex 20 20 60 196617 print loaded;#P pop;");
    // The messages below give only a file name, so the scratch folder has to be on the search
    // path.
    path_addsearchpath(folder_, 0);
    // Looks through the open window owners afresh at each call, so results taken before and after
    // the queue runs can be compared.
    auto documents = [] {
        std::vector<t_patcher *> out;
        for (t_patcher *q : qib::patcher_window_owners())
            if (ispatcher(q) && std::string(q->p_wind->w_name) == "loadme.pat")
                out.push_back(q);
        return out;
    };
    // A name that is not found gives no window and no error text.
    send(pc, "load nosuchpatcher.pat");
    run_queue();
    EXPECT_TRUE(documents().empty());
    EXPECT_EQ(text(), "");

    send(pc, "load loadme.pat");
    EXPECT_TRUE(documents().empty());
    run_queue();
    std::vector<t_patcher *> docs = documents();
    ASSERT_EQ(docs.size(), 1u) << text();
    patchers_.push_back(docs[0]);
    EXPECT_TRUE(docs[0]->p_wind->w_vis);
    // Loading must leave the lockout count at zero.
    EXPECT_EQ(lockout_get(), 0);

    send(pc, "shroud loadme.pat");
    run_queue();
    docs = documents();
    ASSERT_EQ(docs.size(), 2u);
    // The order of the window owners is not relied on: the shrouded patcher is whichever one is
    // not the patcher recorded last. This must be worked out before the new one is pushed.
    t_patcher *shrouded = docs[0] == patchers_.back() ? docs[1] : docs[0];
    patchers_.push_back(shrouded);
    EXPECT_FALSE(shrouded->p_wind->w_vis);
}

} // namespace
