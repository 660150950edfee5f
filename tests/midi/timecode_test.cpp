// The time-code objects: "tcin" makes no box and says why, the classes and their messages, and
// the SMPTE arithmetic in every format.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../objects/objects_test.h"
#include "kernel/classes.h"
#include "midi/timecode/smpte.h"
#include "midi/timecode/timecode.h"
#include "run_qib.h"

namespace {

namespace fs = std::filesystem;
using namespace qib::midi;

// Checks the time-code classes through box text, messages and their fields, and the SMPTE
// conversions through direct calls. Positions are counted in bits, 80 to a frame, and are turned
// into hours, minutes, seconds and frames and back for each format number. MakeSMPTEBits sets up
// shared tables: smpte_digit_bits and smpte_bits_in_day take no format and answer for the last one
// it accepted, so a test calls it before asking them.
class timecode : public qib::test::ObjectsTest {
protected:
    void SetUp() override
    {
        ObjectsTest::SetUp();
        timecode_init();
    }
};

// Reads the selectors of a class from its method table, in table order, so that a test can compare
// names and order at once.
std::vector<std::string> selectors(t_messlist *table)
{
    std::vector<std::string> out;
    // The class is looked up from entry 1, not from the start of the table.
    t_class *c = qib::class_of_table(table + 1);
    // Entry 0 and the entry at c_messcount - 1 are left out of the list.
    for (long i = 1; i < c->c_messcount - 1; ++i)
        out.emplace_back(table[i].m_sym->s_name);
    return out;
}

TEST_F(timecode, tcin_makes_no_object_and_checks_its_arguments)
{
    struct Case {
        const char *text;
        const char *says;
    };
    // A word is accepted as the first argument but not as the second, and the third is not looked
    // at. A bad argument replaces the usual message rather than adding to it.
    const Case cases[] = {
        {"tcin", "\u2022 error: tcin: MIDI time code input is not available\n"},
        {"tcin a 3", "\u2022 error: tcin: MIDI time code input is not available\n"},
        {"tcin #1 2", "\u2022 error: tcin: MIDI time code input is not available\n"},
        {"tcin #1 #2 #3", "\u2022 error: tcin: MIDI time code input is not available\n"},
        {"tcin 1 2 x", "\u2022 error: tcin: MIDI time code input is not available\n"}, // not read
        {"tcin a x", "\u2022 error: tcin: bad argument\n"},
        {"tcin 2 b", "\u2022 error: tcin: bad argument\n"},
        {"tcin a b", "\u2022 error: tcin: bad argument\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Cleared for each case, since text() is compared as a whole.
        qib::console_clear();
        EXPECT_EQ(box(c.text), nullptr);
        EXPECT_EQ(text(), c.says);
    }
}

TEST_F(timecode, a_tcin_box_in_a_patcher_stays_a_placeholder)
{
    char tmpl[] = "/tmp/qib-tcin-XXXXXX";
    // mkdtemp writes the final name into its argument, which is why tmpl is an array and not a
    // literal.
    fs::path dir = mkdtemp(tmpl);
    fs::create_directories(dir / "cfg");
    fs::path pat = dir / "tc.pat";
    // The connections count boxes from the last one: loadbang (2) starts delay (1), which sends
    // the message (0) that quits. A normal exit thus shows that the rest of the patcher still
    // works beside the tcin box.
    std::ofstream(pat) << "qib v2;#N vpatcher 20 40 420 340;#P newex 50 50 60 196617 tcin a 3;"
                          "#P newex 50 80 60 196617 loadbang;#P newex 50 100 60 196617 delay 20;"
                          "#P message 50 140 120 196617 \\; qib quit;"
                          "#P connect 2 0 1 0;#P connect 1 0 0 0;#P pop;";
    auto r = qib::test::run_qib_env({"--headless", pat.string()},
                                    {"XDG_CONFIG_HOME=" + (dir / "cfg").string()}, 30000);
    // The folder goes before the checks, so a failing one leaves nothing behind.
    fs::remove_all(dir);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("tcin: MIDI time code input is not available"), std::string::npos)
        << r.out << r.err;
}

TEST_F(timecode, the_classes_have_their_method_tables_and_no_box_names)
{
    EXPECT_EQ(selectors(tcin_class()),
              (std::vector<std::string>{"int", "res", "assist", "repo", "port", "dblclick", "offset",
                                        "anything", "enable"}));
    EXPECT_EQ(selectors(timein_class()), (std::vector<std::string>{"int", "in1", "in2", "bang", "bits", "qf",
                                                                   "beats", "smpte", "format", "assist"}));
    EXPECT_EQ(selectors(timeout_class()),
              (std::vector<std::string>{"in1", "in2", "in3", "int", "start", "stop", "format", "granularity",
                                        "tempo", "assist"}));
    // The classes exist, yet timeout_new makes nothing and neither name works as box text; the
    // next test gets its timein from timein_new.
    EXPECT_EQ(timeout_new(), nullptr);
    EXPECT_EQ(box("timein"), nullptr);
    EXPECT_EQ(box("timeout"), nullptr);
}

TEST_F(timecode, timein_messages)
{
    t_timein *x = timein_new(3, 0);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(inlet_count(x), 3);
    EXPECT_EQ(outlet_count(x), 4);
    EXPECT_EQ(x->m_interval, 100);
    // Sends one integer argument with the named selector, straight to the object and not through
    // an inlet.
    auto send = [x](const char *sel, long n) {
        t_atom a;
        a.a_type = A_LONG;
        a.a_w.w_long = n;
        typedmess(x, gensym(sel), 1, &a);
    };
    // The interval has a floor of 5: 2 is raised to it, while 250 is kept.
    send("in2", 2);
    EXPECT_EQ(x->m_interval, 5);
    send("in2", 250);
    EXPECT_EQ(x->m_interval, 250);
    send("int", 1);
    EXPECT_EQ(x->m_run, 1);
    run_until(5); // its clock does nothing yet
    send("int", 0);
    EXPECT_EQ(x->m_run, 0);

    // Formats come in pairs: a rate in bits and the same rate in quarter frames.
    const std::array<std::array<int, 2>, 6> pairs{{{2, 6}, {3, 7}, {4, 8}, {5, 9}, {10, 11}, {12, 13}}};
    for (auto [bits, qf] : pairs) {
        // The format is set in the field directly, so each pair starts from its bits member
        // whatever came before.
        x->m_format = static_cast<int16_t>(bits);
        typedmess(x, gensym("qf"), 0, nullptr);
        EXPECT_EQ(x->m_format, qf);
        EXPECT_EQ(x->m_prefer, 2);
        // Asking again for the same kind must not move the format on to another pair.
        typedmess(x, gensym("qf"), 0, nullptr);
        EXPECT_EQ(x->m_format, qf);
        typedmess(x, gensym("bits"), 0, nullptr);
        EXPECT_EQ(x->m_format, bits);
        EXPECT_EQ(x->m_prefer, 1);
    }
    x->m_format = 1; // no pair: kept
    typedmess(x, gensym("qf"), 0, nullptr);
    EXPECT_EQ(x->m_format, 1);

    x->m_setFormat = 4;
    // While m_orphan is set the format message is ignored; once it is clear, the out-of-range 9 is
    // stored as 0.
    x->m_orphan = 1;
    send("format", 9);
    EXPECT_EQ(x->m_setFormat, 4);
    x->m_orphan = 0;
    send("format", 9);
    EXPECT_EQ(x->m_setFormat, 0);
    // Freed before the console is read, so anything posted while freeing would show as well.
    freeobject(x);
    EXPECT_EQ(text(), "");
}

TEST_F(timecode, tcin_helpers)
{
    // A zeroed structure on the stack is enough here, because the helpers just read and write its
    // fields.
    t_tcin x{};
    // 01:02:03:04 as quarter-frame nibbles, low nibble first; the hours' rate bits are masked.
    const uint32_t nibbles[8] = {0x4, 0x0, 0x3, 0x0, 0x2, 0x0, 0x1, 0x6};
    std::copy(std::begin(nibbles), std::end(nibbles), x.t_nibble);
    x.t_fps = 25;
    // The top hours nibble 6 is binary 0110: its lowest bit belongs to the hour and is 0, the next
    // two are the rate. That leaves hour 1, so 3723 seconds of 25 frames plus 4 give 93079 frames.
    EXPECT_EQ(tcin_bits(&x), (4u + 25u * (3 + 60 * (2 + 60 * 1))) * 80);
    x.t_nibble[0] = 0xF;
    x.t_nibble[1] = 0x1; // frame 31 is taken as it is: 5 bits
    EXPECT_EQ(tcin_bits(&x), (31u + 25u * (3 + 60 * (2 + 60 * 1))) * 80);

    x.t_lock = x.t_locknext = x.t_expectingMTC = 1;
    tcin_clock(&x); // no outlets, no clock: only the state
    EXPECT_EQ(x.t_lock + x.t_locknext + x.t_expectingMTC, 0);
    EXPECT_EQ(x.t_bits, 0xFFFFFFFFu);
    EXPECT_EQ(x.t_firstReceived, -1);
    // After the timeout the position reads as 0 again, so the old nibbles no longer count.
    EXPECT_EQ(tcin_bits(&x), 0u);
    EXPECT_EQ(timeout_msec2smpte(nullptr, 1000), 0);
}

TEST(timecode_smpte, digit_tables)
{
    ASSERT_TRUE(MakeSMPTEBits(0));
    // The arguments are a digit and its position in HHMMSSFF, counted from 0. Ten hours are 36000
    // seconds of 80 bits, times 24 frames.
    EXPECT_EQ(smpte_digit_bits(1, 0), 2880000L * 24);
    EXPECT_EQ(smpte_digit_bits(3, 5), 3L * 80 * 24);
    EXPECT_EQ(smpte_digit_bits(9, 7), 9L * 80);
    EXPECT_EQ(smpte_bits_in_day(), 24L * 3600 * 24 * 80);
    ASSERT_TRUE(MakeSMPTEBits(2));
    // Minute 0 has 1800 frames, or 144000 bits; each of the following nine has 1798, or 143840
    // bits.
    EXPECT_EQ(smpte_digit_bits(1, 3), 144000);
    EXPECT_EQ(smpte_digit_bits(9, 3), 144000 + 8 * 143840);
    EXPECT_EQ(smpte_digit_bits(2, 1), 2 * 8631360);
    // Ten drop-frame minutes are 17982 frames, or 1438560 bits, and a day holds 144 such blocks.
    EXPECT_EQ(smpte_bits_in_day(), 1438560L * 144);
    // A refused format must leave the tables of the last good one in use.
    EXPECT_FALSE(MakeSMPTEBits(6));
    EXPECT_FALSE(MakeSMPTEBits(-1));
    EXPECT_EQ(smpte_bits_in_day(), 1438560L * 144); // unchanged
}

long to_bits(long h, long m, long s, long f, int format)
{
    const long fields[4] = {h, m, s, f};
    return HMSFtoBits(fields, format);
}
std::array<long, 4> to_hmsf(long bits, int format)
{
    std::array<long, 4> f{};
    // A failed conversion is noted but does not end the test; the caller then gets whatever is in
    // the array.
    EXPECT_TRUE(BitsToHMSF(f, bits, format));
    return f;
}

TEST(timecode_smpte, every_format_round_trips_frame_by_frame)
{
    for (int format = 0; format < kSmpteFormats; ++format) {
        SCOPED_TRACE(format);
        ASSERT_TRUE(MakeSMPTEBits(format));
        long frames_in_day = smpte_bits_in_day() / 80;
        // Every frame of the first eleven minutes, then a stride through the day, and its end.
        std::vector<long> frames;
        // These 19800 frames pass the unshortened tenth minute at 17982 and the next shortened one
        // at 19782.
        for (long n = 0; n < 11 * 60 * 30; ++n)
            frames.push_back(n);
        // 997 is prime, so the stride does not keep landing on the same frame or second numbers.
        for (long n = 0; n < frames_in_day; n += 997)
            frames.push_back(n);
        frames.push_back(frames_in_day - 1);
        int fps = smpte_fps(format);
        for (long n : frames) {
            std::array<long, 4> f = to_hmsf(n * 80, format);
            ASSERT_LE(f[0], 23);
            ASSERT_LE(f[1], 59);
            ASSERT_LE(f[2], 59);
            ASSERT_LT(f[3], fps);
            if (smpte_is_drop(format) && f[1] % 10 != 0 && f[2] == 0) {
                ASSERT_GE(f[3], 2) << n; // frames 0 and 1 do not exist there
            }
            ASSERT_EQ(HMSFtoBits(f, format), n * 80) << n;

            // Five fields keep the bits within the frame.
            std::array<long, 5> g{};
            // With four fields the position is rounded to a frame; a fifth field takes the
            // remainder, here 37, so the way back is exact.
            ASSERT_TRUE(BitsToHMSF(g, n * 80 + 37, format));
            ASSERT_EQ(g[4], 37);
            ASSERT_EQ(HMSFtoBits(g, format), n * 80 + 37);
        }
    }
}

TEST(timecode_smpte, drop_frame_minute_boundaries)
{
    struct Case {
        long frame;
        std::array<long, 4> hmsf;
    };
    // Frame 1800 follows a full minute and skips two labels, giving 0:01:00:02. At 1800 + 9 * 1798
    // = 17982 the tenth minute begins and nothing is skipped.
    const Case cases[] = {
        {1799, {0, 0, 59, 29}}, {1800, {0, 1, 0, 2}},    {1801, {0, 1, 0, 3}},      {3597, {0, 1, 59, 29}},
        {3598, {0, 2, 0, 2}},   {17981, {0, 9, 59, 29}}, {17982, {0, 10, 0, 0}},    {19781, {0, 10, 59, 29}},
        {19782, {0, 11, 0, 2}}, {107892, {1, 0, 0, 0}},  {107891, {0, 59, 59, 29}},
    };
    for (int format : {2, 4}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.frame);
            EXPECT_EQ(to_hmsf(c.frame * 80, format), c.hmsf);
            EXPECT_EQ(to_bits(c.hmsf[0], c.hmsf[1], c.hmsf[2], c.hmsf[3], format), c.frame * 80);
        }
    }
    // Non-drop 30 counts every frame: minute 1 begins at frame 1800 with frame 0.
    EXPECT_EQ(to_hmsf(1800 * 80, 3), (std::array<long, 4>{0, 1, 0, 0}));
}

