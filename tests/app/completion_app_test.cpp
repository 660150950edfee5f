// The running program's splash upcall and the application object's reference pages: a status
// line posted from below reaches the status lines, and "htmlref" either says where the page
// should be or hands the page found on the search path to the desktop's opener.
#include "program_fixture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

#include "app/splash.h"
#include "files/paths.h"
#include "flow/qelem.h"
#include "flow/upcalls.h"
#include "kernel/method_table.h"

namespace qib::test {
namespace {

class completion_e2e : public ProgramTest {
protected:
    // Evaluates message text as a patcher's message box would.
    static void eval_text(const std::string &text)
    {
        t_binbuf *b = binbuf_new();
        std::string copy = text;
        char *p = copy.data();
        binbuf_text(b, &p, static_cast<long>(copy.size()));
        binbuf_eval(b, 0, nullptr, nullptr);
        freeobject(reinterpret_cast<t_object *>(b));
        queue_flush();
    }
};

TEST_F(completion_e2e, a_line_through_the_splash_upcall_is_a_status_line)
{
    g_flow_up.sysabout_post("Initializing MIDI");
    ASSERT_FALSE(sysabout_lines().empty());
    EXPECT_EQ(sysabout_lines().back(), "Initializing MIDI");
}

TEST_F(completion_e2e, htmlref_of_a_missing_page_says_where_it_should_be)
{
    // Names that are not one file name are never looked up as paths.
    for (const char *name : {"nosuch", "..:etc:passwd", "a/b"}) {
        console_clear();
        eval_text(std::string("; qib htmlref ") + name);
        EXPECT_EQ(lines(), (std::vector<std::string>{"Qib could not locate " + std::string(name) + ".html",
                                                     "Please make sure that the html object ",
                                                     "reference is in the Qib search path."}))
            << name;
    }
}

TEST_F(completion_e2e, htmlref_hands_the_page_on_the_search_path_to_the_opener)
{
    short folder = scratch_folder();
    ASSERT_NE(folder, 0);
    std::filesystem::create_directories(dir_ + "/bin");
    const std::string record = dir_ + "/opened.txt";
    // The stand-in opener writes its arguments, one a line, then renames the record into place
    // so that the test never reads half of it.
    spill(dir_ + "/bin/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record +
                                      ".part'\nmv '" + record + ".part' '" + record + "'\n");
    chmod((dir_ + "/bin/xdg-open").c_str(), 0755);
    spill(dir_ + "/ref.html", "<html></html>\n");
    const char *old = std::getenv("PATH");
    std::string saved_path = old ? old : "";
    setenv("PATH", (dir_ + "/bin:" + saved_path).c_str(), 1);
    path_build(&g_path_pathlist_search, folder, 0);

    eval_text("; qib html_ref ref");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    path_remove(&g_path_pathlist_search, folder, 0);
    setenv("PATH", saved_path.c_str(), 1);

    EXPECT_TRUE(lines().empty()) << text();
    ASSERT_TRUE(std::filesystem::exists(record));
    std::string page = std::filesystem::canonical(dir_ + "/ref.html").string();
    EXPECT_EQ(slurp(record), page + "\n");
}

// A receiver for "sendapppath": keeps the selector of each message it gets.
struct Receiver {
    t_object ob;
};
t_messlist *s_receiver_class = nullptr;
std::vector<std::string> s_received;
void receiver_anything(Receiver *, t_symbol *s, long, t_atom *) { s_received.emplace_back(s->s_name); }
void receiver_setup(long)
{
    c_new(gensym("apppath_receiver"), nullptr, sizeof(Receiver), 0, 0);
    add_method<&receiver_anything>("anything");
}

TEST_F(completion_e2e, pathtest_and_sendapppath_report_paths)
{
    short folder = scratch_folder();
    ASSERT_NE(folder, 0);
    spill(dir_ + "/doc.pat", "max v2;\n");
    std::string name = posix_to_pathname(dir_ + "/doc.pat");
    eval_text("; qib pathtest " + name + "; qib pathtest");
    ASSERT_EQ(lines().size(), 4u) << text();
    EXPECT_EQ(lines()[0], "result is 0");
    EXPECT_EQ(lines()[1], "filename is doc.pat and vol is " + std::to_string(folder));
    EXPECT_NE(lines()[2], "result is 0");

    auto *r = static_cast<t_object *>(obj_new(&s_receiver_class, to_method(receiver_setup)));
    symbol_setthing(gensym("apppath_to"), r);
    s_received.clear();
    eval_text("; qib sendapppath apppath_to; qib sendapppath nobody_bound");
    symbol_setthing(gensym("apppath_to"), nullptr);
    freeobject(r);
    char app[QIB_MAX_PATH_CHARS];
    ASSERT_EQ(path_topathname(path_getapppath(), "", app), 0);
    EXPECT_EQ(s_received, (std::vector<std::string>{app}));
    EXPECT_EQ(lines().size(), 4u) << text(); // an unbound receiver: nothing, and no report
}

} // namespace
} // namespace qib::test
