/*
 * Makes the application object, the receiver bound to the symbol "qib", and fills its message
 * table. Setters check their argument and store it in a global here or pass it to the module that
 * owns the setting; getters take a symbol and send the value to the object bound to it. Messages
 * that close windows or patchers are put on the queue, and pointer and menu bar changes go there
 * when they come from another thread. qibobject_init builds the class and its single instance once
 * through qib_setup, then renews the binding on each call.
 */
#include "app/qibobject.h"
#include "toolkit/filedialogs.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

#include <qib/qib_collective.h>

#include "app/eventloop.h"
#include "toolkit/window.h"
#include "toolkit/console_window.h"
#include "toolkit/cursors.h"
#include "app/fontmap.h"
#include "app/htmlref.h"
#include "app/menus.h"
#include "app/options.h"
#include "app/startup.h"
#include "files/binfile.h"
#include "patcher/boxcolor.h"
#include "patcher/closing.h"
#include "patcher/global_inspector.h"
#include "files/loader.h"
#include "files/paths.h"
#include "patcher/patcher.h"
#include "patcher/recent.h"
#include "kernel/console.h"
#include "kernel/method_table.h"
#include "flow/qelem.h"
#include "flow/sched.h"
#include "kernel/symbols.h"
#include "flow/timer.h"
#include "plugins/external.h"
#include "midi/sysmidi.h"

// POSIX leaves this declaration to the program; launch_url passes it on so that the opener
// inherits the environment.
extern char **environ;

