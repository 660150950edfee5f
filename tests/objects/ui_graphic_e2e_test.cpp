// Graphic windows and the sprites a plug-in draws in them: a test class, made the way a plug-in
// makes its class, finds the window by its name and puts sprites on its buffer.
#include "ui_boxes_test.h"

#include <string>

#include <qib/qib_media.h>
#include <qib/qib_script.h>

#include "toolkit/window.h"

namespace qib::test {
namespace {

// The plug-in: "sprtest NAME" puts a red sprite (priority 3) and a blue one (5) on one rectangle
// of the graphic NAME; "priority N" gives the blue one a new priority, "left" moves the red one
// 40 pixels left, off the blue one.
struct SprTest {
    t_object ob;
    t_symbol *name;
    t_sprite *red, *blue;
};

t_messlist *s_sprtest = nullptr;

void paint(t_sprite *s, uint16_t r, uint16_t g, uint16_t b)
{
    gfx::RGBColor c{r, g, b};
    gfx::RGBForeColor(&c);
    gfx::Rect at{s->s_rect.top, s->s_rect.left, s->s_rect.bottom, s->s_rect.right};
    gfx::PaintRect(&at);
}
void paint_red(void *, t_sprite *s) { paint(s, 0xFFFF, 0, 0); }
void paint_blue(void *, t_sprite *s) { paint(s, 0, 0, 0xFFFF); }

void *sprtest_make(SprTest *x)
{
    t_gwind *g = gwind_get(x->name);
    if (!g || !g->g_off)
        return nullptr;
    t_rect r{60, 60, 100, 100};
    x->red = sprite_new(x, g->g_off, 3, &r, paint_red);
    x->blue = sprite_new(x, g->g_off, 5, &r, paint_blue);
    offscreen_update(g->g_off);
    return nullptr;
}
void *sprtest_priority(SprTest *x, long n)
{
    sprite_newpriority(x->blue, static_cast<short>(n));
    return nullptr;
}
void *sprtest_left(SprTest *x)
{
    t_rect r = x->red->s_rect;
    r.left = static_cast<short>(r.left - 40);
    r.right = static_cast<short>(r.right - 40);
    sprite_rect(x->red, &r, -1, 1);
    return nullptr;
}
void sprtest_free(SprTest *x)
{
    for (t_sprite *s : {x->red, x->blue})
        if (s)
            freeobject(&s->s_ob);
}
void *sprtest_new(t_symbol *name)
{
    auto *x = static_cast<SprTest *>(newobject(s_sprtest));
    x->name = name;
    x->red = x->blue = nullptr;
    return x;
}

void define_sprtest()
{
    if (s_sprtest)
        return;
    auto *entry = reinterpret_cast<t_messlist *>(sysmem_newptrclear(sizeof(t_messlist)));
    entry->m_sym = gensym("sprtest");
    // As the loader defines a class from a file in a folder of the search path.
    c_setup(entry, gensym("sprtest"), -1, "sprtest.qbo");
    setup(&s_sprtest, reinterpret_cast<method>(sprtest_new), reinterpret_cast<method>(sprtest_free),
          static_cast<long>(sizeof(SprTest)), nullptr, A_DEFSYM, 0);
    addmess(reinterpret_cast<method>(sprtest_make), "make", 0);
    addmess(reinterpret_cast<method>(sprtest_priority), "priority", A_LONG, 0);
    addmess(reinterpret_cast<method>(sprtest_left), "left", 0);
    c_install(nullptr);
    sysmem_freeptr(entry);
}

class ui_boxes_e2e_graphic : public UiBoxes {
protected:
    void SetUp() override
    {
        UiBoxes::SetUp();
        define_sprtest();
    }
    // The colour at a point of the graphic's window, as its port shows it.
    gfx::RGBColor at(t_gwind *g, int h, int v)
    {
        gfx::GrafPort *port = host_->window_port(g->g_wind->w_wptr);
        gfx::GrafPtr was = nullptr;
        gfx::GetPort(&was);
        gfx::SetPort(port);
        gfx::RGBColor c;
        gfx::GetCPixel(static_cast<int16_t>(h), static_cast<int16_t>(v), &c);
        gfx::SetPort(was);
        return c;
    }
    static std::string colour(const gfx::RGBColor &c)
    {
        if (c.red > 0x8000 && c.green < 0x8000 && c.blue < 0x8000)
            return "red";
        if (c.blue > 0x8000 && c.red < 0x8000 && c.green < 0x8000)
            return "blue";
        if (c.red > 0x8000 && c.green > 0x8000 && c.blue > 0x8000)
            return "white";
        return "other";
    }
    static void tell(t_box *b, const char *sel, long n = -1)
    {
        t_atom a;
        a.a_type = A_LONG;
        a.a_w.w_long = n;
        typedmess(b->b_firstin, gensym(sel), n < 0 ? 0 : 1, &a);
    }
};

const char kTwoViews[] = "#P newex 20 20 60 196617 graphic g;\r#P newex 20 50 60 196617 graphic g;\r"
                         "#P newex 20 80 60 196617 sprtest g;\r";

TEST_F(ui_boxes_e2e_graphic, two_views_share_a_window_whose_sprites_stack_by_priority)
{
    t_patcher *p = open(kTwoViews);
    ASSERT_NE(p, nullptr) << text();
    EXPECT_EQ(text().find("error"), std::string::npos) << text();
    std::vector<t_box *> b = boxes(p);
    auto *g1 = reinterpret_cast<t_gwind *>(b[0]->b_firstin);
    auto *g2 = reinterpret_cast<t_gwind *>(b[1]->b_firstin);
    ASSERT_STREQ(ob_name(&g1->g_ob)->s_name, "graphic");
    ASSERT_STREQ(ob_name(b[2]->b_firstin)->s_name, "sprtest");
    EXPECT_EQ(gwind_get(gensym("g")), g1);
    EXPECT_EQ(g2->g_wind, g1->g_wind);
    ASSERT_NE(g1->g_off, nullptr);
    EXPECT_EQ(g2->g_off, g1->g_off);
    EXPECT_EQ(g1->g_wind->w_assoc, &g1->g_ob);

    tell(b[2], "make");
    EXPECT_EQ(colour(at(g1, 80, 80)), "blue");
    tell(b[2], "priority", 1);
    EXPECT_EQ(colour(at(g1, 80, 80)), "red");
    // A move to a place it does not overlap repairs the old one and draws the new one.
    tell(b[2], "left");
    EXPECT_EQ(colour(at(g1, 80, 80)), "blue");
    EXPECT_EQ(colour(at(g1, 30, 80)), "red");
    EXPECT_EQ(colour(at(g1, 10, 80)), "white");

    // The first view goes: the window stays, named by the second, and its events go there.
    t_wind *w = g1->g_wind;
    patcher_deleteobj(p, b[0]);
    ASSERT_TRUE(wind_is_live(w));
    EXPECT_EQ(gwind_get(gensym("g")), g2);
    EXPECT_EQ(w->w_assoc, &g2->g_ob);
    // The second goes: so do the window and its buffer, and the sprites left on it do nothing.
    patcher_deleteobj(p, b[1]);
    EXPECT_FALSE(wind_is_live(w));
    EXPECT_EQ(gwind_get(gensym("g")), nullptr);
    auto *t = reinterpret_cast<SprTest *>(b[2]->b_firstin);
    EXPECT_EQ(t->red->s_owner, nullptr);
    tell(b[2], "left");
    tell(b[2], "priority", 7);
    EXPECT_EQ(t->red->s_rect.left, 20);
}

TEST_F(ui_boxes_e2e_graphic, a_closed_window_keeps_drawing_into_its_buffer_for_the_next_open)
{
    t_patcher *p = open(kTwoViews);
    ASSERT_NE(p, nullptr) << text();
    std::vector<t_box *> b = boxes(p);
    auto *g = reinterpret_cast<t_gwind *>(b[0]->b_firstin);
    tell(b[2], "make");
    typedmess(&g->g_ob, gensym("wclose"), 0, nullptr);
    pass();
    EXPECT_FALSE(g->g_wind->w_vis);
    tell(b[2], "priority", 1);
    tell(b[2], "left");
    typedmess(&g->g_ob, gensym("open"), 0, nullptr);
    host_->flush_updates();
    ASSERT_TRUE(g->g_wind->w_vis);
    EXPECT_EQ(colour(at(g, 80, 80)), "blue");
    EXPECT_EQ(colour(at(g, 30, 80)), "red");
    // Closed by its close box, too, the window keeps its buffer and the sprites draw into it only.
    wind_close(g->g_wind);
    EXPECT_FALSE(g->g_wind->w_vis);
    tell(b[2], "left");
    typedmess(&g->g_ob, gensym("open"), 0, nullptr);
    host_->flush_updates();
    EXPECT_EQ(colour(at(g, 30, 80)), "white");
    EXPECT_EQ(colour(at(g, 10, 80)), "red");
    // Saved, the box writes the window's name, style and rectangle before its own line.
    const std::string saved = box_lines(p);
    EXPECT_NE(saved.find("#N graphic g 0 40 100 350 300;\n#P newobj 20 20 60 196617 graphic g;"),
              std::string::npos)
        << saved;
}

TEST_F(ui_boxes_e2e_graphic, names_and_arguments)
{
    t_object *a = make_through_registry(gensym("graphic"), 0, nullptr);
    t_object *b = make_through_registry(gensym("graphic"), 0, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::string na = reinterpret_cast<t_gwind *>(a)->g_sym->s_name,
                nb = reinterpret_cast<t_gwind *>(b)->g_sym->s_name;
    ASSERT_EQ(na.rfind("Graphics-", 0), 0u);
    EXPECT_EQ(std::stoi(nb.substr(9)), std::stoi(na.substr(9)) + 1);
    EXPECT_NE(reinterpret_cast<t_gwind *>(a)->g_wind, reinterpret_cast<t_gwind *>(b)->g_wind);
    freeobject(a);
    freeobject(b);

    t_binbuf *other = binbuf_new(); // any object that is not a graphic
    symbol_setthing(gensym("taken"), reinterpret_cast<t_object *>(other));
    struct Case {
        std::vector<t_atom> args;
        const char *says;
    };
    auto sym = [](const char *s) {
        t_atom x;
        x.a_type = A_SYM;
        x.a_w.w_sym = gensym(s);
        return x;
    };
    auto num = [](long n) {
        t_atom x;
        x.a_type = A_LONG;
        x.a_w.w_long = n;
        return x;
    };
    const Case cases[] = {
        {{sym("taken")}, "gwind: taken already exists"},
        {{sym("h"), sym("x")}, "gwind: bad arguments"},
        {{sym("h"), num(1), num(2), num(3)}, "gwind: bad arguments"},
        {{sym("h"), num(100), num(100), num(50), num(150)}, "gwind: bad arguments"},
        {{sym("h"), num(1), num(100), num(100), num(150), sym("x")}, "gwind: bad arguments"},
    };
    for (const Case &c : cases) {
        console_clear();
        std::vector<t_atom> v = c.args;
        EXPECT_EQ(make_through_registry(gensym("graphic"), static_cast<short>(v.size()), v.data()), nullptr);
        EXPECT_NE(text().find(c.says), std::string::npos) << c.says << ": " << text();
    }
    symbol_setthing(gensym("taken"), nullptr);
    freeobject(other);
    // A style before the rectangle: the saved line carries both.
    std::vector<t_atom> styled = {sym("s"), num(1), num(10), num(120), num(210), num(320)};
    t_object *s = make_through_registry(gensym("graphic"), 6, styled.data());
    ASSERT_NE(s, nullptr);
    t_binbuf *saved = binbuf_new();
    method save = zgetfn(s, gensym("save"));
    ASSERT_NE(save, nullptr);
    reinterpret_cast<void *(*)(void *, t_binbuf *, long)>(save)(s, saved, 0);
    char **h = sysmem_newhandle(0);
    long size = 0;
    binbuf_totext(saved, h, &size);
    EXPECT_EQ(std::string(*h, static_cast<size_t>(size)).find("#N graphic s 1 10 120 210 320"), 0u);
    sysmem_freehandle(h);
    freeobject(saved);
    freeobject(s);
}

} // namespace
} // namespace qib::test
