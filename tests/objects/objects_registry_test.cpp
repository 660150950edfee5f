// Every name of the box-name registry, sent to "#N" with no arguments: what it makes or says.
#include "objects_test.h"

#include "app/qibobject.h"
#include "files/loader.h"
#include "midi/timecode/timecode.h"
#include "midi/objects/midi_objects.h"
#include "midi/seq/seq_object.h"
#include "timeline/timeline.h"

namespace qib {
void patcher_init();
}

namespace {

class objects_e2e_registry : public qib::test::ObjectsTest {
protected:
    // The base SetUp must run first: it starts the kernel, registers the built-in objects and puts
    // the scheduler on the manual clock. The calls after it add further groups of classes, and the
    // table's outcomes hold for this set of registrations.
    void SetUp() override
    {
        ObjectsTest::SetUp();
        qib::patcher_init();
        qib::loader_init();
        qib::qibobject_init();
        qib::midi::midi_objects_init(); // as start-up does, after the built-in objects
        qib::midi::timecode_init();
        qib::midi::seq_objects_init();
        qib::tl::timeline_register();
    }
};

// The two null pointers mean different things: a null made says that no object may result, while a
// null says stands for the standard refusal line. An empty says demands silence, so a row can
// expect no object and no message either, as "vnewex" does.
struct Expect {
    const char *name;
    const char *made; // class of the object made, or null for none
    const char *says; // the console text ("" for nothing); null: "NAME: No such object"
};

// Names whose classes come with later steps reach the loader and get the placeholder's line.
constexpr const char *kLater = nullptr;

// The class name can differ from the box name, since several names share a class: "t" makes a
// trigger, "list" a pack, "messfilt" a route and "fswap" a swap. Rows with an error text are names
// that refuse to make anything under these conditions, for example "send", which needs an
// argument, or "vbutton", which finds no patcher to sit in.
const Expect kTable[] = {
    {"anything", nullptr, kLater},
    {"patcher", "patcher", ""},
    {"vpatcher", "patcher", ""},
    {"vbutton", nullptr, "\u2022 error: getpatbox: bad patcher\n"},
    {"vtoggle", nullptr, "\u2022 error: getpatbox: bad patcher\n"},
    {"vslider", nullptr, "\u2022 error: getpatbox: bad patcher\n"},
    {"vmessage", nullptr, kLater},
    {"vnewobj", nullptr, kLater},
    {"vnewex", nullptr, ""},
    {"vnumber", nullptr, "\u2022 error: getpatbox: bad patcher\n"},
    {"vflonum", nullptr, "\u2022 error: getpatbox: bad patcher\n"},
    {"vinlet", nullptr, "\u2022 error: getpatbox: bad patcher\n"},
    {"voutlet", nullptr, "\u2022 error: getpatbox: bad patcher\n"},
    {"vcomment", nullptr, kLater},
    {"vpreset", "preset", ""},
    {"picture", "picture", ""},
    {"bpatcher", nullptr, ""},
    {"comlet", nullptr, ""},
    {"loadbang", "loadbang", ""},
    {"closebang", "closebang", ""},
    {"freebang", "freebang", ""},
    {"active", "active", ""},
    {"p", "patcher", ""},
    {"print", "print", ""},
    {"i", "int", ""},
    {"int", "int", ""},
    {"f", "float", ""},
    {"float", "float", ""},
    {"pack", "pack", ""},
    {"unpack", "unpack", ""},
    {"swap", "swap", ""},
    {"fswap", "swap", ""},
    {"trigger", "trigger", ""},
    {"t", "trigger", ""},
    {"pipe", "pipe", ""},
    {"list", "pack", ""},
    {"change", "change", ""},
    {"+", "+", ""},
    {"-", "-", ""},
    {"*", "*", ""},
    {"/", "/", ""},
    {">", ">", ""},
    {">=", ">=", ""},
    {"<", "<", ""},
    {"<=", "<=", ""},
    {"==", "==", ""},
    {"!=", "!=", ""},
    {"&", "&", ""},
    {"|", "|", ""},
    {"&&", "&&", ""},
    {"||", "||", ""},
    {"%", "%", ""},
    {"<<", "<<", ""},
    {">>", ">>", ""},
    {"metro", "metro", ""},
    {"gate", "gate", ""},
    {"del", "delay", ""},
    {"delay", "delay", ""},
    {"random", "random", ""},
    {"switch", "switch", ""},
    {"send", nullptr, "\u2022 error: #N: missing arguments for message \"send\"\n"},
    {"s", nullptr, "\u2022 error: #N: missing arguments for message \"s\"\n"},
    {"receive", "receive", ""},
    {"r", "receive", ""},
    {"value", nullptr, "\u2022 error: value: new: missing or bad arguments\n"},
    {"v", nullptr, "\u2022 error: value: new: missing or bad arguments\n"},
    {"line", "line", ""},
    {"timer", "timer", ""},
    {"abs", "abs", ""},
    {"bangbang", "bangbang", ""},
    {"b", "bangbang", ""},
    {"select", "select", ""},
    {"sel", "select", ""},
    {"expr", nullptr, "\u2022 error: expr: missing an expression\n"},
    {"pgmin", "pgmin", ""},
    {"pgmout", "pgmout", ""},
    {"bendin", "bendin", ""},
    {"bendout", "bendout", ""},
    {"touchin", "touchin", ""},
    {"touchout", "touchout", ""},
    {"ctlin", "ctlin", ""},
    {"ctlout", "ctlout", ""},
    {"notein", "notein", ""},
    {"noteout", "noteout", ""},
    {"midiout", "midiout", ""},
    {"midiin", "midiin", ""},
    {"sysexin", "sysexin", ""},
    {"rtin", "rtin", ""},
    {"tcin", nullptr, "\u2022 error: tcin: MIDI time code input is not available\n"},
    {"polyin", "polyin", ""},
    {"polyout", "polyout", ""},
    {"table", "table", ""},
    {"vtable", "table", ""},
    {"key", "key", ""},
    {"keyup", "keyup", ""},
    {"midiformat", "midiformat", ""},
    {"midiparse", "midiparse", ""},
    {"accum", "accum", ""},
    {"seq", "seq", ""},
    {"follow", "follow", ""},
    {"stripnote", "stripnote", ""},
    {"makenote", "makenote", ""},
    {"sustain", "sustain", ""},
    {"bag", "bag", ""},
    {"graphic", "graphic", ""},
    {"setclock", nullptr, "\u2022 error: setclock: bad arguments\n"},
    {"menubar", "menubar", ""},
    {"if", nullptr, "\u2022 error: if: missing then\n"},
    {"opened", "opened", ""},
    {"grab", "grab", ""},
    {"pcontrol", "pcontrol", ""},
    {"thispatcher", "thispatcher", ""},
    {"messfilt", "route", ""},
    {"route", "route", ""},
    {"thisobject", "thisobject", ""},
    {"error", "error", ""},
    {"findwindow", "findwindow", ""},
    {"onecopy", "onecopy", ""},
    {"pvar", "pvar", ""},
    {"timeline", "timeline", ""},
};

TEST_F(objects_e2e_registry, every_box_name_has_its_outcome)
{
    // Pins the number of rows, so a name dropped from the table by accident fails here instead of
    // going untested. Adding a row means raising this number too.
    EXPECT_EQ(sizeof kTable / sizeof kTable[0], 120u);
    for (const Expect &e : kTable) {
        SCOPED_TRACE(e.name);
        qib::console_clear();
        // Goes to the registry directly with zero arguments, without the parsing that box() does,
        // so the object depends on its defaults alone.
        t_object *made = qib::test::make_through_registry(gensym(e.name), 0, nullptr);
        if (e.made) {
            // ASSERT ends the whole test at the first object that is missing, because the next
            // line would read the class of a null pointer. The other checks let the remaining rows
            // run.
            ASSERT_NE(made, nullptr);
            EXPECT_STREQ(qib::class_of(made)->c_sym->s_name, e.made);
        } else {
            EXPECT_EQ(made, nullptr);
        }
        // Builds the refusal line from the name: "anything" gives "anything: No such object" and a
        // newline, without the bullet and "error:" that the other refusals carry.
        std::string says = e.says ? e.says : std::string(e.name) + ": No such object\n";
        EXPECT_EQ(text(), says);
        // The object was made outside made_, so TearDown would not free it. Freeing comes after
        // the console check, and the next row clears the console first, so output caused by
        // freeing cannot spoil a comparison.
        if (made)
            freeobject(made);
    }
}

// Box text that starts with a number has no class name, so the values choose the class: one int
// makes an int, one float a float, and several numbers a pack. "send foo" is the counterpart of
// the table's bare "send": with its argument present it is made. The final check shows that none
// of the four printed anything.
TEST_F(objects_e2e_registry, numbers_as_box_text)
{
    t_object *i = box("5");
    ASSERT_NE(i, nullptr);
    EXPECT_STREQ(qib::class_of(i)->c_sym->s_name, "int");
    t_object *f = box("2.5");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(qib::class_of(f)->c_sym->s_name, "float");
    t_object *s = box("send foo");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(qib::class_of(s)->c_sym->s_name, "send");
    t_object *l = box("1 2.5 3");
    ASSERT_NE(l, nullptr);
    EXPECT_STREQ(qib::class_of(l)->c_sym->s_name, "pack");
    EXPECT_EQ(text(), "");
}

} // namespace

namespace {

class objects_e2e_newest : public qib::test::ObjectsTest {};

// Making an object leaves it in g_qib_newest. Freeing that same object must reset the global to
// null, or later code that reads it would follow a pointer to freed memory.
TEST_F(objects_e2e_newest, freeing_the_newest_object_clears_it)
{
    t_object *x = box("int 3");
    ASSERT_EQ(g_qib_newest, x);
    freeobject(x);
    EXPECT_EQ(g_qib_newest, nullptr);
}

} // namespace
