// The Edit menu in a timeline window: the menu states and the commands on a track's events
// (the event clipboard all timelines share) and on whole tracks (the timeline's track clipboard).
#include "timeline_test.h"

#include "app/menus.h"
#include "timeline/editors/editors.h"

namespace qib::test {
namespace {

class timeline_e2e_edit : public TimelineTest {
protected:
    void SetUp() override
    {
        TimelineTest::SetUp();
        x_ = make_timeline({"editing"});
        ASSERT_NE(x_, nullptr);
        tl::timeline_doread(x_, gensym("notes"), 1);
        t_ = x_->tl_track;
        ASSERT_NE(t_, nullptr) << text();
    }
    void TearDown() override
    {
        if (tl::is_timeline(x_))
            freeobject(x_);
        TimelineTest::TearDown();
    }
    // Editing inside the track, with the events at these starts selected.
    void select(std::initializer_list<long> starts)
    {
        tl::timeline_modeControl(x_, kTlModeTrackEdit);
        tl::timeline_targetTrack(x_, t_);
        tl::track_unselectAllEvents(t_);
        for (t_event *e = t_->tr_event; e; e = e->e_next)
            if (std::find(starts.begin(), starts.end(), e->e_start) != starts.end())
                tl::track_selectEvent(t_, e);
        t_->tr_mode = kTrModeEvents;
    }
    void menu(short item) { menu_dobar(x_->tl_wind, (static_cast<long>(kMenuEdit) << 16) | item); }
    t_menuinfo states()
    {
        t_menuinfo m{};
        char undo[256], redo[256];
        wind_getmenuinfo(x_->tl_wind, &m, undo, redo);
        return m;
    }
    std::vector<long> starts() const
    {
        std::vector<long> v;
        for (t_event *e = t_->tr_event; e; e = e->e_next)
            v.push_back(e->e_start);
        return v;
    }
    t_event *at(long start) const
    {
        for (t_event *e = t_->tr_event; e; e = e->e_next)
            if (e->e_start == start)
                return e;
        return nullptr;
    }
    static long value(t_event *e) { return reinterpret_cast<tl::t_inumber *>(e)->n_val->a_w.w_long; }

