// The MIDI system: one object bound to "#SM" that owns the driver plug-ins of the "mididrivers"
// folder, the input and output ports and the input ring that the scheduler reads. Messages to
// "#SM" (from patchers through "; qib midi ...", from the settings files and from drivers)
// configure ports and drivers. Main thread, except where a declaration says otherwise.
#pragma once

#include <mutex>
#include <vector>

#include <qib/qib.h>

#include "flow/upcalls.h"
#include "midi/ring.h"

namespace qib::midi {

// A port record as the system allocates it: the record drivers and objects see, then the
// scheduler's parser state for the port.
struct Port {
    t_midiportinfo info{};
    MidiPortState parse{};
};

struct System {
    t_object *object = nullptr; // bound to "#SM"
    std::vector<t_sysmididriver *> drivers;
    std::vector<Port *> inports, outports;
    std::recursive_mutex lists; // guards both port lists
    InputRing *ring = nullptr;
    short driverpath = 0;
    bool portsopened = false;
    bool started = false;        // start-up is over: new ports are announced to the boxes
    t_qelem *dropnote = nullptr; // reports dropped input from the main thread
    uint64_t dropped_reported = 0;
};

// The system, or null before sysmidi_init.
System *sys();
std::vector<Port *> &ports(long io);

// Start-up and shut-down (the scheduler's MIDI set-up and close).
void sysmidi_init();
void sysmidi_stop();
long sysmidi_hasdriver();
long sysmidi_usingdriver();
// The reader (the scheduler, one pass at a time): 0 and a copy of the oldest packet, or -1.
long sysmidi_rcvpacket(void **port, const unsigned char **data, double *ts, long *len);
void sysmidi_sendbytes(t_midiportinfo *port, long count, long b1, long b2, long b3);
void sysmidi_openports();
void sysmidi_suspend();
void sysmidi_resume();
// Locks and unlocks the ring's mutex; nothing without the system.
void sysmidi_critical_enter();
void sysmidi_critical_exit();

// Ports (ports.cpp).
t_midiportinfo *sysmidi_indextoport(long index, long io);
long sysmidi_porttoindex(t_midiportinfo *p, long io);
long sysmidi_idtoindex(long id, long io);
t_symbol *sysmidi_idtoname(long id, long io);
long sysmidi_nametoid(t_symbol *name, long io);
long sysmidi_indextoid(long index, long io);
long sysmidi_idtooffset(long id, long io);
t_midiportinfo *sysmidi_offsettoport(long offset, long io);
long sysmidi_offsettoid(long offset, long io);
long sysmidi_chantoid(long chan, long io);
long sysmidi_rawport(long io, long n);
t_midiportinfo *sysmidi_abbrevtoport(long abbrev, long io);
long sysmidi_abbrevtoid(long abbrev, long io);
t_sysmididriver *sysmidi_idtodriver(void *system, long id, long io);
t_midiportinfo *sysmidi_nametoport(void *system, t_symbol *name, long io);
long sysmidi_numdriverports(void *system, t_sysmididriver *driver, long io);
t_midiportinfo *sysmidi_indextodriverport(void *system, t_sysmididriver *driver, long index, long io);
long sysmidi_inchans();
long sysmidi_outchans();
long sysmidi_parseport(t_symbol *s, long io, long *abbrev, long *match);
void sysmidi_listinfo();
void sysmidi_deleteport(t_symbol *name, long io);
long sysmidi_nodriver();
long sysmidi_deleted(void *system, long index, void *ports, long count, long io);
void sysmidi_changed(void *driver, void *in, void *out, void *inmap, void *outmap, long nin, long nout);
long sysmidi_rebuild(void *patcher, void *table);
// The port messages of "#SM", added in four groups so that the class's table keeps its order.
enum class PortMethods { autosetup, settings, dynamic, info };
void ports_addmethods(PortMethods part);
// After ports were made or removed once start-up is over: the port tables and "repo".
void ports_changed();

// Settings files and the port menu (settings.cpp).
void sysmidi_restoreprefs(t_sysmididriver *driver);
void sysmidi_savedriverprefs(t_sysmididriver *driver);
void sysmidi_saveprefs();
// "midi@NAME.txt" for a driver name, or empty when the name is no single path component.
std::string settings_filename(t_symbol *driver_name);
long sysmidi_portdialog(t_symbol *name, long flags, t_midiportinfo **port, long io);
long sysmidi_inputdialog(t_symbol *name, long flags, t_midiportinfo **port);
long sysmidi_outputdialog(t_symbol *name, long flags, t_midiportinfo **port);

// The MIDI Setup window (setup_window.cpp): opened (or brought forward) by File > MIDI Setup and
// "open"; filled again after "autosetup"; made again when ports come or go while it is open.
void sysmidi_setup();
void sysmidi_setinputdata();
void sysmidi_setoutputdata();
// "pclose": the window's patcher is going.
void sysmidi_pclose(t_patcher *p);
// The window's patcher, or null when it is not open.
t_object *sysmidi_setupwindow();
void sysmidi_setupchanged();

// Calls a driver's direct method `sel` when it has one; false when it has none.
bool driver_call(t_sysmididriver *d, t_symbol *sel, void *a = nullptr, void *b = nullptr, void *c = nullptr,
                 void *e = nullptr);
t_sysmididriver *driver_named(t_symbol *name);
// The symbol "innum" selects the input list.
long io_of(t_symbol *s);

// The scheduler's seam: the parser state and offset of a port, and the deliveries to the lists
// of input objects ("input1" and "input2" of each object, chained through a next field that
// each input class names with midi_list_register).
MidiPortState *port_state(void *port);
long port_chanoffset(void *port);
void midiin_iterate(void *list, void *port, const unsigned char *bytes, long len);
void stdin_iterate1(void *list, void *port, long a, long chan);
void stdin_iterate2(void *list, void *port, long a, long b, long chan);
// An input class whose objects hold the next object of their list at `next_offset`.
void midi_list_register(t_symbol *classname, size_t next_offset);
// Called while `obj` is still linked, before it leaves its list: walks in progress that would
// visit it next go on with the object after it. Any thread.
void midi_list_unlink(void *obj);

} // namespace qib::midi
