// The application object's whole table, driven as patchers drive it: message text "qib SEL ...;"
// evaluated in the running program, queries answered to a [print ans] bound to "ans".
#include "program_fixture.h"

#include <functional>

#include "app/menus.h"
#include "app/options.h"
#include "app/qibobject.h"
#include "app/startup.h"
#include "app/urls.h"
#include "files/binfile.h"
#include "files/paths.h"
#include "flow/qelem.h"
#include "flow/sched.h"
#include "flow/timer.h"
#include "kernel/method_table.h"
#include "patcher/recent.h"
#include "platform/files/posix_fs.h"
#include "toolkit/window.h"

namespace qib::test {
namespace {

// Gives each test a [print ans] object bound to the symbol "ans". A query such as "qib getsleep
// ans;" sends its answer there, and the object posts it to the console as "ans: 3", where lines()
// picks it up.
class qib_table : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ans_ = eval("#N print ans;");
        // A fatal failure here leaves SetUp at once and the test body is skipped, but TearDown
        // still runs, which is why it checks ans_ for null.
        ASSERT_TRUE(ans_);
        symbol_setthing(gensym("ans"), ans_);
        // Cleared a second time, so that anything posted while making the object is not counted as
        // output of the test.
        console_clear();
    }
    void TearDown() override
    {
        // The symbol is unbound before the object goes, so it never points at freed memory. The
        // live check covers a test whose messages have already freed the object.
        symbol_setthing(gensym("ans"), nullptr);
        if (ans_ && is_live_object(ans_))
            freeobject(ans_);
        ProgramTest::TearDown();
    }

    // Evaluates message text as a patcher would; answers the object a "#N" line made, if any.
    static t_object *eval(std::string text) { return eval_text(std::move(text)); }
    // Wraps the selector and its arguments into a whole message: "setslop 40" is evaluated as "qib
    // setslop 40;".
    static void qib(const std::string &message) { eval("qib " + message + ";"); }

    // Null until SetUp has made it; freed in TearDown.
    t_object *ans_ = nullptr;
};

// True when a console line holds one of the three phrases for a message that was not accepted.
// Other complaints, such as one about a file that isn't there, do not count, so a row may fail at
// its work and still pass as understood.
bool refused(const std::string &line)
{
    return line.find("doesn't understand") != std::string::npos ||
           line.find("bad arguments") != std::string::npos ||
           line.find("missing arguments") != std::string::npos;
}

