// makenote, stripnote and sustain made from box text, wired to print objects and driven on the
// manual clock.
#include "objects_test.h"

namespace {

using qib::test::ObjectsTest;

class midi_objects_e2e_notes : public ObjectsTest {
protected:
    // Wires the two outlets of a note helper to [print key] (left) and [print vel] (right).
    void wire_prints(t_object *x)
    {
        connect(x, 0, box("print key"), 0);
        connect(x, 1, box("print vel"), 0);
    }
};

TEST_F(midi_objects_e2e_notes, makenote_sends_the_note_off_after_its_duration)
{
    t_object *mn = box("makenote 100 500");
    ASSERT_NE(mn, nullptr);
    EXPECT_EQ(inlet_count(mn), 3);
    EXPECT_EQ(outlet_count(mn), 2);
    wire_prints(mn);
    send(mn, "60");
    EXPECT_EQ(text(), "vel: 100\nkey: 60\n");
    run_until(499);
    EXPECT_EQ(lines().size(), 2u);
    run_until(500);
    EXPECT_EQ(text(), "vel: 100\nkey: 60\nvel: 0\nkey: 60\n");
    run_until(2000);
    EXPECT_EQ(lines().size(), 4u);
}

TEST_F(midi_objects_e2e_notes, makenote_inlets_float_and_defaults)
{
    t_object *mn = box("makenote");
    wire_prints(mn);
    send(mn, "61.9"); // velocity 0 and duration 0 by default: the note-off follows at once
    run_until(1);
    EXPECT_EQ(text(), "vel: 0\nkey: 61\nvel: 0\nkey: 61\n");

    qib::console_clear();
    send(mn, "90", 1);
    send(mn, "20", 2);
    send(mn, "62"); // at 1 ms
    run_until(20);
    EXPECT_EQ(lines().size(), 2u);
    run_until(21);
    EXPECT_EQ(text(), "vel: 90\nkey: 62\nvel: 0\nkey: 62\n");
}

TEST_F(midi_objects_e2e_notes, makenote_stop_sends_note_offs_oldest_first_and_clear_drops_them)
{
    t_object *mn = box("makenote 100 1000");
    wire_prints(mn);
    send(mn, "60");
    run_until(10);
    send(mn, "62");
    run_until(20);
    send(mn, "64");
    qib::console_clear();
    send(mn, "stop");
    EXPECT_EQ(text(), "vel: 0\nkey: 60\nvel: 0\nkey: 62\nvel: 0\nkey: 64\n");
    run_until(2000);
    EXPECT_EQ(lines().size(), 6u);

    qib::console_clear();
    send(mn, "65");
    send(mn, "67");
    send(mn, "clear");
    run_until(4000);
    EXPECT_EQ(text(), "vel: 100\nkey: 65\nvel: 100\nkey: 67\n");
}

TEST_F(midi_objects_e2e_notes, freeing_makenote_sends_its_pending_note_offs)
{
    t_object *mn = box("makenote 100 1000");
    wire_prints(mn);
    send(mn, "60");
    qib::console_clear();
    freeobject(mn);
    EXPECT_EQ(text(), "vel: 0\nkey: 60\n");
    run_until(2000);
    EXPECT_EQ(lines().size(), 2u);
}

// A note-off that sends a new note back into its makenote: "stop" ends with that new note
// pending, instead of looping.
TEST_F(midi_objects_e2e_notes, stop_leaves_notes_started_by_its_own_output_pending)
{
    t_object *mn = box("makenote 100 1000");
    t_object *sel = box("select 0");
    t_object *key = box("i");
    connect(mn, 1, sel, 0);  // velocity 0 bangs [i] ...
    connect(sel, 0, key, 0); // ... whose stored key (set below) starts a new note
    connect(key, 0, mn, 0);
    connect(mn, 0, box("print key"), 0);
    send(key, "72", 1);
    send(mn, "60");
    qib::console_clear();
    send(mn, "stop");
    EXPECT_EQ(text(), "key: 72\nkey: 60\n"); // the new note-on comes out before the old key
    qib::console_clear();
    send(mn, "clear");
    run_until(3000);
    EXPECT_EQ(text(), "");
}

TEST_F(midi_objects_e2e_notes, makenote_times_note_offs_on_a_named_setclock)
{
    t_object *sc = box("setclock nb pass");
    ASSERT_NE(sc, nullptr);
    t_object *mn = box("makenote 100 500");
    wire_prints(mn);
    send(mn, "clock nb");
    send(mn, "60");
    run_until(1000); // the scheduler's time does not move a pass source
    EXPECT_EQ(lines().size(), 2u);
    send(sc, "499.");
    run_until(1010);
    EXPECT_EQ(lines().size(), 2u);
    send(sc, "500.");
    run_until(1020);
    EXPECT_EQ(text(), "vel: 100\nkey: 60\nvel: 0\nkey: 60\n");

    // A name bound to nothing leaves the scheduler's time.
    t_object *other = box("makenote 100 50");
    qib::console_clear();
    connect(other, 0, box("print k2"), 0);
    send(other, "clock nowhere");
    send(other, "61");
    run_until(1069);
    EXPECT_EQ(text(), "k2: 61\n");
    run_until(1070);
    EXPECT_EQ(text(), "k2: 61\nk2: 61\n");
}

TEST_F(midi_objects_e2e_notes, a_note_off_keeps_the_time_base_it_was_set_on)
{
    t_object *sc = box("setclock nb pass");
    t_object *mn = box("makenote 100 500");
    wire_prints(mn);
    send(mn, "clock nb");
    send(mn, "60");
    send(mn, "clock"); // later notes on the scheduler
    send(mn, "62");
    run_until(600);
    EXPECT_EQ(text(), "vel: 100\nkey: 60\nvel: 100\nkey: 62\nvel: 0\nkey: 62\n");
    send(sc, "500.");
    run_until(610);
    EXPECT_EQ(lines().size(), 8u);
    EXPECT_EQ(lines()[7], "key: 60");

    // "clear" after the change takes the note-off off the setclock it waits on.
    send(mn, "clock nb");
    send(mn, "64");
    send(mn, "clock");
    send(mn, "clear");
    qib::console_clear();
    send(sc, "2000.");
    run_until(700);
    EXPECT_EQ(text(), "");
    freeobject(sc);
    send(mn, "65");
    send(mn, "stop");
    EXPECT_EQ(lines().size(), 4u);
}

TEST_F(midi_objects_e2e_notes, stripnote_passes_note_ons_only)
{
    t_object *sn = box("stripnote");
    ASSERT_NE(sn, nullptr);
    EXPECT_EQ(inlet_count(sn), 2);
    EXPECT_EQ(outlet_count(sn), 2);
    wire_prints(sn);
    send(sn, "60"); // no velocity yet: 0
    send(sn, "0", 1);
    send(sn, "60");
    EXPECT_EQ(text(), "");
    send(sn, "1", 1);
    send(sn, "60");
    send(sn, "64.7");
    send(sn, "-3", 1); // any nonzero velocity is a note-on
    send(sn, "65");
    EXPECT_EQ(text(), "vel: 1\nkey: 60\nvel: 1\nkey: 64\nvel: -3\nkey: 65\n");
}

TEST_F(midi_objects_e2e_notes, sustain_holds_note_offs_and_releases_the_latest_first)
{
    t_object *su = box("sustain");
    ASSERT_NE(su, nullptr);
    EXPECT_EQ(inlet_count(su), 3);
    EXPECT_EQ(outlet_count(su), 2);
    wire_prints(su);
    send(su, "1", 2);
    send(su, "100", 1);
    send(su, "60"); // note-ons pass while sustained
    EXPECT_EQ(text(), "vel: 100\nkey: 60\n");
    qib::console_clear();
    send(su, "0", 1);
    send(su, "60");
    send(su, "64.5");
    EXPECT_EQ(text(), "");
    send(su, "0", 2);
    EXPECT_EQ(text(), "vel: 0\nkey: 64\nvel: 0\nkey: 60\n");
    qib::console_clear();
    send(su, "0", 2); // nothing held any more
    send(su, "67");   // switch off: note-offs pass
    EXPECT_EQ(text(), "vel: 0\nkey: 67\n");
}

TEST_F(midi_objects_e2e_notes, sustain_arguments_clear_and_free)
{
    t_object *su = box("sustain 0 1");
    ASSERT_NE(su, nullptr);
    wire_prints(su);
    send(su, "60");
    send(su, "clear");
    send(su, "0", 2);
    EXPECT_EQ(text(), "");
    send(su, "1", 2);
    send(su, "62");
    freeobject(su); // dropped without output
    EXPECT_EQ(text(), "");

    t_object *on = box("sustain 90");
    connect(on, 0, box("print k"), 0);
    send(on, "61");
    EXPECT_EQ(text(), "k: 61\n");
}

} // namespace
