// The walkers: every window's patchers front to back, the preset lookups, the class marks, the
// segment and rectangle tests and the placement of a dialog beside what it must not cover.
#include <qib/qib_window.h>

#include "app/qibobject.h"
#include "flow/sched.h"
#include "kernel/classes.h"
#include "kernel/method_table.h"
#include "kernel/registry.h"
#include "patcher/geometry.h"
#include "patcher/lines.h"
#include "patcher/walkers.h"
#include "patcher_support.h"
#include "toolkit/window.h"

namespace qib::test {
namespace {

// A window owner that holds up to three patchers and hands them out through "subpatcher".
struct Holder {
    // The header comes first so that the pointer from obj_new serves both as a Holder and as a
    // t_object.
    t_object ob;
    // window_holding fills these from index 0 without a bounds check, so a test may hand it three
    // patchers at most.
    t_patcher *held[3];
    t_wind *w;
};
t_messlist *s_holder = nullptr;

// An index outside 0 to 2 answers null, so a caller counting upwards never reads past the array.
void *holder_subpatcher(Holder *x, long index, void *)
{
    return index >= 0 && index < 3 ? x->held[index] : nullptr;
}

// obj_new is given this routine together with the address of s_holder, so no test has to set the
// class up before its first window.
void holder_setup(long)
{
    c_new(gensym("walkholder"), nullptr, sizeof(Holder), 0, 0);
    add_direct<&holder_subpatcher>("subpatcher");
}

// Nothing but the header: the lookups by class name need an object of class flonum, not one that
// does anything.
struct Plain {
    t_object ob;
};
t_messlist *s_flonum = nullptr;
void flonum_setup(long) { c_new(gensym("flonum"), nullptr, sizeof(Plain), 0, 0); }
void *flonum_new() { return obj_new(&s_flonum, reinterpret_cast<method>(flonum_setup)); }

class walkers : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        // The registry outlasts a single test while SetUp runs before each one, so flonum is added
        // only when it has no entry yet.
        if (!registry_entry(gensym("flonum")))
            registry_add<&flonum_new>("flonum");
    }
    void TearDown() override
    {
        // Each window goes before the owner it was made with, and both go before the base
        // teardown, while the patchers in held still exist.
        for (Holder *h : holders_) {
            freeobject(h->w);
            freeobject(h);
        }
        PatcherTest::TearDown();
    }
    // A shown window whose owner holds the patchers, in front of the windows made before it.
    Holder *window_holding(std::initializer_list<t_patcher *> ps)
    {
        auto *h = static_cast<Holder *>(obj_new(&s_holder, reinterpret_cast<method>(holder_setup)));
        int i = 0;
        for (t_patcher *p : ps) {
            p->p_parent = &h->ob; // held, so not also a document of its own
            h->held[i++] = p;
        }
        // held is complete before the window exists, so the owner can answer "subpatcher" from the
        // moment the window is shown.
        h->w = wind_new(h, 100, 100, 300, 300, 0);
        wind_vis(h->w);
        holders_.push_back(h);
        return h;
    }
    // The inner patcher's text stands before the newobj line that boxes it. That line's "p
    // one-inner" gives the inner patcher its title, while the outer one is titled by hand after
    // loading.
    t_patcher *named(const char *title, bool with_inner = false)
    {
        std::string text = "#N vpatcher 10 10 200 200;\n";
        if (with_inner)
            text += std::string("#N vpatcher 20 20 80 80;\n#P pop;\n#P newobj 10 10 40 196617 p ") + title +
                    "-inner;\n";
        text += "#P pop;\n";
        t_patcher *p = load(text);
        patcher_settitle(p, title);
        return p;
    }
    std::vector<Holder *> holders_;
};

struct Visit {
    std::vector<std::string> seen;
    std::string stop_at;
};

long visit(t_patcher *p, void *arg)
{
    auto *v = static_cast<Visit *>(arg);
    v->seen.emplace_back(patcher_title(p));
    // The title is stored before the comparison, so the patcher that ends the walk is itself in
    // seen.
    return v->seen.back() == v->stop_at;
}

