#include "app/startup.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

#include "app/clipboard.h"
#include "app/docevents.h"
#include "app/eventloop.h"
#include "app/fontmap.h"
#include "app/menus.h"
#include "app/options.h"
#include "toolkit/alerts.h"
#include "app/prefs.h"
#include "app/qibobject.h"
#include "app/recent.h"
#include "app/splash.h"
#include "toolkit/port_enforce.h"
#include "toolkit/upcalls.h"
#include "toolkit/editor.h"
#include "toolkit/syswindow.h"
#include "toolkit/window.h"
#include "files/collective.h"
#include "files/standalone.h"
#include "flow/recovery.h"
#include "files/loader.h"
#include "files/upcalls.h"
#include "objects/objects.h"
#include "patcher/closing.h"
#include "objects/patcher_events.h"
#include "objects/registry_names.h"
#include "patcher/fromtext.h"
#include "patcher/loadbang.h"
#include "patcher/patcher.h"
#include "patcher/upcalls.h"
#include "patcher/vnewobj.h"
#include "objects/ui/ui_box.h"
#include "timeline/timeline.h"
#include "patcher/screen.h"
#include "platform/host/headless/headless_host.h"
#include "platform/host/host.h"
#include "kernel/console.h"
#include "kernel/method_table.h"
#include "flow/upcalls.h"
#include "kernel/compat.h"
#include "kernel/registry.h"
#include "kernel/symbols.h"
#include "kernel/version.h"
#include "files/binfile.h"
#include "files/paths.h"
#include "kernel/upcalls.h"
#include "message/atomtext.h"
#include "message/upcalls.h"
#include "obex/attribute.h"
#include "obex/obex.h"
#include "obex/registration.h"
#include "obex/upcalls.h"
#include "objects/setclock.h"
#include "toolkit/console_window.h"
#include <qib/qib_media.h>
#include "toolkit/cursors.h"
#include "toolkit/drag.h"
#include "toolkit/drawutils.h"
#include "toolkit/tempres.h"
#include "app/dialogpaths.h"
#include "app/options.h"
#include "toolkit/editor.h"
#include "toolkit/filedialogs.h"
#include "toolkit/printing.h"
#include "toolkit/dialogutils.h"
#include <qib/qib_obex.h>
#include <qib/qib_sketch.h>
#include "platform/text/macroman.h"
#include "flow/sched.h"
#include "plugins/external.h"
#include "midi/objects/bases.h"
#include "midi/objects/midi_objects.h"
#include "midi/sysmidi.h"
#include "midi/timecode/timecode.h"
#include "midi/upcalls.h"
#include "midi/seq/seq_object.h"
#include "plugins/publish.h"
#include "app/plughost.h"

char g_qib_quit = 0;