// Every row of the table, in its registration order, with arguments that leave the program as
// it was. Rows built by another step are named in comments.
TEST_F(qib_table, every_selector_is_understood)
{
    // Each string is a selector with its arguments, sent as one message. Where a query needs a
    // receiver, "ans" is its last argument.
    const char *const rows[] = {
        "debug 0", "v2", "int 1", "stop", "bpatcher 0", "counter", "goto 1 1 1970", "reset", "size",
        "preempt 0", "checkpreempt ans", "pupdate 10 10",
        // "quit" is looked up below: sending it would end the program.
        "clean", "write 0", "start", "granularity 1", "interval 0", "sendinterval ans", "hidemenubar",
        "showmenubar", "qibinwmenu 1", "takedump", "paths", "externs", "modifiers 0", "enabledspstatus",
        "boxcolor 0 0 0 0 0", "getboxcolor 0 ans", "refresh", "showglobal", "hideglobal", "usecontext 0",
        // "pathtest", "sendapppath": built elsewhere.
        "midilist", "setsleep -1", "getsleep ans", "seteventinterval 0", "geteventinterval ans", "setslop 0",
        "getslop ans", "setpollthrottle 0", "getpollthrottle ans", "setqueuethrottle 0",
        "getqueuethrottle ans", "objectfile qibtableobj qibtablefile", "fileformat", "midi", "setoption",
        "system", "getsystem ans", "runtime", "getruntime ans", "setqibwindowsize 40 40 400 400",
        "setfinderwindowsize 0 0 0 0", "setcollwindowsize 0 0 0 0", "setsearchpath 0", "sethelppath",
        "setactionpath", "definesniffer", "macsmartquotes 0", "fontmap qibtablefont Geneva",
        "genericfontmap qibtablefont Geneva", "savefontmap qibtablefont Geneva",
        "genericsavefontmap qibtablefont Geneva", "oblist a b", "printsymvalue qib", "notypeinfo 0",
        "printthreads", "printqueue", "launchbrowser",
        // "htmlref", "html_ref": built elsewhere.
        "launch_browser", "refreshrate 0", "getrefreshrate ans", "enablerefresh 1", "getenablerefresh ans",
        "setdefaultpatcherwidth 0", "getdefaultpatcherwidth ans", "setdefaultpatcherheight 0",
        "getdefaultpatcherheight ans", "setencrypt TEXT", "hidecursor", "showcursor", "movecursor",
        // "portenforce": built elsewhere.
        "crash", "debugbreak", "openfile qibtabledoc qibtable-nosuchfile.pat", "closefile qibtable-nobody",
        "buildcollective a", "buildplugin a", "shortcut", "setfloatqibwindow 0", "getfloatqibwindow ans",
        "setmirrortoconsole 0", "getmirrortoconsole ans", "setparanoid 0", "getparanoid ans", "autoboxedit 1",
        "selecttextonclick 1", "getautoboxedit ans", "getselecttextonclick ans", "fixwidthratio 1",
        "getfixwidthratio ans", "setdlgtofilepath 0", "getsetdlgtofilepath ans", "setdialogpath key /tmp",
        "enablepathcache 1", "getenablepathcache ans", "dumpxpcolls 0", "flange", "formats",
        "userprefcfminstall 0", "disablecfmobjects 0", "test2floats 1 2", "test3floats 1 2 3",
        "test4floats 1 2 3 4", "test5floats 1 2 3 4 5"};
    for (const char *row : rows) {
        SCOPED_TRACE(row);
        console_clear();
        qib(row);
        // Gives the scheduler a turn before the console is read, so that a line posted by queued
        // work is charged to this row and not cleared away with the next one.
        sched_dequeue();
        for (const std::string &line : lines())
            EXPECT_FALSE(refused(line)) << line;
    }
    // "set" with the timer's own time changes nothing.
    console_clear();
    qib("set " + std::to_string(systimer_gettime()));
    EXPECT_TRUE(lines().empty()) << text();

    t_object *app = symbol_thing(gensym("qib"));
    EXPECT_TRUE(zgetfn(app, gensym("quit")));
    method within = zgetfn(app, gensym("within_freeobject"));
    ASSERT_TRUE(within);
    // Called with no freeobject under way, so the answer has to be 0.
    EXPECT_EQ(call_method<long(t_object *)>(within, app), 0);
}