TEST_F(walkers, eachdo_visits_each_windows_patchers_front_to_back_and_a_true_answer_ends_that_window)
{
    // This window is made first and so ends up behind the one holding one and two, which is why
    // back comes last in the walk.
    t_patcher *back = named("back");
    window_holding({back});
    t_patcher *one = named("one", true);
    t_patcher *two = named("two");
    window_holding({one, two});

    Visit all;
    patcher_eachdo(visit, &all);
    EXPECT_EQ(all.seen, (std::vector<std::string>{"one", "one-inner", "two", "back"}));

    for (const char *stop : {"one", "one-inner"}) {
        Visit v{{}, stop};
        patcher_eachdo(visit, &v);
        std::vector<std::string> expected{"one"};
        if (std::string(stop) == "one-inner")
            expected.push_back("one-inner");
        // two is missing in both rounds because the true answer ends its window, yet back is still
        // reached, as the walk goes on with the next window.
        expected.push_back("back");
        EXPECT_EQ(v.seen, expected) << stop;
    }

    // In the background the walk starts at the front window noted at suspend.
    g_qib_fw = holders_.front()->w;
    // The first holder's window is the one at the back. A walk starting there leaves out one,
    // one-inner and two, which are in front of it.
    sched_suspend();
    Visit bg;
    patcher_eachdo(visit, &bg);
    sched_resume();
    // Teardown frees this window, so the global must not keep pointing at it.
    g_qib_fw = nullptr;
    EXPECT_EQ(bg.seen, std::vector<std::string>{"back"});
}

TEST_F(walkers, eachdo_reaches_documents_but_not_their_subpatchers_twice)
{
    t_patcher *doc = load(fixture("sub.txt"));
    ASSERT_TRUE(doc);
    patcher_settitle(doc, "doc");
    Visit v;
    patcher_eachdo(visit, &v);
    // sub is listed once, straight after the document that contains it, and not again as a
    // document of its own.
    EXPECT_EQ(v.seen, (std::vector<std::string>{"doc", "sub"}));
}

TEST_F(walkers, numtoobj_finds_by_number_then_by_place_else_reports)
{
    t_patcher *p = load("#N vpatcher 1 1 300 300;\n#P newex 10 10 40 196617 rec a;\n"
                        "#P newex 10 40 40 196617 flonum;\n#P newex 30 70 40 196617 rec b;\n#P pop;\n");
    ASSERT_TRUE(p);
    // Numbers run from the newest box: rec b is 0, flonum 1 and rec a 2.
    t_object *rec_a = nth_box(p, 2)->b_firstin, *flonum = nth_box(p, 1)->b_firstin;
    t_object *rec_b = nth_box(p, 0)->b_firstin;
    // top and left are the place to fall back on. name_after is what the symbol reads after the
    // call, since patcher_numtoobj takes it by address and may replace it.
    struct Case {
        long n;
        const char *name;
        short top, left;
        t_object *found;
        const char *name_after;
    } cases[] = {
        {1, "number", 0, 0, flonum, "flonum"}, // "number" entries also take a flonum
        {0, "REC", 0, 0, rec_b, "rec"},        // the class's own name is written back
        {1, "Rec", 10, 10, rec_a, "rec"},      // box 1 is of another class: found by its place
        {-1, "rec", 10, 10, nullptr, "rec"},
        {5, "rec", 10, 10, nullptr, "rec"}, // past the last box: nothing, and no report
    };
    // For {1, "Rec", 10, 10}, box 1 is the flonum, so the place decides and finds rec a. With -1
    // and 5 the same place would also match rec a, yet the answer is null: the place is tried only
    // when the number belongs to an existing box.
    for (const Case &c : cases) {
        t_symbol *s = gensym(c.name);
        EXPECT_EQ(patcher_numtoobj(p, c.n, &s, c.top, c.left), c.found) << c.n << " " << c.name;
        EXPECT_STREQ(s->s_name, c.name_after) << c.n << " " << c.name;
    }
    EXPECT_TRUE(lines().empty());
    t_symbol *s = gensym("rec");
    // Box 1 exists but is of another class, and no rec box lies at 99, 99. Only this double miss
    // is reported.
    EXPECT_EQ(patcher_numtoobj(p, 1, &s, 99, 99), nullptr);
    EXPECT_EQ(lines(), std::vector<std::string>{"\u2022 error: no rec object for preset"});

    t_boxrect r{};
    // The reverse lookup: rec a gives number 2 and fills r with its place, the values
    // patcher_numtoobj takes to find it again.
    EXPECT_EQ(patcher_objtonum(p, rec_a, &r), 2);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.left, 10);
    // The patcher itself sits in none of its own boxes, so it has no number.
    EXPECT_EQ(patcher_objtonum(p, p, &r), -1);
}

