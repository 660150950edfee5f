// File item 8 (MIDI Setup) follows the drivers: after the program's own start-up with an empty
// "mididrivers" folder it is disabled and the MIDI system has no driver. Ports then still take
// part in the lookups and the port menu.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <qib/qib.h>

#include "app/menus.h"
#include "app/startup.h"
#include "midi/sysmidi.h"
#include "platform/host/headless/headless_host.h"

TEST(midi_system_e2e_menu, FileItem8IsDisabledWithoutDrivers)
{
    char tmpl[] = "/tmp/qib-midi-menu-XXXXXX";
    std::filesystem::path dir = mkdtemp(tmpl);
    std::filesystem::create_directories(dir / "app" / "mididrivers");
    setenv("QIB_APP_FOLDER", (dir / "app").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    qib::StartOptions options;
    options.headless = true;
    qib::app_startup(options);
    EXPECT_EQ(qib::midi::sysmidi_hasdriver(), 0);
    EXPECT_EQ(sysmidi_numinports(), 0);
    qib::host::Menu *file = qib::host::headless()->menu_from_id(qib::kMenuFile);
    ASSERT_NE(file, nullptr);
    ASSERT_GE(file->items.size(), 8u);
    EXPECT_FALSE(file->items[7].enabled);

    // Ports without a driver still take part in the lookups and the port menu.
    using namespace qib::midi;
    t_midiportinfo *a = sysmidi_createport(sysmidi_uniqueid(), 0, gensym("a"), nullptr, 1, SYSMIDI_ENABLED);
    t_midiportinfo *b =
        sysmidi_createport(sysmidi_uniqueid(), 1, gensym("Synth"), nullptr, 1, SYSMIDI_ENABLED);
    t_midiportinfo *q =
        sysmidi_createport(sysmidi_uniqueid(), 2, gensym("say \"hi\"\n"), nullptr, 1, SYSMIDI_ENABLED);
    EXPECT_STREQ(q->p_name->s_name, "say 'hi' ") << "what would break a settings line is replaced";
    typedmess(symbol_thing(gensym("#SM")), gensym("autosetup"), 0, nullptr);
    long abbrev = -1, match = -1;
    EXPECT_EQ(sysmidi_parseport(gensym("b"), 1, &abbrev, &match), b->p_id);
    EXPECT_EQ(abbrev, 2);
    EXPECT_EQ(match, 1);
    EXPECT_EQ(sysmidi_parseport(gensym("B"), 1, &abbrev, &match), a->p_id)
        << "capitals fall back to the first port";
    EXPECT_EQ(match, 0);
    EXPECT_EQ(abbrev, 0);
    EXPECT_EQ(sysmidi_parseport(gensym("a"), 1, &abbrev, &match), a->p_id)
        << "the name comes before the letter";
    for (long chan = 16; chan < 32; ++chan)
        EXPECT_EQ(sysmidi_chantoid(chan, 1), b->p_id) << chan;
    EXPECT_EQ(sysmidi_inchans(), 48);

    qib::host::HeadlessHost *h = qib::host::headless();
    t_midiportinfo *chosen = a;
    h->answer_popup(4); // "All Devices by Channel", a separator, then the ports: item 4 is the second
    EXPECT_EQ(sysmidi_inputdialog(nullptr, 0, &chosen), 1);
    EXPECT_EQ(chosen, b);
    h->answer_popup(1);
    EXPECT_EQ(sysmidi_inputdialog(nullptr, 0, &chosen), 1);
    EXPECT_EQ(chosen, nullptr) << "choose the port by channel";
    h->answer_popup(1);
    EXPECT_EQ(sysmidi_inputdialog(nullptr, 1, &chosen), 1)
        << "without the channel item, item 1 is the first port";
    EXPECT_EQ(chosen, a);
    h->answer_popup(0);
    EXPECT_EQ(sysmidi_inputdialog(nullptr, 1, &chosen), 0);
    EXPECT_EQ(chosen, a) << "a cancelled menu changes nothing";
    EXPECT_EQ(sysmidi_outputdialog(nullptr, 1, &chosen), 0) << "no output ports";
    qib::app_shutdown();
    std::filesystem::remove_all(dir);
}