// Set, then get: the value itself where the table stores the value, 1 or 0 where it stores a flag.
TEST_F(qib_table, queries_answer_what_was_stored)
{
    // The query is written without its receiver, which the loop adds. The answer is the whole
    // console line, with the "ans: " that the print object puts in front.
    struct Case {
        const char *set;
        const char *get;
        const char *answer;
    };
    // Rows run in order on one program, so a value stays until a later row changes it. Whole
    // numbers print plain, floats with six decimals, and lists with a space after the last item.
    // Values may be held to a range: a patcher height of 100 comes back as 400, while 500 comes
    // back as it was. The "system macintosh" and "runtime 1" rows carry a second message, and
    // getsleep shows that it was carried out. The "v2" rows only fill the set column for queries
    // that have nothing to store.
    const Case cases[] = {
        {"setsleep 3", "getsleep", "ans: 3"},
        {"seteventinterval 5", "geteventinterval", "ans: 5"},
        {"seteventinterval 100000", "geteventinterval", "ans: 1000"}, // held to a second
        {"seteventinterval 2", "geteventinterval", "ans: 2"},
        {"setslop 40", "getslop", "ans: 40.000000"},
        {"setpollthrottle 30", "getpollthrottle", "ans: 30"},
        {"setqueuethrottle 12", "getqueuethrottle", "ans: 12"},
        {"interval 20", "sendinterval", "ans: 20.000000"},
        {"refreshrate 50", "getrefreshrate", "ans: 50.000000"},
        {"enablerefresh 7", "getenablerefresh", "ans: 1"},
        {"enablerefresh 0", "getenablerefresh", "ans: 0"},
        {"setmirrortoconsole 3", "getmirrortoconsole", "ans: 3"},
        {"setmirrortoconsole 0", "getmirrortoconsole", "ans: 0"},
        {"setparanoid 2", "getparanoid", "ans: 2"},
        {"setparanoid 0", "getparanoid", "ans: 0"},
        {"autoboxedit 5", "getautoboxedit", "ans: 1"},
        {"autoboxedit 0", "getautoboxedit", "ans: 0"},
        {"selecttextonclick 0", "getselecttextonclick", "ans: 0"},
        {"selecttextonclick -4", "getselecttextonclick", "ans: 1"},
        {"fixwidthratio 1.5", "getfixwidthratio", "ans: 1.500000"},
        {"setdlgtofilepath 4", "getsetdlgtofilepath", "ans: 1"},
        {"setdlgtofilepath 0", "getsetdlgtofilepath", "ans: 0"},
        {"setdefaultpatcherwidth 800", "getdefaultpatcherwidth", "ans: 800"},
        {"setdefaultpatcherheight 100", "getdefaultpatcherheight", "ans: 400"},
        {"setdefaultpatcherheight 500", "getdefaultpatcherheight", "ans: 500"},
        {"setfloatqibwindow 2", "getfloatqibwindow", "ans: 1"},
        {"setfloatqibwindow 0", "getfloatqibwindow", "ans: 0"},
        {"enablepathcache 0", "getenablepathcache", "ans: 0"},
        {"enablepathcache 1", "getenablepathcache", "ans: 1"},
        {"boxcolor 3 10 20 30 0", "getboxcolor 3", "ans: 10 20 30 "},
        {"system macintosh setsleep 6", "getsleep", "ans: 6"},
        {"runtime 1 setsleep 0", "getsleep", "ans: 0"},
        {"v2", "getruntime", "ans: 1"},
        {"v2", "getsystem", "ans: macintosh "},
    };
    for (const Case &c : cases) {
        console_clear();
        qib(c.set);
        // The receiver goes last: "getboxcolor 3" becomes "qib getboxcolor 3 ans;".
        qib(std::string(c.get) + " ans");
        // Comparing the full list also proves that the set message posted nothing, since one extra
        // line would make the lists differ.
        EXPECT_EQ(lines(), std::vector<std::string>{c.answer}) << c.set;
    }
    // The setting the file dialogs read is the one the query answers.
    qib("setdlgtofilepath 9");
    EXPECT_EQ(g_qib_setdlgtofilepath, 1);
    // The program runs on for the later tests in this process, so the changed settings are put
    // back by hand.
    for (const char *restore :
         {"setdlgtofilepath 0", "setslop 25", "setpollthrottle 20", "setqueuethrottle 10", "interval 1",
          "refreshrate 30", "enablerefresh 1", "autoboxedit 1", "fixwidthratio 1",
          "setdefaultpatcherwidth 600", "setdefaultpatcherheight 400"})
        qib(restore);
}

