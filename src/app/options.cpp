// "setoption" keywords and the options files.
#include "app/options.h"

#include "files/collective.h"
#include "files/standalone.h"
#include "files/lookup.h"
#include "files/search_paths.h"
#include "objects/patcher_events.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <qib/qib_obex.h>
#include <qib/qib_window.h>

#include "toolkit/console_window.h"
#include "app/menus.h"
#include "app/prefs.h"
#include "toolkit/window.h"
#include "platform/text/text.h"
#include "kernel/critical.h"

namespace qib {

char g_qib_drawmbar = 1;
char g_qib_extendedpreview = 0;
char g_qib_nopclose = 0;
char g_qib_nomidisetup = 0;
char g_qib_setdlgtofilepath = 0;
short g_qib_startupwind = 0;
char g_qib_singleplay = 0;

// Keeps single_check's answer as 0 or 1 for standalone(). Call it before menu_checkoptions, which
// picks its files by this flag, and before setoption lines run, since some keywords act only in
// standalone mode.
bool options_decide_standalone()
{
    g_qib_singleplay = single_check() ? 1 : 0;
    return g_qib_singleplay != 0;
}

namespace {

bool standalone() { return g_qib_singleplay != 0; }

bool is(t_symbol *s, const char *name) { return s == gensym(name); }

void set_deffont(short argc, t_atom *argv, long value)
{
    // The atoms are the keyword, a font number, a size and an optional font name. With "deffont 4
    // 12" the number 4 is used; a fourth atom replaces it only when font_number gives that name a
    // nonzero number.
    if (argc < 3)
        return;
    short font = static_cast<short>(value);
    if (argc >= 4 && argv[3].a_type == A_SYM && argv[3].a_w.w_sym && argv[3].a_w.w_sym->s_name[0]) {
        int16_t n = gfx::font_number(argv[3].a_w.w_sym->s_name);
        if (n != 0)
            font = n;
    }
    wind_setdeffont(font, static_cast<short>(atom_toint(&argv[2])));
}

} // namespace

void menu_setoption(short argc, t_atom *argv)
{
    if (argc < 2 || !argv || argv[0].a_type != A_SYM || !argv[0].a_w.w_sym)
        return;
    t_symbol *s = argv[0].a_w.w_sym;
    long v = atom_toint(&argv[1]);
    if (is(s, "deffont")) {
        set_deffont(argc, argv, v);
    } else if (is(s, "overdrive")) {
        g_qib_wantpreempt = static_cast<char>(v);
        // The Edit menu may not exist yet; the wanted state is stored either way and only the
        // check mark is skipped.
        if (g_qib_menus[2])
            sysmenu_checkitem(g_qib_menus[2], 9, g_qib_wantpreempt);
        qib_preempt.store(g_qib_wantpreempt);
    } else if (is(s, "allwindowsactive")) {
        g_qib_activelock = static_cast<char>(v);
    } else if (is(s, "qibwindowvisible")) {
        g_qib_startupwind = static_cast<short>(v);
        if (standalone() && v)
            post_mayshow(true);
    } else if (is(s, "extendedpreview")) {
        g_qib_extendedpreview = static_cast<char>(v);
    } else if (is(s, "setdlgtofilepath")) {
        g_qib_setdlgtofilepath = v != 0;
    } else if (is(s, "drawmenubar")) {
        g_qib_drawmbar = static_cast<char>(v);
    } else if (is(s, "cantclosetoplevelpatchers")) {
        g_qib_nopclose = static_cast<char>(v);
        g_xpcoll_nopclose = v != 0; // read where a collective's patchers are loaded
    } else if (is(s, "nomidisetup")) {
        g_qib_nomidisetup = static_cast<char>(v);
    } else if (is(s, "usesearchpath")) {
        // Only a nonzero value acts; a later 0 does not take the folders out again.
        if (standalone() && v)
            path_search_app_folders();
    } else if (is(s, "noloadbangdisable")) {
        qib_noLBDisable = static_cast<char>(v);
    } else if (is(s, "searchformissingfiles")) {
        // The sense is reversed: "searchformissingfiles 0" makes the collective exclusive, and a
        // nonzero value lets the search go on outside it. Outside standalone mode the line has no
        // effect.
        if (standalone())
            g_collective_exclusive = v == 0; // the lookup reads it
    }
}

void menu_setoption_keyword(t_symbol *keyword, short argc, t_atom *argv)
{
    if (!keyword || argc < 0 || (argc && !argv))
        return;
    // Rebuilds the layout menu_setoption expects, with the keyword in slot 0 and the values moved
    // up by one.
    std::vector<t_atom> all(static_cast<size_t>(argc) + 1);
    all[0].a_type = A_SYM;
    all[0].a_w.w_sym = keyword;
    for (short i = 0; i < argc; ++i)
        all[size_t(i) + 1] = argv[i];
    // An argc of 32767 makes 32768 atoms, one more than a short can hold, so the count is capped
    // and the last atom is dropped.
    menu_setoption(static_cast<short>(std::min<size_t>(all.size(), 32767)), all.data());
}

// Order matters: a keyword set in both files ends with the value from "runoptions.txt". In
// standalone mode the console flag is cleared after the first file, so a "qibwindowvisible" line
// there does not leave it set.
void menu_checkoptions()
{
    if (g_qib_menutarget)
        return;
    preferences_read("qiboptions.txt", 0, 333);
    if (!standalone())
        preferences_read("runoptions.txt", 0, 334);
    else
        g_qib_startupwind = 0;
}

extern "C" {

void noloadbangdisable_set(long flag) { qib_noLBDisable = static_cast<char>(flag); }
long noloadbangdisable_get(void) { return qib_noLBDisable; }

} // extern "C"

} // namespace qib
