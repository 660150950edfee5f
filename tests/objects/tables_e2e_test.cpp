// Tables end to end in the started program: a patcher holding an embedded table, its save lines,
// its editor window drawn into with the mouse on the headless host, the table object's messages,
// table files read, written and opened as documents.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "qib_program.h"

#include "files/loader.h"
#include "flow/qelem.h"
#include "objects/expr_lang.h"
#include "objects/table_record.h"
#include "platform/files/posix_fs.h"
#include "patcher/upcalls.h"
#include "toolkit/window.h"
#include "toolkit/window_owner.h"

namespace qib::test {
namespace {

const std::string kErr = "\u2022 error: ";
const std::string kWarn = "\u2022 warning: ";

using objects::t_table;
using objects::t_tabwind;
using objects::tabwind_get;
using objects::tabwind_named;
using objects::tabwind_size;

// The connect lines number the boxes from the last one back: table is 2, print v is 1 and print
// changed is 0. So "connect 2 0 1 0" joins the table's first outlet to print v, and "connect 2 1 0
// 0" joins its second outlet to print changed. Reordering the boxes would break these numbers. The
// flags word 970016 splits as 97, 00 and 16: horizontal zoom code, vertical zoom code, and the
// rest.
const char *const kTablePatcher = "qib v2;\n"
                                  "#N vpatcher 20 40 420 340;\n"
                                  "#N vtable 4 40 60 250 227 970016 128 t;\n"
                                  "#T set 0 10 20 30 40;\n"
                                  "#P newobj 50 50 40 196617 table t;\n"
                                  "#P newex 50 100 60 196617 print v;\n"
                                  "#P newex 150 100 60 196617 print changed;\n"
                                  "#P connect 2 0 1 0;\n"
                                  "#P connect 2 1 0 0;\n"
                                  "#P pop;\n";

// Fixture for tests that load a patcher from text, find its table record by name, then drive it by
// messages or the headless mouse and check the console lines or the record itself. Each patcher
// loaded through load() is freed at teardown; objects a test makes in other ways must be released
// by that test.
class tables_e2e : public StartedProgram {
protected:
    void TearDown() override
    {
        // A patcher may already be gone by now, so each pointer is checked for being live before
        // it is freed. This has to come before the base teardown, while the program is still there
        // to free objects.
        for (void *p : loaded_)
            if (is_live_object(p))
                freeobject(p);
        StartedProgram::TearDown();
    }
    // Goes through a real file in the test's folder, so the whole loading path runs. A failed load
    // returns null and is not recorded, which is why callers assert on the result.
    t_patcher *load(const std::string &name, const std::string &bytes)
    {
        write_file(name, bytes);
        auto *p = static_cast<t_patcher *>(fileload(name.c_str(), folder_));
        if (p)
            loaded_.push_back(p);
        return p;
    }
    // Picks the selector from the first atom, as typed text would: "set 0 77" becomes "set" with
    // two arguments, "3 9" becomes a "list" of two, and a lone number becomes "int". A lone "2.9"
    // also goes as "int", with its float atom unchanged, so the receiver does the truncation. The
    // text must hold at least one atom and no more than 300.
    static void send(void *to, const std::string &msg)
    {
        std::vector<t_atom> a(300);
        long n = strtoatoms_sized(msg.c_str(), static_cast<long>(msg.size()), a.data(), 300);
        a.resize(static_cast<size_t>(n));
        if (a[0].a_type == A_SYM)
            typedmess(to, a[0].a_w.w_sym, static_cast<short>(a.size() - 1), a.data() + 1);
        else if (a.size() > 1)
            typedmess(to, gensym("list"), static_cast<short>(a.size()), a.data());
        else
            typedmess(to, gensym("int"), 1, a.data());
    }
    // Sends and then runs what the message handed to the low-priority queue ("read", "write").
    static void send_now(void *to, const std::string &msg)
    {
        send(to, msg);
        queue_flush();
    }
    static std::vector<t_atom_long> values(t_tabwind *w)
    {
        std::vector<t_atom_long> v;
        for (t_atom_long i = 0; i < tabwind_size(w); ++i)
            v.push_back(tabwind_get(w, i));
        return v;
    }
    static host::HeadlessHost &host() { return *host::headless(); }
    // Turns a position inside the window into the screen position that the host's click and drag
    // take, so the tests stay independent of where the window was placed.
    static t_point global(t_wind *w, int h, int v) { return host::make_point(w->w_x1 + h, w->w_y1 + v); }