// Settings that have no query: the stored value, as the table writes it.
TEST_F(qib_table, settings_without_a_query_store_what_the_table_says)
{
    // The value is read through a function so that the variable is looked at after the message has
    // run, not when the table is built.
    struct Case {
        const char *set;
        std::function<long()> read;
        long stored;
    };
    // Some rows keep the number itself (bpatcher 5 stores 5) and some only a flag (modifiers 9
    // stores 1). qibinwmenu is stored inverted, so 0 gives 1 and 5 gives 0. The second hidecursor
    // shows that hiding is not counted: one showcursor is enough to bring the flag back to 1.
    const Case cases[] = {
        {"bpatcher 5", [] { return long(g_qib_bpatcher_popup); }, 5},
        {"modifiers 9", [] { return long(g_qib_modpass); }, 1},
        {"notypeinfo 2", [] { return long(g_qib_notypeinfo); }, 1},
        {"notypeinfo 0", [] { return long(g_qib_notypeinfo); }, 0},
        {"macsmartquotes 3", [] { return long(g_qib_macsmartquotes); }, 1},
        {"macsmartquotes 0", [] { return long(g_qib_macsmartquotes); }, 0},
        {"userprefcfminstall 4", [] { return long(g_qib_cfm_dontaskuseragain); }, 4},
        {"disablecfmobjects 6", [] { return long(g_qib_nocfmload); }, 6},
        {"qibinwmenu 0", [] { return long(g_qib_nostatusitem); }, 1},
        {"qibinwmenu 5", [] { return long(g_qib_nostatusitem); }, 0},
        {"hidecursor", [] { return long(g_qib_cursorshown); }, 0},
        {"hidecursor", [] { return long(g_qib_cursorshown); }, 0},
        {"showcursor", [] { return long(g_qib_cursorshown); }, 1},
        {"debug 3", [] { return long(g_qib_debug); }, 1},
        {"debug", [] { return long(g_qib_debug); }, 0},
    };
    for (const Case &c : cases) {
        qib(c.set);
        EXPECT_EQ(c.read(), c.stored) << c.set;
    }
    // The loop does not clear the console, so this holds the output of all the rows together: the
    // two debug rows post one line each and the others are silent.
    EXPECT_EQ(lines(), (std::vector<std::string>{"turning on debugging", "turning off debugging"}));
    for (const char *restore : {"bpatcher 0", "modifiers 0", "userprefcfminstall 0", "disablecfmobjects 0"})
        qib(restore);

    // The first atom is the shortcut's name and the rest are joined with spaces into its text.
    qib("shortcut qibtablezz hello world");
    qib("shortcut qibtableyy"); // one atom: no entry
    t_symbol *text = nullptr;
    EXPECT_EQ(shortcut_interrogate("qibtablezz", &text), 1);
    ASSERT_TRUE(text);
    EXPECT_STREQ(text->s_name, "hello world");
    EXPECT_EQ(shortcut_interrogate("qibtableyy", &text), 0);
}

// While "notypeinfo" is on, a new file is created with no type.
TEST_F(qib_table, notypeinfo_creates_files_without_a_type)
{
    short folder = scratch_folder();
    ASSERT_NE(folder, 0);
    // Makes a file asking for the text type and answers the type found on disk afterwards. It
    // builds the path from dir_, so scratch_folder must have run first.
    auto create = [&](const char *name) {
        t_filehandle fh = nullptr;
        EXPECT_EQ(path_createsysfile(name, folder, kTypeText, &fh), 0);
        if (fh)
            sysfile_close(fh);
        return fs::get_type(dir_ + "/" + name);
    };
    // The first file doubles as a probe. Where the file system cannot keep a type, an untyped file
    // would prove nothing, so the test is skipped; it leaves before "notypeinfo" is turned on, and
    // nothing needs putting back.
    if (create("typed.txt") != kTypeText)
        GTEST_SKIP() << "the scratch folder keeps no extended attributes";
    qib("notypeinfo 1");
    EXPECT_EQ(create("untyped.txt"), 0u);
    qib("notypeinfo 0");
}

// Start-up binds "#N" to the registry, "qib" to the application object and "g_qib_newest" to
// the newest object's variable.
TEST_F(qib_table, start_up_binds_the_program_symbols)
{
    EXPECT_EQ(symbol_thing(gensym("#N")), g_qib_qnewobj);
    t_object *app = symbol_thing(gensym("qib"));
    ASSERT_TRUE(app);
    EXPECT_EQ(ob_name(app), gensym("qib"));
    // Compared as plain addresses, because the symbol is bound to the variable itself and not to
    // the object the variable points to.
    EXPECT_EQ(reinterpret_cast<void *>(symbol_thing(gensym("g_qib_newest"))),
              reinterpret_cast<void *>(&g_qib_newest));
    // The binding is no object: a message sent to it is refused, not delivered.
    eval("g_qib_newest bang;");
    ASSERT_EQ(lines().size(), 1u) << text();
    EXPECT_NE(lines()[0].find("corrupt object"), std::string::npos) << text();
}

