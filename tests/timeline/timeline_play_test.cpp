// Playing a timeline: its own time and a named clock source, the objects' start and end
// methods and the editors' sends, stopping, and the marker queries.
#include "timeline_test.h"

namespace qib::test {
namespace {

class timeline_e2e_markers : public TimelineTest {};

TEST_F(timeline_e2e_markers, markers_lists_the_marker_names_out_of_an_outlet)
{
    t_patcher *p = open_patcher("markers.pat", "#P newex 20 20 80 196617 timeline song 1;\r"
                                               "#P newex 20 60 80 196617 print p;\r"
                                               "#P connect 1 0 0 0;\r");
    ASSERT_NE(p, nullptr);
    t_box *b = boxes(p).at(0);
    ASSERT_TRUE(tl::is_timeline(b->b_firstin)) << text();
    auto *x = reinterpret_cast<t_timeline *>(b->b_firstin);
    EXPECT_EQ(x->tl_outletCount, 1);
    console_clear();
    send(x, "markers", {1});
    EXPECT_EQ(printed(), (std::vector<std::string>{"p: clear", "p: append intro", "p: append verse"}));
    console_clear();
    send(x, "markers", {2});
    EXPECT_EQ(printed(), (std::vector<std::string>{"\xE2\x80\xA2 error: timeline: markers: no outlet 2"}));
    console_clear();
    send(x, "markers", {0});
    EXPECT_EQ(count("\xE2\x80\xA2 error: timeline: markers: no outlet 0"), 1);
    // "search" locates to the marker's start.
    send_sym(x, "search", "verse");
    EXPECT_EQ(x->tl_currentTime, 5000);
    freeobject(p);
}

class PlayNotes : public TimelineTest {
protected:
    t_timeline *notes()
    {
        t_timeline *x = make_timeline({"player"});
        if (x)
            tl::timeline_doread(x, gensym("notes"), 1);
        return x;
    }
    // Plays from time 0 at scheduler time 0 of the log, for ms milliseconds.
    void play_for(t_timeline *x, int ms)
    {
        time_origin();
        send(x, "play");
        advance(ms);
    }
};

class timeline_e2e_play : public PlayNotes {};

TEST_F(timeline_e2e_play, own_time)
{
    t_timeline *x = notes();
    ASSERT_NE(x, nullptr);
    ASSERT_NE(x->tl_track, nullptr) << text();
    play_for(x, 300);
    EXPECT_EQ(take_log(), (std::vector<std::string>{"0 start note", "0 note 60", "100 end note",
                                                    "120 start note", "120 note 62", "125 start note",
                                                    "125 note 64", "170 end note", "175 end note"}));
    // The pass that found everything done deferred the stop.
    EXPECT_EQ(x->tl_playMode, 0);
    EXPECT_STREQ(x->tl_message, "Idle");
    EXPECT_EQ(x->tl_track->tr_linkThing.l_next, &x->tl_track->tr_linkThing);

    // Stopped while the first note sounds: its end is never sent.
    send(x, "locate", {0});
    play_for(x, 50);
    send(x, "stop");
    advance(200);
    EXPECT_EQ(take_log(), (std::vector<std::string>{"0 start note", "0 note 60"}));
    EXPECT_EQ(x->tl_playMode, 0);
    EXPECT_EQ(x->tl_track->tr_linkThing.l_next, &x->tl_track->tr_linkThing);
    freeobject(x);
}

TEST_F(timeline_e2e_play, a_clock_source_gives_the_time)
{
    t_timeline *x = notes();
    ASSERT_NE(x, nullptr);
    t_atom a[2];
    a[0].a_type = a[1].a_type = A_SYM;
    a[0].a_w.w_sym = gensym("tlsrc");
    a[1].a_w.w_sym = gensym("add");
    t_object *src = make_through_registry(gensym("setclock"), 2, a);
    ASSERT_NE(src, nullptr);
    auto set_source = [&](long t) {
        t_atom v;
        v.a_type = A_FLOAT;
        v.a_w.w_float = static_cast<float>(t);
        typedmess(src, gensym("set"), 1, &v);
    };
    set_source(0);
    send_sym(x, "clock", "tlsrc");
    EXPECT_EQ(x->tl_setclock, gensym("tlsrc"));
    time_origin();
    send(x, "play");
    // The source runs at twice the scheduler's speed.
    for (int ms = 1; ms <= 200; ++ms) {
        set_source(2L * ms);
        advance(1);
    }
    std::vector<std::string> log = take_log();
    auto at = [&](const std::string &what) {
        for (const std::string &l : log)
            if (l.size() > what.size() && l.compare(l.size() - what.size(), what.size(), what) == 0)
                return std::stol(l);
        return -1L;
    };
    ASSERT_EQ(at(" note 60"), 0) << ::testing::PrintToString(log);
    // 62 and 64 start at 120 and 122 of the source's time: at 60 of the scheduler's at the
    // earliest, and before 120, where the timeline's own time would have played them.
    const long n62 = at(" note 62"), n64 = at(" note 64");
    EXPECT_GE(n62, 60);
    EXPECT_LT(n62, 120);
    EXPECT_GE(n64, n62);
    EXPECT_LT(n64, 120);
    // A symbol bound to something that is no clock source changes nothing.
    send_sym(x, "clock", "nosuchsource");
    EXPECT_EQ(x->tl_setclock, gensym("tlsrc"));
    send_sym(x, "clock", "");
    EXPECT_EQ(x->tl_setclock, gensym(""));
    freeobject(x);
    freeobject(src);
}

TEST_F(timeline_e2e_play, muted_and_soloed_tracks)
{
    t_timeline *x = notes();
    ASSERT_NE(x, nullptr);
    tl::timeline_insertNewTrack(x, gensym("append"), gensym("noteact"), gensym("Second"));
    ASSERT_NE(x->tl_track->tr_next, nullptr);
    // "mute" 0 mutes every track; "unmute" 2 only the second, which has no events.
    send(x, "mute", {0});
    EXPECT_TRUE(x->tl_track->tr_mute && x->tl_track->tr_next->tr_mute);
    send(x, "unmute", {2});
    EXPECT_TRUE(x->tl_track->tr_mute);
    EXPECT_FALSE(x->tl_track->tr_next->tr_mute);
    send(x, "mute", {9});
    play_for(x, 60);
    EXPECT_EQ(take_log(), std::vector<std::string>{});
    send(x, "stop");
    // Solo plays a muted track; sent twice, it leaves the count where it was.
    typedmess(&x->tl_track->tr_ob, gensym("solo"), 0, nullptr);
    EXPECT_EQ(x->tl_soloCount, 1);
    send(x, "locate", {0});
    play_for(x, 10);
    EXPECT_EQ(take_log(), (std::vector<std::string>{"0 start note", "0 note 60"}));
    send(x, "stop");
    typedmess(&x->tl_track->tr_ob, gensym("solo"), 0, nullptr);
    EXPECT_EQ(x->tl_soloCount, 0);
    freeobject(x);
}

TEST_F(timeline_e2e_play, looping_wraps_without_skipping_events)
{
    t_timeline *x = notes();
    ASSERT_NE(x, nullptr);
    x->tl_timeSelectionBegin = 100;
    x->tl_timeSelectionEnd = 130;
    time_origin();
    tl::timeline_loop(x);
    advance(100);
    tl::timeline_stop(x);
    std::vector<std::string> log = take_log();
    // Every pass through 100..130 sends the notes at 120 and 122, and none is left out.
    long n62 = std::count_if(log.begin(), log.end(),
                             [](const std::string &l) { return l.find("note 62") != l.npos; });
    long n64 = std::count_if(log.begin(), log.end(),
                             [](const std::string &l) { return l.find("note 64") != l.npos; });
    EXPECT_GE(n62, 2) << ::testing::PrintToString(log);
    EXPECT_EQ(n62, n64) << ::testing::PrintToString(log);
    EXPECT_EQ(std::count(log.begin(), log.end(), "0 note 60"), 0);
    freeobject(x);
}

} // namespace
} // namespace qib::test
