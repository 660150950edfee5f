// The timeline object: a locked patcher with one dummy box whose window is the timeline's own,
// its construction from box text or a file's "#N timeline" line and its freeing, the status line
// and modes, the redraw queue, and what the patcher asks of it. Its messages are in tl_owner.cpp.
#include "timeline/timeline.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "files/paths.h"
#include "flow/qelem.h"
#include "flow/sched.h"
#include "patcher/save.h"
#include "platform/host/host.h"
#include "kernel/live.h"
#include "kernel/method_table.h"
#include "kernel/registry.h"
#include "kernel/thread.h"
#include "patcher/undo.h"
#include "timeline/tl_window.h"
#include "toolkit/window.h"
#include "toolkit/window_owner.h"

namespace qib::tl {
namespace {

// Null until obj_new first builds the class through c_timeline. is_timeline and timeline_class
// both test it for that reason.
t_messlist *s_class = nullptr;
t_messlist *s_timebomb_class = nullptr;
std::vector<t_timeline *> s_all; // every live timeline, oldest first

constexpr long kWindFlags = 3230;
constexpr long kTimebombFlags = 2052;
constexpr long kMaxOutlets = 8191;

t_symbol *sym_TL() { return gensym("#TL"); }
t_symbol *sym_TP() { return gensym("#TP"); }
t_symbol *untitled() { return gensym("Untitled"); }

// ---- The dummy box ----

void *timebomb_free(t_box *b)
{
    box_free(b);
    return nullptr;
}

void c_timebomb(long) { c_new(gensym("timebomb"), to_method(timebomb_free), sizeof(t_timebomb), 0, 0); }

t_box *timebomb_new(t_patcher *p)
{
    auto *b = static_cast<t_box *>(obj_new(&s_timebomb_class, to_method(c_timebomb)));
    if (!b)
        return nullptr;
    box_new(b, p, kTimebombFlags, 0, 0, 0, 0);
    b->b_firstin = nullptr;
    return b;
}

// True for a '#' followed by a digit, as in "#1". A name of this kind is never read as a file,
// neither at construction nor in timeline_gettitle.
bool haspound(const t_symbol *s)
{
    return s && s->s_name[0] == '#' && s->s_name[1] >= '0' && s->s_name[1] <= '9';
}

bool is_int_atom(const t_atom &a) { return a.a_type == A_LONG; }

// A float loses its fraction, so 0.9 gives 0. An atom that is neither a long nor a float also
// gives 0, which turns the save flag off.
long atom_as_int(const t_atom &a)
{
    if (a.a_type == A_LONG)
        return a.a_w.w_long;
    if (a.a_type == A_FLOAT)
        return static_cast<long>(a.a_w.w_float);
    return 0;
}

void *timeline_free(t_timeline *x);

void c_timeline(long)
{
    c_new(gensym("timeline"), to_method(timeline_free), sizeof(t_timeline), 0, 0);
    timeline_add_methods();
}

void qfn_nothing(void *) {}

void timeline_qfn(t_timeline *x)
{
    // Taking and clearing the flags in one atomic step means that a flag another thread adds
    // during the redraw stays set for the next run instead of being lost.
    int flags = x->tl_updflags.exchange(0);
    window_redraw(x, flags);
    for (t_tltrack *t = x->tl_updateList; t;) {
        // The link is read before it is cleared. Clearing tr_spooled lets track_redraw link the
        // track again.
        t_tltrack *next = t->tr_upd;
        t->tr_upd = nullptr;
        t->tr_spooled = 0;
        t = next;
    }
    x->tl_updateList = nullptr;
    x->tl_whenupd = 0;
}

// While playing, the display follows the current time when it leaves the data area.
void timeline_scrollQfn(t_timeline *x)
{
    const long t = x->tl_currentTime;
    // With tl_displayTime 1000 and tl_pageScroll 5000, time 6000 leaves the display alone, while
    // 6001 or 999 makes that time the new display start. A tl_pageScroll of 0 turns the paging off
    // and leaves only window_follow.
    if (x->tl_pageScroll > 0 &&
        (t < x->tl_displayTime || t > static_cast<long>(x->tl_displayTime) + x->tl_pageScroll))
        window_display(x, t, kRedrawDisplay | kRedrawTracks | kRedrawTime);
    window_follow(x, t);
}

// The patcher part: an empty locked patcher that never draws (its being-freed flag is set).
void init_patcher_part(t_timeline *x)
{
    t_patcher *p = &x->tl_p;
    p->p_vol = path_getdefault();
    p->p_lock = 1;
    p->p_enabled = 1;
    p->p_undo = undo_new(p);
    p->p_deffont = 3;
    p->p_defsize = 9;
    p->p_setfont = new (std::nothrow) PatcherFont{ps_, -1, 0};
    // This queue element runs a function that does nothing, so setting it draws nothing. The
    // timeline's real redraw goes through tl_updclock.
    p->p_updclock = qelem_new(x, to_method(qfn_nothing));
    // The patcher part only borrows the window. timeline_free frees it once, through tl_wind, and
    // clears both pointers.
    p->p_wind = x->tl_wind;
    p->p_index = new (std::nothrow) PatcherIndex;
    p->p_freed = 1;
    if (p->p_index)
        timebomb_new(p); // linked as the patcher's one box
    p->p_loadbanged = -1;
    p->p_color = 1;
}

// Builds the object in an order timeline_free can undo from any point: the fields are zeroed
// first, the window is the one part whose failure gives up, and the timeline joins s_all only at
// the end.
void *timeline_new(t_symbol *, long argc, t_atom *argv)
{
    timeline_init_once();
    auto *x = static_cast<t_timeline *>(obj_new(&s_class, to_method(c_timeline)));
    if (!x)
        return nullptr;
    // The t_object header that obj_new filled in is kept and everything after it becomes zero.
    // timeline_free relies on this, since it tells the parts that were made from those that were
    // not by testing for null.
    std::memset(reinterpret_cast<char *>(x) + sizeof(t_object), 0, sizeof(t_timeline) - sizeof(t_object));
    // The atomic needs a proper construction of its own, after the memset has overwritten its
    // bytes.
    new (&x->tl_updflags) std::atomic<int16_t>(0);
    // Whatever "#P" is bound to is used only as a yes or no: it affects the default of the save
    // flag, the keeping of the window title and whether the named file is read below.
    t_object *loading = symbol_thing(gensym("#P"));

    // Arguments: name, outlet count, four window coordinates, the save-with-patcher flag.
    long i = 0;
    t_symbol *name = untitled();
    long outlets = 0;
    long r[4] = {50, 50, 500, 400};
    bool coords = false, flag_given = false;
    long flag = 0;
    // Each argument is taken only if its type fits, so a missing name lets the first number become
    // the outlet count. For "foo 2 50 50 500 400 1", i goes 1, 2, 6, 7. For "foo 50 50 500 400"
    // the first 50 is taken as the outlet count, three numbers are too few for coordinates, and
    // the default window is used.
    if (i < argc && argv[i].a_type == A_SYM)
        name = argv[i++].a_w.w_sym;
    if (i < argc && argv[i].a_type == A_LONG)
        outlets = argv[i++].a_w.w_long;
    if (argc - i >= 4 && is_int_atom(argv[i]) && is_int_atom(argv[i + 1]) && is_int_atom(argv[i + 2]) &&
        is_int_atom(argv[i + 3])) {
        for (int k = 0; k < 4; ++k)
            r[k] = argv[i + k].a_w.w_long;
        i += 4;
        coords = true;
        if (i < argc) {
            flag = atom_as_int(argv[i++]);
            flag_given = true;
        }
    }
    x->tl_instanceName = name;
    if (outlets > kMaxOutlets) {
        qib_error("timeline: %ld outlets, at most %ld made", outlets, kMaxOutlets);
        outlets = kMaxOutlets;
    }
    if (outlets > 0) {
        x->tl_outlet =
            reinterpret_cast<t_outlet **>(getbytes(static_cast<long>(outlets * sizeof(t_outlet *))));
        if (x->tl_outlet) {
            // The count is set only once the array exists, because timeline_free computes the size
            // to give back from it.
            x->tl_outletCount = static_cast<int32_t>(outlets);
            // Outlets are made from the highest index down, so tl_outlet[0] is the last one made.
            for (long k = outlets - 1; k >= 0; --k)
                x->tl_outlet[k] = c_outlet_new(x, nullptr);
        }
    }
    // Without coordinates, the flag is on only for an untitled timeline made while "#P" is bound.
    if (!coords)
        x->tl_saveWithPatcher = name == untitled() && loading;
    else if (flag_given)
        x->tl_saveWithPatcher = flag != 0;
    else
        x->tl_saveWithPatcher = 0; // four coordinates alone: off

    x->tl_wind = wind_new(x, clamp16(r[0]), clamp16(r[1]), clamp16(r[2]), clamp16(r[3]), kWindFlags);
    if (!x->tl_wind) {
        // Runs timeline_free on the half-built object. The parts not yet made are null and
        // skipped, and x is not in s_all yet, so there is nothing to remove there.
        freeobject(x);
        return nullptr;
    }
    if (loading)
        x->tl_wind->w_keeptitle = 1;
    wind_settitle(x->tl_wind, name->s_name, 0);
    wind_setsmax(x->tl_wind, 0, 0);
    wind_setsval(x->tl_wind, 0, 0);

    x->tl_inColor = static_cast<char>(c_usecolor());
    x->tl_oldIdle.v = 0;
    x->tl_oldIdle.h = 32767;
    x->tl_clock = clock_new(x, to_method(timeline_clockFn));
    x->tl_oldPix = -1;
    x->tl_oldXor = 32767;
    x->tl_setclock = ps_;
    x->tl_locateRequest = -1;
    initialiseTimelineGraphics(x);
    x->tl_selBuffer = binbuf_new();
    init_patcher_part(x);
    // Until this element exists, timeline_redraw only collects flags and queues nothing.
    x->tl_updclock = qelem_new(x, to_method(timeline_qfn));
    x->tl_scrollQelem = qelem_new(x, to_method(timeline_scrollQfn));
    x->tl_autoPlayScroll = 1;
    x->tl_displaysize = 20000;
    x->tl_scrollfactor = 1;

    wind_vis(x->tl_wind);
    window_adjust_scroll(x);
    timeline_checkActionDir();
    // Binds "#TL" to this timeline before any file is read below, and remembers the earlier
    // binding in tl_saveThing.
    timeline_setSymbol(x);
    x->tl_proxy = proxy_new(x, 1, reinterpret_cast<long *>(&x->tl_inReceive));

    // Only a real file name is read here: not "Untitled", not a "#1" kind of name, and not when
    // the contents are to be saved with the patcher.
    if (name != untitled() && !x->tl_saveWithPatcher && !haspound(name) && loading)
        timeline_doread(x, name, 1);
    linkthing_class();
    // Since this comes after the read, timeline_all does not list the timeline while its own file
    // is being read.
    s_all.push_back(x);
    x->tl_loopTo = 0;
    return x;
}

void *timeline_free(t_timeline *x)
{
    if (x->tl_wind && x->tl_wind->w_refcount > 0)
        x->tl_wind->w_refcount--;
    if (x->tl_playMode)
        clock_unset(x->tl_clock);
    // The tracks go first, while the window, clocks and queue elements they were used with still
    // exist.
    timeline_clear(x);
    // The dummy box is freed while the patcher's index still exists; the index is deleted just
    // after.
    if (t_box *b = x->tl_p.p_box)
        freeobject(b);
    x->tl_p.p_box = nullptr;
    delete x->tl_p.p_index;
    x->tl_p.p_index = nullptr;
    if (x->tl_wind)
        freeobject(x->tl_wind);
    x->tl_wind = nullptr;
    x->tl_p.p_wind = nullptr;
    if (x->tl_selBuffer)
        freeobject(x->tl_selBuffer);
    if (x->tl_clock)
        clock_free(x->tl_clock);
    if (x->tl_updclock)
        qelem_free(x->tl_updclock);
    if (x->tl_scrollQelem)
        qelem_free(x->tl_scrollQelem);
    if (x->tl_p.p_updclock)
        qelem_free(static_cast<t_qelem *>(x->tl_p.p_updclock));
    // The size must equal the one allocated in timeline_new, so tl_outletCount must not change
    // during the timeline's life.
    if (x->tl_outlet)
        freebytes(x->tl_outlet, static_cast<long>(x->tl_outletCount * sizeof(t_outlet *)));
    x->tl_outlet = nullptr;
    delete x->tl_p.p_setfont;
    x->tl_p.p_setfont = nullptr;
    if (x->tl_p.p_undo)
        undo_free(x->tl_p.p_undo);
    x->tl_p.p_undo = nullptr;
    if (x->tl_proxy)
        freeobject(x->tl_proxy);
    // The binding is given back only if it is still this timeline's. The saved object may have
    // been freed in the meantime, so it is checked for being live; otherwise "#TL" is left
    // unbound.
    if (symbol_thing(sym_TL()) == &x->tl_p.p_ob)
        symbol_setthing(sym_TL(),
                        x->tl_saveThing && is_live_object(x->tl_saveThing) ? x->tl_saveThing : nullptr);
    if (symbol_thing(sym_TP()) == &x->tl_p.p_ob)
        symbol_setthing(sym_TP(), nullptr);
    // Removes the pointer so that timeline_all and timeline_eachdo do not meet a freed timeline.
    std::erase(s_all, x);
    return nullptr;
}

// Indexed by mode. timeline_modeControl reads only entries 2, 3 and 6, so the null at 0 is never
// used as text.
const char *const kModeText[] = {nullptr, "", "Set Time", "Drag Time", "", "", "Select Time For Looping"};

} // namespace

t_messlist *timeline_class()
{
    // Making an object is what builds the class, so one is made and freed at once just to fill
    // s_class.
    if (!s_class)
        freeobject(obj_new(&s_class, to_method(c_timeline)));
    return s_class;
}

bool is_timeline(const void *x)
{
    // The order of the tests matters: x may be any pointer, so it is looked up as a live object
    // before its o_messlist is read. An object's o_messlist points one entry past the start of its
    // class table, hence the + 1.
    return x && s_class && is_live_object(x) && static_cast<const t_object *>(x)->o_messlist == s_class + 1;
}

const std::vector<t_timeline *> &timeline_all() { return s_all; }

void timeline_init_once()
{
    static bool done = false;
    if (done)
        return;
    // Set before the call, so a nested call made from within timeline_init returns at once.
    done = true;
    timeline_init();
}

// Pairs with timeline_TLEnd, and pairs can nest: if A is bound and B calls this, B saves A, and
// B's timeline_TLEnd binds A again.
void timeline_setSymbol(t_timeline *x)
{
    t_object *now = symbol_thing(sym_TL());
    // Without this return, a second call would save the timeline as its own earlier binding, and
    // the real one would be lost.
    if (now == &x->tl_p.p_ob)
        return;
    x->tl_saveThing = now;
    symbol_setthing(sym_TL(), &x->tl_p.p_ob);
}

// Restores the binding only if it is still this timeline's, but makes the timeline the newest
// object in either case.
void timeline_TLEnd(t_timeline *x)
{
    if (symbol_thing(sym_TL()) == &x->tl_p.p_ob)
        symbol_setthing(sym_TL(),
                        x->tl_saveThing && is_live_object(x->tl_saveThing) ? x->tl_saveThing : nullptr);
    g_qib_newest = &x->tl_p.p_ob;
}

// A null x unbinds "#TP". Unlike "#TL", no earlier binding is remembered.
void timeline_seteditorparent(t_timeline *x) { symbol_setthing(sym_TP(), x ? &x->tl_p.p_ob : nullptr); }

void timeline_post(t_timeline *x, const char *text)
{
    // Text too long for tl_message is cut to fit, and null becomes an empty line. Off the main
    // thread the text is only stored, not drawn.
    std::snprintf(x->tl_message, sizeof x->tl_message, "%s", text ? text : "");
    if (is_main_thread())
        window_draw_status(x);
}

// Answers the previous mode, so a caller can put it back later. Modes 4 and 5 leave the status
// line as it is, and a mode that no branch knows clears it.
short timeline_modeControl(t_timeline *x, short mode)
{
    short was = x->tl_mode;
    x->tl_mode = mode;
    if (mode == kTlModeIdle) {
        timeline_post(x, timeline_zoomInfo(x->tl_zoomLevel));
        timeline_unhiliteAll(x);
    } else if (mode == kTlModeTrackEdit) {
        timeline_unhiliteAll(x);
    } else if (mode >= 2 && mode <= 6) {
        if (mode != 4 && mode != 5)
            timeline_post(x, kModeText[mode]);
    } else {
        timeline_post(x, "");
    }
    return was;
}

void timeline_playModeControl(t_timeline *x, short mode)
{
    x->tl_playMode = mode;
    if (mode == 0)
        timeline_post(x, "Idle");
    else if (mode == kTlPlaying)
        timeline_post(x, "Play");
}

t_object *timeline_subpatcher(t_timeline *x, long n)
{
    if (n < 0)
        return nullptr;
    // n counts down only at patcher tracks, because the type is tested first. With tracks patcher,
    // external, patcher and n = 1, the first lowers n to 0, the second is passed over and the
    // third is answered.
    for (t_tltrack *t = x->tl_track; t; t = t->tr_next)
        if (t->tr_actionType == kActionPatcher && n-- == 0)
            return t->tr_action;
    return nullptr;
}

void timeline_pupdate(t_timeline *x, void *, t_patcher *p)
{
    // A patcher that is itself being updated is skipped.
    if (!p || patcher_updating() == p)
        return;
    for (t_tltrack *t = x->tl_track; t; t = t->tr_next)
        if (t->tr_action == &p->p_ob)
            track_reloadAction(t);
}

void timeline_redraw(t_timeline *x, int flags)
{
    // The flags are added before the element is set, so timeline_qfn finds them when it runs.
    // Several requests merge into one redraw: kRedrawTracks and kRedrawTime give 0xA.
    x->tl_updflags.fetch_or(static_cast<int16_t>(flags));
    if (x->tl_updclock)
        qelem_set(x->tl_updclock);
}

void track_redraw(t_tltrack *t, int flags)
{
    t->tr_updflags.fetch_or(static_cast<int16_t>(flags));
    t_timeline *x = t->tr_parent;
    // Linking into the redraw list is main-thread work; elsewhere the flags wait for the redraw.
    if (is_main_thread() && !t->tr_spooled) {
        // The mark keeps a track from being linked twice. Linking the head again would point its
        // tr_upd at itself, and the loop in timeline_qfn would never reach the end.
        t->tr_spooled = 1;
        t->tr_upd = x->tl_updateList;
        x->tl_updateList = t;
    }
    timeline_redraw(x, kRedrawTracks);
}

void timeline_redrawall(t_timeline *x, int flags)
{
    for (t_tltrack *t = x->tl_track; t; t = t->tr_next)
        track_redraw(t, kTrackAll);
    timeline_redraw(x, flags);
}

void timeline_dirty(t_timeline *x)
{
    if (x->tl_wind)
        wind_dirty(x->tl_wind);
}

bool timeline_visible(const t_timeline *x) { return x->tl_wind && x->tl_wind->w_vis; }

void initialiseTimelineGraphics(t_timeline *x)
{
    x->tl_displayTime = 0;
    x->tl_firstTrack = 0;
    x->tl_divider = 102;
    x->tl_menuPane = t_rect{26, 5, 47, 47};
    x->tl_timePane = t_rect{26, 51, 47, 92};
    x->tl_pixPerMS = 20.0f;
    timeline_setzoom(x, 4);
    x->tl_timeFormat = 2;
    x->tl_unitsPerSec = 24;
    x->tl_minorPerMaj = 10;
    x->tl_majorTickLength = 6;
    x->tl_minorTickLength = 3;
    x->tl_trackBottom = 52;
}

const char *timeline_zoomInfo(long level)
{
    static const char *const kText[] = {"2 pixels a second",   "4 pixels a second",   "8 pixels a second",
                                        "20 pixels a second",  "40 pixels a second",  "80 pixels a second",
                                        "200 pixels a second", "400 pixels a second", "800 pixels a second",
                                        "2000 pixels a second"};
    // Levels out of range are held to the nearest end, as in timeline_setzoom: 0 reads as 1 and 11
    // as 10.
    return kText[std::clamp<long>(level, 1, 10) - 1];
}

void timeline_setzoom(t_timeline *x, long level)
{
    // These tables must stay in step with the texts of timeline_zoomInfo. At each level a major
    // division is 40 pixels wide and tl_timeScale is the milliseconds in 20 pixels. Level 4 shows
    // 20 pixels a second: 2000 ms is 40 pixels and 1000 ms is 20.
    static const int32_t kMsPerMaj[] = {20000, 10000, 5000, 2000, 1000, 500, 200, 100, 50, 20};
    static const int32_t kScale[] = {10000, 5000, 2500, 1000, 500, 250, 100, 50, 25, 10};
    long l = std::clamp<long>(level, 1, 10);
    x->tl_zoomLevel = static_cast<int32_t>(l);
    x->tl_msPerMaj = kMsPerMaj[l - 1];
    x->tl_timeScale = kScale[l - 1];
}

// Turns format and rate into one number: format 1 gives 2, and format 2 gives 3, 4 or 5 for 24, 25
// or 30 units. Everything else gives 1, including format 2 at another rate. A new timeline, with
// format 2 and 24 units, gives 3.
long timeline_tf2int(t_timeline *x)
{
    if (x->tl_timeFormat == 1)
        return 2;
    if (x->tl_timeFormat == 2) {
        switch (x->tl_unitsPerSec) {
        case 24:
            return 3;
        case 25:
            return 4;
        case 30:
            return 5;
        default:
            return 1;
        }
    }
    return 1;
}

// The units argument counts only for format 2, where zero or less becomes 24. This sets the fields
// alone and queues no redraw.
void timeline_timeFormat(t_timeline *x, long format, long units)
{
    x->tl_timeFormat = static_cast<int32_t>(format);
    if (format == 2)
        x->tl_unitsPerSec = static_cast<int32_t>(units > 0 ? units : 24);
    else if (format == 1)
        x->tl_unitsPerSec = 120;
    else
        x->tl_unitsPerSec = 1000;
}

// Numbers start at 0 in list order, so they and tl_trackCount are out of date after a change to
// the track list until this runs.
void timeline_recalcTrackBoxes(t_timeline *x)
{
    long n = 0;
    for (t_tltrack *t = x->tl_track; t; t = t->tr_next)
        t->tr_number = static_cast<int32_t>(n++);
    x->tl_trackCount = static_cast<int32_t>(n);
    window_recalc_tracks(x);
}

void timeline_classupdate_all(t_symbol *name)
{
    // The lambda captures nothing, so it can be passed as a plain function pointer, and the name
    // travels through arg. timeline_classupdate answers 0, so the walk does not stop early.
    timeline_eachdo(
        [](t_timeline *x, void *arg) { return timeline_classupdate(x, static_cast<t_symbol *>(arg)); }, name);
}

void timeline_register()
{
    static std::once_flag once;
    std::call_once(once, [] { registry_add<&timeline_new>("timeline"); });
}

} // namespace qib::tl