TEST(timecode_smpte, rounding_wrapping_and_odd_fields)
{
    // 119 is 39 bits past frame 1 and rounds down; 120 is exactly half way and rounds up.
    EXPECT_EQ(to_hmsf(119, 0), (std::array<long, 4>{0, 0, 0, 1})); // to the nearest frame
    EXPECT_EQ(to_hmsf(120, 0), (std::array<long, 4>{0, 0, 0, 2}));
    ASSERT_TRUE(MakeSMPTEBits(1));
    long day = smpte_bits_in_day();
    EXPECT_EQ(to_hmsf(day + 80, 1), (std::array<long, 4>{0, 0, 0, 1}));
    // Positions outside the day wrap around at both ends, so one frame before zero is the last
    // frame of the day.
    EXPECT_EQ(to_hmsf(-80, 1), (std::array<long, 4>{23, 59, 59, 24}));
    EXPECT_EQ(to_hmsf(day - 10, 1), (std::array<long, 4>{0, 0, 0, 0})); // rounds into the next day

    EXPECT_EQ(to_bits(0, 0, 1, -1, 1), 25 * 80 - 80); // -1 takes one unit of its position
    EXPECT_EQ(to_bits(1, -1, 0, 0, 1), 3600L * 25 * 80 - 60 * 25 * 80);
    EXPECT_EQ(to_bits(0, 0, 0, 99, 1), 20 * 80); // 60 at most, tens digit 2 at most: 20
    EXPECT_EQ(to_bits(0, 0, -7, 0, 1), 0);       // below 0 counts as 0
    EXPECT_EQ(to_bits(1, 2, 3, 4, 7), 0);        // no such format
    const long three[3] = {1, 2, 3};
    EXPECT_EQ(HMSFtoBits(three, 0), 0);
    // Filled with nines so that the zeros afterwards show the failed call cleared the array.
    std::array<long, 3> short_fields{9, 9, 9};
    EXPECT_FALSE(BitsToHMSF(short_fields, 800, 0));
    EXPECT_EQ(short_fields, (std::array<long, 3>{0, 0, 0}));
    std::array<long, 4> f{};
    EXPECT_FALSE(BitsToHMSF(f, 800, 9));
}

