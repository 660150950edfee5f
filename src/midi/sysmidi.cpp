// The MIDI system object: start-up (finding and adding the drivers), shut-down, the input ring's
// two ends, output, the "driver" relay and the messages of "#SM" that are not about ports.
#include "midi/sysmidi.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "kernel/console.h"
#include "kernel/method_table.h"
#include "kernel/thread.h"
#include "flow/clock.h"
#include "files/paths.h"

namespace qib::midi {

namespace {

// Runs the MIDI system around one shared System record. Start-up makes the record, its "#SM"
// object and the input ring, then loads drivers from a folder, sets each one up and restores its
// settings. Drivers write incoming packets to the ring and the scheduler reads them from it;
// output skips the ring and goes straight to the send function of the port's driver. Messages to
// "#SM" are handled here or relayed to the drivers. Functions that use ports() need sysmidi_init
// to have run first.
constexpr int32_t kRingSize = 150000;
constexpr t_fourcc kExtFat = QIB_FOURCC('i', 'L', 'a', 'F');
constexpr t_fourcc kExtX = QIB_FOURCC('i', 'L', 'a', 'X');
constexpr t_fourcc kExtAny = QIB_FOURCC('?', '?', '?', '?');
constexpr t_fourcc kExtLib = QIB_FOURCC('A', 'A', 'x', 'L');

System *s_sys = nullptr;
t_messlist *s_class = nullptr;

t_symbol *sym(const char *s) { return gensym(s); }

// The catch-all type lets in files that may be no driver at all; instantiate() sorts those out.
bool is_driver_type(t_fourcc t) { return t == kExtAny || t == kExtFat || t == kExtLib || t == kExtX; }

// Makes the driver of one file; null when the file makes no object, the object is no driver
// or the driver is not available here.
t_sysmididriver *instantiate(const char *file, t_fourcc type, short path)
{
    loader_setpath(type, path);
    t_symbol *di = sym("#SM_DI");
    // "#SM_DI" points at the system object only while the driver is being made, so its constructor
    // can find the system through that symbol. It is cleared at once, whether or not an object
    // came back.
    symbol_setthing(di, s_sys->object);
    void *made = newinstance(gensym(file), 0, nullptr);
    symbol_setthing(di, nullptr);
    if (!made)
        return nullptr;
    auto *d = static_cast<t_sysmididriver *>(made);
    // The pointer came from an untyped call, so this method is the proof that the object is a
    // driver; d_available must not be read before it.
    if (!zgetfn(d, sym("mididriverinfo"))) {
        freeobject(d);
        return nullptr;
    }
    driver_call(d, sym("mididriverinfo"));
    // Availability is read only after mididriverinfo has run. A refused driver is freed here; one
    // that is returned belongs to the caller.
    if (!d->d_available) {
        freeobject(d);
        return nullptr;
    }
    return d;
}

void add_driver(t_sysmididriver *d)
{
    // A driver without a setup method is reported but still added.
    if (!driver_call(d, sym("setup"), s_sys->object))
        qib_error("%s: doesn't understand \"%s\"", ob_name(d) ? ob_name(d)->s_name : "?", "setup");
    // The driver joins the list before its settings are read, so driver_named and the relay
    // already find it while the file's messages run.
    s_sys->drivers.push_back(d);
    sysmidi_restoreprefs(d);
}

// Whether a bundle's executable exists: a bundle a build has laid out but not yet built (its
// folders made, its shared object not) is no driver and is passed over without a report, so a
// folder of such bundles counts as no driver folder.
bool bundle_built(const char *file, short path)
{
    std::string posix;
    if (resolve_file(path, file, posix) != 0)
        return true; // the loader says what is wrong
    const std::string::size_type slash = posix.rfind('/');
    std::string stem = posix.substr(slash == std::string::npos ? 0 : slash + 1);
    // Only names ending in ".qbo" with something before it are tested; the rest go on to the
    // loader. For "foo.qbo" the file looked for is "foo.qbo/Contents/MacOS/foo". Checking the size
    // first also keeps size() - 4 from wrapping round.
    if (stem.size() <= 4 || stem.compare(stem.size() - 4, 4, ".qbo") != 0)
        return true;
    stem.resize(stem.size() - 4);
    struct stat st {};
    return ::stat((posix + "/Contents/MacOS/" + stem).c_str(), &st) == 0;
}

// Returns -1 only when the folder cannot be opened; 0 does not mean that a driver was found, so
// sysmidi_init looks at the driver list instead.
long try_folder(short path)
{
    t_folderstate *f = path_openfolder(path);
    if (!f)
        return -1;
    t_fourcc type = 0;
    char name[QIB_MAX_FILENAME_CHARS];
    std::vector<std::pair<std::string, t_fourcc>> files;
    while (path_foldernextfile(f, &type, name, 0))
        if (is_driver_type(type))
            files.emplace_back(name, type);
    // All names are gathered and the folder is closed before the first driver is made, so nothing
    // a driver does while loading can disturb the walk.
    path_closefolder(f);
    for (auto &[file, t] : files)
        if (bundle_built(file.c_str(), path))
            if (t_sysmididriver *d = instantiate(file.c_str(), t, path))
                add_driver(d);
    return 0;
}

// The drop counter, reported from the main thread once per burst of dropped input.
void report_drops(void *)
{
    if (!s_sys || !s_sys->ring)
        return;
    // The ring's count is a running total, so only the growth is reported: with 12 already
    // reported and a total of 40, the message says 28.
    uint64_t n = s_sys->ring->dropped();
    if (n > s_sys->dropped_reported) {
        qib_error("sysmidi: MIDI input ring full: %llu packets dropped",
                  static_cast<unsigned long long>(n - s_sys->dropped_reported));
        s_sys->dropped_reported = n;
    }
}

// ---- messages of "#SM" that are not about ports ----

void sm_revert(t_object *) { post("sysmidi: revert"); }

void sm_systemsetup(t_object *)
{
    for (t_sysmididriver *d : s_sys->drivers)
        if (zgetfn(d, sym("setupdialog")))
            typedmess(d, sym("setupdialog"), 0, nullptr);
}

void sm_pclose(t_object *, t_patcher *p) { sysmidi_pclose(p); }

void open_later(t_object *, t_symbol *, short, t_atom *) { sysmidi_setup(); }

// The window is opened later from the low-priority queue, not inside the call that delivered the
// message.
void sm_open(t_object *x) { defer_low(x, reinterpret_cast<method>(open_later), nullptr, 0, nullptr); }

// Each saved settings file starts with a driverselect line; this method accepts the message and
// changes nothing.
void sm_driverselect(t_object *, opt<t_symbol *>) {}

// Runs a relayed message on every driver that has a method of its name.
void relay_now(t_object *, t_symbol *s, short argc, t_atom *argv)
{
    // This runs deferred, after sm_driver has returned, so the system is checked again.
    if (!s_sys)
        return;
    for (t_sysmididriver *d : s_sys->drivers)
        if (zgetfn(d, s))
            typedmess(d, s, argc, argv);
}

void sm_driver(t_object *x, t_symbol *, long argc, t_atom *argv)
{
    if (argc < 1)
        return;
    if (argv[0].a_type != A_SYM) {
        qib_error("sysmidi_driver: bad message");
        return;
    }
    // Ports are opened before the relay is queued, so drivers get the message with their openports
    // call behind them. For "driver foo 1 2", each driver that has a foo method receives foo with
    // 1 and 2.
    sysmidi_openports();
    defer(x, reinterpret_cast<method>(relay_now), argv[0].a_w.w_sym, static_cast<short>(argc - 1), argv + 1);
}

void sysmidi_class_setup(long)
{
    // The object is a bare t_object with no fields of its own; the state is in s_sys.
    c_new(sym("sysmidi"), nullptr, sizeof(t_object), 0, 0);
    ports_addmethods(PortMethods::autosetup);
    add_method<&sm_revert>("revert");
    add_method<&sm_systemsetup>("systemsetup");
    add_direct<&sm_pclose>("pclose");
    add_method<&sm_open>("open");
    ports_addmethods(PortMethods::settings); // "abbrev" ... "outenable"
    add_method<&sm_driverselect>("driverselect");
    ports_addmethods(PortMethods::dynamic); // "createinport" ... "deleteoutport"
    add_method<&sm_driver>("driver");
    ports_addmethods(PortMethods::info); // "inportinfo", "outportinfo", then "createport"
}

} // namespace

System *sys() { return s_sys; }

// Does not check for the system, so callers must. They also hold the lists lock while they use the
// reference, because the vector may change under them.
std::vector<Port *> &ports(long io) { return io ? s_sys->inports : s_sys->outports; }

// The method is called with four arguments whatever it takes, null for those not given, and its
// own result is dropped. False means a null driver or no such method.
bool driver_call(t_sysmididriver *d, t_symbol *sel, void *a, void *b, void *c, void *e)
{
    method m = d ? zgetfn(d, sel) : nullptr;
    if (!m)
        return false;
    reinterpret_cast<void (*)(void *, void *, void *, void *, void *)>(m)(d, a, b, c, e);
    return true;
}

t_sysmididriver *driver_named(t_symbol *name)
{
    if (!s_sys)
        return nullptr;
    // Comparing pointers is enough, since gensym gives one symbol for each name.
    for (t_sysmididriver *d : s_sys->drivers)
        if (d->d_name == name)
            return d;
    return nullptr;
}

// Any symbol other than "innum", even an unknown one, selects the outputs.
long io_of(t_symbol *s) { return s == gensym("innum") ? 1 : 0; }

void sysmidi_init()
{
    if (s_sys)
        return;
    for (const char *s : {"sysmidi", "#SM", "#MD", "#SM_DI", "mididriverinfo", "portname", "starttimer",
                          "stoptimer", "innum", "createinport"})
        gensym(s);
    s_sys = new System;
    s_sys->object = static_cast<t_object *>(obj_new(&s_class, reinterpret_cast<method>(sysmidi_class_setup)));
    // The binding, the ring and the drop notifier are all in place before a driver loads, because
    // a driver may send messages to "#SM" or deliver input as soon as it is set up.
    symbol_setthing(gensym("#SM"), s_sys->object);
    s_sys->ring = new InputRing(kRingSize);
    s_sys->dropnote = qelem_new(nullptr, reinterpret_cast<method>(report_drops));

    short path = path_sysnameinpath("mididrivers");
    if (path)
        try_folder(path);
    // The test is for drivers, not for the folder: a folder that exists but yields no driver also
    // leads to the fallback. The fallback then tries every driver file in the folder where the
    // default was found.
    if (s_sys->drivers.empty()) {
        // The default driver's folder, wherever it is found.
        char name[QIB_MAX_FILENAME_CHARS] = "alsaseq";
        short where = 0;
        t_fourcc found = 0;
        const t_fourcc types[] = {kExtFat, kExtX, kExtAny};
        // Looked for once: the folder already tried is not tried again.
        if (locatefile_extended(name, &where, &found, types, 3) == 0 && where != path &&
            try_folder(where) == 0)
            path = where;
    }
    if (s_sys->drivers.empty()) {
        qib_error("No midi driver folder or default driver");
        // Start-up counts as over even without a driver, so ports made later are still announced.
        s_sys->started = true;
        return;
    }
    s_sys->driverpath = path;
    s_sys->started = true;
}

void sysmidi_stop()
{
    if (!s_sys)
        return;
    // Settings are saved first, before a driver's stop method can change its ports. The System
    // record stays, so sys() is not null afterwards.
    sysmidi_saveprefs();
    for (t_sysmididriver *d : s_sys->drivers)
        if (zgetfn(d, gensym("stop")))
            typedmess(d, gensym("stop"), 0, nullptr);
}

long sysmidi_hasdriver() { return s_sys && !s_sys->drivers.empty() ? 1 : 0; }
long sysmidi_usingdriver() { return sysmidi_hasdriver(); }
long sysmidi_nodriver() { return !s_sys || s_sys->drivers.empty() ? 1 : 0; }

long sysmidi_rcvpacket(void **port, const unsigned char **data, double *ts, long *len)
{
    if (!s_sys || !s_sys->ring)
        return -1;
    // The reader only queues the report; the message itself is printed later by report_drops.
    // Drops are therefore noticed at the next read, not at the moment they happen.
    if (s_sys->ring->dropped() != s_sys->dropped_reported && s_sys->dropnote)
        qelem_set(s_sys->dropnote);
    double now = 0;
    clock_getftime(&now);
    long r = s_sys->ring->read(port, data, ts, len, now);
    if (r == 0 && g_qib_debug)
        post("got data %ld bytes port %ld", len ? *len : 0L, reinterpret_cast<long>(port ? *port : nullptr));
    return r;
}

void sysmidi_sendbytes(t_midiportinfo *port, long count, long b1, long b2, long b3)
{
    // A port without a driver or a send function swallows the bytes silently.
    if (!s_sys || !port || !port->p_driver || !port->p_driver->d_sendmethod)
        return;
    port->p_driver->d_sendmethod(port->p_driver, port, count, b1, b2, b3);
}

void sysmidi_openports()
{
    if (!s_sys || s_sys->portsopened)
        return;
    // Set before the loop, so a driver whose openports method leads back here does not open
    // everything twice.
    s_sys->portsopened = true;
    for (t_sysmididriver *d : s_sys->drivers)
        driver_call(d, gensym("openports"));
}

void sysmidi_suspend()
{
    if (s_sys)
        for (t_sysmididriver *d : s_sys->drivers)
            driver_call(d, gensym("suspend"));
}

void sysmidi_resume()
{
    if (s_sys)
        for (t_sysmididriver *d : s_sys->drivers)
            driver_call(d, gensym("resume"));
}

// Each enter needs its matching exit, or the ring's mutex stays locked.
void sysmidi_critical_enter()
{
    if (s_sys && s_sys->ring)
        s_sys->ring->lock();
}

void sysmidi_critical_exit()
{
    if (s_sys && s_sys->ring)
        s_sys->ring->unlock();
}

} // namespace qib::midi

using namespace qib::midi;

// The drivers' end of the ring that sysmidi_rcvpacket reads. Before the system exists a packet is
// discarded without being counted as dropped.
void sysmidi_enqbigpacket(t_midiportinfo *port, const unsigned char *data, double ts, long len,
                          long contFlags)
{
    System *s = sys();
    if (!s || !s->ring)
        return;
    s->ring->write(port, data, ts, len, contFlags);
}

void sysmidi_enqpacket(t_midiportinfo *port, const unsigned char *data, double ts, short len, short contFlags)
{
    sysmidi_enqbigpacket(port, data, ts, len, contFlags);
}
