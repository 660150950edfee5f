// The seq box in the running program: recording with running status, pauses stored as fillers,
// system-exclusive packing, playing at a speed or locked to ticks, the end bang, and the edits
// of event times, all on the manual clock.
#include <gtest/gtest.h>

#include "seq_test.h"

namespace qib::test {
namespace {

using Lines = std::vector<std::string>;
using Timed = std::vector<std::pair<double, std::string>>;

// Drives one seq box with messages and judges it by what reaches the console. Bytes from outlet 0
// show up as "b:" lines and the bang from outlet 1 as an "end:" line, mixed with whatever the box
// posts itself. A test stores a sequence with record() or its own messages, then reads it back as
// stored through print() or as played through play(). Both share one queue of console lines, so
// older lines have to be taken off before the step under test.
class midi_objects_e2e_seq : public SeqTest {
protected:
    void SetUp() override
    {
        // The base restarts the program on the manual clock, so it has to run before the boxes are
        // made.
        SeqTest::SetUp();
        seq_ = box("seq");
        ASSERT_NE(seq_, nullptr);
        t_object *bytes = box("print b");
        t_object *end = box("print end");
        connect(seq_, 0, bytes, 0);
        connect(seq_, 1, end, 0);
        take();
    }
    // Records the steps: (ms to wait before, bytes to send).
    void record(const std::vector<std::pair<double, const char *>> &steps)
    {
        send(seq_, "record");
        for (auto &[wait, bytes] : steps) {
            // A wait of 0 leaves the clock alone, so the bytes get the same time as those before
            // them.
            if (wait > 0)
                jump(wait);
            // Each number goes in as its own int message, so a MIDI message may be split between
            // two steps.
            send(seq_, bytes);
        }
        send(seq_, "stop");
    }
    Lines print()
    {
        // Older lines are dropped first, so the result holds nothing but the listing.
        take();
        send(seq_, "print");
        return take_lines();
    }
    // Plays with the message given until `until` ms later; times are relative to the start.
    Timed play(const char *start, double until)
    {
        take();
        // The start time is read before the message goes out, so a byte sent at once comes out at
        // 0.
        const double t0 = now();
        send(seq_, start);
        // Events due at the start must run here: run_until moves the clock before it polls, which
        // would stamp them 1 ms late.
        poll();
        run_until(t0 + until);
        Timed out = take();
        for (auto &[t, s] : out)
            t -= t0;
        return out;
    }
    t_object *seq_ = nullptr;
};

TEST_F(midi_objects_e2e_seq, records_running_status_and_plays_it_back)
{
    // The second step has no status byte, so 144 has to carry over from the first.
    record({{0, "144 60 100"}, {100, "64 0"}});
    EXPECT_EQ(print(), (Lines{"midiseq:", "(0) 144 60 100", "(100) 144 64 0"}));
    Timed out = play("bang", 300);
    EXPECT_EQ(out, (Timed{{0, "b: 144"},
                          {0, "b: 60"},
                          {0, "b: 100"},
                          {100, "b: 144"},
                          {100, "b: 64"},
                          {100, "b: 0"},
                          {100, "end: bang"}}));
}

TEST_F(midi_objects_e2e_seq, a_long_pause_is_a_filler_and_the_rest)
{
    // A stored time has 16 bits, so 70000 ms is split into a filler of 65535 and the remaining
    // 4465.
    record({{0, "144 60 100"}, {70000, "128 60 0"}});
    EXPECT_EQ(print(), (Lines{"midiseq:", "(0) 144 60 100", "(65535) (null)", "(4465) 128 60 0"}));
    Timed out = play("bang", 70100);
    // Two messages of three bytes and the end bang make 7: the filler takes up time but sends
    // nothing.
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(out[3], (std::pair<double, std::string>{70000, "b: 128"}));
    EXPECT_EQ(out[6], (std::pair<double, std::string>{70000, "end: bang"}));
}

TEST_F(midi_objects_e2e_seq, start_sets_the_speed)
{
    record({{0, "144 60 100"}, {100, "144 62 100"}, {100, "144 64 100"}});
    struct Case {
        const char *start;
        double second, third;
    };
    // 1024 is normal speed and waits scale by 1024 / speed: at 2048 a wait of 100 becomes 50, at
    // 512 it becomes 200. Both 0 and no argument play at normal speed.
    for (const Case &c :
         {Case{"start 2048", 50, 100}, Case{"start 0", 100, 200}, Case{"start 1024", 100, 200},
          Case{"start 512", 200, 400}, Case{"start", 100, 200}}) {
        SCOPED_TRACE(c.start);
        Timed out = play(c.start, 500);
        // Three notes of three bytes and the bang; indexes 3 and 6 are the status bytes of the
        // second and third notes.
        ASSERT_EQ(out.size(), 10u);
        EXPECT_EQ(out[3], (std::pair<double, std::string>{c.second, "b: 144"}));
        EXPECT_EQ(out[6], (std::pair<double, std::string>{c.third, "b: 144"}));
        EXPECT_EQ(out[9], (std::pair<double, std::string>{c.third, "end: bang"}));
    }
}

TEST_F(midi_objects_e2e_seq, a_sysex_is_packed_four_bytes_an_event_and_played_byte_for_byte)
{
    record({{0, "240 1 2 3 4 5 6 7 8 247"}});
    // Ten bytes fill events of 4, 4 and 2; the arrow marks an event that continues the one before
    // it.
    EXPECT_EQ(print(), (Lines{"midiseq:", "(0) 240 1 2 3 ", "(0)-> 4 5 6 7 ", "(0)-> 8 247 "}));
    Lines expect;
    for (int b : {240, 1, 2, 3, 4, 5, 6, 7, 8, 247})
        expect.push_back("b: " + std::to_string(b));
    expect.push_back("end: bang");
    take();
    send(seq_, "bang");
    run_until(now() + 10);
    EXPECT_EQ(take_lines(), expect);
}

TEST_F(midi_objects_e2e_seq, playing_to_the_end_bangs_once_and_stop_silences_it)
{
    record({{0, "192 5"}, {50, "192 6"}});
    Timed out = play("bang", 1000);
    EXPECT_EQ(std::count(out.begin(), out.end(), std::pair<double, std::string>{50, "end: bang"}), 1);
    // Two messages of two bytes and one bang, so nothing else came out during the 1000 ms.
    EXPECT_EQ(out.size(), 5u);

    // Stopped before its end: no more bytes and no bang, even when its clock would have fired.
    take();
    send(seq_, "bang");
    // At 10 ms the first message is out and the second, due at 50, is still waiting when stop
    // comes.
    run_until(now() + 10);
    send(seq_, "stop");
    run_until(now() + 1000);
    EXPECT_EQ(take_lines(), (Lines{"b: 192", "b: 5"}));

    // An empty sequence plays nothing and sends no bang.
    send(seq_, "record");
    send(seq_, "stop");
    EXPECT_EQ(play("bang", 100), Timed{});
}

TEST_F(midi_objects_e2e_seq, delay_sets_the_first_time_up_to_its_limit)
{
    send(seq_, "delay 100");
    EXPECT_EQ(take_lines(), (Lines{"\u2022 warning: seq: empty"}));
    record({{0, "144 60 100"}, {10, "128 60 0"}});
    send(seq_, "delay 65535");
    EXPECT_EQ(print(), (Lines{"midiseq:", "(65535) 144 60 100", "(10) 128 60 0"}));
    // One past the limit is refused rather than clipped, and the earlier 65535 stays in place.
    send(seq_, "delay 65536");
    EXPECT_EQ(take_lines(), (Lines{"\u2022 error: seq: delay limited to 65535"}));
    EXPECT_EQ(print()[1], "(65535) 144 60 100");
    send(seq_, "delay 0");
    EXPECT_EQ(print()[1], "(0) 144 60 100");
}

TEST_F(midi_objects_e2e_seq, hook_scales_times_within_sixteen_bits)
{
    record({{0, "144 60 100"}, {10, "144 62 100"}, {30000, "144 64 100"}});
    // Times are multiplied and then clipped: 10 becomes 30, while 30000 would become 90000 and
    // stops at 65535.
    send(seq_, "hook 3");
    EXPECT_EQ(print(), (Lines{"midiseq:", "(0) 144 60 100", "(30) 144 62 100", "(65535) 144 64 100"}));
    // This works on the times already scaled, and products below zero become 0, so all three
    // events fall together.
    send(seq_, "hook -2");
    EXPECT_EQ(print(), (Lines{"midiseq:", "(0) 144 60 100", "(0) 144 62 100", "(0) 144 64 100"}));
}

// Real-time bytes interleave anywhere and are not recorded; system-common messages have their own
// lengths and carry no running status; a status byte cuts a message short.
TEST_F(midi_objects_e2e_seq, recording_follows_the_byte_stream_rules)
{
    struct Case {
        const char *bytes;
        Lines events; // what print shows after "midiseq:"
        Lines said;   // console lines while recording
    };
    // In the third row the 6 is dropped because 241 takes one data byte and leaves no running
    // status. In the last row just the low eight bits count: 400 - 256 = 144, 316 - 256 = 60 and
    // 356 - 256 = 100.
    const Case cases[] = {
        {"144 248 60 254 100 250 62 255 90", {"(0) 144 60 100", "(0) 144 62 90"}, {}},
        {"240 1 248 2 247", {"(0) 240 1 2 247 "}, {}},
        {"241 5 6 144 60 1", {"(0) 241 5", "(0) 144 60 1"}, {}},
        {"245 242 1 2 243 4 246", {"(0) 245", "(0) 242 1 2", "(0) 243 4", "(0) 246"}, {}},
        {"60 100 144 60", {}, {}},
        {"144 60 192 5", {"(0) 192 5"}, {"midiseq: truncated midi message"}},
        {"240 1 144 60 100", {"(0) 240 1 247 ", "(0) 144 60 100"}, {"seq: unterminated sysex"}},
        {"144 60 100 240 1 247 62 100", {"(0) 144 60 100", "(0) 240 1 247 "}, {}},
        {"400 316 356", {"(0) 144 60 100"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        send(seq_, "record");
        take();
        send(seq_, c.bytes);
        EXPECT_EQ(take_lines(), c.said);
        send(seq_, "stop");
        // With nothing stored, print posts a single different line instead of a heading and
        // events.
        Lines expect = c.events.empty() ? Lines{"midiseq: no sequence"} : Lines{"midiseq:"};
        expect.insert(expect.end(), c.events.begin(), c.events.end());
        EXPECT_EQ(print(), expect);
    }
}

TEST_F(midi_objects_e2e_seq, stop_closes_an_open_sysex)
{
    send(seq_, "record");
    send(seq_, "240 1 2");
    take();
    // Stop supplies the missing 247, so the stored message is complete even though the console
    // reports it.
    send(seq_, "stop");
    EXPECT_EQ(take_lines(), (Lines{"seq: incomplete sysex"}));
    EXPECT_EQ(print(), (Lines{"midiseq:", "(0) 240 1 2 247 "}));

    // Stopped while playing one, the close goes out of the outlet.
    send(seq_, "record");
    send(seq_, "240 1 2 3");
    jump(100);
    send(seq_, "4 247");
    send(seq_, "stop");
    EXPECT_EQ(print(), (Lines{"midiseq:", "(0) 240 1 2 3 ", "(100)-> 4 247 "}));
    take();
    send(seq_, "bang");
    // Ten ms plays the first event and leaves the second, due at 100, so the message is still open
    // at the stop.
    run_until(now() + 10);
    send(seq_, "stop");
    EXPECT_EQ(take_lines(), (Lines{"b: 240", "b: 1", "b: 2", "b: 3", "seq: incomplete sysex", "b: 247"}));
}

TEST_F(midi_objects_e2e_seq, append_records_after_the_last_event)
{
    record({{0, "144 60 100"}});
    send(seq_, "append");
    jump(20);
    send(seq_, "128 60 0");
    send(seq_, "stop");
    EXPECT_EQ(print(), (Lines{"midiseq:", "(0) 144 60 100", "(20) 128 60 0"}));

    // Across block boundaries: 40 events in all.
    send(seq_, "append");
    // With the two events already there this makes 40, well past the 16 that print lists.
    for (int i = 0; i < 38; ++i)
        send(seq_, "192 1");
    send(seq_, "stop");
    Lines p = print();
    // The heading, 16 events and the closing "..." make 18 lines.
    ASSERT_EQ(p.size(), 18u);
    EXPECT_EQ(p.back(), "...");
    take();
    send(seq_, "bang");
    run_until(now() + 100);
    Lines out = take_lines();
    EXPECT_EQ(out.size(), 6u + 38u * 2u + 1u);
    EXPECT_EQ(out.back(), "end: bang");
}

TEST_F(midi_objects_e2e_seq, print_shows_the_first_block)
{
    EXPECT_EQ(print(), (Lines{"midiseq: no sequence"}));
    record({{0, "192 5"}, {10, "224 0 64"}});
    EXPECT_EQ(print(), (Lines{"midiseq:", "(0) 192 5", "(10) 224 0 64"}));
}

// Ticks: 48 stand for a second of sequence time, the first after "start" only starts the count.
TEST_F(midi_objects_e2e_seq, tick_mode_follows_the_ticks)
{
    record({{0, "144 60 100"}, {500, "144 62 100"}});
    struct Case {
        double interval; // ms between ticks
        double lo, hi;   // when the second note may come, after the first tick
    };
    // The second note lies 500 ms in, which is 24 ticks: about 500 ms at the first interval and
    // 1000 ms at the second, with some room on both sides.
    for (const Case &c : {Case{1000.0 / 48, 480, 540}, Case{2000.0 / 48, 980, 1060}}) {
        SCOPED_TRACE(c.interval);
        send(seq_, "start -1");
        take();
        run_until(now() + 100);
        EXPECT_EQ(take_lines(), Lines{}); // nothing without ticks
        const double t0 = now();
        double next = t0;
        for (int i = 0; i < 200; ++i) {
            // The fractional tick time is kept in next, so rounding the clock to whole
            // milliseconds does not add up over 200 ticks.
            run_until(next);
            send(seq_, "tick");
            next += c.interval;
        }
        run_until(next + 100);
        Timed out = take();
        ASSERT_EQ(out.size(), 7u);
        EXPECT_EQ(out[0].second, "b: 144");
        // The first tick starts the count without advancing it, so the first note may wait for the
        // second tick.
        EXPECT_LE(out[0].first - t0, c.interval + 2);
        EXPECT_GE(out[3].first - t0, c.lo);
        EXPECT_LE(out[3].first - t0, c.hi);
        EXPECT_EQ(out[6].second, "end: bang");
    }
    // Ticks while not playing do nothing.
    send(seq_, "tick");
    send(seq_, "tick");
    run_until(now() + 100);
    EXPECT_EQ(take_lines(), Lines{});
}

TEST_F(midi_objects_e2e_seq, a_missing_file_argument_is_reported)
{
    take();
    t_object *x = box("seq no-such-file.mid");
    ASSERT_NE(x, nullptr);
    Lines l = take_lines();
    // The box is made in spite of the error, and the search allows other lines beside it.
    EXPECT_NE(std::find(l.begin(), l.end(), "\u2022 error: seq: couldn't read no-such-file.mid"), l.end());
    EXPECT_EQ(outlet_count(x), 2);
    EXPECT_EQ(inlet_count(x), 1);
}

} // namespace
} // namespace qib::test