TEST(timecode_smpte, milliseconds_and_format_numbering)
{
    EXPECT_EQ(timein_smpte2msec(1920, 0), 1000);
    EXPECT_EQ(timein_smpte2msec(2000, 1), 1000);
    // Format 2 counts 30 frames a second here, so 2400 bits make 1000 ms although it drops frame
    // labels.
    EXPECT_EQ(timein_smpte2msec(2400, 2), 1000);
    EXPECT_EQ(timein_smpte2msec(80, 5), 33);
    // A full day has to come out exact; its bits times 1000 would not fit in 32 bits.
    EXPECT_EQ(timein_smpte2msec(2400L * 86400, 3), 86400000L);
    EXPECT_EQ(timein_smpte2msec(2400, 6), 0);

    // Both members of a pair give the same number: 2 and 6 give 0, 10 and 11 give 2. -1 means
    // there is no counterpart.
    const int mm_to_oms[] = {1, -1, 0, 1, 4, 5, 0, 1, 4, 5, 2, 2, 3, 3, -1};
    for (int f = 0; f < 15; ++f)
        EXPECT_EQ(MMToOMSFormat(f), mm_to_oms[f]) << f;
    EXPECT_EQ(MMToOMSFormat(-1), -1);

    const int bits[] = {2, 3, 4, 5, 4, 5};
    const int quarter_frames[] = {6, 7, 8, 9, 8, 9};
    for (int f = 0; f < 6; ++f) {
        // The second argument takes the values seen in m_prefer: 2 picks the quarter-frame member,
        // while 0 and 1 pick the bits member.
        EXPECT_EQ(OMSToMMFormat(f, 0), bits[f]) << f;
        EXPECT_EQ(OMSToMMFormat(f, 1), bits[f]) << f;
        EXPECT_EQ(OMSToMMFormat(f, 2), quarter_frames[f]) << f;
    }
    // Out of range the answer is 5, even when quarter frames are preferred.
    EXPECT_EQ(OMSToMMFormat(6, 2), 5);
    EXPECT_EQ(OMSToMMFormat(-1, 0), 5);
}

} // namespace