using namespace qib;
using namespace qib::tl;

extern "C" {

bool istimeline(void *x) { return is_timeline(x); }

void timeline_gettitle(void *timeline, void *atombuf)
{
    auto *x = static_cast<t_timeline *>(timeline);
    auto *ab = static_cast<t_atombuf *>(atombuf);
    if (!is_timeline(x) || !ab)
        return;
    static t_symbol *ps_timeline = gensym("timeline");
    // Looks for the symbol "timeline" with an atom after it; the bound i + 1 keeps that next atom
    // inside the buffer. Only the first match counts. For "timeline foo 2" the new name is foo.
    for (long i = 0; i + 1 < ab->a_argc; ++i) {
        if (ab->a_argv[i].a_type != A_SYM || ab->a_argv[i].a_w.w_sym != ps_timeline)
            continue;
        const t_atom &next = ab->a_argv[i + 1];
        // An unchanged name ends the call here, so the file is not read again over the current
        // contents.
        if (next.a_type != A_SYM || !next.a_w.w_sym || next.a_w.w_sym == x->tl_instanceName)
            return;
        t_symbol *name = next.a_w.w_sym;
        x->tl_instanceName = name;
        wind_settitle(x->tl_wind, name->s_name, 0);
        if (name != gensym("Untitled") && !x->tl_saveWithPatcher && !haspound(name))
            timeline_doread(x, name, 1);
        return;
    }
}

// Calls fn on each timeline until one answers nonzero, then answers 1, or 0 if none did.
long timeline_eachdo(long (*fn)(t_timeline *, void *), void *arg)
{
    if (!fn)
        return 0;
    // In window order from the front (from the window noted as frontmost while the scheduler is
    // suspended), then the timelines whose windows are hidden.
    std::vector<t_timeline *> all;
    std::vector<host::NativeWindow *> list = host::host().window_list();
    auto from = list.begin();
    // With windows A, B, C and B noted as frontmost, the walk starts at B and then takes C. A's
    // timeline is picked up by the later pass over timeline_all.
    if (sched_suspended() && wind_is_live(g_qib_fw))
        if (auto it = std::find(list.begin(), list.end(), g_qib_fw->w_wptr); it != list.end())
            from = it;
    for (auto it = from; it != list.end(); ++it)
        if (t_wind *w = syswindow_wind(*it); w && wind_owner(w) && is_timeline(wind_owner(w)))
            all.push_back(reinterpret_cast<t_timeline *>(wind_owner(w)));
    for (t_timeline *x : timeline_all())
        if (std::find(all.begin(), all.end(), x) == all.end())
            all.push_back(x);
    // The list was copied beforehand, so fn may make or free timelines. One freed by an earlier
    // call fails is_timeline and is skipped.
    for (t_timeline *x : all)
        if (is_timeline(x) && fn(x, arg))
            return 1;
    return 0;
}

long timeline_classupdate(t_timeline *x, t_symbol *name)
{
    static t_symbol *ps_pname = gensym("pname");
    if (!is_timeline(x) || !name)
        return 0;
    // Asks for patchers 0, 1, 2 and so on until timeline_subpatcher answers null.
    for (long n = 0;; ++n) {
        t_object *p = timeline_subpatcher(x, n);
        if (!p)
            break;
        method m = zgetfn(p, ps_pname);
        // A patcher without a "pname" method gives null, which cannot equal name, since a null
        // name was turned away above.
        auto *s = m ? static_cast<t_symbol *>(call_method<void *(void *)>(m, p)) : nullptr;
        if (s == name)
            timeline_pupdate(x, nullptr, reinterpret_cast<t_patcher *>(p));
    }
    return 0;
}

} // extern "C"
