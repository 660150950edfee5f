// Each driver's port settings in "midi@NAME.txt" of the preferences folder, written at shut-down
// and read when the driver is added; the pop-up menu of ports; the MIDI Setup window's command.
#include <cstring>
#include <string>

#include "midi/sysmidi.h"
#include "midi/upcalls.h"
#include "platform/host/host.h"
#include "toolkit/menus_system.h"

namespace qib::midi {

namespace {

// Keeps port settings between runs and lets the user pick a port. Saving builds a buffer of
// messages, first the system's lines for the driver's input and output ports, then whatever the
// driver adds itself, and writes it to a file named after the driver. Restoring has that file read
// while the driver is bound to "#MD", so lines meant for the driver reach it. The port menu works
// on a list of record pointers taken under the port lock and hands back the chosen one.
constexpr short kPortMenuId = 19378;

// Writes the lines for d's permanent ports in one direction. The caller holds the lists lock and
// has made sure that the system exists, since ports() does not check.
void add_port_lines(t_binbuf *b, t_sysmididriver *d, long io)
{
    t_symbol *sm = gensym("#SM");
    t_symbol *which = gensym(io ? "innum" : "outnum");
    for (Port *p : ports(io)) {
        const t_midiportinfo &q = p->info;
        if (q.p_driver != d || !q.p_permanent)
            continue;
        // A dynamic port's createport line comes before the lines that set its values, so the port
        // can exist by the time they name it.
        if (q.p_dynamic)
            binbuf_vinsert(b, "ssss", sm, gensym("createport"), which, q.p_name);
        binbuf_vinsert(b, "ssssl", sm, gensym("portabbrev"), which, q.p_name, long(q.p_abbrev));
        binbuf_vinsert(b, "ssssl", sm, gensym("portoffset"), which, q.p_name, long(q.p_chanoffset));
        // The direction is a number here, 0 for input and 1 for output, the reverse of io.
        binbuf_vinsert(b, "sssll", sm, gensym("portenable"), q.p_name, long(q.p_enabled), io ? 0L : 1L);
    }
}

} // namespace

std::string settings_filename(t_symbol *driver_name)
{
    if (!driver_name)
        return {};
    std::string n = driver_name->s_name;
    // The name becomes part of a file name: one path component, nothing more.
    if (n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos || n.size() > 200)
        return {};
    // The unsigned type matters: as signed chars, the bytes of UTF-8 letters would be negative and
    // fail the test for control characters.
    for (unsigned char c : n)
        if (c < 0x20 || c == 0x7F)
            return {};
    return "midi@" + n + ".txt";
}

void sysmidi_restoreprefs(t_sysmididriver *driver)
{
    std::string file = settings_filename(driver ? driver->d_name : nullptr);
    if (file.empty()) {
        if (driver)
            qib_error("sysmidi: driver name %s cannot name a settings file",
                      driver->d_name ? driver->d_name->s_name : "(none)");
        return;
    }
    t_symbol *md = gensym("#MD");
    // Whatever "#MD" was bound to is put back after the read, so a nested or earlier binding
    // survives.
    t_object *saved = md->s_thing;
    md->s_thing = &driver->d_ob;
    short r = g_midi_up.prefs_read(file.c_str());
    // Only the alsaseq driver falls back on the shared file, and only when reading its own file
    // returns an error.
    if (r != 0 && driver->d_name == gensym("alsaseq"))
        g_midi_up.prefs_read("qibmidiprefs.txt");
    md->s_thing = saved;
}

void sysmidi_savedriverprefs(t_sysmididriver *driver)
{
    std::string file = settings_filename(driver ? driver->d_name : nullptr);
    if (file.empty() || !sys())
        return;
    t_binbuf *b = binbuf_new();
    if (!b)
        return;
    binbuf_vinsert(b, "ssss", gensym("qib"), gensym("midi"), gensym("driverselect"), gensym(""));
    {
        // The lock covers the walk over the ports and is released before the driver's own
        // saveprefs code runs.
        std::lock_guard<std::recursive_mutex> lock(sys()->lists);
        add_port_lines(b, driver, 1);
        add_port_lines(b, driver, 0);
    }
    if (method m = zgetfn(driver, gensym("saveprefs")))
        reinterpret_cast<void (*)(void *, t_symbol *, t_binbuf *)>(m)(driver, gensym("#MD"), b);
    g_midi_up.prefs_write(b, file.c_str());
}

void sysmidi_saveprefs()
{
    if (!sys())
        return;
    for (t_sysmididriver *d : sys()->drivers)
        sysmidi_savedriverprefs(d);
}

long sysmidi_portdialog(t_symbol *, long flags, t_midiportinfo **port, long io)
{
    if (!sys())
        return 0;
    std::vector<t_midiportinfo *> list;
    {
        std::lock_guard<std::recursive_mutex> lock(sys()->lists);
        for (Port *p : ports(io))
            list.push_back(&p->info);
    }
    if (list.empty())
        return 0;
    t_menu menu = sysmenu_new(kPortMenuId, "");
    if (!menu)
        return 0;
    short font = 1, size = 9;
    sysmenu_setfont(menu, &font, &size);
    bool bychannel = !(flags & 1);
    // Menu items count from 1. With the channel entry and its separator in front, ports start at
    // item 3, so the port at index 2 is item 5.
    short first = 1;
    if (bychannel) {
        sysmenu_appenditem(menu, "All Devices by Channel");
        sysmenu_appendseparator(menu);
        first = 3;
    }
    t_midiportinfo *current = port ? *port : nullptr;
    long k = -1;
    for (size_t i = 0; i < list.size(); ++i) {
        sysmenu_appenditem(menu, list[i]->p_name->s_name);
        if (list[i] == current)
            k = static_cast<long>(i);
    }
    short checked = k >= 0 ? static_cast<short>(first + k) : short(1);
    sysmenu_checkitem(menu, checked, 1);
    host::Point mouse = host::host().mouse_location();
    // Moves the menu up 12 for each port above the current one, so that it opens near the mouse;
    // the channel entry adds one more step.
    long top = mouse.v - 12 * k;
    if (bychannel)
        top = current ? top - 12 : mouse.v;
    long r = sysmenu_popup(menu, static_cast<short>(top), static_cast<short>(mouse.h - 50), checked);
    sysmenu_dispose(menu);
    // The item number is in the low 16 bits; 0 means nothing was chosen, and *port keeps its
    // value.
    long item = r & 0xFFFF;
    if (item == 0)
        return 0;
    if (port) {
        // The channel entry is reported as a null port with a result of 1, so callers must tell it
        // from a cancelled menu by the result.
        if (bychannel && item == 1)
            *port = nullptr;
        else if (item - first >= 0 && item - first < static_cast<long>(list.size()))
            *port = list[size_t(item - first)];
        else
            return 0;
    }
    return 1;
}

long sysmidi_inputdialog(t_symbol *name, long flags, t_midiportinfo **port)
{
    return sysmidi_portdialog(name, flags, port, 1);
}

long sysmidi_outputdialog(t_symbol *name, long flags, t_midiportinfo **port)
{
    return sysmidi_portdialog(name, flags, port, 0);
}

} // namespace qib::midi
