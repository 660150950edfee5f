// Messages to the application object "qib", as settings files and message boxes send them.
#include "qib_test.h"

#include <cstring>

#include "app/qibobject.h"
#include "files/loader.h"
#include "files/paths.h"
#include "files/search_paths.h"
#include "objects/objects.h"
#include "flow/qelem.h"

namespace qib {
// Drives the application object through the symbol "qib" with messages written as text, and checks
// what comes back. Queries name a receiver, "ans", which each test binds to a small Answer object
// that turns every int, float or list it gets into a line of s_answers. Reports go to the console
// instead and are read with lines(). Some effects wait in the scheduler queue, so those tests run
// sched_dequeue() before looking again.
void patcher_init();
}

namespace {

struct Answer {
    t_object ob;
};
t_messlist *s_answer_class;
std::vector<std::string> s_answers;

void *answer_int(Answer *, long n)
{
    s_answers.push_back("int " + std::to_string(n));
    return nullptr;
}
void *answer_float(Answer *, double f)
{
    s_answers.push_back("float " + std::to_string(f));
    return nullptr;
}
// Reads each atom as a long without looking at its type, so it suits only lists of integers.
void *answer_list(Answer *, t_symbol *, long argc, t_atom *argv)
{
    std::string s = "list";
    for (long i = 0; i < argc; ++i)
        s.append(" ").append(std::to_string(argv[i].a_w.w_long));
    s_answers.push_back(s);
    return nullptr;
}
void answer_setup(long)
{
    c_new(gensym("answer"), nullptr, sizeof(Answer), 0, 0);
    addint(reinterpret_cast<method>(answer_int));
    addfloat(reinterpret_cast<method>(answer_float));
    addlist(reinterpret_cast<method>(answer_list));
}

class qib_object : public qib::test::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        qib::patcher_init();
        qib::objects_init();
        qib::loader_init();
        qib::qibobject_init();
        answer_ = static_cast<t_object *>(obj_new(&s_answer_class, reinterpret_cast<method>(answer_setup)));
        symbol_setthing(gensym("ans"), answer_);
        // The vector is shared by the whole file, so answers from an earlier test would otherwise
        // still be in it.
        s_answers.clear();
        qib::console_clear();
    }
    void TearDown() override
    {
        // Unbind before freeing, or the symbol would still point at a freed object.
        symbol_setthing(gensym("ans"), nullptr);
        freeobject(answer_);
    }
    // Sends a message written as text to qib.
    static void send(const char *text)
    {
        t_atom a[16];
        // The count includes the message name: "interval 20" gives n = 2, so a[0] is the selector
        // and one argument follows at a + 1. The text must fit in 16 atoms.
        long n = strtoatoms_sized(text, static_cast<long>(std::strlen(text)), a, 16);
        typedmess(symbol_thing(gensym("qib")), a[0].a_w.w_sym, static_cast<short>(n - 1), a + 1);
    }
    t_object *answer_ = nullptr;
};

TEST_F(qib_object, settings_keep_their_bounds)
{
    struct Case {
        const char *set;
        const char *get;
        const char *answer;
    };
    // The rows run in order and share state, so an out-of-range value shows up as the previous one
    // surviving: after "interval 1", both 0.5 and 25 still read back 1. Likewise "runtime 0
    // setsleep 7" leaves the 5 set by the macintosh row, while "runtime 1" lets the 7 through.
    // Reordering rows changes the expected answers.
    const Case cases[] = {
        {"interval 1", "sendinterval ans", "float 1.000000"},
        {"interval 0.5", "sendinterval ans", "float 1.000000"},
        {"interval 25", "sendinterval ans", "float 1.000000"},
        {"interval 20", "sendinterval ans", "float 20.000000"},
        {"setdefaultpatcherwidth 100", "getdefaultpatcherwidth ans", "int 600"},
        {"setdefaultpatcherwidth 101", "getdefaultpatcherwidth ans", "int 101"},
        {"setsleep -1", "getsleep ans", "int 0"},
        {"system windows setsleep 5", "getsleep ans", "int 0"},
        {"system macintosh setsleep 5", "getsleep ans", "int 5"},
        {"runtime 0 setsleep 7", "getsleep ans", "int 5"},
        {"runtime 1 setsleep 7", "getsleep ans", "int 7"},
        {"setpollthrottle 0", "getpollthrottle ans", "int 20"},
        {"setpollthrottle 30", "getpollthrottle ans", "int 30"},
        {"setslop 0.5", "getslop ans", "float 25.000000"},
        {"setparanoid 1", "getparanoid ans", "int 1"},
        {"setparanoid 0", "getruntime ans", "int 1"},
    };
    for (const Case &c : cases) {
        s_answers.clear();
        send(c.set);
        send(c.get);
        EXPECT_EQ(s_answers, std::vector<std::string>{c.answer}) << c.set;
    }
    // Puts back the values the table changed, so that they do not carry over into later tests.
    send("interval 1");
    send("setpollthrottle 20");
    send("setsleep 0");
    send("setdefaultpatcherwidth 600");
}

TEST_F(qib_object, queries_and_reports)
{
    send("getboxcolor 16 ans");
    send("getsleep nobody"); // an unbound name: nothing, and no report
    EXPECT_TRUE(s_answers.empty());
    send("getboxcolor 0 ans");
    ASSERT_EQ(s_answers.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(s_answers[0].rfind("list ", 0), 0u);
    send("size");
    std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].find("static symbols") != std::string::npos, true);
    EXPECT_NE(got[1].find(" symbols in memory"), std::string::npos);
    qib::console_clear();
    send("test2floats 1.5 2");
    send("goto 1 2 1970");
    // The integer 2 in the message is reported as a float.
    EXPECT_EQ(lines(), (std::vector<std::string>{"f1=1.500000, f2=2.000000", "15180"}));
}

TEST_F(qib_object, openfile_refuses_a_name_in_use)
{
    qib::path_reset_lists();
    short folder = qib::path_register(std::string(QIB_FIXTURES) + "/loader");
    path_build(&g_path_pathlist_search, folder, 0);
    send("openfile doc argtest.pat");
    t_object *doc = symbol_thing(gensym("doc"));
    ASSERT_NE(doc, nullptr) << text();
    // The name is still bound to the first patcher, so this open must be refused.
    send("openfile doc argtest.pat");
    send("openfile other nosuchfile.pat");
    send("closefile nobody");
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"\u2022 error: openfile: doc: symbol in use",
                                        "\u2022 error: openfile: nosuchfile.pat: file not found",
                                        "\u2022 error: closefile: no patcher associated with nobody"}));
    send("closefile doc");
    EXPECT_EQ(symbol_thing(gensym("doc")), nullptr);
    // Closing unbinds the name at once, but the object lives until the queue runs. After that, doc
    // serves only as an address to look up.
    sched_dequeue(); // the patcher is freed from the queue
    EXPECT_FALSE(is_live_object(doc));
    qib::path_reset_lists();
}

} // namespace

namespace {

class qib_object_preempt : public qib_object {};

TEST_F(qib_object_preempt, overdrive_switches_from_the_queue)
{
    send("preempt 1");
    send("checkpreempt ans");
    sched_dequeue();
    send("checkpreempt ans");
    // Also leaves overdrive off for whatever runs next.
    send("preempt 0");
    sched_dequeue();
    send("checkpreempt ans");
    EXPECT_EQ(s_answers, (std::vector<std::string>{"int 0", "int 1", "int 0"}));
}

} // namespace
