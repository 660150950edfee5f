#include "toolkit/upcalls.h"

#include "kernel/upcall.h"

namespace qib {
namespace {

bool no_dragging() { return false; }
void no_abortdrag(host::NativeWindow *) {}

bool no_saveas_dialog(char *, short *, short *, bool)
{
    // Answering false reads as Cancel, so wind_saveas gives up before it changes the window's name
    // or writes anything.
    upcall_unavailable("toolkit.saveas_dialog");
    return false;
}

short no_recent_add(const char *, short, uint32_t) { return 0; }
void no_menu_setfile(short, short) {}
void no_menu_setedit(short, short, short, short) {}
void no_menu_setundotext(const char *, const char *) {}
void no_menu_setundoitem(const char *, short) {}
bool no_scrap_gettext(std::string &) { return false; }
void no_scrap_puttext(const std::string &) {}
void no_scrap_copiedtext() {}
void no_menu_rtfile(t_wind *, short) {}
void no_menu_rtedit(t_wind *, short) {}
void no_menu_dowind(short) {}
void no_menu_buildwind(host::Menu *) {}
void no_menu_installhandler(host::Menu *) {}
bool no_menu_midisetup() { return false; }
bool no_singleplay() { return false; }

} // namespace

// The entries are positional and must follow the struct's member order. Several neighbours share a
// type, such as menu_rtfile and menu_rtedit, so the compiler would accept them swapped.
ToolkitUpcalls g_toolkit_up = {
    no_dragging,       no_abortdrag,     no_saveas_dialog,    no_recent_add,
    no_menu_setfile,   no_menu_setedit,  no_menu_setundotext, no_menu_setundoitem,
    no_scrap_gettext,  no_scrap_puttext, no_scrap_copiedtext, no_menu_rtfile,
    no_menu_rtedit,    no_menu_dowind,   no_menu_buildwind,   no_menu_installhandler,
    no_menu_midisetup, no_singleplay,
};

namespace {

// The table is read at the time of the call, so the report reflects what start-up has filled in by
// then. A new entry needs a line here as well.
void list_entries(std::vector<UpcallState> &out)
{
    const ToolkitUpcalls &t = g_toolkit_up;
    upcall_state(out, "toolkit.dragging", t.dragging, no_dragging);
    upcall_state(out, "toolkit.abortdrag", t.abortdrag, no_abortdrag);
    upcall_state(out, "toolkit.saveas_dialog", t.saveas_dialog, no_saveas_dialog);
    upcall_state(out, "toolkit.recent_add", t.recent_add, no_recent_add);
    upcall_state(out, "toolkit.menu_setfile", t.menu_setfile, no_menu_setfile);
    upcall_state(out, "toolkit.menu_setedit", t.menu_setedit, no_menu_setedit);
    upcall_state(out, "toolkit.menu_setundotext", t.menu_setundotext, no_menu_setundotext);
    upcall_state(out, "toolkit.menu_setundoitem", t.menu_setundoitem, no_menu_setundoitem);
    upcall_state(out, "toolkit.scrap_gettext", t.scrap_gettext, no_scrap_gettext);
    upcall_state(out, "toolkit.scrap_puttext", t.scrap_puttext, no_scrap_puttext);
    upcall_state(out, "toolkit.scrap_copiedtext", t.scrap_copiedtext, no_scrap_copiedtext);
    upcall_state(out, "toolkit.menu_rtfile", t.menu_rtfile, no_menu_rtfile);
    upcall_state(out, "toolkit.menu_rtedit", t.menu_rtedit, no_menu_rtedit);
    upcall_state(out, "toolkit.menu_dowind", t.menu_dowind, no_menu_dowind);
    upcall_state(out, "toolkit.menu_buildwind", t.menu_buildwind, no_menu_buildwind);
    upcall_state(out, "toolkit.menu_installhandler", t.menu_installhandler, no_menu_installhandler);
    upcall_state(out, "toolkit.menu_midisetup", t.menu_midisetup, no_menu_midisetup);
    upcall_state(out, "toolkit.singleplay", t.singleplay, no_singleplay);
}

// The variable exists for its initialiser, which registers the lister before main.
const bool s_listed = upcall_register(list_entries);

} // namespace
} // namespace qib