    t_timeline *x_ = nullptr;
    t_tltrack *t_ = nullptr;
};

TEST_F(timeline_e2e_edit, copy_and_paste_of_events)
{
    select({0, 120});
    t_menuinfo m = states();
    EXPECT_TRUE(m.i_cut && m.i_paste && m.i_dup && m.i_selectall);
    EXPECT_FALSE(m.i_fixwidth);
    menu(5); // Copy
    // The data area starts at 500 ms: 10 pixels in, at zoom level 4, is 1000 ms, whatever the
    // current time.
    // (A locate moves the display to show the time, so the display start is set after it.)
    send(x_, "locate", {300});
    send(x_, "display", {500});
    menu(6); // Paste
    EXPECT_EQ(starts(), (std::vector<long>{0, 120, 122, 1000, 1120}));
    ASSERT_NE(at(1000), nullptr);
    EXPECT_EQ(value(at(1000)), 60);
    EXPECT_EQ(value(at(1120)), 62);
    EXPECT_EQ(at(1000)->e_rect->top, at(0)->e_rect->top + 10);
    EXPECT_TRUE(x_->tl_wind->w_dirty);

    // The event clipboard is the program's: another timeline's track takes the same events.
    t_timeline *other = make_timeline({"other"});
    tl::timeline_doread(other, gensym("notes"), 1);
    tl::timeline_modeControl(other, kTlModeTrackEdit);
    tl::timeline_targetTrack(other, other->tl_track);
    other->tl_track->tr_mode = kTrModeEvents;
    menu_dobar(other->tl_wind, (static_cast<long>(kMenuEdit) << 16) | 6);
    EXPECT_EQ(events(other->tl_track).size(), 5u);
    other->tl_wind->w_dirty = 0;
    freeobject(other);
}

TEST_F(timeline_e2e_edit, cut_clear_duplicate_and_select_all)
{
    select({122});
    menu(4); // Cut
    EXPECT_EQ(starts(), (std::vector<long>{0, 120}));
    EXPECT_EQ(t_->tr_selCount, 0);
    select({120});
    menu(7); // Clear: the clipboard keeps what Cut put there
    EXPECT_EQ(starts(), (std::vector<long>{0}));
    menu(6);
    // The cut event, 10 pixels (500 ms at zoom level 4) into the data area.
    EXPECT_EQ(starts(), (std::vector<long>{0, 500}));
    EXPECT_EQ(value(at(500)), 64);
    // Duplicate: each copy 10 pixels (500 ms) later and 10 pixels lower.
    select({0});
    send(x_, "dup");
    EXPECT_EQ(starts(), (std::vector<long>{0, 500, 500}));
    EXPECT_EQ(value(t_->tr_event->e_next->e_next), 60); // after the event of the same start
    // Select All selects every event and leaves the track with its events selected.
    tl::timeline_modeControl(x_, kTlModeTrackEdit);
    send(x_, "selectall");
    EXPECT_EQ(t_->tr_selCount, 3);
    EXPECT_EQ(t_->tr_mode, kTrModeEvents);
    // Clear in the track-selected mode deletes every event of the track.
    t_->tr_mode = kTrModeSelected;
    t_menuinfo m = states();
    EXPECT_TRUE(m.i_cut && m.i_dup && m.i_selectall && m.i_range);
    EXPECT_FALSE(m.i_paste);
    menu(7);
    EXPECT_EQ(starts(), std::vector<long>{});
}

TEST_F(timeline_e2e_edit, whole_tracks)
{
    tl::timeline_insertNewTrack(x_, gensym("append"), gensym("noteact"), gensym("Second"));
    t_tltrack *second = t_->tr_next;
    ASSERT_NE(second, nullptr);
    // Nothing on the track clipboard: Paste is off.
    tl::timeline_modeControl(x_, kTlModeIdle);
    t_menuinfo m = states();
    EXPECT_TRUE(m.i_save);
    EXPECT_FALSE(m.i_paste);
    // Select All in mode 0 selects every track; Copy puts both on the track clipboard.
    send(x_, "selectall");
    EXPECT_EQ(x_->tl_mode, kTlModeTracksSelected);
    EXPECT_EQ(tl::timeline_selectedTrackCount(x_), 2);
    menu(5);
    m = states();
    EXPECT_TRUE(m.i_paste);
    tl::timeline_targetTrack(x_, t_);
    menu(6);
    // Two copies, with their events, after the target track; the clipboard still holds both.
    std::vector<std::string> names;
    for (t_tltrack *t = x_->tl_track; t; t = t->tr_next)
        names.push_back(std::string(t->tr_name->s_name) + ":" + std::to_string(events(t).size()));
    EXPECT_EQ(names, (std::vector<std::string>{"Notes:3", "Notes:3", "Second:0", "Second:0"}));
    EXPECT_GT(binbuf_countatoms(x_->tl_selBuffer), 0);
    // Cut of the selected tracks deletes them.
    tl::timeline_unhiliteAll(x_);
    tl::track_modeControl(x_->tl_track->tr_next, kTrModeSelected);
    tl::timeline_modeControl(x_, kTlModeTracksSelected);
    menu(4);
    EXPECT_EQ(tl::timeline_getNthTrack(x_, 1)->tr_name, gensym("Second"));
    EXPECT_EQ(x_->tl_targetTrack == nullptr || tl::is_track(x_->tl_targetTrack), true);
    // Clear while setting the time resets it and deletes nothing; Select All in mode 6 does
    // nothing.
    send(x_, "locate", {700});
    tl::timeline_modeControl(x_, kTlModeSetTime);
    menu(7);
    EXPECT_EQ(x_->tl_currentTime, 0);
    EXPECT_EQ(x_->tl_trackCount, 3);
    tl::timeline_unhiliteAll(x_);
    tl::timeline_modeControl(x_, kTlModeLoopSelect);
    send(x_, "selectall");
    EXPECT_EQ(tl::timeline_selectedTrackCount(x_), 0);
}

} // namespace
} // namespace qib::test
