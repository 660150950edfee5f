// The MIDI Setup window in the running program with the loopback driver (two inputs, two
// outputs): its size and embedded patchers, the named boxes filled with the ports' settings, a
// letter changed in the window reaching the port list and the settings file, one window however
// often it is asked for, and a port that comes and goes while it is open.
#include "midi_objects_fixture.h"

#include <qib/qib_midi.h>

#include "app/menus.h"
#include "midi/sysmidi.h"
#include "patcher/boxnames.h"
#include "patcher/patcher.h"
#include "platform/host/headless/headless_host.h"
#include "toolkit/syswindow.h"

namespace qib::test {
namespace {

class midi_setup_e2e : public MidiProgramTest {
protected:
    void TearDown() override
    {
        if (t_object *w = midi::sysmidi_setupwindow())
            freeobject(w);
        MidiProgramTest::TearDown();
    }
    static t_patcher *window() { return reinterpret_cast<t_patcher *>(midi::sysmidi_setupwindow()); }
    // The window's embedded patcher box whose top left is (left, top).
    static t_box *bpatcher_at(short left, short top)
    {
        for (t_box *b = window()->p_box; b; b = b->b_next)
            if (b->b_rect.left == left && b->b_rect.top == top)
                return b;
        return nullptr;
    }
    static t_box *named(t_box *bpatcher, const char *name)
    {
        t_patcher *inner = bpatcher ? patcher_subpatcherfrombox(bpatcher) : nullptr;
        return inner ? patcher_getnamedbox(inner, gensym(name)) : nullptr;
    }
    static std::string contents(t_box *b)
    {
        auto *t = b ? static_cast<t_atombuf *>(b->b_binbuf) : nullptr;
        std::string s;
        for (long i = 0; t && i < t->a_argc; ++i)
            s += (i ? " " : "") + atom_text(t->a_argv[i]);
        return s;
    }
    static std::string atom_text(const t_atom &a)
    {
        return a.a_type == A_SYM ? a.a_w.w_sym->s_name : std::to_string(long(atom_getlong(&a)));
    }
    // A number box's or toggle's value, as it answers "getvalueof".
    static long value(t_box *b)
    {
        method m = b && b->b_firstin ? zgetfn(b->b_firstin, gensym("getvalueof")) : nullptr;
        if (!m)
            return -1;
        t_atom a{};
        t_atom *av = &a;
        long ac = 1;
        reinterpret_cast<void *(*)(void *, long *, t_atom **)>(m)(b->b_firstin, &ac, &av);
        return ac == 1 ? long(atom_getlong(&a)) : -1;
    }
    static std::string settings()
    {
        std::ifstream in(std::string(std::getenv("XDG_CONFIG_HOME")) + "/qib/midi@loopmidi.txt",
                         std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(midi_setup_e2e, file_menu_opens_the_window_with_the_ports_in_its_named_boxes)
{
    host::HeadlessHost *h = host::headless();
    ASSERT_TRUE(h);
    ASSERT_TRUE(h->pick_menu(kMenuFile, 8));
    t_patcher *p = window();
    ASSERT_TRUE(p) << text();
    t_wind *w = p->p_wind;
    ASSERT_TRUE(w);
    EXPECT_EQ(w->w_x2 - w->w_x1, 588);
    EXPECT_EQ(w->w_y2 - w->w_y1, 142);
    EXPECT_EQ(std::string(h->title(w->w_wptr)), "MIDI Setup");
    EXPECT_TRUE(p->p_noedit);
    t_box *in = bpatcher_at(20, 0), *out = bpatcher_at(300, 0), *buttons = bpatcher_at(20, 92);
    ASSERT_TRUE(in && out && buttons) << text();
    EXPECT_EQ(in->b_rect.bottom - in->b_rect.top, 72);
    EXPECT_EQ(in->b_rect.right - in->b_rect.left, 260);
    EXPECT_EQ(buttons->b_rect.right - buttons->b_rect.left, 440);
    EXPECT_EQ(contents(named(in, "input-name-1")), "Loop 1");
    EXPECT_EQ(contents(named(out, "output-name-2")), "Loop 2");
    EXPECT_EQ(value(named(in, "input-abbrev-2")), 2);
    EXPECT_EQ(value(named(out, "output-offset-2")), 1) << "the offset counts blocks of 16 channels";
    EXPECT_EQ(value(named(in, "input-enable-1")), 1);
    EXPECT_EQ(contents(named(in, "input-name-3")), "-") << "rows without a port stay as shipped";

    // Asked again from behind another window (the menu, then "; qib midi open" from the queue):
    // the same window comes to the front.
    ASSERT_TRUE(h->pick_menu(kMenuFile, 1)); // a new text window, in front
    t_wind *other = syswindow_wind(h->front_document());
    ASSERT_NE(other, w);
    ASSERT_TRUE(h->pick_menu(kMenuFile, 8));
    EXPECT_EQ(syswindow_wind(h->front_document()), w);
    wind_vis(other);
    qib_midi("open");
    run_until(time_now_ms() + 5);
    EXPECT_EQ(window(), p);
    EXPECT_EQ(syswindow_wind(h->front_document()), w);
    int count = 0;
    for (host::NativeWindow *nw : h->window_list())
        count += h->title(nw) == "MIDI Setup";
    EXPECT_EQ(count, 1);
    freeobject(other->w_assoc);
    EXPECT_EQ(text().find("error"), std::string::npos) << text();
}

TEST_F(midi_setup_e2e, a_letter_changed_in_the_window_reaches_the_port_list_and_the_settings)
{
    qib_midi("open");
    poll();
    ASSERT_TRUE(window()) << text();
    t_box *abbrev = named(bpatcher_at(20, 0), "input-abbrev-1");
    ASSERT_TRUE(abbrev);
    t_atom three;
    atom_setlong(&three, 3);
    typedmess(abbrev->b_firstin, ps_int, 1, &three); // as typed into the number box
    console_clear();
    typedmess(symbol_thing(gensym("qib")), gensym("midilist"), 0, nullptr);
    EXPECT_NE(text().find(" 1 -- Loop 1 (loopmidi) c "), std::string::npos) << text();
    // Closing the window keeps the settings.
    wind_close(window()->p_wind);
    poll();
    EXPECT_FALSE(window());
    EXPECT_NE(settings().find("#SM portabbrev innum \"Loop 1\" 3;"), std::string::npos) << settings();
    qib_midi("autosetup");
}

TEST_F(midi_setup_e2e, a_port_that_comes_or_goes_while_open_is_shown_as_the_ports_now_are)
{
    qib_midi("open");
    poll();
    ASSERT_TRUE(window());
    qib_midi("createinport Extra loopmidi");
    run_until(time_now_ms() + 5);
    ASSERT_TRUE(window());
    EXPECT_EQ(window()->p_wind->w_y2 - window()->p_wind->w_y1, 163);
    t_box *in = bpatcher_at(20, 0);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->b_rect.bottom - in->b_rect.top, 93);
    EXPECT_TRUE(bpatcher_at(20, 113));
    EXPECT_EQ(contents(named(in, "input-name-3")), "Extra");
    qib_midi("deleteinport Extra");
    run_until(time_now_ms() + 5);
    ASSERT_TRUE(window());
    EXPECT_EQ(window()->p_wind->w_y2 - window()->p_wind->w_y1, 142) << text();
    EXPECT_EQ(contents(named(bpatcher_at(20, 0), "input-name-3")), "-");
}

TEST_F(midi_setup_e2e, copysupport_copies_the_driver_bundles_for_a_standalone)
{
    char tmpl[] = "/tmp/qib-midi-support-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    std::filesystem::path dst = tmpl;
    short path = path_register(dst.string());
    ASSERT_NE(path, 0);
    console_clear();
    EXPECT_EQ(sysmidi_copysupport(path), 0) << text();
    EXPECT_TRUE(std::filesystem::is_regular_file(dst / "mididrivers" / "loopmidi.qbo" / "Contents" / "MacOS" /
                                                 "loopmidi"));
    EXPECT_EQ(text(), "");
    // A second copy replaces the first.
    EXPECT_EQ(sysmidi_copysupport(path), 0) << text();
    std::filesystem::remove_all(dst);
}

} // namespace
} // namespace qib::test