TEST_F(walkers, symcasecmp_ignores_case_and_refuses_null)
{
    EXPECT_EQ(symcasecmp(gensym("Flonum"), gensym("fLONUM")), 0);
    EXPECT_EQ(symcasecmp(gensym("rec"), gensym("rec")), 0);
    EXPECT_NE(symcasecmp(gensym("rec"), gensym("recs")), 0);
    EXPECT_NE(symcasecmp(gensym("\x8a"), gensym("\x80")), 0); // Mac Roman letters are not folded
    // A null on either side gives a nonzero answer, so a caller testing for 0 sees a mismatch.
    EXPECT_EQ(symcasecmp(nullptr, gensym("rec")), -1);
    EXPECT_EQ(symcasecmp(gensym("rec"), nullptr), -1);
}

TEST_F(walkers, clearclass_clears_the_mark_inside_subpatchers_too)
{
    t_patcher *p = load(fixture("sub.txt"));
    ASSERT_TRUE(p);
    t_patcher *sub = nullptr;
    for (t_box *b = p->p_box; b; b = b->b_next)
        if (ispatcher(b->b_firstin))
            sub = reinterpret_cast<t_patcher *>(b->b_firstin);
    ASSERT_TRUE(sub);
    t_object *inner = find_rec(sub, "inner");
    ASSERT_TRUE(inner);
    t_class *c = ob_class(inner);
    // Bit 16 is the mark to be cleared. Bit 1 is set beside it to show that the other flags in the
    // same field survive.
    c->c_noinlet = static_cast<char>(c->c_noinlet | 16 | 1);
    patcher_clearclass(p);
    EXPECT_EQ(c->c_noinlet & 16, 0);
    EXPECT_EQ(c->c_noinlet & 1, 1);
    // The class outlives this patcher, so the extra bit is taken off again for later users of the
    // class.
    c->c_noinlet = static_cast<char>(c->c_noinlet & ~1);
}

TEST_F(walkers, loadbang_posts_its_patcher_only_while_debugging)
{
    qibobject_init();
    t_patcher *p = named("dbg");
    t_atom a;
    // On comes before off, so the debug setting is left off when the test ends.
    for (long on : {1L, 0L}) {
        atom_setlong(&a, on);
        typedmess(symbol_thing(gensym("qib")), gensym("debug"), 1, &a);
        console_clear();
        // A patcher loadbangs once per event pass. Without a new pass the second round would be
        // silent whatever the debug setting.
        evnum_incr();
        patcher_loadbang(p);
        EXPECT_EQ(lines(), on ? std::vector<std::string>{"loadbanging dbg"} : std::vector<std::string>{});
    }
}

TEST_F(walkers, rectangles_overlap_only_past_their_edges)
{
    // The order is top, left, bottom, right. A rectangle starting at 19 shares the last pixel
    // before the edge at 20, one starting at 20 shares none.
    const t_rect a{10, 10, 20, 20};
    EXPECT_TRUE(interrect(a, t_rect{19, 19, 30, 30}));
    EXPECT_FALSE(interrect(a, t_rect{20, 10, 30, 20})); // touching below
    EXPECT_FALSE(interrect(a, t_rect{10, 20, 20, 30})); // touching right
    EXPECT_TRUE(interrect(a, t_rect{12, 12, 14, 14}));  // inside
}