namespace qib {

long g_qib_sleep = 0;
// Starting sizes for the two settings below; their setters ignore anything under 101 and leave the
// old value.
long g_qib_defaultpatcherwidth = 600;
long g_qib_defaultpatcherheight = 400;
char g_qib_bpatcher_popup = 0;
char g_qib_modpass = 0;
// Despite the name this is a period in milliseconds: 1000 / 30 is about 33.3. qib_refreshrate and
// qib_getrefreshrate convert from and to passes per second.
double g_qib_flushrate = 1000.0 / 30.0;
char g_qib_flush = 1;
char g_qib_mirrortoconsole = 0;
char g_qib_autoboxedit = 1;
char g_qib_selecttextonclick = 1;
char g_qib_cfm_dontaskuseragain = 0;
// Starts as shown, so a "showcursor" with no "hidecursor" before it does nothing.
char g_qib_cursorshown = 1;

namespace {

t_messlist *s_qib_class = nullptr;
t_object *s_qib = nullptr;

// ---- queries ----

void answer_int(t_symbol *to, long n)
{
    t_object *o = to ? symbol_thing(to) : nullptr;
    // What is bound to a symbol need not be a live object: qibobject_init binds "g_qib_newest" to
    // the address of a variable. Without this test a getter naming such a symbol would send a
    // message to memory that is not an object.
    if (!o || !is_live_object(o))
        return;
    t_atom a;
    a.a_type = A_LONG;
    a.a_w.w_long = static_cast<t_atom_long>(n);
    typedmess(o, ps_int, 1, &a);
}

void answer_float(t_symbol *to, double f)
{
    t_object *o = to ? symbol_thing(to) : nullptr;
    if (!o || !is_live_object(o))
        return;
    t_atom a;
    a.a_type = A_FLOAT;
    // Float atoms hold single precision, so a double setting may come back slightly rounded.
    a.a_w.w_float = static_cast<float>(f);
    typedmess(o, ps_float, 1, &a);
}

// ---- event loop and scheduler ----

void qib_set(t_object *, double t) { systimer_settime(t); }
void qib_interval(t_object *, double f)
{
    // Values outside 1 to 20 are ignored rather than clamped, so "interval 50" keeps the present
    // interval.
    if (f >= 1 && f <= 20)
        systimer_setinterval(f);
}
void qib_sendinterval(t_object *, t_symbol *s) { answer_float(s, systimer_getinterval()); }
void qib_setsleep(t_object *, t_atom_long n)
{
    // Zero is allowed; a negative value leaves the setting as it was.
    if (n >= 0)
        g_qib_sleep = n;
}
void qib_getsleep(t_object *, t_symbol *s) { answer_int(s, g_qib_sleep); }
void qib_seteventinterval(t_object *, t_atom_long n)
{
    // Held to at most a second: the timer pass is where the scheduler and the low-priority
    // queue run.
    if (n >= 1) {
        g_qib_eventinterval = std::min<t_atom_long>(n, 1000);
        // The new interval is stored first, because the timers are set up again after it.
        qib_setupeventtimers();
    }
}
void qib_geteventinterval(t_object *, t_symbol *s) { answer_int(s, g_qib_eventinterval); }
// The scheduler's settings store the old value and leave the setting alone when given -1.
template <typename T> T sched_setting(void (*set)(T, T *))
{
    T old{};
    set(static_cast<T>(-1), &old);
    return old;
}
// Values under the least are dropped before the setter sees them, which also keeps a user's -1
// from being taken as a query. For example, "setslop 0.5" changes nothing and "setslop 1" goes
// through. The old value the setter hands back is not needed here.
template <typename T> void sched_set_from(void (*set)(T, T *), T value, T least)
{
    T old{};
    if (value >= least)
        set(value, &old);
}

void qib_setslop(t_object *, double f) { sched_set_from(sched_setslop, f, 1.0); }
void qib_getslop(t_object *, t_symbol *s) { answer_float(s, sched_setting(sched_setslop)); }
// The type is given explicitly because the atom's integer type and the setter's long need not be
// the same type, and deduction would then fail.
void qib_setpollthrottle(t_object *, t_atom_long n) { sched_set_from<long>(sched_setpollthrottle, n, 1); }
void qib_getpollthrottle(t_object *, t_symbol *s) { answer_int(s, sched_setting(sched_setpollthrottle)); }
void qib_setqueuethrottle(t_object *, t_atom_long n) { sched_set_from<long>(sched_setqueuethrottle, n, 1); }
void qib_getqueuethrottle(t_object *, t_symbol *s) { answer_int(s, sched_setting(sched_setqueuethrottle)); }
void qib_refreshrate(t_object *, double f)
{
    // Turns a rate into a period: 25 per second becomes 40 ms. Zero is ignored, as it would divide
    // by zero.
    if (f != 0)
        g_qib_flushrate = 1000.0 / f;
}
void qib_getrefreshrate(t_object *, t_symbol *s)
{
    // Turns the period back into a rate, 40 ms giving 25, and answers 0 for a zero period.
    answer_float(s, g_qib_flushrate ? 1000.0 / g_qib_flushrate : 0);
}
void qib_enablerefresh(t_object *, t_atom_long n) { g_qib_flush = n != 0; }
void qib_getenablerefresh(t_object *, t_symbol *s) { answer_int(s, g_qib_flush); }

// ---- system and debugging ----

void qib_debug(t_object *, opt<t_atom_long> n_arg)
{
    t_atom_long n = n_arg;
    g_qib_debug = n != 0;
    post(n ? "turning on debugging" : "turning off debugging");
}
void qib_counter(t_object *) { utils_report(); }
void qib_reset(t_object *) { utils_resetcount(); }
void qib_size(t_object *) { post("%ld symbols in memory", symtab_total()); }
void qib_takedump(t_object *) { sched_takedump(); }
void qib_setcontext(t_object *x, t_atom_long n) { utils_setcontext(x, n); }
void qib_usecontext(t_object *, t_atom_long n) { utils_usecontext(n); }
void qib_printqueue(t_object *) { sched_printqueue(); }
void qib_printsymvalue(t_object *, t_symbol *s)
{
    // Prints the bound address in hexadecimal and decimal without following it, so no live-object
    // test is needed, and an unbound symbol prints as 0.
    t_object *o = symbol_thing(s);
    post("%s value %lx (%ld)", s->s_name, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(o)),
         static_cast<long>(reinterpret_cast<intptr_t>(o)));
}

// "system macintosh sel args" and "runtime N sel args" re-send the rest to the object itself.
void qib_system(t_object *x, t_symbol *, long argc, t_atom *argv)
{
    // For "system macintosh size" argc is 2, so "size" is sent with no arguments. Any other system
    // name is ignored, which lets one message file hold lines for several systems.
    if (argc >= 2 && argv[0].a_type == A_SYM && argv[0].a_w.w_sym == gensym("macintosh") &&
        argv[1].a_type == A_SYM)
        typedmess(x, argv[1].a_w.w_sym, static_cast<short>(argc - 2), argv + 2);
}
void qib_getsystem(t_object *, t_symbol *s)
{
    t_object *o = symbol_thing(s);
    // The answer is the system's name as a message selector without arguments, not a value, so the
    // receiver must understand "macintosh".
    if (o && is_live_object(o))
        typedmess(o, gensym("macintosh"), 0, nullptr);
}
void qib_runtime(t_object *x, t_symbol *, long argc, t_atom *argv)
{
    // Acts on any nonzero number, in keeping with the 1 that qib_getruntime answers; "runtime 0
    // ..." lines are dropped.
    if (argc >= 2 && argv[0].a_type == A_LONG && argv[0].a_w.w_long != 0 && argv[1].a_type == A_SYM)
        typedmess(x, argv[1].a_w.w_sym, static_cast<short>(argc - 2), argv + 2);
}
void qib_getruntime(t_object *, t_symbol *s) { answer_int(s, 1); }
void qib_test2floats(t_object *, double a, double b) { post("f1=%f, f2=%f", a, b); }
void qib_test3floats(t_object *, double a, double b, double c) { post("f1=%f, f2=%f, f3=%f", a, b, c); }
void qib_test4floats(t_object *, double a, double b, double c, double d)
{
    post("f1=%f, f2=%f, f3=%f, f4=%f", a, b, c, d);
}
void qib_test5floats(t_object *, double a, double b, double c, double d, double e)
{
    post("f1=%f, f2=%f, f3=%f, f4=%f, f5=%f", a, b, c, d, e);
}

// ---- settings stored here ----

void qib_setmirrortoconsole(t_object *, t_atom_long n)
{
    // The setting is kept for the getter, and the console is told separately whether to mirror.
    g_qib_mirrortoconsole = static_cast<char>(n);
    console_set_mirror(g_qib_mirrortoconsole != 0);
}
void qib_getmirrortoconsole(t_object *, t_symbol *s) { answer_int(s, g_qib_mirrortoconsole); }
void qib_setparanoid(t_object *, t_atom_long n) { g_qib_paranoid = static_cast<char>(n); }
void qib_getparanoid(t_object *, t_symbol *s) { answer_int(s, g_qib_paranoid); }
void qib_setdefaultpatcherwidth(t_object *, t_atom_long n)
{
    // Too small a width is ignored, not raised to the limit: 100 leaves the old width, 101 is
    // taken.
    if (n >= 101)
        g_qib_defaultpatcherwidth = n;
}
void qib_getdefaultpatcherwidth(t_object *, t_symbol *s) { answer_int(s, g_qib_defaultpatcherwidth); }
void qib_setdefaultpatcherheight(t_object *, t_atom_long n)
{
    if (n >= 101)
        g_qib_defaultpatcherheight = n;
}
void qib_getdefaultpatcherheight(t_object *, t_symbol *s) { answer_int(s, g_qib_defaultpatcherheight); }
void qib_autoboxedit(t_object *, t_atom_long n) { g_qib_autoboxedit = n != 0; }
void qib_getautoboxedit(t_object *, t_symbol *s) { answer_int(s, g_qib_autoboxedit); }
void qib_selecttextonclick(t_object *, t_atom_long n) { g_qib_selecttextonclick = n != 0; }
void qib_getselecttextonclick(t_object *, t_symbol *s) { answer_int(s, g_qib_selecttextonclick); }
void qib_fixwidthratio(t_object *, double f) { g_qib_fixwidthratio = f; }
void qib_getfixwidthratio(t_object *, t_symbol *s) { answer_float(s, g_qib_fixwidthratio); }
void qib_setdlgtofilepath(t_object *, t_atom_long n) { g_qib_setdlgtofilepath = n != 0; }
void qib_getsetdlgtofilepath(t_object *, t_symbol *s) { answer_int(s, g_qib_setdlgtofilepath); }

// ---- application ----

void doquit(t_object *, t_symbol *, long, t_atom *) { wind_quit(); }

// Quitting closes windows, so it never runs under the message that asked for it.
void qib_quit(t_object *x) { defer_low(x, to_method(doquit), nullptr, 0, nullptr); }

void qib_clean(t_object *) { wind_allclean(); }

void qib_objectfile(t_object *, t_symbol *object, t_symbol *file) { nametab_add(object, file); }

// The flag has the opposite sense to the message: "qibinwmenu 0" sets it and leaves the console
// item out.
void qib_qibinwmenu(t_object *, t_atom_long n) { g_qib_nostatusitem = n == 0; }

// Overdrive is switched on the main thread, from the queue, when the wanted state differs.
void switch_preempt(t_object *, t_symbol *, long argc, t_atom *argv)
{
    // The comparison is made when the queue runs this, not when the message arrives, so it sees
    // what earlier queued requests have done. It is needed because menu_switchlockout takes no
    // target state.
    bool want = argc > 0 && argv[0].a_w.w_long != 0;
    if (want != (g_qib_wantpreempt != 0))
        menu_switchlockout();
}
void qib_preempt(t_object *x, t_atom_long n)
{
    t_atom a;
    a.a_type = A_LONG;
    // Any nonzero argument is reduced to 1, so the queued request carries a plain on or off.
    a.a_w.w_long = n != 0;
    defer_low(x, to_method(switch_preempt), nullptr, 1, &a);
}
void qib_checkpreempt(t_object *, t_symbol *s) { answer_int(s, g_qib_wantpreempt != 0); }

// ---- files and paths ----

void qib_paths(t_object *)
{
    post("-- startup paths:");
    path_printlist(g_path_pathlist_startup);
    post("-- search paths:");
    path_printlist(g_path_pathlist_search);
    post("-- help paths:");
    path_printlist(g_path_pathlist_help);
    post("-- action paths:");
    path_printlist(g_path_pathlist_action);
    post("-- current default paths:");
    path_printlist(g_path_pathlist_default);
}

void qib_externs(t_object *) { external_list(); }

void qib_fileformat(t_object *, t_symbol *, long argc, t_atom *argv)
{
    // The first two atoms must be symbols and go to fileformat_add in that order.
    if (argc < 2 || argv[0].a_type != A_SYM || argv[1].a_type != A_SYM)
        return;
    long nosub = 0;
    t_symbol *desc = nullptr;
    // The remaining atoms may come in any order: an integer sets nosub and a symbol sets the
    // description. When a kind is repeated the last one counts, and float atoms are skipped.
    for (long i = 2; i < argc; ++i) {
        if (argv[i].a_type == A_LONG)
            nosub = argv[i].a_w.w_long;
        else if (argv[i].a_type == A_SYM)
            desc = argv[i].a_w.w_sym;
    }
    fileformat_add(argv[0].a_w.w_sym, argv[1].a_w.w_sym, nosub, desc);
}
void qib_definesniffer(t_object *, t_symbol *, long argc, t_atom *argv)
{
    fileformat_definesniffer(static_cast<short>(argc), argv);
}
void qib_formats(t_object *) { fileformat_printlist(); }

// The last state asked for, kept here so that the getter can answer it; it reads as on until a
// message changes it.
bool s_pathcache = true;
void qib_enablepathcache(t_object *, t_atom_long n)
{
    s_pathcache = n != 0;
    path_enablecache(s_pathcache ? 1 : 0);
}
void qib_getenablepathcache(t_object *, t_symbol *s) { answer_int(s, s_pathcache); }

// ---- small settings ----

void qib_bpatcher(t_object *, t_atom_long n) { g_qib_bpatcher_popup = static_cast<char>(n); }
void qib_modifiers(t_object *, t_atom_long n) { g_qib_modpass = n != 0; }
void qib_notypeinfo(t_object *, t_atom_long n) { g_qib_notypeinfo = n != 0; }
void qib_macsmartquotes(t_object *, t_atom_long n) { g_qib_macsmartquotes = n != 0; }
void qib_userprefcfminstall(t_object *, t_atom_long n) { g_qib_cfm_dontaskuseragain = static_cast<char>(n); }
void qib_disablecfmobjects(t_object *, t_atom_long n) { g_qib_nocfmload = static_cast<char>(n); }
// Declared early because the cursor messages use it; the definition follows pointer_main below.
void on_main(t_object *x, const char *what, short argc, t_atom *argv);

void qib_hidecursor(t_object *x)
{
    if (!g_qib_cursorshown)
        return;
    // The flag changes at once, even when the host call itself has to wait in the queue. Repeated
    // messages therefore stop at the test above, and each change of state reaches the host once.
    g_qib_cursorshown = 0;
    on_main(x, "hidecursor", 0, nullptr);
}

void qib_showcursor(t_object *x)
{
    if (g_qib_cursorshown)
        return;
    g_qib_cursorshown = 1;
    on_main(x, "showcursor", 0, nullptr);
}
void qib_setqibwindowsize(t_object *, t_atom_long t, t_atom_long l, t_atom_long b, t_atom_long r)
{
    // The order is top, left, bottom, right, with each value narrowed to a short.
    post_setprefrect(static_cast<short>(t), static_cast<short>(l), static_cast<short>(b),
                     static_cast<short>(r));
}
void qib_setfloatqibwindow(t_object *, t_atom_long n) { post_setfloatwindow(n != 0); }
void qib_getfloatqibwindow(t_object *, t_symbol *s) { answer_int(s, post_getfloatwindow()); }
// The states of the four modifier keys as the host has them now; the argument is not used.
void qib_portenforce(t_object *, t_atom_long)
{
    uint16_t m = host::host().current_modifiers();
    auto down = [m](uint16_t bit) { return (m & bit) ? 1 : 0; };
    post("cmd %d shift %d option %d ctrl %d", down(QIB_MOD_CMD), down(QIB_MOD_SHIFT), down(QIB_MOD_OPTION),
         down(QIB_MOD_CONTROL));
}

// "goto month day year": the seconds of that date at midnight since 1970, in hexadecimal.
void qib_goto(t_object *, t_atom_long month, t_atom_long day, t_atom_long year)
{
    // The tm fields count years from 1900 and months from 0. "goto 1 2 1970" becomes year 70,
    // month 0, day 2, which is 86400 seconds and prints 15180. timegm works in UTC and carries
    // fields that are out of range, so month 13 means January of the next year.
    std::tm t{};
    t.tm_year = static_cast<int>(year) - 1900;
    t.tm_mon = static_cast<int>(month) - 1;
    t.tm_mday = static_cast<int>(day);
    std::time_t secs = timegm(&t);
    post("%lx", static_cast<unsigned long>(secs));
}

void qib_boxcolor(t_object *, t_atom_long index, t_atom_long r, t_atom_long g, t_atom_long b,
                  t_atom_long save)
{
    // Colour 0 can be read through qib_getboxcolor but not set here, so the two ranges differ on
    // purpose of the check: 1 to 15 for writing, 0 to 15 for reading.
    if (index >= 1 && index <= 15)
        boxcolor_setcolor(index, r, g, b, save);
}

void qib_getboxcolor(t_object *, t_atom_long index, t_symbol *s)
{
    if (index < 0 || index > 15)
        return;
    t_object *o = symbol_thing(s);
    if (!o || !is_live_object(o))
        return;
    BoxRGB c = box_getcolor(index);
    t_atom a[3];
    const unsigned short parts[3] = {c.red, c.green, c.blue};
    for (int i = 0; i < 3; ++i) {
        a[i].a_type = A_LONG;
        // The components are 16 bits wide and the answer uses 8: 65535 >> 8 is 255. The receiver
        // gets the three as one list in red, green, blue order.
        a[i].a_w.w_long = parts[i] >> 8;
    }
    typedmess(o, ps_list, 3, a);
}

void qib_fontmap(t_object *x, t_symbol *from, t_symbol *to) { fontmap_add(x, from, to); }
void qib_genericfontmap(t_object *x, t_symbol *from, t_symbol *to) { fontmap_addgeneric(x, from, to); }
void qib_savefontmap(t_object *x, t_symbol *from, t_symbol *to) { fontmap_addsave(x, from, to); }
void qib_genericsavefontmap(t_object *x, t_symbol *from, t_symbol *to)
{
    fontmap_addsavegeneric(x, from, to);
}

void qib_setsearchpath(t_object *, t_atom_long index, opt<t_symbol *> s) { path_setsearchpath(index, s); }
void qib_sethelppath(t_object *, opt<t_symbol *> s) { path_sethelppath(s); }
void qib_setactionpath(t_object *, opt<t_symbol *> s) { path_setactionpath(s); }

void qib_openfile(t_object *, t_symbol *name, t_symbol *file)
{
    // A symbol that is already bound is refused before any file is looked for, so opening never
    // replaces another object's binding.
    if (symbol_thing(name)) {
        qib_error("openfile: %s: symbol in use", name->s_name);
        return;
    }
    // The lookup takes a writable name buffer, so the symbol's own text is copied first; a longer
    // name is cut to fit.
    char buf[QIB_MAX_FILENAME_CHARS];
    std::snprintf(buf, sizeof buf, "%s", file->s_name);
    short path = 0;
    t_fourcc type = 0;
    const t_fourcc types[] = {QIB_FOURCC('q', 'i', 'b', 'b'), QIB_FOURCC('T', 'E', 'X', 'T')};
    // A nonzero result means no file of the two listed types was found; on success path holds the
    // folder for fileload.
    if (locatefile_extended(buf, &path, &type, types, 2)) {
        qib_error("openfile: %s: file not found", file->s_name);
        return;
    }
    void *p = fileload(buf, path);
    if (!p)
        return;
    // "front" is called only when the loaded object has such a method.
    if (method m = zgetfn(p, gensym("front")))
        call_method<void *(void *)>(m, p);
    // Bound last, once the load has succeeded, so a failed open leaves the name free.
    // qib_closefile finds the patcher through this binding.
    symbol_setthing(name, static_cast<t_object *>(p));
}

// Closing runs from the queue: the message asking for it may come from inside that patcher.
// A patcher closed by name is closed without a question about its changes.
void closefile_now(t_object *, t_symbol *, long argc, t_atom *argv)
{
    if (argc < 1 || argv[0].a_type != A_OBJ)
        return;
    auto *p = reinterpret_cast<t_patcher *>(argv[0].a_w.w_obj);
    // Checked again here because the patcher may have been freed while the request waited in the
    // queue.
    if (!ispatcher(p))
        return;
    if (p->p_wind)
        p->p_wind->w_dirty = 0;
    patcher_close(p);
}

void qib_closefile(t_object *x, t_symbol *name)
{
    t_object *p = symbol_thing(name);
    if (!p || !is_live_object(p) || !ispatcher(p)) {
        qib_error("closefile: no patcher associated with %s", name->s_name);
        return;
    }
    // The name is released at once, before the close has run. A second "closefile" then reports an
    // error instead of queueing another close, and "openfile" can use the name again straight
    // away.
    symbol_setthing(name, nullptr);
    t_atom a;
    a.a_type = A_OBJ;
    a.a_w.w_obj = p;
    defer_low(x, to_method(closefile_now), nullptr, 1, &a);
}

void qib_setoption(t_object *, t_symbol *, long argc, t_atom *argv)
{
    // Splits the keyword from its values: "setoption overdrive 1" passes the keyword overdrive
    // with one atom, the value 1. A line that starts with a number is ignored.
    if (argc >= 1 && argv[0].a_type == A_SYM)
        menu_setoption_keyword(argv[0].a_w.w_sym, static_cast<short>(argc - 1), argv + 1);
}

void qib_midilist(t_object *) { midi::sysmidi_listinfo(); }

void qib_midi(t_object *, t_symbol *, long argc, t_atom *argv)
{
    // The MIDI messages belong to whatever object is bound to "#SM"; the first atom becomes the
    // selector and the rest its arguments. Without a live object there the message does nothing.
    t_object *sm = symbol_thing(gensym("#SM"));
    if (sm && is_live_object(sm) && argc >= 1 && argv[0].a_type == A_SYM)
        typedmess(sm, argv[0].a_w.w_sym, static_cast<short>(argc - 1), argv + 1);
}

// URLs are opened by the desktop's opener, given as an argument vector (never a shell), for
// the schemes a browser should see.
void launch_url(t_object *, t_symbol *s, long, t_atom *)
{
    std::string url = s ? s->s_name : "";
    bool ok = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0 || url.rfind("file://", 0) == 0;
    if (!ok) {
        post("Qib could not launch URL. err = %d", -1);
        return;
    }
    char prog[] = "xdg-open";
    // The argument vector needs writable strings, hence the local array and the std::string copy;
    // the null pointer ends the list.
    char *args[] = {prog, url.data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns the error number itself rather than setting errno, so the returned
    // value is what gets posted.
    int err = posix_spawnp(&pid, prog, nullptr, nullptr, args, environ);
    if (err)
        post("Qib could not launch URL. err = %d", err);
}
void qib_launchbrowser(t_object *x, t_symbol *, long argc, t_atom *argv)
{
    // The address travels as the deferred call's symbol, which is why no atoms are passed.
    if (argc >= 1 && argv[0].a_type == A_SYM)
        defer_medium(x, to_method(launch_url), argv[0].a_w.w_sym, 0, nullptr);
}

void qib_refresh(t_object *x)
{
    // The unary plus turns the captureless lambda into a plain function pointer for to_method.
    defer_low(x, to_method(+[](t_object *, t_symbol *, long, t_atom *) { wind_refreshall(); }), nullptr, 0,
              nullptr);
}

// Messages the application object takes and ignores, with the arguments each takes.
template <class... A> void qib_nothing(t_object *, A...) {}
void qib_nothing_gimme(t_object *, t_symbol *, long, t_atom *) {}
// The floating inspector window.
void qib_showglobal(t_object *) { global_show(); }
void qib_hideglobal(t_object *) { global_hide(); }

// ---- the rest of the table ----

void qib_shortcut(t_object *, t_symbol *, long argc, t_atom *argv)
{
    // With fewer than two atoms there is no entry to add, and the message is ignored.
    if (argc >= 2)
        shortcut_addentry(argc, argv);
}

long qib_within_freeobject(t_object *) { return within_freeobject(); }

// The pointer and the menu bar belong to the main thread: from another thread the change goes
// through the queue.
void pointer_main(t_object *, t_symbol *s, short argc, t_atom *argv)
{
    // The selector picks the action, so a single function serves both the direct and the queued
    // route. Symbols are unique per string, which makes comparing pointers enough; a selector not
    // listed does nothing.
    if (s == gensym("movecursor") && argc == 2)
        movecursor(
            host::make_point(static_cast<int>(atom_getlong(argv)), static_cast<int>(atom_getlong(argv + 1))));
    else if (s == gensym("hidemenubar"))
        ToggleMenuBar(0);
    else if (s == gensym("showmenubar"))
        ToggleMenuBar(1);
    else if (s == gensym("hidecursor"))
        host::host().hide_cursor(false);
    else if (s == gensym("showcursor"))
        host::host().show_cursor();
}

void on_main(t_object *x, const char *what, short argc, t_atom *argv)
{
    // On the main thread the change is done before this returns; from another thread it happens
    // later, when the queue runs, so callers cannot rely on it having taken effect.
    if (systhread_ismainthread())
        pointer_main(x, gensym(what), argc, argv);
    else
        defer_low(x, reinterpret_cast<method>(pointer_main), gensym(what), argc, argv);
}

void move_pointer(t_object *x, t_atom_long h, t_atom_long v)
{
    t_atom a[2];
    // Coordinates are held to the 16-bit range before they become ints: 40000 turns into 32767
    // instead of wrapping.
    atom_setlong(a, std::clamp<t_atom_long>(h, INT16_MIN, INT16_MAX));
    atom_setlong(a + 1, std::clamp<t_atom_long>(v, INT16_MIN, INT16_MAX));
    on_main(x, "movecursor", 2, a);
}

void qib_pupdate(t_object *x, t_atom_long h, t_atom_long v) { move_pointer(x, h, v); }
void qib_movecursor(t_object *x, opt<t_atom_long> h, opt<t_atom_long> v) { move_pointer(x, h, v); }
void qib_hidemenubar(t_object *x) { on_main(x, "hidemenubar", 0, nullptr); }
void qib_showmenubar(t_object *x) { on_main(x, "showmenubar", 0, nullptr); }

void qib_setdialogpath(t_object *, t_symbol *key, t_symbol *pathname)
{
    fileutils_setdialogpath(key, pathname);
}

// The encryptor for the collective entries of a file type: the type's first four characters,
// padded with blanks; no class name removes the binding.
void qib_setencrypt(t_object *, t_symbol *type, opt<t_symbol *> classname)
{
    // "ab" gives 'a', 'b' and two blanks, while "abcdef" keeps only "abcd". The loop stops at the
    // closing zero, so a short name is not read past its end.
    char code[4] = {' ', ' ', ' ', ' '};
    for (int i = 0; i < 4 && type->s_name[i]; ++i)
        code[i] = type->s_name[i];
    xpcoll_setencrypt(QIB_FOURCC(code[0], code[1], code[2], code[3]), classname.value);
}

// The collectives' directory trace on standard output.
void qib_dumpxpcolls(t_object *, t_atom_long on) { xpcoll_setdebug(on); }

void qib_setup(long)
{
    // The instance is a bare t_object, because the settings live in globals rather than in the
    // object. The name is the same symbol that qibobject_init binds.
    c_new(static_symbol(0), nullptr, sizeof(t_object), 0, 0);
    add_method<&qib_debug>("debug");
    add_method<&qib_set>("set");
    add_method<&qib_nothing<>>("v2");
    add_method<&qib_nothing<t_atom_long>>("int");
    add_method<&qib_nothing<opt<t_atom_long>>>("stop");
    add_method<&qib_counter>("counter");
    add_method<&qib_reset>("reset");
    add_method<&qib_size>("size");
    add_method<&qib_quit>("quit");
    add_method<&qib_clean>("clean");
    add_method<&qib_objectfile>("objectfile");
    add_method<&qib_qibinwmenu>("qibinwmenu");
    add_method<&qib_preempt>("preempt");
    add_method<&qib_checkpreempt>("checkpreempt");
    add_method<&qib_paths>("paths");
    add_method<&qib_externs>("externs");
    add_method<&qib_fileformat>("fileformat");
    add_method<&qib_definesniffer>("definesniffer");
    add_method<&qib_formats>("formats");
    add_method<&qib_enablepathcache>("enablepathcache");
    add_method<&qib_getenablepathcache>("getenablepathcache");
    add_method<&qib_bpatcher>("bpatcher");
    add_method<&qib_modifiers>("modifiers");
    add_method<&qib_notypeinfo>("notypeinfo");
    add_method<&qib_macsmartquotes>("macsmartquotes");
    add_method<&qib_userprefcfminstall>("userprefcfminstall");
    add_method<&qib_disablecfmobjects>("disablecfmobjects");
    add_method<&qib_hidecursor>("hidecursor");
    add_method<&qib_showcursor>("showcursor");
    add_method<&qib_setqibwindowsize>("setqibwindowsize");
    add_method<&qib_setfloatqibwindow>("setfloatqibwindow");
    add_method<&qib_getfloatqibwindow>("getfloatqibwindow");
    add_method<&qib_portenforce>("portenforce");
    add_method<&qib_goto>("goto");
    add_method<&qib_hidemenubar>("hidemenubar");
    add_method<&qib_showmenubar>("showmenubar");
    add_method<&qib_showglobal>("showglobal");
    add_method<&qib_hideglobal>("hideglobal");
    add_method<&qib_midilist>("midilist");
    add_method<&qib_boxcolor>("boxcolor");
    add_method<&qib_getboxcolor>("getboxcolor");
    add_method<&qib_fontmap>("fontmap");
    add_method<&qib_genericfontmap>("genericfontmap");
    add_method<&qib_savefontmap>("savefontmap");
    add_method<&qib_genericsavefontmap>("genericsavefontmap");
    add_method<&qib_setsearchpath>("setsearchpath");
    add_method<&qib_sethelppath>("sethelppath");
    add_method<&qib_setactionpath>("setactionpath");
    add_method<&qib_openfile>("openfile");
    add_method<&qib_closefile>("closefile");
    add_method<&qib_nothing<t_atom_long>>("write");
    add_method<&qib_nothing<>>("start");
    add_method<&qib_nothing<t_atom_long>>("granularity");
    add_method<&qib_interval>("interval");
    add_method<&qib_sendinterval>("sendinterval");
    add_method<&qib_takedump>("takedump");
    add_method<&qib_nothing<>>("enabledspstatus");
    add_method<&qib_refresh>("refresh");
    add_method<&qib_setcontext>("setcontext");
    add_method<&qib_usecontext>("usecontext");
    add_method<&qib_setsleep>("setsleep");
    add_method<&qib_getsleep>("getsleep");
    add_method<&qib_seteventinterval>("seteventinterval");
    add_method<&qib_geteventinterval>("geteventinterval");
    add_method<&qib_setslop>("setslop");
    add_method<&qib_getslop>("getslop");
    add_method<&qib_setpollthrottle>("setpollthrottle");
    add_method<&qib_getpollthrottle>("getpollthrottle");
    add_method<&qib_setqueuethrottle>("setqueuethrottle");
    add_method<&qib_getqueuethrottle>("getqueuethrottle");
    add_method<&qib_refreshrate>("refreshrate");
    add_method<&qib_getrefreshrate>("getrefreshrate");
    add_method<&qib_enablerefresh>("enablerefresh");
    add_method<&qib_getenablerefresh>("getenablerefresh");
    add_method<&qib_system>("system");
    add_method<&qib_getsystem>("getsystem");
    add_method<&qib_runtime>("runtime");
    add_method<&qib_getruntime>("getruntime");
    add_method<&qib_printsymvalue>("printsymvalue");
    add_method<&qib_printqueue>("printqueue");
    add_method<&qib_test2floats>("test2floats");
    add_method<&qib_test3floats>("test3floats");
    add_method<&qib_test4floats>("test4floats");
    add_method<&qib_test5floats>("test5floats");
    add_method<&qib_setmirrortoconsole>("setmirrortoconsole");
    add_method<&qib_getmirrortoconsole>("getmirrortoconsole");
    add_method<&qib_autoboxedit>("autoboxedit");
    add_method<&qib_getautoboxedit>("getautoboxedit");
    add_method<&qib_selecttextonclick>("selecttextonclick");
    add_method<&qib_getselecttextonclick>("getselecttextonclick");
    add_method<&qib_fixwidthratio>("fixwidthratio");
    add_method<&qib_getfixwidthratio>("getfixwidthratio");
    add_method<&qib_setparanoid>("setparanoid");
    add_method<&qib_getparanoid>("getparanoid");
    add_method<&qib_setdlgtofilepath>("setdlgtofilepath");
    add_method<&qib_getsetdlgtofilepath>("getsetdlgtofilepath");
    add_method<&qib_setdefaultpatcherwidth>("setdefaultpatcherwidth");
    add_method<&qib_getdefaultpatcherwidth>("getdefaultpatcherwidth");
    add_method<&qib_setdefaultpatcherheight>("setdefaultpatcherheight");
    add_method<&qib_getdefaultpatcherheight>("getdefaultpatcherheight");
    add_method<&qib_launchbrowser>("launchbrowser");
    // A second spelling of the same message; both names share one handler, as do the two "htmlref"
    // spellings below.
    add_method<&qib_launchbrowser>("launch_browser");
    // Paths and reference pages (src/app/htmlref.cpp).
    add_method<&qib_pathtest>("pathtest");
    add_method<&qib_sendapppath>("sendapppath");
    add_method<&qib_htmlref>("htmlref");
    add_method<&qib_htmlref>("html_ref");
    add_method<&qib_setoption>("setoption");
    add_method<&qib_midi>("midi");
    add_method<&qib_nothing_gimme>("flange");
    add_method<&qib_nothing<>>("printthreads");
    add_method<&qib_nothing<>>("debugbreak");
    add_method<&qib_nothing<>>("crash");

    // The rest of the table.
    add_method<&qib_pupdate>("pupdate");
    add_method<&qib_nothing<t_atom_long, t_atom_long, t_atom_long, t_atom_long>>("setfinderwindowsize");
    add_method<&qib_nothing<t_atom_long, t_atom_long, t_atom_long, t_atom_long>>("setcollwindowsize");
    add_method<&qib_nothing<t_symbol *, t_symbol *, opt<t_symbol *>>>("oblist");
    add_method<&qib_setencrypt>("setencrypt");
    add_method<&qib_movecursor>("movecursor");
    add_method<&qib_nothing<t_symbol *, opt<t_symbol *>>>("buildcollective");
    add_method<&qib_nothing<t_symbol *, opt<t_symbol *>>>("buildplugin");
    add_method<&qib_shortcut>("shortcut");
    // Registered through add_direct, and the handler returns its long to the caller, whereas the
    // getters above send their answer to a named object.
    add_direct<&qib_within_freeobject>("within_freeobject");
    add_method<&qib_setdialogpath>("setdialogpath");
    add_method<&qib_dumpxpcolls>("dumpxpcolls");
}

} // namespace

void qibobject_init()
{
    static std::once_flag once;
    // call_once keeps the class and its object single even if several threads arrive together;
    // later calls wait for the first and skip to the binding below.
    std::call_once(once, [] {
        s_qib = static_cast<t_object *>(obj_new(&s_qib_class, to_method(qib_setup)));
        // Plug-ins find the newest object's variable by name.
        symbol_setthing(gensym("g_qib_newest"), reinterpret_cast<t_object *>(&g_qib_newest));
    });
    // Made once; bound to "qib" on every call, so a binding taken away is given back.
    symbol_setthing(static_symbol(0), s_qib);
}

} // namespace qib
