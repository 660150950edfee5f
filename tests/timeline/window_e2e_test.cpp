// The timeline window through the program's own start-up on the headless host: a timeline file
// opened as a document and shown, driven with injected clicks, drags and keys on the manual
// clock, read back from its pixels, its status line, its pop-up menus and the console.
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "headless_program.h"

#include "flow/sched.h"
#include "kernel/method_table.h"
#include "kernel/registry.h"
#include "platform/gfx/port.h"
#include "platform/timer/timesource.h"
#include "platform/text/text.h"
#include "timeline/window/window.h"
#include "toolkit/drawutils.h"

namespace qib::test {
namespace {

using namespace qib::tl;

// [tlwin]: an object of an action patcher that registers "note" (int), "level" (float) and
// "text" (message) with its track and posts what the events send it.
struct TlWin {
    t_object ob;
};
t_messlist *s_tlwin = nullptr;

void *tlwin_note(TlWin *, long n)
{
    post("tlwin: note %ld", n);
    return nullptr;
}
void *tlwin_level(TlWin *, double f)
{
    post("tlwin: level %g", f);
    return nullptr;
}
void *tlwin_text(TlWin *, t_symbol *, long argc, t_atom *argv)
{
    std::string s = "tlwin: text";
    for (long i = 0; i < argc; ++i) {
        s += " ";
        s += atom_string(&argv[i]);
    }
    post("%s", s.c_str());
    return nullptr;
}
void *tlwin_start(TlWin *, t_symbol *) { return nullptr; }

void tlwin_setup(long)
{
    c_new(gensym("tlwin"), nullptr, sizeof(TlWin), 0, 0);
    add_method<&tlwin_note>("note");
    add_method<&tlwin_level>("level");
    add_method<&tlwin_text>("text");
    add_method<&tlwin_start>("eventStart");
}

void *tlwin_new(t_symbol *, long, t_atom *)
{
    auto *x = static_cast<TlWin *>(obj_new(&s_tlwin, reinterpret_cast<method>(&tlwin_setup)));
    auto *p = reinterpret_cast<t_patcher *>(symbol_thing(gensym("#P")));
    message_patcherRegister(gensym("note"), gensym("int"), &x->ob, nullptr, p);
    message_patcherRegister(gensym("level"), gensym("float"), &x->ob, nullptr, p);
    message_patcherRegister(gensym("text"), gensym("message"), &x->ob, nullptr, p);
    return x;
}

// Two tracks 42 pixels high: markers ("intro" at 5000 ms) and the action "winact" with an int
// event at 1000 ms, a float event at 3000 ms and a message event at 6000 ms.
const char *kSong = "#N timeline win 0 50 50 500 400 0;\r"
                    "#TL divider 102;\r"
                    "#TL zoomLevel 4;\r"
                    "#TL timeFormat 0 1000;\r"
                    "#TL display 0;\r"
                    "#TL displaysize 20;\r"
                    "#TL newTrack append \"Marker Track\" markers 0 1;\r"
                    "#TR name markers;\r"
                    "#TR height 42;\r"
                    "#TR event marker marker marker 5000 1000 2 17 2 9 3 1 intro;\r"
                    "#TR TREnd;\r"
                    "#TL newTrack append winact notes 0 3;\r"
                    "#TR name notes;\r"
                    "#TR height 42;\r"
                    "#TR event int int note 1000 1750 2 17 60 0 0 0;\r"
                    "#TR event float float level 3000 1750 2 17 2. 0 0 0;\r"
                    "#TR event message messenger text 6000 2000 20 40 2 9 3 1 hello;\r"
                    "#TR TREnd;\r";

class TimelineWindow : public HeadlessProgram {
protected:
    void SetUp() override
    {
        HeadlessProgram::SetUp();
        static bool registered = false;
        if (!registered) {
            registry_add<&tlwin_new>("tlwin");
            // The action patcher lives in a folder of its own for the whole run: the action
            // registry keeps the folder an action was first found in.
            char templ[] = "/tmp/qib-tlwin-XXXXXX";
            if (mkdtemp(templ)) {
                std::ofstream(std::string(templ) + "/winact.pat", std::ios::binary)
                    << "qib v2;\r#N vpatcher 10 10 200 200;\r#P newex 10 10 40 196617 tlwin;\r#P pop;\r";
                short was = path_getdefault();
                path_setdefault(path_register(templ), 0);
                short vol = 0;
                action_find(gensym("winact"), &vol);
                path_setdefault(was, 0);
            }
            registered = true;
        }
        manual_clock_enable(std::max(time_now_ms(), last_time() + 1));
    }
    void TearDown() override
    {
        if (holder_)
            freeobject(&holder_->p_ob);
        holder_ = nullptr;
        tl_ = nullptr;
        last_time() = time_now_ms();
        manual_clock_disable();
        HeadlessProgram::TearDown();
    }
    static double &last_time()
    {
        static double t = 0;
        return t;
    }
    void advance(int ms)
    {
        for (int i = 0; i < ms; ++i) {
            host_->advance(1);
            sched_poll();
        }
        host_->advance(0);
        host_->flush_updates();
    }
    void settle() { advance(20); }
    // A patcher holding [timeline win 1] (which reads the timeline file "win"), its outlet to
    // [print p], and the timeline's window shown.
    t_timeline *open(const std::string &text = kSong)
    {
        write_file("win", text);
        write_file("holder.pat", "qib v2;\r#N vpatcher 20 20 300 200;\r"
                                 "#P newex 20 20 100 196617 timeline win 1;\r"
                                 "#P newex 20 80 60 196617 print p;\r"
                                 "#P connect 1 0 0 0;\r#P pop;\r");
        holder_ = static_cast<t_patcher *>(app_opendocument(dir_ + "/holder.pat"));
        if (!holder_)
            return nullptr;
        tl_ = reinterpret_cast<t_timeline *>(boxes(holder_)[0]->b_firstin);
        if (!tl_ || !tl_->tl_track)
            return nullptr;
        typedmess(reinterpret_cast<t_object *>(tl_), gensym("open"), 0, nullptr);
        settle();
        host_->flush_updates();
        settle();
        return tl_->tl_wind->w_vis ? tl_ : nullptr;
    }
    gfx::RGBColor px(int h, int v) { return window_pixel(host_, reinterpret_cast<t_patcher *>(tl_), h, v); }
    bool black(int h, int v)
    {
        gfx::RGBColor c = px(h, v);
        return c.red < 0x2000 && c.green < 0x2000 && c.blue < 0x2000;
    }
    t_point global(int h, int v) const
    {
        return host::make_point(tl_->tl_wind->w_x1 + h, tl_->tl_wind->w_y1 + v);
    }
    void click(int h, int v, uint16_t mods = 0)
    {
        host_->mouse_down(global(h, v), mods);
        host_->mouse_up(global(h, v), mods);
        settle();
    }
    void drag(int h0, int v0, int h1, int v1, uint16_t mods = 0)
    {
        host_->mouse_down(global(h0, v0), mods);
        advance(2);
        int steps = 4;
        for (int i = 1; i <= steps; ++i) {
            host_->mouse_drag(global(h0 + (h1 - h0) * i / steps, v0 + (v1 - v0) * i / steps), mods);
            advance(2);
        }
        host_->mouse_up(global(h1, v1), mods);
        settle();
    }
    t_tltrack *track(int n)
    {
        t_tltrack *tr = tl_->tl_track;
        while (tr && n-- > 0)
            tr = tr->tr_next;
        return tr;
    }
    static t_event *event_at(t_tltrack *tr, int n)
    {
        t_event *e = tr ? tr->tr_event : nullptr;
        while (e && n-- > 0)
            e = e->e_next;
        return e;
    }
    std::string status() const { return tl_->tl_message; }
    // Plays from the start until past `until` ms on the manual clock, then stops.
    void play_to(long until)
    {
        t_atom zero;
        atom_setlong(&zero, 0);
        typedmess(reinterpret_cast<t_object *>(tl_), gensym("locate"), 1, &zero);
        typedmess(reinterpret_cast<t_object *>(tl_), gensym("play"), 0, nullptr);
        advance(static_cast<int>(until));
        typedmess(reinterpret_cast<t_object *>(tl_), gensym("stop"), 0, nullptr);
        settle();
    }
    t_timeline *tl_ = nullptr;
    t_patcher *holder_ = nullptr;
};

// The layout at W 450, H 350, zoom 4, divider 102, display start 0, two tracks of 42: the
// divider, the ruler, the track bottoms, a marker drawn at its time before and after zooming in,
// and an int event dragged 20 pixels to the right starting one second later.
TEST_F(TimelineWindow, timeline_e2e_window)
{
    ASSERT_TRUE(open()) << text();
    ASSERT_EQ(tl_->tl_wind->w_x2 - tl_->tl_wind->w_x1, 450);
    ASSERT_EQ(tl_->tl_wind->w_y2 - tl_->tl_wind->w_y1, 350);
    for (int y = 42; y <= 334; ++y)
        ASSERT_TRUE(black(102, y)) << "divider at y " << y;
    for (int x = 102; x < 435; ++x)
        ASSERT_TRUE(black(x, 42)) << "ruler base line at x " << x;
    // The play-position handle sits over the first tick at 36..40.
    for (int k = 0; 102 + 40 * k < 435; ++k)
        for (int y = 34; y <= 42; ++y)
            if (k > 0 || y < 36 || y > 40) {
                ASSERT_TRUE(black(102 + 40 * k, y)) << "major tick " << k << " at y " << y;
            }
    EXPECT_FALSE(black(122, 35)) << "no major tick between the majors";
    for (int x = 0; x < 435; x += 7) {
        EXPECT_TRUE(black(x, 93)) << "first track's bottom at x " << x;
        EXPECT_TRUE(black(x, 135)) << "second track's bottom at x " << x;
    }
    // The marker's start line: black from its top to its bottom - 1.
    EXPECT_TRUE(black(202, 51 + 4)) << "marker at 5000 ms";
    EXPECT_TRUE(black(202, 51 + 12));
    EXPECT_FALSE(black(302, 51 + 10));

    if (const char *snap = getenv("QIB_TL_SNAPSHOT"))
        host_->snapshot_png(tl_->tl_wind->w_wptr, snap);
    typedmess(reinterpret_cast<t_object *>(tl_), gensym("zoomIn"), 0, nullptr);
    settle();
    EXPECT_EQ(tl_->tl_zoomLevel, 5);
    EXPECT_TRUE(black(302, 51 + 10)) << "marker at 5000 ms after zooming in";
    EXPECT_FALSE(black(202, 51 + 10));
    typedmess(reinterpret_cast<t_object *>(tl_), gensym("zoomOut"), 0, nullptr);
    settle();

    t_event *note = event_at(track(1), 0);
    ASSERT_TRUE(note);
    ASSERT_EQ(note->e_start, 1000);
    drag(123, 100, 143, 100);
    EXPECT_EQ(note->e_start, 2000) << text();
    EXPECT_EQ(event_at(track(1), 0), note) << "still the first event of its track";
}

// A fixed-width event keeps the duration it was read with through redraws and takes the one its
// width stands for only when the zoom changes; the divider and the zoom hold at their ends.
TEST_F(TimelineWindow, timeline_e2e_window_zoom_and_divider_limits)
{
    std::string song = kSong;
    song.replace(song.find("note 1000 1750"), 14, "note 1000 1000");
    ASSERT_TRUE(open(song)) << text();
    t_event *note = event_at(track(1), 0);
    ASSERT_EQ(note->e_rect->right - note->e_rect->left, 20);
    typedmess(reinterpret_cast<t_object *>(tl_), gensym("update"), 0, nullptr);
    settle();
    EXPECT_EQ(note->e_duration, 1000) << "drawing changes no duration";
    t_atom a;
    atom_setlong(&a, 5);
    typedmess(reinterpret_cast<t_object *>(tl_), gensym("zoomLevel"), 1, &a);
    settle();
    EXPECT_EQ(note->e_rect->right - note->e_rect->left, 20);
    EXPECT_EQ(note->e_duration, 500) << "20 pixels at 40 pixels a second";

    for (long level : {10L, 11L}) {
        atom_setlong(&a, level);
        typedmess(reinterpret_cast<t_object *>(tl_), gensym("zoomLevel"), 1, &a);
        settle();
        EXPECT_EQ(tl_->tl_zoomLevel, 10);
    }
    typedmess(reinterpret_cast<t_object *>(tl_), gensym("zoomIn"), 0, nullptr);
    settle();
    EXPECT_EQ(tl_->tl_zoomLevel, 10);

    atom_setlong(&a, 50);
    typedmess(reinterpret_cast<t_object *>(tl_), gensym("divider"), 1, &a);
    settle();
    EXPECT_EQ(tl_->tl_divider, 102);
    atom_setlong(&a, 150);
    typedmess(reinterpret_cast<t_object *>(tl_), gensym("divider"), 1, &a);
    settle();
    EXPECT_EQ(tl_->tl_divider, 150);
    EXPECT_TRUE(black(150, 200)) << "the divider drawn where it moved";
    EXPECT_EQ(track(0)->tr_editBox.left, 151);
    // A window smaller than its strips draws what fits and nothing outside its port.
    host_->resize_window(tl_->tl_wind->w_wptr, 60, 40);
    settle();
    EXPECT_EQ(tl_->tl_wind->w_x2 - tl_->tl_wind->w_x1, 60);
    typedmess(reinterpret_cast<t_object *>(tl_), gensym("update"), 0, nullptr);
    settle();
    EXPECT_FALSE(track(0)->tr_visible);
}

// The drags of the event area and the window: a move stops at time 0, a resize keeps 2 pixels,
// a box selects what it meets, a track boundary stops at 21 pixels, the zoom control picks the
// nearest stop.
TEST_F(TimelineWindow, timeline_e2e_window_drags)
{
    ASSERT_TRUE(open()) << text();
    t_tltrack *notes = track(1);
    t_event *note = event_at(notes, 0); // 1000 ms, x 122..157
    // Dragged far left of the divider: every selected event moves by at most -1000 ms.
    drag(124, 100, 20, 100);
    EXPECT_EQ(note->e_start, 0);
    EXPECT_EQ(event_at(notes, 0), note);

    // The grow zone at the bottom-right corner: resized to less than 2 pixels.
    t_event *level = event_at(notes, 1); // 3000 ms, x 162..197, y 95..110
    ASSERT_EQ(level->e_start, 3000);
    drag(197, 93 + 17, 100, 93 + 17);
    EXPECT_EQ(level->e_rect->right - level->e_rect->left, 2);
    EXPECT_EQ(level->e_duration, timeline_pixToMS(tl_, 2));

    // A box dragged over empty space and the message event selects only what it meets.
    drag(300, 115, 215, 125);
    EXPECT_EQ(notes->tr_selCount, 1);
    EXPECT_TRUE(event_selected(event_at(notes, 2)));

    // The boundary under the first track, dragged up: the height stops at 21.
    drag(60, 93, 60, 40);
    EXPECT_EQ(track(0)->tr_height, 21);
    EXPECT_EQ(track(1)->tr_vOffset, 51 + 21);

    // The zoom control: x 40 is level 3, x 39 level 4.
    click(40, 345);
    EXPECT_EQ(tl_->tl_zoomLevel, 3);
    click(39, 345);
    EXPECT_EQ(tl_->tl_zoomLevel, 4);
}

// Typing into an int event's number, dragging a float event's number, typing a message event's
// text and renaming a marker: each plays (or lists) what the editor now holds.
TEST_F(TimelineWindow, timeline_e2e_editors)
{
    ASSERT_TRUE(open()) << text();

    // The int event at 1000 ms: a click makes it the one being edited; digits and Return set it.
    click(124, 100);
    EXPECT_EQ(track(1)->tr_mode, 4) << status();
    EXPECT_EQ(status(), "Edit Event in Track 2");
    host_->text("72");
    host_->key(28); // KEY_ENTER: Return
    settle();
    console_clear();
    play_to(1100);
    EXPECT_EQ(count("tlwin: note 72"), 1) << text();

    // The float event at 3000 ms: selected by one click, its number dragged up 5 pixels by the next.
    click(166, 100);
    ASSERT_EQ(track(1)->tr_targetEvent, event_at(track(1), 1));
    drag(166, 100, 166, 95);
    console_clear();
    play_to(3100);
    EXPECT_EQ(count("tlwin: level 7"), 1) << text();

    // The message event at 6000 ms: its text retyped and ended with Enter.
    click(226, 120);
    ASSERT_EQ(track(1)->tr_targetEvent, event_at(track(1), 2));
    host_->text("foo 1 2");
    host_->text("\x03");
    settle();
    console_clear();
    play_to(6100);
    EXPECT_EQ(count("tlwin: text foo 1 2"), 1) << text();

    // The marker renamed: "markers" lists the new name.
    click(204, 58);
    ASSERT_EQ(track(0)->tr_targetEvent, event_at(track(0), 0));
    host_->text("chorus");
    host_->text("\x03");
    settle();
    console_clear();
    t_atom one;
    atom_setlong(&one, 1);
    typedmess(reinterpret_cast<t_object *>(tl_), gensym("markers"), 1, &one);
    EXPECT_EQ(count("p: append chorus "), 1) << text();

    // Backspace with the whole text selected takes the event away: the key goes to the
    // selection of events.
    click(226, 120);
    ASSERT_EQ(track(1)->tr_targetEvent, event_at(track(1), 2));
    host_->text("\x08");
    settle();
    EXPECT_EQ(event_at(track(1), 2), nullptr);
    EXPECT_EQ(track(1)->tr_targetEvent, nullptr);
}

// Holding the mouse still on empty track space offers the messages the action registered and
// makes the chosen event there; the event list locates to the chosen event; the modes' status
// texts show in the status line.
TEST_F(TimelineWindow, timeline_e2e_popups)
{
    ASSERT_TRUE(open()) << text();
    t_tltrack *notes = track(1);
    host_->answer_popup(3); // text, level, note, separator, marker
    host_->mouse_down(global(400, 120));
    advance(600); // more than 25 ticks without moving
    host_->mouse_up(global(400, 120));
    settle();
    const std::vector<std::string> want = {"text", "level", "note", "", "marker"};
    EXPECT_EQ(host_->last_popup_items(), want);
    t_event *made = nullptr;
    for (t_event *e = notes->tr_event; e; e = e->e_next)
        if (e->e_start >= 14000)
            made = e;
    ASSERT_TRUE(made) << "no event made at the click";
    EXPECT_EQ(made->e_message, gensym("note"));
    EXPECT_EQ(made->e_start, timeline_posToMS(tl_, 400));
    EXPECT_EQ(made->e_rect->right - made->e_rect->left, 35);

    // Dismissing the menu leaves the track idle.
    host_->answer_popup(0);
    host_->mouse_down(global(320, 100), QIB_MOD_OPTION);
    host_->mouse_up(global(320, 100), QIB_MOD_OPTION);
    settle();
    EXPECT_EQ(notes->tr_mode, 0);

    // The event list: the header outside its boxes; item 3 is the second event (3000 ms).
    host_->answer_popup(3);
    click(20, 125);
    ASSERT_GE(host_->last_popup_items().size(), 3u);
    EXPECT_EQ(host_->last_popup_items()[0], "(Locate To Event:");
    EXPECT_EQ(host_->last_popup_items()[1].rfind("1000   ", 0), 0u) << host_->last_popup_items()[1];
    EXPECT_EQ(tl_->tl_currentTime, 3000);

    struct Mode {
        short mode;
        const char *text;
    };
    const Mode modes[] = {{0, "Idle"},
                          {2, "Edit Track 2 Name"},
                          {3, "Select Event in Track 2"},
                          {4, "Edit Event in Track 2"},
                          {5, "Add Event to Track 2"},
                          {6, "Move Event in Track 2"},
                          {7, "Drag Select Event in Track 2"},
                          {8, "Resize Event in Track 2"},
                          {9, "Dormant"},
                          {10, "Play"},
                          {11, ""},
                          {1, "Track 2 Selected"}};
    for (const Mode &m : modes) {
        track_modeControl(notes, m.mode);
        EXPECT_EQ(status(), m.text) << "mode " << m.mode;
    }
    // A second track shift-clicked on its number: both selected.
    click(8, 60, QIB_MOD_SHIFT);
    EXPECT_EQ(status(), "2 Tracks Selected");
}

// The bars: the horizontal one moves the display start in time, the vertical one scrolls whole
// tracks; the transport buttons play, stop and locate; the readouts show each time format.
TEST_F(TimelineWindow, timeline_e2e_scroll)
{
    std::string song = kSong;
    song.replace(song.find("displaysize 20"), 14, "displaysize 100");
    for (int i = 0; i < 6; ++i)
        song += "#TL newTrack append \"Marker Track\" more 0 1;\r#TR height 42;\r#TR TREnd;\r";
    ASSERT_TRUE(open(song)) << text();
    EXPECT_EQ(tl_->tl_scrollfactor, 4);
    // The right arrow of the horizontal bar, twice.
    click(427, 342);
    click(427, 342);
    short h = 0, v = 0;
    wind_getsval(tl_->tl_wind, &h, &v);
    EXPECT_GT(h, 0);
    EXPECT_EQ(tl_->tl_displayTime, h * 4L);
    // The down arrow of the vertical bar: one track off the top.
    click(442, 327);
    EXPECT_EQ(tl_->tl_firstTrack, 1);
    EXPECT_EQ(track(1)->tr_vOffset, 51);
    EXPECT_FALSE(track(0)->tr_visible);

    // Transport: play, stop, ahead one major tick, go to start.
    click(84, 12);
    EXPECT_EQ(tl_->tl_playMode, 7);
    click(48, 12);
    EXPECT_EQ(tl_->tl_playMode, 0);
    long was = tl_->tl_currentTime;
    click(102, 12);
    EXPECT_EQ(tl_->tl_currentTime, was + 2000);
    click(120, 12);
    EXPECT_EQ(tl_->tl_currentTime, tl_->tl_maxTime);
    click(12, 12);
    EXPECT_EQ(tl_->tl_currentTime, 0);

    // The current-time readout in each format: what the window shows is that text as the readout
    // draws it.
    struct Format {
        long format, units;
        long ms;
        const char *text;
    };
    const Format formats[] = {{0, 0, 1500, "1500"},
                              {1, 0, 1500, "3"},
                              {2, 25, 3723040, "1:02:03.01"},
                              {2, 25, 83040, "01:23.01"},
                              {2, 24, 990, "00:00.23"}};
    for (const Format &f : formats) {
        t_atom a[2];
        atom_setlong(&a[0], f.format);
        atom_setlong(&a[1], f.units);
        typedmess(reinterpret_cast<t_object *>(tl_), gensym("timeFormat"), 2, a);
        atom_setlong(&a[0], f.ms);
        typedmess(reinterpret_cast<t_object *>(tl_), gensym("locate"), 1, a);
        settle();
        char buf[64] = "";
        mSecsToTimeFormat(tl_, f.ms, buf);
        EXPECT_STREQ(buf, f.text);
        std::vector<gfx::RGBColor> shown, expected;
        for (int y = 5; y < 16; ++y)
            for (int x = 151; x < 213; ++x)
                shown.push_back(px(x, y));
        void *old = wind_setport(tl_->tl_wind);
        gfx::TextFont(3);
        gfx::TextSize(9);
        gfx::TextFace(1);
        t_rect r;
        r.left = 151, r.top = 5, r.right = 213, r.bottom = 16;
        c_textbox(f.text, &r);
        gfx::TextFace(0);
        for (int y = 5; y < 16; ++y)
            for (int x = 151; x < 213; ++x)
                expected.push_back(px(x, y));
        wind_restoreport(old);
        EXPECT_TRUE(shown == expected) << "the readout shows " << f.text;
    }
}

} // namespace
} // namespace qib::test