TEST_F(walkers, segment_tests)
{
    // Crossing, touching at an end, parallel, collinear overlapping and collinear meeting at a point.
    EXPECT_TRUE(segscross(0, 0, 10, 10, 0, 10, 10, 0));
    EXPECT_TRUE(segscross(0, 0, 10, 0, 5, 0, 5, 10));
    EXPECT_FALSE(segscross(0, 0, 10, 0, 0, 5, 10, 5));
    EXPECT_TRUE(segscross(0, 0, 10, 0, 5, 0, 20, 0));
    // Segments on one line must share a stretch: 0 to 10 and 5 to 20 share 5 to 10, but here only
    // the point 10 is common. At an angle, one shared point is enough.
    EXPECT_FALSE(segscross(0, 0, 10, 0, 10, 0, 20, 0));
    EXPECT_TRUE(segscross(0, 0, 0, 10, 0, 5, 0, 20));
    EXPECT_FALSE(segscross(0, 0, 10, 10, 20, 0, 30, 10));
    // The ends of an interval may come in either order: 10, 0 still overlaps 5 to 20. Sharing only
    // the point 5, as in the next check, does not count.
    EXPECT_TRUE(sc1d(10, 0, 5, 20));
    EXPECT_FALSE(sc1d(0, 5, 5, 9));

    const t_rect r{10, 10, 20, 20};
    EXPECT_TRUE(seghitsrect(0, 15, 30, 15, r));  // through it
    EXPECT_TRUE(seghitsrect(12, 12, 14, 14, r)); // inside it
    // The edge at 20 belongs to the rectangle here, unlike in interrect, where touching edges do
    // not overlap.
    EXPECT_TRUE(seghitsrect(0, 20, 30, 20, r));  // along its bottom edge
    EXPECT_FALSE(seghitsrect(0, 21, 30, 21, r)); // a pixel below it
    EXPECT_FALSE(seghitsrect(0, 0, 30, 5, r));

    // A probe of 1 pixel toward a vertical or horizontal side, 3 otherwise; thick adds one.
    EXPECT_TRUE(ptnearseg(t_point{50, 11}, 10, 0, 10, 100, false));
    // The point gives its vertical coordinate first, the segment its horizontal one. This point is
    // 2 pixels right of the line at 10, beyond a probe of 1 until thick adds one.
    EXPECT_FALSE(ptnearseg(t_point{50, 12}, 10, 0, 10, 100, false));
    EXPECT_TRUE(ptnearseg(t_point{50, 12}, 10, 0, 10, 100, true));
    // The reach is uneven: on the left, a point 3 pixels away still hits.
    EXPECT_TRUE(ptnearseg(t_point{50, 7}, 10, 0, 10, 100, false));
    EXPECT_TRUE(ptnearseg(t_point{11, 50}, 0, 10, 100, 10, false));
    EXPECT_FALSE(ptnearseg(t_point{12, 50}, 0, 10, 100, 10, false));
    EXPECT_TRUE(ptnearseg(t_point{12, 50}, 0, 10, 100, 10, true));
}

TEST_F(walkers, a_dialog_goes_below_above_or_beside_what_it_avoids)
{
    t_patcher *p = named("place");
    // Most cases are written relative to the screen's available area, so they reach its edges
    // whatever its size.
    const t_rect s = host::host().screens().front().available;
    struct Case {
        const char *what;
        t_rect avoid;
        t_rect placed;
    } cases[] = {
        {"below", {100, 400, 200, 500}, {220, 350, 320, 550}},
        {"below, at the top of the screen",
         {short(s.top - 30), 400, short(s.top + 10), 500},
         {short(s.top + 40), 350, short(s.top + 140), 550}},
        {"above: it would fall below the screen",
         {short(s.bottom - 100), 400, short(s.bottom - 20), 500},
         {short(s.bottom - 220), 350, short(s.bottom - 120), 550}},
        {"beside, on the wider right",
         {short(s.top + 50), 100, short(s.bottom - 50), 200},
         {short(s.top + 20), 220, short(s.top + 120), 420}},
        {"beside, on the wider left",
         {short(s.top + 50), short(s.right - 200), short(s.bottom - 50), short(s.right - 100)},
         {short(s.top + 20), short(s.right - 420), short(s.top + 120), short(s.right - 220)}},
        {"held on the screen",
         {100, short(s.right - 40), 200, short(s.right - 10)},
         {220, short(s.right - 210), 320, short(s.right - 10)}},
        {"at least 20 in from the left",
         {100, short(s.left + 5), 200, short(s.left + 25)},
         {220, short(s.left + 20), 320, short(s.left + 220)}},
    };
    for (const Case &c : cases) {
        // The dialog is 100 high and 200 wide. In the first case it goes 20 below the avoided
        // bottom of 200, at 220, and is centred on 450, so it spans 350 to 550. Placed above, it
        // ends 20 before the avoided top: bottom - 100 - 20 gives bottom - 120. Beside, the gap is
        // again 20, so an avoided right edge of 200 puts the left at 220.
        t_rect d{0, 0, 100, 200};
        patcher_transformavoidrect(p, c.avoid, &d);
        EXPECT_EQ(std::vector<short>({d.top, d.left, d.bottom, d.right}),
                  std::vector<short>({c.placed.top, c.placed.left, c.placed.bottom, c.placed.right}))
            << c.what;
    }
}

} // namespace
} // namespace qib::test