namespace qib {

void patcher_init();

namespace {

std::vector<std::string> s_trace;
bool s_trace_print = false;
bool s_printed_all = true;
int s_runcount = 0;
int s_signal_pipe[2] = {-1, -1};
bool s_opened_any = true; // a command-line document opened, or none was named
bool s_headless_run = false;
int s_playable = 0; // command-line documents that opened as something to play

// One document of the command line: a text window is nothing to play without a screen to show
// it on, but it opened, so the walk goes on.
int open_command_line_document(const std::string &f)
{
    void *r = ae_openfile_object(f);
    if (!r)
        return 0;
    if (s_headless_run && is_editor(r)) {
        std::fprintf(stderr, "qib: %s: opened as text, which a run without windows does not show\n",
                     f.c_str());
        return 1;
    }
    ++s_playable;
    return 1;
}

// Whether any document (a top-level patcher with its window record) is open.
bool any_document_open()
{
    for (t_patcher *p : patcher_window_owners())
        if (ispatcher(p) && p->p_wind && !p->p_vnewobj && !p->p_parent && !p->p_freed)
            return true;
    return false;
}

void step(const char *name)
{
    s_trace.emplace_back(name);
    if (s_trace_print)
        std::fprintf(stderr, "qib: %s\n", name);
}

// Termination signals reach the main loop through a pipe, which the loop waits on; a message
// chain running on the main thread is abandoned at its next send, so the loop gets to read it.
void on_signal(int sig)
{
    const int saved = errno;
    if (s_signal_pipe[1] >= 0) {
        char c = 1;
        ssize_t r = write(s_signal_pipe[1], &c, 1);
        (void)r;
    }
    send_stop_request(sig);
    errno = saved;
}

void install_signals()
{
    if (pipe(s_signal_pipe) != 0) {
        std::fprintf(stderr, "qib: can't make the signal pipe: %s\n", std::strerror(errno));
        return;
    }
    for (int fd : s_signal_pipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // The loop waits on the pipe beside its timers, so a signal is seen at once whatever the
    // event interval and however busy the scheduler is.
    host::host().set_wake_fd(s_signal_pipe[0], check_signals);
}

void remove_signals()
{
    host::host().set_wake_fd(-1, nullptr);
    // Shut-down has run its course: a termination asked for again while the process leaves must
    // not cut it short and turn a clean exit into death by signal.
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGINT, SIG_IGN);
    for (int &fd : s_signal_pipe) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

// With no one to answer, a question is printed on standard error and takes a defined answer:
// a save question Don't Save, the stack-overflow alert Resume, any other its default button.
int answer_unasked(const host::AlertSpec &spec)
{
    std::fprintf(stderr, "qib: %s\n", terminal_text(macroman_to_utf8(spec.text)).c_str());
    auto button = [&](const char *label) {
        for (std::size_t i = 0; i < spec.buttons.size(); ++i)
            if (spec.buttons[i] == label)
                return static_cast<int>(i) + 1;
        return 0;
    };
    if (int b = button("Don't Save"))
        return b;
    if (int b = button("Resume"))
        return b;
    return spec.default_button > 0 ? spec.default_button : 1;
}

// Adapters for the lower layers' upcalls where a filler's shape differs from the entry's.
t_symbol *strip_file_suffix(t_symbol *filename)
{
    if (!filename)
        return filename;
    std::string name = filename->s_name;
    fileformat_stripsuffix(name.data(), nullptr, 0);
    return gensym(name.c_str());
}

bool folder_file_path(const char *name, short vol, std::string &path)
{
    std::optional<std::string> folder = path_folder(vol);
    std::optional<std::string> file = disk_name(name);
    if (!folder || !file)
        return false;
    path = *folder + "/" + *file;
    return true;
}

void box_size_of(void *box, short width, short height, short update)
{
    c_box_size(static_cast<t_box *>(box), width, height, update);
}

// Older externals call textbox with the box constructor where the declaration names a symbol.
void text_box_of(void *patcher, t_symbol *ctor, short argc, t_atom *argv)
{
    textobj_apply(static_cast<t_patcher *>(patcher), reinterpret_cast<method>(ctor), argc, argv);
}

void splash_line(const char *text) { sysabout_post("%s", text ? text : ""); }

} // namespace

const std::vector<std::string> &startup_trace() { return s_trace; }

void kernel_init()
{
    compat_init();
    utils_init(); // the small-block heaps
    mess_init();
    post_init();
    registry_init();
    // The flow layer's start-up builds the inlet class, which files itself in the object model's
    // name spaces, and the object model's start-up makes the sketch engine's classes: both through
    // upcalls, so the tables are filled before either runs.
    wire_upcalls();
    flow_init();
    obex_init();
}

void check_signals()
{
    if (s_signal_pipe[0] < 0)
        return;
    char buf[16];
    bool got = false;
    while (read(s_signal_pipe[0], buf, sizeof buf) > 0)
        got = true;
    if (got) {
        send_stop_seen(); // shut-down's own messages run
        ae_quit();        // a termination signal is the quit event of Linux
    }
}

// Every call that runs up a layer goes through that layer's table of upcalls; this is the one
// place that fills them.
void wire_upcalls()
{
    // kernel, message, flow, obex
    KernelUpcalls &k = g_kernel_up;
    k.typedwrapper = class_typedwrapper_get;
    k.attr_method = attribute_dispatch_entry;
    k.console_changed = console_window_changed;
    k.atom_text = atom_text_with_blank;
    k.clipboard_put = clipboard_put_console_text;
    k.console_window_methods = console_window_methods;
    k.file_path = folder_file_path;
    k.freeobject_unregister = registration_drop;
    k.freeobject_obex_free = object_obex_free;
    k.freeobject_purge = flow_purge_owner;
    k.strip_suffix = strip_file_suffix;
    k.user_object_name = patcher_addusersym;
    k.default_path = path_getdefault;
    k.box_size = box_size_of;
    k.text_box = text_box_of;
    k.app_version = [] { return g_qib_version; };
    k.set_noworrymove = drag_set_noworrymove;
    k.temp_resfile = tempres_refnum;

    MessageUpcalls &m = g_message_up;
    m.binary_read = binbuf_binary_read;
    m.binary_write = binbuf_binary_write;
    m.binary_to_handle = binbuf_binary_to_handle;
    m.binary_from_handle = binbuf_binary_from_handle;
    m.scrap_put = clipboard_put_binbuf;
    m.scrap_get = clipboard_get_binbuf;
    m.loadbang_clearqueue = loadbang_clearqueue;
    m.loadbang_dequeue = loadbang_dequeue;
    m.alert = alert_show;
    m.table_from_handle = tabfromhandle;

    FlowUpcalls &f = g_flow_up;
    f.alert_show = alert_stop;
    f.sysabout_post = splash_line;
    f.setclock_unset = setclock_unset_clock;
    f.setclock_purge = setclock_purge_owner;
    f.setclock_stop = setclock_stop_all;
    f.cmdperiod_down = [] { return CmdPeriodDown() != 0; };

    // files, toolkit, patcher
    g_files_up.patcher_evaluate = patcher_evaluate;
    g_files_up.patcher_evaluate_atoms = patcher_evaluate_atoms;
    g_files_up.loadbang_clearqueue = loadbang_clearqueue;
    g_files_up.loadbang_dequeue = loadbang_dequeue;
    g_files_up.collective_filesearch = [](char *name, short *path, t_fourcc *type, const t_fourcc *types,
                                          short n) {
        return xpcoll_filesearch(name, 0, path, type, types, n);
    };
    g_files_up.patcher_setclass = [](void *p, t_symbol *) {
        if (ispatcher(p))
            patcher_setclass(static_cast<t_patcher *>(p));
    };
    g_obex_up.box_inner = newobj_inner;
    g_obex_up.sketch_init = sketch_init;
    g_toolkit_up.recent_add = recent_add;
    g_toolkit_up.dragging = [] { return qib_isdragging() != 0; };
    g_toolkit_up.abortdrag = [](host::NativeWindow *w) {
        if (w && host::host().is_window(w))
            qib_abortdrag(host::host().drawing_port(w));
    };
    g_patcher_up.closebang_class = closebang_getclass;
    g_patcher_up.boxcolor_saveprefs = boxcolor_saveprefs;
    g_patcher_up.clipboard_text_put = clipboard_puttext;
    g_patcher_up.clipboard_text_get = clipboard_gettext;
    g_patcher_up.actobj = patcher_actobj;
    g_patcher_up.uibox_line = ui::uibox_line;
    g_patcher_up.pvar_connectsym = objects::pvar_connectsym_up;
    g_patcher_up.pvar_disconnectsym = objects::pvar_disconnectsym_up;
    g_patcher_up.pvar_clearconnectsym = objects::pvar_clearconnectsym_up;
    g_patcher_up.istimeline = istimeline;
    g_patcher_up.timeline_gettitle = timeline_gettitle;
    g_patcher_up.timeline_classupdate = tl::timeline_classupdate_all;
    g_files_up.external_load = external_load;
    g_files_up.binfile_decipher = binfile_refuse_enciphered;
    g_files_up.resource_install = [](t_fourcc type, short id, const std::string &name, std::string bytes) {
        return tempres_add(type, id, name, std::move(bytes), false);
    };
    g_files_up.recent_add = recent_add;
    k.class_store_filevolume = external_store_filevolume;
    k.class_addmethod = class_addmethod;
    k.class_space_store = class_space_store;
    g_toolkit_up.menu_setfile = menu_setfile;
    g_toolkit_up.menu_setedit = menu_setedit;
    g_toolkit_up.menu_setundotext = menu_setundotext;
    g_toolkit_up.menu_setundoitem = menu_setundoitem;
    g_toolkit_up.scrap_gettext = clipboard_gettext;
    g_toolkit_up.scrap_puttext = clipboard_puttext;
    g_toolkit_up.scrap_copiedtext = t_cpytext;
    g_toolkit_up.menu_rtfile = wind_rtfile;
    g_toolkit_up.menu_rtedit = wind_rtedit;
    g_toolkit_up.menu_dowind = menu_dowind;
    g_toolkit_up.menu_buildwind = menu_buildwind;
    g_toolkit_up.menu_installhandler = menu_installhandler;
    g_toolkit_up.menu_midisetup = [] { return midi::sysmidi_hasdriver() && !g_qib_nomidisetup; };
    g_toolkit_up.singleplay = [] { return g_qib_singleplay != 0; };

    // MIDI
    f.midi_usingdriver = midi::sysmidi_usingdriver;
    f.midi_rcvpacket = midi::sysmidi_rcvpacket;
    f.midi_port_state = midi::port_state;
    f.midi_port_chanoffset = midi::port_chanoffset;
    f.midi_iterate = midi::midiin_iterate;
    f.midi_iterate1 = midi::stdin_iterate1;
    f.midi_iterate2 = midi::stdin_iterate2;
    f.midi_inputs = midi::midi_inputs;
    f.midi_init = midi::sysmidi_init;
    f.midi_stop = midi::sysmidi_stop;
    k.external_format = midi::timecode_external_format;
    g_midi_up.prefs_read = [](const char *file) { return preferences_read(file, 0, 0); };
    g_midi_up.prefs_write = [](t_binbuf *buf, const char *file) {
        short path = 0;
        if (preferences_path(nullptr, 1, &path)) {
            freeobject(buf);
            return short(-1);
        }
        return preferences_close(buf, file, path);
    };
    k.external_time = [] { return g_oms_externaltime; };
    g_toolkit_up.saveas_dialog = [](char *name, short *vol, short *bin, bool offer_format) {
        dialog_setkey(QIB_FOURCC('m', 's', 'a', 'v'));
        if (*vol)
            saveasdialog_pathset(*vol, 0); // the document's folder, when the option asks for it
        if (!offer_format)
            return saveas_dialog(name, vol, nullptr) == 0;
        short flag = *bin == 1 || *bin == 2 ? 1 : 0;
        if (saveas_dialog(name, vol, &flag))
            return false;
        *bin = flag ? 1 : 0;
        return true;
    };
    g_files_up.open_as_text = ed_open_as_text;
    filedialog_bind_options(&g_qib_extendedpreview, &g_qib_setdlgtofilepath);
}

void app_startup(const StartOptions &options)
{
    s_trace.clear();
    s_trace_print = options.trace;
    g_sysabout_trace = options.trace;
    machoglue_init();
    plug_setoptions(1, 1, 0);
    step("machoglue_init");
    tempfile_init();
    arrowcursor();
    step("tempfile_init");
    step("systhread_init");
    kernel_init(); // threads and regions, symbols, memory, console store, flow, object model
    step("mess_init");
    step("obex_init");
    machoglue_fill_variables(); // the library's copies of the fixed symbols
    get_qibversion(version_string(), false);
    patcher_barinit();
    step("patcher_barinit");
    patcher_init();
    objects_init();            // the registry's box names and the operator classes
    midi::midi_objects_init(); // the MIDI objects' box names
    tl::timeline_register();   // the timeline's box name
    midi::timecode_init();
    midi::seq_objects_init();
    step("m_obj_init");
    qibobject_init();
    if (options.headless)
        if (host::HeadlessHost *h = host::headless())
            h->set_unanswered(answer_unasked);
    step("obj2_init");
    InitDialogUtils();
    step("InitDialogUtils");
    sysinfo_getappname();
    options_decide_standalone();
    if (options.headless)
        splash_begin_unseen();
    else
        splash_begin();
    sysabout_post("Initializing Kernel");
    step("fileformat_init");
    path_init();
    step("path_init");
    xpcoll_init();
    step("xpcoll_init");
    fontmap_init(); // both font maps start empty, before any preference file adds to them
    step("fontmap_init");
    loader_init();
    step("sched_init");
    fileutils_init(); // the dialog folders, before the start-up folder loads
    boxcolor_init();  // and the box colours the user set
    step("fileutils_init");
    startup_load("init");
    step("startup_load(init)");
    path_buildcache();
    step("path_buildcache");
    patterns_init();
    step("patterns_init");
    cursor_init();
    step("cursor_init");
    sched_midiinit(1); // the MIDI system: drivers, ports, the input ring
    step("sched_midiinit");
    sched_start();
    step("sched_start");
    step("defer_init");
    menu_init(); // the menus and the options files
    step("menu_init");
    step("post_init");
    prototype_init();
    step("prototype_init");
    bitwrap_init(); // the resampler's filter tables
    step("bitwrap_init");
    if (!g_qib_singleplay) {
        splash_end();
        EventStartHack();
        step("EventStartHack");
        post_mayshow(g_qib_startupwind != 0);
        step("post_mayshow");
    }
    startup_load("init");
    step("startup_load(init)");
    path_buildcache();
    step("path_buildcache");
    if (g_qib_singleplay) {
        single_open();
        step("single_open");
    }
    splash_end();
    if (g_qib_singleplay) {
        post_mayshow(g_qib_startupwind != 0);
        single_checkappforfiles();
        step("single_checkappforfiles");
    }
    step("kernel_init");
    tempfile_manipulate();
    step("tempfile_manipulate");
    install_signals();
    qdport_enforce_init(); // the port a stale one is replaced by
    g_qib_eventinterval = 2;
    qib_setupeventtimers();
    step("qib_setupeventtimers");
    app_setup_handlers();
    step("app_setup");
    s_opened_any = options.open.empty();
    // A standalone is its collective: one that did not mount leaves nothing to play.
    if (g_qib_singleplay && !single_mounted() && options.open.empty()) {
        std::fprintf(stderr, "qib: %s: could not be opened\n", single_path().c_str());
        s_opened_any = false;
    }
    // The command line's documents come as the open-documents event would bring them: in order,
    // up to the first that fails.
    ae_appopen();
    s_headless_run = options.headless;
    sysiac_iterate(options.open, open_command_line_document);
    s_opened_any = s_opened_any || s_playable > 0;
    s_printed_all = ae_docprint(options.print) == 0;
}

void app_run()
{
    if (s_runcount == 0) {
        step("app_run");
        // Start-up is over and the program goes idle: a headless run's last line reaches standard
        // output now, not at the end of the first event pass.
        console_write_pending_line();
    }
    ++s_runcount;
    host::host().run();
}

void app_quit(long force)
{
    if (force || s_runcount > 1) {
        --s_runcount;
        host::host().quit_loop();
    }
}

void app_shutdown()
{
    step("menu_saveoptions");
    fileutils_saveprefs();
    step("fileutils_saveprefs");
    step("recent_save");
    qib_removeeventtimers();
    sched_close();
    step("sched_close");
    tempfile_close();
    step("tempfile_close");
    path_deletetempfiles();
    step("path_deletetempfiles");
    quittask_exec();
    step("quittask_exec");
    xpcoll_close();
    step("xpcoll_close");
    bitwrap_quit();
    step("bitwrap_quit");
    machoglue_close();
    step("machoglue_close");
    remove_signals();
    console_flush_stdout_line();
    std::fflush(stdout);
}

void *app_opendocument(const std::string &pathname)
{
    std::error_code ec;
    std::string absolute = std::filesystem::absolute(pathname, ec).lexically_normal().string();
    std::string name = classic_text(ec ? pathname : absolute);
    short path = 0;
    char filename[QIB_MAX_FILENAME_CHARS];
    if (path_frompathname(name.c_str(), &path, filename)) {
        std::fprintf(stderr, "qib: %s: no such file\n", pathname.c_str());
        return nullptr;
    }
    // A collective is mounted and its start-up patchers loaded with "#0".."#9", its folder the
    // default path.
    t_fourcc type = 0;
    if (getfiletype(filename, path, &type) || !type) {
        const t_fourcc kinds[] = {QIB_FOURCC('q', 'b', '@', 'c')};
        fileformat_sniff(filename, path, &type, kinds, 1);
    }
    if (type == QIB_FOURCC('q', 'b', '@', 'c') || type == QIB_FOURCC('q', 'i', 'b', 'c')) {
        t_atom hatch[10];
        crosshatch(hatch);
        path_setdefault(path, 0);
        t_xpcoll *x = nullptr;
        if (!xpcoll_mount(filename, path, type, true, 10, hatch, &x))
            std::fprintf(stderr, "qib: %s: could not be opened\n", pathname.c_str());
        return x;
    }
    // A patcher's type, just read, is handed on: the loader would read it again.
    host::NativeWindow *front_before = host::host().front_document();
    void *r = type == kTypeBinPatcher || type == kTypeText ? fileload_type(filename, path, type)
                                                           : fileload(filename, path);
    if (!r) {
        // A document that is not a patcher opened in a text window: that window is what opened.
        host::NativeWindow *front = host::host().front_document();
        t_wind *w = front && front != front_before ? syswindow_wind(front) : nullptr;
        if (w && is_editor(w->w_assoc) && std::strcmp(w->w_name, filename) == 0)
            return w->w_assoc;
    }
    if (!r) {
        std::fprintf(stderr, "qib: %s: could not be opened\n", pathname.c_str());
        return nullptr;
    }
    if (method m = zgetfn(r, gensym("front")))
        call_method<void *(void *)>(m, r);
    return r;
}

int app_main(const StartOptions &options)
{
    if (options.headless)
        console_set_stdout_lines(true);
    app_startup(options);
    // A headless run given only documents that failed to open has nothing to play: it ends
    // after their errors, and says so in its status.
    if ((options.headless || g_qib_singleplay) && !s_opened_any && !any_document_open()) {
        app_shutdown();
        return 1;
    }
    // A headless run that only prints ends when its pages are written.
    if (options.headless && options.open.empty() && !options.print.empty()) {
        app_shutdown();
        return s_printed_all ? 0 : 1;
    }
    app_run();
    app_shutdown();
    return 0;
}

} // namespace qib

using namespace qib;

extern "C" {

short wind_quit(void)
{
    // A snapshot of the windows, each visited once: a window that closes but stays listed
    // cannot keep the quit going round.
    std::vector<host::NativeWindow *> windows = host::host().window_list();
    for (host::NativeWindow *nw : windows) {
        if (!host::host().is_window(nw))
            continue;
        t_wind *w = syswindow_wind(nw);
        if (!w)
            continue;
        if (short r = wind_close(w))
            return r;
    }
    // Patcher windows are still records of their own, on no host's list: their documents close
    // here, each with its closebang and freebang, before the loop ends.
    patcher_closeall();
    g_qib_quit = 1;
    host::host().quit_loop();
    return 0;
}

void qib_doquit(void) { wind_quit(); }

} // extern "C"
