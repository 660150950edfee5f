// The MIDI objects in the running program: channel-message inputs and outputs, the raw objects,
// midiformat and midiparse, and objects following a port by its letter. Output goes through the
// loopback driver and comes back through the input ring on the next scheduler pass.
#include "midi_objects_fixture.h"

#include <functional>

#include "kernel/method_table.h"

namespace {

using qib::test::Patch;
using Lines = std::vector<std::string>;

// The tests wire boxes in a Patch, load it, send text to a named input with put, and compare the
// printed lines. Bytes sent to a port come back only when the scheduler runs, so poll or run_until
// must come between put and the check, except where boxes are corded directly.
class midi_objects_e2e : public qib::test::MidiProgramTest {
protected:
    // A patcher that sends raw bytes out of port "a" ([r a] -> [midiout a]) and "b".
    static void raw_senders(Patch &p)
    {
        p.feed("a", p.box("midiout a"));
        p.feed("b", p.box("midiout b"));
    }
    // Prints what comes back on port "a" ("a: BYTE") and "b".
    static void raw_listeners(Patch &p)
    {
        p.show(p.box("midiin a"), 0, "a");
        p.show(p.box("midiin b"), 0, "b");
    }
    // Counts by asking for outlets 0, 1, 2 and so on until there is none.
    static long outlets(t_object *x)
    {
        long n = 0;
        while (outlet_nth(x, n))
            ++n;
        return n;
    }
    // Starts at index 1, so the left inlet isn't counted: noteout gives 2, for velocity and
    // channel.
    static long inlets(t_object *x)
    {
        long n = 0;
        while (inlet_nth(x, n + 1))
            ++n;
        return n;
    }
};

TEST_F(midi_objects_e2e, MakenoteThroughNoteoutComesBackToNotein)
{
    Patch p;
    // Velocity 100 and a length of 500 ms: the note-on goes out at once and the matching velocity
    // 0 half a second later.
    int mk = p.box("makenote 100 500");
    int out = p.box("noteout b 3");
    int in = p.box("notein b 3");
    p.feed("in", mk);
    p.cord(mk, 0, out, 0);
    p.cord(mk, 1, out, 1);
    p.show(in, 0, "key");
    p.show(in, 1, "vel");
    raw_senders(p);
    ASSERT_NE(load(p), nullptr);

    put("in", "60");
    poll();
    // The velocity is printed before the key because notein sends its outlets from right to left.
    EXPECT_EQ(lines(), (Lines{"vel: 100", "key: 60"})) << "at 0 ms";
    // The console isn't cleared between these checks, so the list grows from two lines to four. At
    // 499 ms the note must not have ended yet.
    run_until(499);
    EXPECT_EQ(lines().size(), 2u) << text();
    run_until(500);
    EXPECT_EQ(lines(), (Lines{"vel: 100", "key: 60", "vel: 0", "key: 60"})) << "at 500 ms";

    // The first message has the right port but the wrong channel, the second the right channel but
    // the wrong port. Neither may pass "notein b 3", so the count stays at four.
    put("b", "147 60 100"); // channel 4 of port "b"
    put("a", "146 60 100"); // channel 3 of port "a"
    run_until(600);
    EXPECT_EQ(lines().size(), 4u) << text();

    // With the channel fixed by the argument, the channel outlet is gone and two remain.
    t_object *n = make("notein b 3");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(outlets(n), 2);
}

TEST_F(midi_objects_e2e, ChannelInputsFilterByPortAndChannel)
{
    struct Case {
        const char *box;
        const char *port; // the receive name of the raw sender
        const char *bytes;
        Lines expect;
    };
    // Without a port, channels count across the ports, 16 to each. 146 is 144 + 2, channel 3; on
    // port "b" that is 3 + 16 = 19, so "notein 19" and "notein b 3" name the same channel. The
    // labels k, v and c stand for outlets 0, 1 and 2 and not for meanings: "ctlin" prints the
    // controller as v, but "ctlin 7" has no controller outlet, so there v is the channel, 181 -
    // 176 + 1 = 6.
    const Case cases[] = {
        {"notein", "b", "146 60 100", {"c: 19", "v: 100", "k: 60"}}, // system-wide channel
        {"notein", "a", "130 60 64", {"c: 3", "v: 0", "k: 60"}},     // note-off: velocity 0
        {"notein 19", "b", "146 60 100", {"v: 100", "k: 60"}},
        {"notein 19", "a", "146 60 100", {}},
        {"notein b 3", "b", "147 60 100", {}},
        {"notein b", "b", "146 61 1", {"c: 3", "v: 1", "k: 61"}}, // the channel inside the port
        {"ctlin", "b", "177 7 64", {"c: 18", "v: 7", "k: 64"}},   // value, controller, channel
        {"ctlin 7 1", "a", "176 7 64", {"k: 64"}},
        {"ctlin 7 1", "a", "176 8 64", {}},
        {"ctlin 7 1", "a", "177 7 64", {}},
        {"ctlin 7", "a", "181 7 9", {"v: 6", "k: 9"}},
        {"ctlin 128 1", "a", "176 0 5", {"k: 5"}}, // controller 128 is 0
        {"polyin a 60", "a", "160 60 33", {"v: 1", "k: 33"}},
        {"touchin", "b", "208 90", {"v: 17", "k: 90"}},
        {"bendin", "a", "224 5 70", {"v: 1", "k: 70"}}, // the second data byte only
        {"bendin b 2", "b", "225 5 71", {"k: 71"}},
        {"pgmin", "a", "192 0", {"v: 1", "k: 1"}}, // programs from 1
        {"pgmin a 1", "a", "192 127", {"k: 128"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.box) + " <- " + c.port + " " + c.bytes);
        qib::console_clear();
        Patch p;
        int in = p.box(c.box);
        // Patch::box returns only a number, so a second object of the same text is made to learn
        // how many outlets to connect.
        t_object *probe = make(c.box);
        ASSERT_NE(probe, nullptr);
        const char *names[] = {"k", "v", "c"};
        for (long i = 0; i < outlets(probe) && i < 3; ++i)
            p.show(in, static_cast<int>(i), names[i]);
        raw_senders(p);
        ASSERT_NE(load(p), nullptr);
        freeobject(probe);
        // The probe is dead from here on, so made_ must not keep its pointer.
        made_.erase(probe);
        put(c.port, c.bytes);
        poll();
        EXPECT_EQ(lines(), c.expect) << text();
        // Frees the loaded patcher. Its boxes would otherwise stay bound to the same names and
        // ports and print again in the next case.
        freeobject(made_.back());
        made_.pop_back();
    }
}

TEST_F(midi_objects_e2e, BoxArgumentsShapeTheObjects)
{
    struct Case {
        const char *box;
        long outlets, inlets; // inlets beside the left one
    };
    // An argument that fixes a value removes its outlet: "ctlin" has 3, "ctlin 7" has 2 and "ctlin
    // 7 1" has 1. "ctlin 0" has 2 as well, because 0 is a controller number, while "notein 40"
    // keeps all 3, just like a box without a channel. A "#1" placeholder counts as a given number.
    // Output boxes keep their inlets whatever the arguments: "ctlout b 7 1" still has 2.
    const Case cases[] = {
        {"notein", 3, 0},       {"notein b 3", 2, 0}, {"notein 19", 2, 0}, {"notein 40", 3, 0},
        {"ctlin", 3, 0},        {"ctlin 7", 2, 0},    {"ctlin 7 1", 1, 0}, {"ctlin b 7 1", 1, 0},
        {"ctlin 0", 2, 0},      {"polyin", 3, 0},     {"touchin", 2, 0},   {"touchin 1", 1, 0},
        {"bendin b 2", 1, 0},   {"pgmin", 2, 0},      {"notein #1", 2, 0}, {"ctlin #1 2 3", 1, 0},
        {"midiin", 1, 0},       {"rtin", 1, 0},       {"sysexin 1", 1, 0}, {"noteout", 0, 2},
        {"ctlout b 7 1", 0, 2}, {"polyout", 0, 2},    {"touchout", 0, 1},  {"bendout", 0, 1},
        {"pgmout a", 0, 1},     {"midiout 3", 0, 0},  {"midiparse", 7, 0}, {"midiformat 2", 1, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.box);
        t_object *x = make(c.box);
        ASSERT_NE(x, nullptr) << text();
        EXPECT_EQ(outlets(x), c.outlets);
        EXPECT_EQ(inlets(x), c.inlets);
    }
    // Making the boxes above must not have printed anything, not even a warning.
    EXPECT_EQ(text(), "");
    for (const char *bad : {"notein b foo", "ctlout 1 x", "midiin a b"}) {
        qib::console_clear();
        EXPECT_EQ(make(bad), nullptr) << bad;
        // Takes the part before the first space, the class name, which the error message starts
        // with: "notein b foo" gives "notein". Each text in the list has a space.
        std::string cls(bad, std::string(bad).find(' '));
        EXPECT_EQ(text(), "\u2022 error: " + cls + ": bad argument\n") << bad;
    }
}

TEST_F(midi_objects_e2e, ChannelOutputsSendClippedBytes)
{
    Patch p;
    int note = p.box("noteout");
    p.feed("key", note);
    p.feed("vel", note, 1);
    p.feed("ch", note, 2);
    p.feed("ctl", p.box("ctlout"));
    p.feed("ctl7", p.box("ctlout 7 2"));
    p.feed("pgm", p.box("pgmout"));
    p.feed("bend", p.box("bendout b"));
    p.feed("touch", p.box("touchout 3"));
    p.feed("poly", p.box("polyout 200 2"));
    p.feed("float", p.box("pgmout"));
    raw_listeners(p);
    ASSERT_NE(load(p), nullptr);
    struct Case {
        const char *name, *value;
        Lines expect;
    };
    // The rows share one loaded patch and depend on their order, since noteout keeps its velocity
    // and channel. "vel" and "ch" only store, so they print nothing; the left inlet sends. The
    // first key goes out with velocity 0, as none was set, and after "vel 300" with the clipped
    // 127. "ch 40" is clipped to 32, which is channel 16 of port "b": 144 + 15 = 159. Channel 17
    // is the first of "b", so its status is 144 again, and this still holds after "enable 1". The
    // key sent while disabled is dropped and doesn't come out later.
    const Case cases[] = {
        {"key", "200", {"a: 144", "a: 127", "a: 0"}},
        {"key", "-5", {"a: 144", "a: 0", "a: 0"}},
        {"vel", "300", {}},
        {"key", "60", {"a: 144", "a: 60", "a: 127"}},
        {"ch", "0", {}},
        {"key", "61", {"a: 144", "a: 61", "a: 127"}}, // channel 0 is 1
        {"ch", "40", {}},
        {"key", "62", {"b: 159", "b: 62", "b: 127"}}, // 40 of 32 channels is 32
        {"ch", "17", {}},
        {"key", "63", {"b: 144", "b: 63", "b: 127"}},
        {"ctl", "64", {"a: 176", "a: 1", "a: 64"}}, // controller 1 without an argument
        {"ctl7", "65", {"a: 177", "a: 7", "a: 65"}},
        {"pgm", "1", {"a: 192", "a: 0"}},
        {"pgm", "0", {"a: 192", "a: 0"}},
        {"pgm", "128", {"a: 192", "a: 127"}},
        {"float", "5.9", {"a: 192", "a: 4"}},
        {"bend", "70", {"b: 224", "b: 0", "b: 70"}},
        {"touch", "90", {"a: 210", "a: 90"}},
        {"poly", "33", {"a: 161", "a: 127", "a: 33"}},
        {"key", "enable 0", {}},
        {"key", "64", {}},
        {"key", "enable 1", {}},
        {"key", "64", {"b: 144", "b: 64", "b: 127"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        // Clears the console only; the values stored in the boxes carry over to the next row.
        qib::console_clear();
        put(c.name, c.value);
        poll();
        EXPECT_EQ(lines(), c.expect) << text();
    }
}

TEST_F(midi_objects_e2e, ProgramAndBendInputsReportTheirValues)
{
    Patch p;
    p.feed("pgm", p.box("pgmout b 2"));
    p.show(p.box("pgmin b 2"), 0, "pgm");
    p.feed("bend", p.box("bendout"));
    p.show(p.box("bendin 1"), 0, "bend");
    raw_senders(p);
    ASSERT_NE(load(p), nullptr);
    // Program 1 travels as byte 0 and is reported as 1 again, so the two shifts cancel out.
    put("pgm", "1");
    put("bend", "100");
    // The same bend input hears this raw message, as "a" channel 1 is channel 1 overall. The 5 is
    // the low data byte and isn't reported.
    put("a", "224 5 70");
    poll();
    EXPECT_EQ(lines(), (Lines{"pgm: 1", "bend: 100", "bend: 70"})) << text();
}

TEST_F(midi_objects_e2e, RawObjectsSendAndReceiveBytes)
{
    Patch p;
    // Without an argument midiout sends to the first port, so its bytes are printed by the
    // listener on "a".
    int out = p.box("midiout");
    p.feed("l", out);
    raw_listeners(p);
    p.show(p.box("rtin"), 0, "rt");
    p.show(p.box("sysexin"), 0, "sx");
    raw_senders(p);
    ASSERT_NE(load(p), nullptr);
    put("l", "144 60 100");
    poll();
    EXPECT_EQ(lines(), (Lines{"a: 144", "a: 60", "a: 100"})) << text();
    qib::console_clear();
    put("l", "list 176 foo 7 1");
    poll();
    EXPECT_EQ(lines(), (Lines{"a: 176", "a: 7", "a: 1"})) << "a symbol in the list is skipped\n" << text();
    qib::console_clear();
    // 248 reaches rtin but not midiin, while the sysex reaches both midiin and sysexin. midiin
    // prints the whole message before sysexin prints its first byte.
    put("a", "248");
    put("a", "240 1 2 247");
    poll();
    EXPECT_EQ(lines(),
              (Lines{"rt: 248", "a: 240", "a: 1", "a: 2", "a: 247", "sx: 240", "sx: 1", "sx: 2", "sx: 247"}))
        << text();
}

TEST_F(midi_objects_e2e, MidiparseTakesStreamsApart)
{
    Patch p;
    int mp = p.box("midiparse");
    p.feed("in", mp);
    // In outlet order. The channel is the last outlet and so the first to send, which is why
    // "chan" comes before the value in the expected lines.
    const char *names[] = {"note", "poly", "ctl", "pgm", "touch", "bend", "chan"};
    for (int i = 0; i < 7; ++i)
        p.show(mp, i, names[i]);
    ASSERT_NE(load(p), nullptr);
    struct Case {
        const char *bytes;
        Lines expect;
    };
    // In the third row, 248 clears the status, so 100 62 100 has nothing to belong to. Program
    // messages take one data byte, so 192 5 6 makes two of them. A note-off is reported with
    // velocity 0, whatever its own was: 128 60 64 gives 60 0. Floats are cut to integers, 144.9 to
    // 144.
    const Case cases[] = {
        {"144 60 100 64 0", {"chan: 1", "note: 60 100 ", "chan: 1", "note: 64 0 "}}, // running status
        {"224 5 70", {"chan: 1", "bend: 70"}},
        {"144 60 248 100 62 100", {}}, // a real-time byte drops the note and the data after it
        {"128 60 64", {"chan: 1", "note: 60 0 "}},
        {"161 60 30", {"chan: 2", "poly: 60 30 "}},
        {"191 7 64", {"chan: 16", "ctl: 7 64 "}},
        {"192 5 6", {"chan: 1", "pgm: 5", "chan: 1", "pgm: 6"}},
        {"208 72", {"chan: 1", "touch: 72"}},
        {"60 100", {}}, // no status yet
        {"144 60 bang 100", {}},
        {"144.9 60.5 100", {"chan: 1", "note: 60 100 "}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        // A bang makes the parser forget its status. Without it the row "60 100" would inherit the
        // status of the row before and print a message.
        put("in", "bang");
        qib::console_clear();
        // Each atom is sent as a message of its own, so the word "bang" arrives as a bang in the
        // middle of the note. No poll is needed, because the parser is corded straight to its
        // print boxes and no port is involved.
        for (const t_atom &a : lex(c.bytes))
            put("in", a.a_type == A_SYM    ? a.a_w.w_sym->s_name
                      : a.a_type == A_LONG ? std::to_string(a.a_w.w_long)
                                           : std::to_string(a.a_w.w_float));
        EXPECT_EQ(lines(), c.expect) << text();
    }
}

TEST_F(midi_objects_e2e, MidiformatBuildsMessages)
{
    struct Case {
        const char *box;
        int inlet;
        const char *message;
        Lines expect;
    };
    // The status is the base of the message type plus the channel less one: "midiformat 2" gives
    // 144 + 1 = 145, and "midiformat 16" gives 192 + 15 = 207. For a bend, the value is the second
    // data byte; in the rows from 64 up, the first is twice the distance from 64: 66 gives 4 and
    // 127 gives 126. A symbol in a list counts as 0, and 1.5 is cut to 1.
    const Case cases[] = {
        {"midiformat 2", 0, "60 100", {"b: 145", "b: 60", "b: 100"}},
        {"midiformat", 1, "60 30", {"b: 160", "b: 60", "b: 30"}},
        {"midiformat 0", 2, "7 1.5", {"b: 176", "b: 7", "b: 1"}},
        {"midiformat 16", 3, "200", {"b: 207", "b: 200"}}, // nothing is clipped
        {"midiformat", 4, "9", {"b: 208", "b: 9"}},
        {"midiformat", 5, "64", {"b: 224", "b: 0", "b: 64"}},
        {"midiformat", 5, "66", {"b: 224", "b: 4", "b: 66"}},
        {"midiformat", 5, "127", {"b: 224", "b: 126", "b: 127"}},
        {"midiformat", 0, "list 60 foo", {"b: 144", "b: 60", "b: 0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.box) + " inlet " + std::to_string(c.inlet) + " " + c.message);
        Patch p;
        int mf = p.box(c.box);
        p.feed("in", mf, c.inlet);
        p.show(mf, 0, "b");
        ASSERT_NE(load(p), nullptr);
        qib::console_clear();
        put("in", c.message);
        EXPECT_EQ(lines(), c.expect) << text();
        // The next case feeds the same name "in", so a patcher left alive would answer it too.
        freeobject(made_.back());
        made_.pop_back();
    }

    // "in7" 0 is channel 16, while the box argument 0 is channel 1.
    Patch p;
    int mf = p.box("midiformat 0");
    p.feed("ch", mf, 6);
    p.feed("pgm", mf, 3);
    p.show(mf, 0, "b");
    ASSERT_NE(load(p), nullptr);
    qib::console_clear();
    // Sent before inlet 7 gets a number, so this program shows the channel from the argument, 192
    // + 0. The one after it shows the new channel, 192 + 15 = 207.
    put("pgm", "1");
    put("ch", "0");
    put("pgm", "2");
    EXPECT_EQ(lines(), (Lines{"b: 192", "b: 1", "b: 207", "b: 2"})) << text();
}

TEST_F(midi_objects_e2e, ObjectsFollowADeletedPortByItsLetter)
{
    // Adds an input port with letter "c" (3) and two output ports with letters "c" and "d" (4), on
    // top of the loopback ports "a" and "b".
    qib_midi("createinport Extra loopmidi");
    qib_midi("portabbrev innum Extra 3");
    qib_midi("createoutport ExtraOut loopmidi");
    qib_midi("portabbrev outnum ExtraOut 3");
    qib_midi("createoutport ExtraOut2 loopmidi");
    qib_midi("portabbrev outnum ExtraOut2 4");

    Patch p;
    p.show(p.box("notein c 3"), 0, "k");
    p.feed("n", p.box("noteout c 1"));
    p.feed("m", p.box("midiout d"));
    raw_senders(p);
    raw_listeners(p);
    p.show(p.box("midiin c"), 0, "c");
    ASSERT_NE(load(p), nullptr);

    // The message is built from atoms because the port name "Loop 2" has a space and would be
    // split in two if given as text. The first atom is a placeholder, filled with the selector
    // "portabbrev".
    auto letter = [](const char *io, const char *port, long abbrev) {
        t_atom a[3];
        atom_setsym(a, gensym(io));
        atom_setsym(a + 1, gensym(port));
        atom_setlong(a + 2, abbrev);
        std::vector<t_atom> args{{}, a[0], a[1], a[2]};
        atom_setsym(args.data(), gensym("portabbrev"));
        qib_midi(args);
    };
    // "Loop 2" takes the letter "c" too; the objects stay on the dynamic ports meanwhile.
    letter("innum", "Loop 2", 3);
    letter("outnum", "Loop 2", 3);
    // Only the listener on "b" may print. If notein or midiin had moved to "Loop 2" with its new
    // letter, "k" or "c" lines would appear as well. What "n" and "m" send goes to the added
    // output ports, where no box here listens.
    put("b", "146 60 100");
    put("n", "60");
    put("m", "144");
    poll();
    EXPECT_EQ(lines(), (Lines{"b: 146", "b: 60", "b: 100"})) << text();

    qib::console_clear();
    // With their ports gone, the objects look for a port again by the letter they were given.
    qib_midi("deleteinport Extra");
    qib_midi("deleteoutport ExtraOut");
    qib_midi("deleteoutport ExtraOut2");
    put("b", "146 60 100");
    put("n", "61");
    put("m", "list 176 7 1");
    poll();
    // Gives "Loop 2" its letter "b" back. This comes after poll, so the messages above still met
    // it as "c".
    letter("innum", "Loop 2", 2);
    letter("outnum", "Loop 2", 2);
    // notein, midiin and noteout follow "Loop 2" by its letter; midiout finds no "d" and takes
    // the first port.
    EXPECT_EQ(lines(), (Lines{"c: 146", "c: 60", "c: 100", "b: 146", "b: 60", "b: 100", "k: 60", "c: 144",
                              "c: 61", "c: 0", "b: 144", "b: 61", "b: 0", "a: 176", "a: 7", "a: 1"}))
        << text();
}

TEST_F(midi_objects_e2e, PortMessagesAndTheMenuChooseThePort)
{
    qib::host::HeadlessHost *h = qib::host::headless();
    ASSERT_NE(h, nullptr);
    t_object *in = make("notein 3");
    // The argument is a channel, as no port is given: channel 3 over all ports, which is channel 3
    // of port "a".
    t_object *raw = make("midiin 1"); // the second block of 16 channels: port "b"
    t_object *out = make("noteout b 1");
    t_object *a = make("midiout a"), *b = make("midiout b");
    t_object *pk = make("print k"), *pr = make("print r");
    ASSERT_TRUE(in && raw && out && a && b && pk && pr);
    // The objects are made one by one and not loaded in a patcher, so their outlets are connected
    // by hand. Only outlet 0 of notein is printed, hence a key without its velocity.
    ASSERT_EQ(outlet_add(outlet_nth(in, 0), pk), 0);
    ASSERT_EQ(outlet_add(outlet_nth(raw, 0), pr), 0);
    // Sends each byte as an int message of its own, the way a patch would feed midiout.
    auto bytes = [](t_object *to, std::vector<long> v) {
        for (long n : v) {
            t_atom x;
            atom_setlong(&x, n);
            typedmess(to, ps_int, 1, &x);
        }
    };
    // Without an argument the count is 0, so the atom that is filled in anyway isn't passed on as
    // one.
    auto say = [](t_object *to, const char *sel, const char *arg = nullptr) {
        t_atom x;
        atom_setsym(&x, gensym(arg ? arg : ""));
        typedmess(to, gensym(sel), arg ? 1 : 0, &x);
    };
    // What the patcher calls on a double click (and "info" from its menu).
    auto call = [](t_object *x, const char *sel) {
        method m = zgetfn(x, gensym(sel));
        ASSERT_NE(m, nullptr);
        qib::call_method<void(void *)>(m, x);
    };
    auto dblclick = [&](t_object *x) { call(x, "dblclick"); };
    struct Step {
        std::function<void()> act;
        Lines expect;
    };
    // Each step starts from the port chosen by the steps before it, so they can't be reordered or
    // run alone. Choosing "b" changes what "notein 3" means: 146 on "b" is channel 19 overall and
    // passes only while "b" is selected. For notein the menu has the channel item and a separator
    // first, so item 4 is the second port; for midiin item 1 is already a port. Once midiin has
    // moved to "a", key 70 sent to "b" prints nothing, and key 71, sent by channel, does.
    const Step steps[] = {
        {[&] {
             bytes(a, {146, 60, 1});
         },
         {"k: 60"}}, // every port: system-wide channel 3
        {[&] {
             bytes(b, {146, 60, 1});
         },
         {"r: 146", "r: 60", "r: 1"}},
        {[&] { say(in, "port", "b"); }, {}},
        {[&] {
             bytes(a, {146, 61, 1});
         },
         {}},
        {[&] {
             bytes(b, {146, 62, 1});
         },
         {"r: 146", "r: 62", "r: 1", "k: 62"}}, // channel 3 inside "b"
        {[&] { say(in, "a"); }, {}},            // a selector names a port
        {[&] { say(in, "port", "zz"); }, {}},   // no such port: no change
        {[&] {
             bytes(a, {146, 63, 1});
         },
         {"k: 63"}},
        {[&] {
             // The answer is set before the double click, because the menu opens and takes it
             // within that call.
             h->answer_popup(4);
             dblclick(in);
         },
         {}}, // the menu's second port
        {[&] {
             bytes(b, {146, 64, 1});
         },
         {"r: 146", "r: 64", "r: 1", "k: 64"}},
        {[&] {
             h->answer_popup(1);
             dblclick(in);
         },
         {}}, // "All Devices by Channel"
        {[&] {
             bytes(a, {146, 65, 1});
         },
         {"k: 65"}},
        {[&] {
             h->answer_popup(0);
             dblclick(in);
         },
         {}}, // cancelled
        {[&] {
             bytes(a, {146, 66, 1});
         },
         {"k: 66"}},
        {[&] {
             h->answer_popup(1);
             dblclick(raw);
         },
         {}}, // no channel item: the first port
        {[&] {
             bytes(a, {176, 1, 2});
         },
         {"r: 176", "r: 1", "r: 2"}},
        {[&] { bytes(out, {70}); }, {}}, // to port "b"
        {[&] {
             h->answer_popup(1);
             dblclick(out);
         },
         {}}, // by channel again: channel 1 is port "a"
        {[&] { bytes(out, {71}); }, {"r: 144", "r: 71", "r: 0"}},
        {[&] { call(a, "info"); },
         {"input ports", " 1 -- Loop 1 (loopmidi) a 0 1 0", " 2 -- Loop 2 (loopmidi) b 1 2 16",
          "output ports", " 1 -- Loop 1 (loopmidi) a 0 3 0", " 2 -- Loop 2 (loopmidi) b 1 4 16"}},
    };
    int n = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE("step " + std::to_string(n++));
        qib::console_clear();
        s.act();
        // Brings back the bytes the step sent. The steps that expect no lines need it too, or they
        // would pass without having been tested.
        poll();
        EXPECT_EQ(lines(), s.expect) << text();
    }
}

TEST_F(midi_objects_e2e, CtlinSetReplacesTheController)
{
    Patch p;
    int ctl = p.box("ctlin 7 1");
    p.feed("set", ctl);
    p.show(ctl, 0, "v");
    raw_senders(p);
    ASSERT_NE(load(p), nullptr);
    put("set", "set 8");
    put("a", "176 7 1");
    put("a", "176 8 2");
    poll();
    // The poll before this matters: bytes are matched when they come back, so with "set -1"
    // already in force the message for controller 7 would pass as well and print "v: 1".
    put("set", "set -1"); // any controller; the outlets stay as they are
    put("a", "176 9 3");
    poll();
    EXPECT_EQ(lines(), (Lines{"v: 2", "v: 3"})) << text();
}

// A listener that frees the objects it was given when it receives a number.
struct t_freer {
    // First in the struct, so that a pointer to the struct is also a pointer to the object.
    t_object f_ob;
    t_object *f_victims[2];
};
// Starts as null. obj_new gets its address together with the setup function c_freer, as
// recorder_new does with its own class.
t_messlist *s_freer_class;
void freer_int(t_freer *x, t_atom_long)
{
    // Taken by reference, so that the null is written back to the array and another number won't
    // free the same object twice.
    for (t_object *&v : x->f_victims)
        if (v) {
            freeobject(v);
            v = nullptr;
        }
}
void c_freer(long)
{
    // Comes first, because add_method names no class and applies to the one being set up.
    c_new(gensym("freer"), nullptr, sizeof(t_freer), 0, 0);
    qib::add_method<&freer_int>(ps_int);
}

TEST_F(midi_objects_e2e, AnOutputFreeingTheNextListenerLeavesTheWalkSafe)
{
    // The list is walked newest first: [notein] "third" sends first, and its output frees
    // "second" (the next to be walked) and itself; "first" still gets the note.
    t_object *first = make("notein");
    t_object *second = make("notein");
    t_object *third = make("notein");
    t_object *out = make("midiout a");
    t_object *print = make("print first");
    ASSERT_TRUE(first && second && third && out && print);
    auto *f = static_cast<t_freer *>(obj_new(&s_freer_class, qib::to_method(c_freer)));
    ASSERT_NE(f, nullptr);
    f->f_victims[0] = second;
    f->f_victims[1] = third;
    // Outlet 0 is the last to send, so the freer runs at the end of the output of "third", while
    // the walk over the listeners is still under way.
    ASSERT_EQ(outlet_add(outlet_nth(third, 0), f), 0);
    ASSERT_EQ(outlet_add(outlet_nth(first, 0), print), 0);
    // The freer will free these two, so made_ has to let go of them first. The freer itself came
    // from obj_new and not from make, so it is added by hand.
    made_.erase(second);
    made_.erase(third);
    made_.push_back(&f->f_ob);
    // The three bytes are sent one at a time. They make one note, channel 1 key 60 velocity 1,
    // which the inputs get during poll.
    t_atom a;
    atom_setlong(&a, 144);
    typedmess(out, ps_int, 1, &a);
    atom_setlong(&a, 60);
    typedmess(out, ps_int, 1, &a);
    atom_setlong(&a, 1);
    typedmess(out, ps_int, 1, &a);
    poll();
    EXPECT_FALSE(is_live_object(second));
    EXPECT_FALSE(is_live_object(third));
    // One line exactly: "first" was reached once, after both others were gone, and only its key
    // outlet is connected.
    EXPECT_EQ(lines(), Lines{"first: 60"}) << text();
}

} // namespace