// With "debug 1" a delay posts each bang and the loadbang queue posts its runs; with "debug 0"
// nothing.
TEST_F(qib_table, debug_switch_posts_delay_and_loadbang_lines)
{
    const std::string doc = std::string(QIB_FIXTURES) + "/app/debug_loadbang.pat";
    auto has = [](const std::vector<std::string> &got, const std::string &line) {
        return std::find(got.begin(), got.end(), line) != got.end();
    };
    // The pass with debugging off comes last, so the switch is left off for later tests.
    for (int on : {1, 0}) {
        SCOPED_TRACE(on);
        qib("debug " + std::to_string(on));
        t_object *del = eval("#N delay 10;");
        ASSERT_TRUE(del);
        // Drops the line that the debug switch itself posts, which would otherwise spoil the exact
        // comparison below.
        console_clear();
        typedmess(del, ps_bang, 0, nullptr);
        // Freed right after the bang, so only what the bang posts at once is compared and the
        // delay cannot fire into the second half of the pass.
        freeobject(del);
        EXPECT_EQ(lines(), on ? std::vector<std::string>{"delay_bang  0"} : std::vector<std::string>{});

        console_clear();
        // The document is opened afresh in each pass, because its loadbang runs on opening.
        void *p = app_opendocument(doc);
        ASSERT_TRUE(p) << text();
        std::vector<std::string> got = lines();
        // Position of the first matching line, or the size of the list when there is none. A
        // missing line therefore sorts after the ones that were found.
        auto at = [&](const std::string &line) {
            return std::find(got.begin(), got.end(), line) - got.begin();
        };
        // The loadbang has to arrive in both passes; the switch may only add lines around it,
        // never change what the patcher does.
        EXPECT_TRUE(has(got, "lb: bang")) << text();
        EXPECT_EQ(has(got, "loadbang_clearqueue"), on == 1) << text();
        EXPECT_EQ(has(got, "loadbang_dequeue..."), on == 1) << text();
        if (on) {
            // The queue's start is posted first, then the run of an entry, and only then the bang
            // that the entry causes.
            EXPECT_LT(at("loadbang_clearqueue"), at("loadbang_dequeue..."));
            EXPECT_LT(at("loadbang_dequeue..."), at("lb: bang"));
        }
        freeobject(p);
    }
}

// The module's URL helpers, which nothing in the program calls yet.
TEST_F(qib_table, url_helpers_escape_what_a_url_cannot_hold)
{
    std::string out;
    // Escaped bytes become a percent sign and two upper-case hex digits, so a space gives %20 and
    // the byte 8E gives %8E without any change of character set. The percent sign is escaped too,
    // to %25, so text that is already encoded would be encoded twice.
    EXPECT_EQ(qib_urlencode("a b<#>%~()\x8E\x7F\t{}|\\^[]ok", &out), 0);
    EXPECT_EQ(out, "a%20b%3C%23%3E%25%7E%28%29%8E%7F%09%7B%7D%7C%5C%5E%5B%5Dok");
    std::string url;
    // Colons separate folders in the given path and become slashes, while a slash inside a name is
    // escaped: "a/b c" turns into "a%2Fb%20c". The volume name stays as the first folder, and the
    // colon at the end leaves a closing slash.
    EXPECT_EQ(qib_localpath2url("Macintosh HD:a/b c:", &url), 0);
    EXPECT_EQ(url, "file:///Macintosh%20HD/a%2Fb%20c/");
    EXPECT_EQ(qib_urlencode(nullptr, &out), -1);
    EXPECT_EQ(qib_urlencode("x", nullptr), -1);
    EXPECT_EQ(qib_localpath2url(nullptr, &url), -1);
    EXPECT_EQ(qib_localpath2url("x", nullptr), -1);
}

} // namespace
} // namespace qib::test