    std::vector<void *> loaded_;
};

TEST_F(tables_e2e, embedded_table_reads_saves_and_draws_with_the_pencil)
{
    t_patcher *p = load("tab.pat", kTablePatcher);
    ASSERT_NE(p, nullptr) << text();
    t_tabwind *w = tabwind_named(gensym("t"));
    ASSERT_NE(w, nullptr) << text();
    t_table *t = w->w_reftab;
    ASSERT_NE(t, nullptr);
    // A number reads the value at that index, so 1 gives 20; "sum" adds 10, 20, 30 and 40.
    send(t, "1");
    send(t, "sum");
    EXPECT_EQ(count("v: 20"), 1) << text();
    EXPECT_EQ(count("v: 100"), 1) << text();

    // Saved in a later event and before the window is opened: the three lines come back as read.
    evnum_incr();
    std::string saved = patcher_text(p);
    EXPECT_NE(saved.find("#N vtable 4 40 60 250 227 970016 128 t;"), std::string::npos) << saved;
    EXPECT_NE(saved.find("#T set 0 10 20 30 40;"), std::string::npos) << saved;
    EXPECT_NE(saved.find("#P newobj 50 50 40 196617 table t;"), std::string::npos) << saved;
    // The record's line and its values have to precede the box that refers to them, the same order
    // in which the patcher text was read.
    EXPECT_LT(saved.find("#N vtable"), saved.find("#T set"));
    EXPECT_LT(saved.find("#T set"), saved.find("#P newobj 50 50 40 196617 table t;"));

    send(t, "open");
    ASSERT_TRUE(w->w_wind->w_vis);
    host().flush_updates();
    // The zoom is a power of two: 3 means 8 pixels for each index, which the drag positions below
    // rely on.
    EXPECT_EQ(w->w_xzoom, 3);
    console_clear();
    // From index 0 on its value 10 to index 3 at value 100.
    host().drag(global(w->w_wind, 32, 129), global(w->w_wind, 56, 39));
    // The graph starts at pixel 32, so 56 is index (56 - 32) / 8 = 3. Heights count up from 12 +
    // 127 = 139, so 129 is value 10 and 39 is value 100. The indexes the drag passes over are
    // filled in along the line, in steps of 30, and the whole drag reports a single change.
    EXPECT_EQ(values(w), (std::vector<t_atom_long>{10, 40, 70, 100}));
    EXPECT_EQ(count("changed: bang"), 1) << text();
    EXPECT_TRUE(w->w_wind->w_dirty);
}

TEST_F(tables_e2e, table_object_messages)
{
    t_patcher *p = load("msgs.pat", "qib v2;\n#N vpatcher 20 40 420 340;\n"
                                    "#P newex 50 50 40 196617 table m;\n"
                                    "#P newex 50 100 60 196617 print v;\n"
                                    "#P newex 150 50 40 196617 table m;\n"
                                    "#P connect 2 0 1 0;\n#P pop;\n");
    ASSERT_NE(p, nullptr) << text();
    t_tabwind *w = tabwind_named(gensym("m"));
    ASSERT_NE(w, nullptr);
    // The box read last stands at the head of the record's list, so the next one is the box read
    // first. Only that one is wired to print, so the cases must be sent to it for any output to
    // appear.
    t_table *second = w->w_reftab, *first = second->t_nextref;
    ASSERT_NE(first, nullptr);
    // A table named only in its box, with no stored record, starts with 128 values.
    EXPECT_EQ(tabwind_size(w), 128);

    struct Case {
        const char *setup; // sent first (semicolons separate messages), output ignored
        const char *msg;
        // The exact console lines expected, in order; an empty list means the message must print
        // nothing.
        std::vector<std::string> out;
    };
    // The rows share one table and run in order, so a row with no setup depends on what earlier
    // rows left behind. Indexes are limited to the table: with four values, -5 reads index 0 and
    // 99 reads index 3. "in1 7" holds a value that the next index stores silently. "next" and
    // "prev" put out the current value before moving, and wrap at the ends. For the bits, 165 is
    // 10100101: four bits from bit 7 down are 1010, or 10, and setting them to 15 gives 11110101,
    // or 245.
    const std::vector<Case> cases = {
        {"size 4;set 0 0 1 2 3", "2", {"v: 2"}},
        {"", "-5", {"v: 0"}},
        {"", "99", {"v: 3"}},
        {"in1 7", "1", {}},
        {"", "1", {"v: 7"}},
        {"cancel", "2.9", {"v: 2"}},
        {"", "list 3 9", {}},
        {"", "3", {"v: 9"}},
        {"", "list x 5", {}},
        {"", "0", {"v: 5"}},
        {"set 0 1 0 3 0;size 3", "quantile 0", {"v: 0"}},
        {"", "quantile 16384", {"v: 2"}},
        {"", "fquantile 0.2", {"v: 0"}},
        {"size 4;set 0 10 20 30 40", "inv 25", {"v: 1"}},
        {"", "inv 30", {"v: 2"}},
        {"", "inv 5", {"v: 0"}},
        {"", "inv 99", {"v: 3"}},
        {"", "sum", {"v: 100"}},
        {"", "length", {"v: 4"}},
        {"", "min", {"v: 10"}},
        {"", "max", {"v: 40"}},
        {"goto 2", "next", {"v: 30"}},
        {"", "next", {"v: 40"}},
        {"", "next", {"v: 10"}},
        {"goto 0;prev", "prev", {"v: 40"}},
        {"goto 0", "prev", {"v: 10"}},
        {"", "prev", {"v: 40"}},
        {"", "dump 1 2", {"v: 20", "v: 30"}},
        {"", "dump 2 1", {kErr + "table: dump: bad arguments"}},
        {"", "dump -3 1", {"v: 10", "v: 20"}},
        {"", "dump 2 99", {"v: 30", "v: 40"}},
        {"", "dump x", {"v: 10", "v: 20", "v: 30", "v: 40"}},
        {"set 0 165", "getbits 0 7 4", {"v: 10"}},
        {"setbits 0 7 4 15", "0", {"v: 245"}},
        {"setbits 0 99 99 1", "getbits 0 40 40", {"v: 1"}},
        {"", "getbits 9 7 4", {}},
        {"load;5;6;7;8;9", "normal", {}},
        {"", "dump", {"v: 5", "v: 6", "v: 7", "v: 8"}},
        {"", "send", {kErr + "table: missing or incorrect arguments to send"}},
        {"size 0", "length", {"v: 1"}},
        {"tabrange 1;size 6;set 5 1 2 3", "5", {"v: 1"}},
        {"", "set 2 1 x 3", {kErr + "tabwind: bad input"}},
        {"", "2", {"v: 1"}},
        {"", "3", {"v: 0"}},
        {"", "set x 1", {kErr + "tabwind_set: bad onset"}},
    };
    for (const Case &c : cases) {
        std::string setup = c.setup;
        // An empty setup skips the loop altogether; otherwise the last piece, which has no
        // semicolon after it, is sent before the loop ends.
        for (size_t at = 0; !setup.empty();) {
            size_t semi = setup.find(';', at);
            std::string m = setup.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
            send(first, m);
            if (semi == std::string::npos)
                break;
            at = semi + 1;
        }
        // Drops whatever the setup printed, so that only the tested message's output is compared.
        console_clear();
        send(first, c.msg);
        EXPECT_EQ(lines(), c.out) << c.setup << " / " << c.msg;
    }
    // The "tabrange 1" in the cases was raised to 2, the smallest range taken here.
    EXPECT_EQ(w->w_range, 2);

    // The second box reads what the first stored.
    send(first, "set 0 77");
    console_clear();
    typedmess(second, gensym("length"), 0, nullptr);
    EXPECT_EQ(tabwind_get(w, 0), 77);

    // "bang" never draws an index of weight 0; "send ... length" reaches the receiver's int.
    send(first, "size 3");
    send(first, "set 0 1 0 3");
    // A fixed seed makes the 400 draws repeatable.
    rand_setseed(33);
    std::vector<int> seen(3);
    for (int i = 0; i < 400; ++i) {
        console_clear();
        send(first, "bang");
        ASSERT_EQ(lines().size(), 1u);
        // The line ends in the drawn index, and with three values that is a single digit from 0 to
        // 2.
        seen[static_cast<size_t>(lines()[0].back() - '0')]++;
    }
    EXPECT_EQ(seen[1], 0);
    // The weights 1, 0 and 3 add up to 4, so about 100 draws should give index 0 and about 300
    // index 2. The limits are loose enough to catch a wrong weighting without depending on the
    // exact sequence.
    EXPECT_GT(seen[0], 40);
    EXPECT_GT(seen[2], 200);

    t_object *print = nullptr;
    for (t_box *b = p->p_box; b; b = b->b_next)
        if (b->b_firstin && ob_name(b->b_firstin) == gensym("print"))
            print = b->b_firstin;
    ASSERT_NE(print, nullptr);
    // "send" finds its receiver through the object bound to the name, so the print object is bound
    // by hand.
    symbol_setthing(gensym("rcv"), print);
    console_clear();
    send(first, "send rcv length");
    send(first, "send rcv 2");
    // Both lines read 3 for different reasons: the first is the table's length, the second its
    // value at index 2.
    EXPECT_EQ(lines(), (std::vector<std::string>{"v: 3", "v: 3"}));
    // The binding must go before teardown frees the patcher, or the symbol would keep pointing at
    // a freed print object.
    symbol_setthing(gensym("rcv"), nullptr);
}

TEST_F(tables_e2e, names_shared_taken_and_embedded_lines_written_once)
{
    // A name bound to something else.
    t_object *other = reinterpret_cast<t_object *>(binbuf_new());
    symbol_setthing(gensym("taken"), other);
    t_patcher *p = load("taken.pat", "qib v2;\n#N vpatcher 20 40 420 340;\n"
                                     "#P newex 50 50 40 196617 table taken;\n#P pop;\n");
    // A refused name is reported on the console, but the patcher itself still loads.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(count(kErr + "taken: already exists"), 1) << text();
    // Unbound first, so that the name never points at the freed object.
    symbol_setthing(gensym("taken"), nullptr);
    freeobject(other);

    // A signed, embedded, hidden 300-value table at 2:1 zoom-out, shared by two boxes.
    std::string big = "qib v2;\n#N vpatcher 20 40 420 340;\n#N vtable 300 40 60 450 300 10018 100 big;\n";
    big += "#P newobj 50 50 40 196617 table big;\n";
    big += "#N vtable 300 40 60 450 300 10018 100 big;\n#P newobj 150 50 40 196617 table big;\n#P pop;\n";
    t_patcher *q = load("big.pat", big);
    ASSERT_NE(q, nullptr) << text();
    t_tabwind *w = tabwind_named(gensym("big"));
    ASSERT_NE(w, nullptr);
    // Fills in -150 to 149. The values go past the stated range of 100 and must still be saved in
    // full.
    for (int i = 0; i < 300; ++i)
        objects::tabwind_fixfix(w, i, i - 150);
    evnum_incr();
    std::string saved = patcher_text(q);
    size_t first_line = saved.find("#N vtable 300 40 60 450 300 10018 100 big;");
    ASSERT_NE(first_line, std::string::npos) << saved;
    // Two boxes refer to the record, yet its line may appear only once; the search resumes just
    // past the start of the first match.
    EXPECT_NE(saved.find("#N vtable 300 40 60 450 300 10018 100 big;", first_line + 10), std::string::npos);
    size_t count_sets = 0;
    std::vector<long> onsets;
    for (size_t at = saved.find("#T set "); at != std::string::npos; at = saved.find("#T set ", at + 1)) {
        ++count_sets;
        // The offset 7 skips "#T set " to reach the onset number.
        onsets.push_back(std::strtol(saved.c_str() + at + 7, nullptr, 10));
    }
    // Values are saved in runs of 128, so 300 of them take three lines: 128, 128 and 44.
    EXPECT_EQ(onsets, (std::vector<long>{0, 128, 256}));
    size_t last = saved.rfind("#T set 256 ");
    std::string tail = saved.substr(last, saved.find(';', last) - last);
    // The last line has 3 leading words and 44 values, which makes 47 words with 46 spaces between
    // them.
    EXPECT_EQ(std::count(tail.begin(), tail.end(), ' '), 3 + 44 - 1);
    EXPECT_NE(saved.find("#T set 0 -150 -149"), std::string::npos);
}

TEST_F(tables_e2e, table_files_read_write_and_open_as_documents)
{
    write_file("three", "table 1 2 3;");
    t_patcher *p = load("reader.pat", "qib v2;\n#N vpatcher 20 40 420 340;\n"
                                      "#P newex 50 50 40 196617 table r;\n#P pop;\n");
    ASSERT_NE(p, nullptr);
    t_tabwind *w = tabwind_named(gensym("r"));
    ASSERT_NE(w, nullptr);
    console_clear();
    // "read" is handed to the low-priority queue, so a plain send would leave the values unchanged
    // at the next check.
    send_now(w->w_reftab, "read three");
    EXPECT_EQ(values(w), (std::vector<t_atom_long>{1, 2, 3}));
    // The semicolon in the file is the extra item: it earns a warning, but the three values are
    // still taken and the table shrinks to fit them.
    EXPECT_EQ(count(kWarn + "extra baggage after table"), 1) << text();
    write_file("notable", "other 1 2 3");
    console_clear();
    send_now(w->w_reftab, "read notable");
    EXPECT_EQ(count(kErr + "notable: not a function table"), 1) << text();
    // A file that does not begin with "table" is rejected before the old contents are touched.
    EXPECT_EQ(tabwind_size(w), 3);

    // Opened as a document: a table window of its values, titled with the file's name.
    write_file("doc.table", "table 5 6 7 8");
    void *r = app_opendocument(dir_ + "/doc.table");
    ASSERT_NE(r, nullptr) << text();
    ASSERT_TRUE(objects::istabwind(r));
    auto *doc = static_cast<t_tabwind *>(r);
    EXPECT_EQ(values(doc), (std::vector<t_atom_long>{5, 6, 7, 8}));
    ASSERT_TRUE(doc->w_wind->w_vis);
    EXPECT_EQ(doc->w_wind->w_x2 - doc->w_wind->w_x1, 130);
    EXPECT_EQ(doc->w_wind->w_y2 - doc->w_wind->w_y1, 167);
    EXPECT_EQ(host().title(doc->w_wind->w_wptr), "doc.table");

    // "write" through the save dialog writes a file that reads back to the same values.
    host().answer_file(dir_ + "/written", 0);
    objects::tabwind_write(doc);
    std::string written = read_file("written");
    EXPECT_NE(written.find("table 5 6 7 8"), std::string::npos) << written;
    send_now(w->w_reftab, "read written");
    EXPECT_EQ(values(w), (std::vector<t_atom_long>{5, 6, 7, 8}));

    // A failed save leaves the window dirty.
    objects::tabwind_fixfix(doc, 0, 9);
    ASSERT_TRUE(doc->w_wind->w_dirty);
    fs::fail_write_after(0);
    EXPECT_NE(wind_save(doc->w_wind), 0);
    // Switches the forced failure off again, so later file writes work normally.
    fs::fail_write_after(-1);
    EXPECT_TRUE(doc->w_wind->w_dirty);
    doc->w_wind->w_dirty = 0;
    // This window belongs to no loaded patcher, so teardown would not free it and the test closes
    // it here.
    wind_close(doc->w_wind);
}

TEST_F(tables_e2e, editor_copy_paste_and_clear)
{
    t_patcher *p = load("ed.pat", "qib v2;\n#N vpatcher 20 40 420 340;\n"
                                  "#N vtable 16 40 60 250 227 18 128 ed;\n"
                                  "#P newobj 50 50 40 196617 table ed;\n#P pop;\n");
    ASSERT_NE(p, nullptr);
    t_tabwind *w = tabwind_named(gensym("ed"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->w_xzoom, 2); // 16 values fit at 4 pixels each
    for (int i = 0; i < 16; ++i)
        objects::tabwind_fixfix(w, i, i);
    w->w_selstart = 0;
    // The end of a selection is exclusive: 0 to 13 covers the values 0 to 12.
    w->w_selend = 13;
    wind_send(w->w_wind, "copy", nullptr);
    std::string clip;
    ASSERT_TRUE(g_patcher_up.clipboard_text_get(clip));
    // Ten values go on a line, the tenth followed by a return in place of its space; a last,
    // shorter line keeps its trailing space.
    EXPECT_EQ(clip, "0 1 2 3 4 5 6 7 8 9\r10 11 12 ");

    g_patcher_up.clipboard_text_put("5 -3 x");
    // An empty selection is an insertion point, so the paste adds to the table and replaces
    // nothing: 16 + 3 = 19 values. The "x" counts as a 0, and the fourth value is the old first
    // one.
    w->w_selstart = w->w_selend = 0;
    wind_send(w->w_wind, "paste", nullptr);
    std::vector<t_atom_long> v = values(w);
    ASSERT_EQ(v.size(), 19u);
    EXPECT_EQ(std::vector<t_atom_long>(v.begin(), v.begin() + 4), (std::vector<t_atom_long>{5, -3, 0, 0}));
    // The selection's end moves to just after the pasted values.
    EXPECT_EQ(w->w_selend, 3);

    w->w_selstart = 0;
    w->w_selend = tabwind_size(w);
    wind_send(w->w_wind, "clr", nullptr);
    // Removing everything still leaves one value, a 0, matching the length of 1 that "size 0"
    // gives.
    EXPECT_EQ(values(w), (std::vector<t_atom_long>{0}));
}

TEST_F(tables_e2e, editor_palette_tools_and_zoom_buttons)
{
    t_patcher *p = load("zoom.pat", "qib v2;\n#N vpatcher 20 40 420 340;\n"
                                    "#N vtable 4096 40 60 250 227 17 128 z;\n"
                                    "#P newobj 50 50 40 196617 table z;\n#P pop;\n");
    ASSERT_NE(p, nullptr);
    t_tabwind *w = tabwind_named(gensym("z"));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->w_wind->w_vis);
    host().flush_updates();
    EXPECT_EQ(w->w_xshift, 0);
    // Zooming out steps 1:2 ... 1:64 and stops; zooming in goes back through 1:1 to 8:1.
    for (int i = 0; i < 8; ++i)
        host().click(global(w->w_wind, 16, 116));
    EXPECT_EQ(w->w_xshift, 6);
    // Six clicks undo the shift and three more reach a zoom of 3, or 8:1; the last three must do
    // nothing.
    for (int i = 0; i < 12; ++i)
        host().click(global(w->w_wind, 4, 116));
    EXPECT_EQ(w->w_xshift, 0);
    EXPECT_EQ(w->w_xzoom, 3);
    EXPECT_EQ(w->w_xdisp, 128);

    // The select tool: a drag over the graph selects from the smaller to the larger index.
    host().click(global(w->w_wind, 11, 30));
    EXPECT_EQ(w->w_selmode, 1);
    // The offset is in pixels, and at 8:1 dividing it by 8 gives the index at the graph's left
    // edge.
    const t_atom_long base = w->w_xoff / 8; // zooming kept the middle index in the middle
    EXPECT_GT(base, 0);
    // Dragged from right to left, from index base + 5 to base + 2. The selection still runs
    // upwards, and its exclusive end is base + 6.
    host().drag(global(w->w_wind, 32 + 8 * 5, 50), global(w->w_wind, 32 + 8 * 2, 60));
    EXPECT_EQ(w->w_selstart, base + 2);
    EXPECT_EQ(w->w_selend, base + 6);
    // A double click on the select tool selects everything.
    host().click(global(w->w_wind, 11, 30));
    host().click(global(w->w_wind, 11, 30));
    EXPECT_EQ(w->w_selend - w->w_selstart, 4096);

    // The line tool draws from where the last drawing ended.
    host().click(global(w->w_wind, 11, 90));
    EXPECT_EQ(w->w_selmode, 4);
    // Sets the line's starting index by hand, because nothing has been drawn in this window yet.
    w->w_dragx = base;
    host().click(global(w->w_wind, 32 + 8 * 4, 12 + 127 - 40));
    EXPECT_EQ(tabwind_get(w, base + 4), 40);
    // Halfway along a line from 0 at base to 40 at base + 4.
    EXPECT_EQ(tabwind_get(w, base + 2), 20);

    std::string why;
    EXPECT_TRUE(host().snapshot_png(w->w_wind->w_wptr, dir_ + "/z.png", &why)) << why;
}

TEST_F(tables_e2e, reads_on_another_thread_while_the_main_thread_resizes)
{
    t_patcher *p = load("race.pat", "qib v2;\n#N vpatcher 20 40 420 340;\n"
                                    "#P newex 50 50 40 196617 table race;\n#P pop;\n");
    ASSERT_NE(p, nullptr);
    t_tabwind *w = tabwind_named(gensym("race"));
    ASSERT_NE(w, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    // Reads by all three routes, by name as an expression does, by index and as a sum, while the
    // record is being resized. No value is checked, since the size at the moment of a read is
    // unknown; the test is that the reads survive.
    std::thread reader([&] {
        objects::ex_ex index{}, result{};
        index.ex_type = objects::EX_INT;
        while (!stop) {
            // Indexes run up to 4999 while the size moves between 1 and 5000, so many reads fall
            // past the current end.
            index.ex_cont.v_int = static_cast<int32_t>(reads % 5000);
            objects::qib_ex_tab(gensym("race"), &index, &result);
            tabwind_get(w, reads % 5000);
            objects::tabwind_sum(w, 0, -1);
            ++reads;
        }
    });
    for (int i = 0; i < 300; ++i)
        objects::tabwind_dosize(w, 1 + (i * 37) % 5000);
    // The resizes may finish before the reader has properly started, so this waits until it has
    // really run.
    while (reads < 100)
        std::this_thread::yield();
    stop = true;
    // The thread uses this function's locals by reference, so it must be joined before they go out
    // of scope.
    reader.join();
    EXPECT_GT(reads.load(), 0);
}

TEST_F(tables_e2e, vtable_words_and_their_save_line)
{
    struct Case {
        const char *words;
        // A zoom-in is saved as 100 less its power of two: 98 is 4x and 97 is 8x. That is why 16
        // values with no horizontal code come back as 98 and 4 values as 97.
        long size, range, xcode, ycode; // as saved again
        bool default_place;
        const char *name;
    };
    const std::vector<Case> cases = {
        {"16 40 60 250 227 9800 128 vz", 16, 128, 98, 98, false, "vz"}, // 4x vertical zoom-in
        {"8 10 10 40 40 0 64", 8, 64, 97, 0, true, nullptr},            // too small a window
        {"0 -5 60 250 227 5200 0", 1, 1, 97, 97, true, nullptr},        // 52 is -48, limited to -3
        {"", 128, 128, 0, 0, true, nullptr},
        {"4 40 60 250 227 10000", 4, 128, 97, 0, false, nullptr}, // a code too far out is limited
    };
    for (const Case &c : cases) {
        std::vector<t_atom> a(32);
        long n = strtoatoms_sized(c.words, static_cast<long>(std::strlen(c.words)), a.data(), 32);
        // The row with no words must produce an object with no arguments, so a count below zero is
        // taken as none.
        a.resize(static_cast<size_t>(std::max<long>(n, 0)));
        t_object *x = make_through_registry(gensym("vtable"), static_cast<short>(a.size()), a.data());
        ASSERT_NE(x, nullptr) << c.words;
        t_tabwind *w = reinterpret_cast<t_table *>(x)->t_tabwin;
        EXPECT_EQ(tabwind_size(w), c.size) << c.words;
        EXPECT_EQ(w->w_range, c.range) << c.words;
        if (!c.default_place) {
            EXPECT_EQ(w->w_wind->w_x1, 40) << c.words;
            EXPECT_EQ(w->w_wind->w_y1, 60) << c.words;
        } else {
            // The too-small window asked for a left edge of 10, so any other edge shows that the
            // request was dropped.
            EXPECT_NE(w->w_wind->w_x1, 10) << c.words;
        }
        t_binbuf *b = binbuf_new();
        objects::tabwind_savit(w, gensym("vtable"), b);
        std::vector<t_atom> line;
        binbuf_decode(b, line);
        // The saved line holds "#N", "vtable", the size, four window edges, the flags, the range
        // and then the name, which puts the flags at 7 and the range at 8. Without a name, entry 9
        // is the closing semicolon, which is not a symbol.
        ASSERT_GE(line.size(), 10u) << c.words;
        EXPECT_EQ(line[7].a_w.w_long / 10000, c.xcode) << c.words;
        EXPECT_EQ(line[7].a_w.w_long / 100 % 100, c.ycode) << c.words;
        EXPECT_EQ(line[8].a_w.w_long, c.range) << c.words;
        EXPECT_EQ(line[9].a_type == A_SYM, c.name != nullptr) << c.words;
        freeobject(b);
        freeobject(x);
    }
}

TEST_F(tables_e2e, info_brings_the_window_to_the_front)
{
    // The embedded table's window starts hidden; "info" shows it before opening the inspector.
    t_patcher *p = load("info.pat", kTablePatcher);
    ASSERT_NE(p, nullptr) << text();
    t_tabwind *w = tabwind_named(gensym("t"));
    ASSERT_NE(w, nullptr);
    ASSERT_FALSE(w->w_wind->w_vis);
    console_clear();
    method info = zgetfn(&w->w_reftab->t_ob, gensym("info"));
    ASSERT_NE(info, nullptr);
    info(w->w_reftab);
    queue_flush();
    EXPECT_TRUE(w->w_wind->w_vis);
}

TEST_F(tables_e2e, refer_value_of_and_the_inspector_state)
{
    t_patcher *p = load("refer.pat", "qib v2;\n#N vpatcher 20 40 420 340;\n"
                                     "#P newex 50 50 40 196617 table ra;\n"
                                     "#P newex 150 50 40 196617 table rb;\n#P pop;\n");
    ASSERT_NE(p, nullptr) << text();
    t_tabwind *a = tabwind_named(gensym("ra")), *b = tabwind_named(gensym("rb"));
    ASSERT_TRUE(a && b);
    t_table *x = a->w_reftab;
    send(b->w_reftab, "size 3");
    send(b->w_reftab, "set 0 4 5 6");

    // "setvalueof" writes from index 0, "getvalueof" hands back every value.
    auto setv = zgetfn(&x->t_ob, gensym("setvalueof"));
    auto getv = zgetfn(&x->t_ob, gensym("getvalueof"));
    ASSERT_TRUE(setv && getv);
    std::vector<t_atom> in(3);
    for (size_t i = 0; i < in.size(); ++i)
        atom_setlong(&in[i], static_cast<t_atom_long>(i + 7));
    // Both methods return 0 on success.
    EXPECT_EQ(call_method<long(t_table *, long, t_atom *)>(setv, x, 3, in.data()), 0);
    long n = 0;
    t_atom *out = nullptr;
    EXPECT_EQ(call_method<long(t_table *, long *, t_atom **)>(getv, x, &n, &out), 0);
    ASSERT_EQ(n, 128);
    EXPECT_EQ(atom_getlong(&out[0]), 7);
    EXPECT_EQ(atom_getlong(&out[2]), 9);
    EXPECT_EQ(atom_getlong(&out[3]), 0);
    // "getvalueof" was given a null pointer and allocated the array itself, so the caller has to
    // free it, with the size worked out from the returned count.
    freebytes(out, sizeof(t_atom) * static_cast<size_t>(n));

    // "refer" to an unknown name changes nothing; to another table, the object leaves its record
    // (freed with its last reference) and writes into the other one.
    send(x, "refer nosuch");
    EXPECT_EQ(x->t_tabwin, a);
    send(x, "refer rb");
    EXPECT_EQ(x->t_tabwin, b);
    EXPECT_EQ(b->w_wind->w_refcount, 2);
    // The object was the only user of "ra", so that record and its name are gone, and the pointer
    // a must not be used from here on.
    EXPECT_EQ(tabwind_named(gensym("ra")), nullptr) << text();
    send(x, "list 0 42");
    EXPECT_EQ(values(b), (std::vector<t_atom_long>{42, 5, 6}));

    // The state the inspector reads: embedded, scratch, note names, signed, size, range.
    send(x, "flags 1 0 1 1");
    t_binbuf *state = binbuf_new();
    // "pstate" belongs to the record, not to the table object, so it is looked up and called on b.
    call_method<void(t_tabwind *, t_binbuf *)>(zgetfn(&b->w_ob, gensym("pstate")), b, state);
    std::vector<t_atom> line;
    binbuf_decode(state, line);
    ASSERT_EQ(line.size(), 8u); // and its semicolon
    EXPECT_EQ(line[0].a_w.w_sym, gensym("table"));
    std::vector<t_atom_long> got;
    for (size_t i = 1; i < 7; ++i)
        got.push_back(line[i].a_w.w_long);
    // The first four numbers repeat the "flags" arguments in order; 3 is the size set above and
    // 128 the default range.
    EXPECT_EQ(got, (std::vector<t_atom_long>{1, 0, 1, 1, 3, 128}));
    freeobject(state);
}

} // namespace
} // namespace qib::test
