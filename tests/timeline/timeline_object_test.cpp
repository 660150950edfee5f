// The timeline object: its arguments, its messages and its tracks' messages, closing, and the
// conversions between times, window positions and the time display formats.
#include "timeline_test.h"

#include <cstring>

namespace qib::test {
namespace {

// Timelines are made from argument lists or text and driven through typed messages, methods looked
// up by name and direct calls, with the outcome read from their fields and the console.
// Out-of-range values are mostly expected to be held to a limit, and unusable arguments to post an
// error. The console is cleared before checks that count a line or compare the whole text, so
// earlier output cannot affect them. The last test checks the arithmetic between milliseconds,
// pixels and displayed time.
class timeline_e2e_object : public TimelineTest {};

// One argument list and the timeline it must give. The words name the window as left, top, right,
// bottom while the frame is stored top first, so 10 20 300 200 is expected as {20, 10, 200, 300}.
// With a null error the console must stay empty.
struct Made {
    std::vector<const char *> words;
    long outlets;
    t_rect frame; // top, left, bottom, right
    bool with_patcher;
    const char *error;
};

TEST_F(timeline_e2e_object, arguments)
{
    const std::vector<Made> cases = {
        {{}, 0, {50, 50, 400, 500}, false, nullptr},
        {{"a", "3"}, 3, {50, 50, 400, 500}, false, nullptr},
        {{"a", "2", "10", "20", "300", "200", "1"}, 2, {20, 10, 200, 300}, true, nullptr},
        // Four coordinates without the flag leave saving with the patcher off.
        {{"Untitled", "0", "10", "20", "300", "200"}, 0, {20, 10, 200, 300}, false, nullptr},
        {{"a", "9000"},
         8191,
         {50, 50, 400, 500},
         false,
         "\xE2\x80\xA2 error: timeline: 9000 outlets, at most 8191 made"},
    };
    for (const Made &c : cases) {
        SCOPED_TRACE(c.words.empty() ? "none"
                                     : c.words[0] + std::string(" ") + std::to_string(c.words.size()));
        console_clear();
        std::vector<t_atom> v;
        for (const char *w : c.words) {
            t_atom a;
            char *end = nullptr;
            long n = std::strtol(w, &end, 10);
            // A word becomes a number only if strtol consumed all of it: "3" turns into a long,
            // while "a" stops at its first character and turns into a symbol.
            if (*end == 0) {
                a.a_type = A_LONG;
                a.a_w.w_long = n;
            } else {
                a.a_type = A_SYM;
                a.a_w.w_sym = gensym(w);
            }
            v.push_back(a);
        }
        t_object *o = make_through_registry(gensym("timeline"), static_cast<short>(v.size()), v.data());
        ASSERT_TRUE(tl::is_timeline(o));
        auto *x = reinterpret_cast<t_timeline *>(o);
        EXPECT_EQ(x->tl_outletCount, c.outlets);
        EXPECT_EQ(x->tl_wind->w_x1, c.frame.left);
        EXPECT_EQ(x->tl_wind->w_y1, c.frame.top);
        EXPECT_EQ(x->tl_wind->w_x2, c.frame.right);
        EXPECT_EQ(x->tl_wind->w_y2, c.frame.bottom);
        EXPECT_EQ(x->tl_saveWithPatcher != 0, c.with_patcher);
        if (c.error) {
            EXPECT_EQ(count(c.error), 1) << text();
        } else {
            EXPECT_EQ(text(), "");
        }
        // "getOutlet" 0 answers the leftmost outlet, any index outside the range too.
        if (c.outlets) {
            // Skipped for timelines without outlets, where tl_outlet[0] would not exist. The
            // second call asks for an index five past the count and must fall back to the same
            // outlet.
            t_outlet *got = nullptr;
            method m = zgetfn(o, gensym("getOutlet"));
            ASSERT_NE(m, nullptr);
            call_method<void *(void *, long, t_outlet **)>(m, o, 0, &got);
            EXPECT_EQ(got, x->tl_outlet[0]);
            call_method<void *(void *, long, t_outlet **)>(m, o, c.outlets + 5, &got);
            EXPECT_EQ(got, x->tl_outlet[0]);
        }
        freeobject(o);
    }
}

TEST_F(timeline_e2e_object, messages_that_must_not_be_trusted)
{
    t_timeline *x = make_timeline({"msgs"});
    ASSERT_NE(x, nullptr);
    // A value set by hand, so the direct query below can be told apart from the zero that "answer"
    // starts with.
    x->tl_currentTime = 1234;
    // "time" is a query for direct callers only: sent with an int it stores nothing.
    send(x, "time", {5});
    EXPECT_EQ(count("\xE2\x80\xA2 error: timeline: doesn't understand \"time\""), 1) << text();
    int32_t answer = 0;
    method m = zgetfn(&x->tl_p.p_ob, gensym("time"));
    ASSERT_NE(m, nullptr);
    // The method writes through the pointer it is given. That is why the typed message above has
    // to be refused: its 5 would be taken for an address.
    call_method<void *(void *, int32_t *)>(m, x, &answer);
    EXPECT_EQ(answer, 1234);
    console_clear();
    // A symbol followed by an int, a list that both "insert" and "createEvent" must turn down with
    // their own error line.
    t_atom a[2];
    a[0].a_type = A_SYM;
    a[0].a_w.w_sym = gensym("foo");
    a[1].a_type = A_LONG;
    a[1].a_w.w_long = 1;
    typedmess(&x->tl_p.p_ob, gensym("insert"), 2, a);
    EXPECT_EQ(count("\xE2\x80\xA2 error: timeline: insert: bad arguments"), 1) << text();
    typedmess(&x->tl_p.p_ob, gensym("createEvent"), 2, a);
    EXPECT_EQ(count("\xE2\x80\xA2 error: timeline: createEvent: bad arguments"), 1) << text();
    console_clear();
    send(x, "int", {7});
    EXPECT_EQ(lines(), std::vector<std::string>{"just think of the things I'll be able to do with 7"});
    send(x, "displaysize", {7});
    EXPECT_EQ(x->tl_displaysize, 7000);
    // The two values sent with "timeFormat", then the units per second and the timeline_tf2int
    // answer they must lead to.
    struct Format {
        long format, units, per_sec, item;
    };
    // Format 2 takes its rate from the units and falls back to 24 when they are 0. Format 1 gives
    // 120, and the unknown format 9 ends up like format 0, with 1000 units per second.
    for (const Format &f : {Format{2, 25, 25, 4}, Format{2, 0, 24, 3}, Format{2, 29, 29, 1},
                            Format{1, 0, 120, 2}, Format{0, 0, 1000, 1}, Format{9, 0, 1000, 1}}) {
        send(x, "timeFormat", {f.format, f.units});
        EXPECT_EQ(x->tl_unitsPerSec, f.per_sec) << f.format << " " << f.units;
        EXPECT_EQ(tl::timeline_tf2int(x), f.item) << f.format << " " << f.units;
    }
    // Both settings are held to a limit: zoom level 12 comes down to 10, and a divider of 50 is
    // raised to 102.
    send(x, "zoomLevel", {12});
    EXPECT_EQ(x->tl_zoomLevel, 10);
    send(x, "divider", {50});
    EXPECT_EQ(x->tl_divider, 102);
    freeobject(x);
}

TEST_F(timeline_e2e_object, track_messages)
{
    t_timeline *x = make_timeline({"tracks"});
    ASSERT_NE(x, nullptr);
    tl::timeline_doread(x, gensym("notes"), 1);
    t_tltrack *t = x->tl_track;
    ASSERT_NE(t, nullptr);
    auto to_track = [&](const char *sel, std::initializer_list<long> ints) {
        std::vector<t_atom> v;
        for (long n : ints) {
            t_atom a;
            a.a_type = A_LONG;
            a.a_w.w_long = n;
            v.push_back(a);
        }
        typedmess(&t->tr_ob, gensym(sel), static_cast<short>(v.size()), v.data());
    };
    // Too small a height is raised to 21, and a sample interval below 1 becomes 1, so neither can
    // reach zero or go negative.
    to_track("height", {5});
    EXPECT_EQ(t->tr_height, 21);
    to_track("sampleInterval", {-3});
    EXPECT_EQ(t->tr_sample, 1);
    // Bounds 0 and 10 give a scale of 1 / (10 - 0) = 0.1. Equal bounds would divide by zero, so
    // the next call must leave this scale in place.
    to_track("minMax", {0, 10});
    EXPECT_FLOAT_EQ(t->tr_dataScale, 0.1f);
    console_clear();
    to_track("minMax", {3, 3}); // would make an infinite scale: refused
    EXPECT_FLOAT_EQ(t->tr_dataScale, 0.1f);
    EXPECT_EQ(count("\xE2\x80\xA2 error: track \"Notes\": minMax: the bounds are equal"), 1) << text();
    // Shrinking the track keeps its events inside it; growing it back returns them.
    to_track("height", {60});
    t_event *e = t->tr_event;
    // The event is 15 pixels high. In a track of height 30 its bottom is moved up to 29, which
    // puts its top at 14; at height 60 the earlier top of 40 must return, so the shrink may not
    // overwrite it for good.
    e->e_rect->top = 40;
    e->e_rect->bottom = 55;
    to_track("height", {30});
    EXPECT_EQ(e->e_rect->top, 14);
    to_track("height", {60});
    EXPECT_EQ(e->e_rect->top, 40);
    // A time offset is taken off once when locating.
    send(x, "timeOffset", {100});
    // 200 less the offset of 100 is 100. The next event is then the one at 120, as the one at 0
    // has already passed.
    send(x, "locate", {200});
    EXPECT_EQ(x->tl_currentTime, 100);
    ASSERT_NE(t->tr_nextEvent, nullptr);
    EXPECT_EQ(t->tr_nextEvent->e_start, 120);
    freeobject(x);
}

TEST_F(timeline_e2e_object, closing_and_names_left_as_arguments)
{
    // A name that is a patcher argument not substituted never reads a file.
    t_patcher *p = open_patcher("named.pat", "#P newex 20 20 80 196617 timeline #1;\r", false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(text().find("no file"), std::string::npos) << text();
    t_box *b = boxes(p).at(0);
    ASSERT_TRUE(tl::is_timeline(b->b_firstin));
    auto *x = reinterpret_cast<t_timeline *>(b->b_firstin);
    // Closing an embedded timeline's window hides it; the box keeps its timeline.
    method close = zgetfn(&x->tl_p.p_ob, gensym("close"));
    ASSERT_NE(close, nullptr);
    call_method<void *(void *)>(close, x);
    EXPECT_TRUE(tl::is_timeline(x));
    EXPECT_FALSE(x->tl_wind->w_vis);
    freeobject(p);
    // A free-standing one frees itself.
    t_timeline *y = make_timeline({"alone"});
    ASSERT_NE(y, nullptr);
    // The method was looked up on the first timeline, which is gone by now, but it belongs to the
    // class and works for this one too. The call frees y, so no freeobject may follow; is_timeline
    // only tests the stale pointer.
    call_method<void *(void *)>(close, y);
    EXPECT_FALSE(tl::is_timeline(y));
}

class timeline_e2e_time : public TimelineTest {};

TEST_F(timeline_e2e_time, positions_and_formats)
{
    t_timeline *x = make_timeline({"times"});
    ASSERT_NE(x, nullptr);
    // Zoom level 4, divider 102, display start 0.
    EXPECT_EQ(tl::timeline_MSToPos(x, 1000), 122);
    // At zoom level 4 a pixel is 50 ms, counted from the divider at 102: (202 - 102) * 50 = 5000.
    // Position 40 lies left of the divider and gives 0 instead of a negative time.
    EXPECT_EQ(tl::timeline_posToMS(x, 202), 5000);
    EXPECT_EQ(tl::timeline_posToMS(x, 40), 0);
    EXPECT_EQ(tl::timeline_pixToMS(x, 10), 500);
    // Positions are held to 16 bits instead of wrapping.
    tl::timeline_insertNewTrack(x, gensym("append"), gensym("Marker Track"), gensym("M"));
    ASSERT_NE(x->tl_track, nullptr);
    EXPECT_EQ(tl::track_MSToPos(x->tl_track, 2000000000), 32767);
    struct Shown {
        long format, units, ms;
        const char *text;
    };
    // Fractions of a unit are cut off, not rounded: 990 ms at 24 a second is 23.76 and shows as
    // 23. In 3723040 ms the last 40 ms are one unit at 25 a second, and the hours appear only when
    // there are some. For the last case 20000000 * 120 exceeds 32 bits before the division by
    // 60000.
    const Shown cases[] = {
        {2, 25, 3723040, "1:02:03.01"},
        {2, 25, 83040, "01:23.01"},
        {2, 24, 990, "00:00.23"},
        {2, 30, 999, "00:00.29"},
        {1, 0, 1500, "3"},
        {0, 0, 1500, "1500"},
        // The beat product is 64 bits: 20 million ms at 120 a minute is 40000 beats.
        {1, 0, 20000000, "40000"},
    };
    for (const Shown &c : cases) {
        tl::timeline_timeFormat(x, c.format, c.units);
        char text[32];
        long n = tl::mSecsToTimeFormat(x, c.ms, text);
        EXPECT_STREQ(text, c.text) << c.ms;
        // The returned length leaves out the terminating zero.
        EXPECT_EQ(n, static_cast<long>(std::strlen(c.text)));
    }
    freeobject(x);
}

} // namespace
} // namespace qib::test
