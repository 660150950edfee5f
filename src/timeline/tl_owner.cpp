// The timeline's message table: what its box, its lines and its window's owner messages reach.
// Most of them hand on to the parts of the timeline that do the work.
#include <algorithm>
#include <cstdint>

#include "kernel/method_table.h"
#include "timeline/timeline.h"
#include "timeline/tl_window.h"

namespace qib::tl {
namespace {

t_symbol *sym_TR() { return gensym("#TR"); }

// ---- Messages ----

void *tl_int(t_timeline *, long n)
{
    post("just think of the things I'll be able to do with %ld", n);
    return nullptr;
}

// Only an on value does anything: the target track is activated if there is one, otherwise
// window_erase_idle runs for the whole window. An off value is accepted and ignored.
void *tl_activate(t_timeline *x, long on)
{
    if (!on)
        return nullptr;
    if (x->tl_targetTrack)
        track_activate(x->tl_targetTrack, 1);
    else
        window_erase_idle(x);
    return nullptr;
}

void *tl_assist(t_timeline *, void *, long, long, char *s)
{
    // The caller's buffer is turned into an empty string, so it shows no leftover text. A null
    // buffer is left alone.
    if (s)
        s[0] = 0;
    return nullptr;
}

void *tl_chkmenu(t_timeline *x, t_menuinfo *m)
{
    timeline_chkmenu(x, m);
    return nullptr;
}

void *tl_clr(t_timeline *x)
{
    timeline_clr(x);
    return nullptr;
}
void *tl_click(t_timeline *x, t_point pt, long dbl, long mods)
{
    // The point is stored before window_click runs, so that code reading tl_mouseDown during the
    // click finds this click's point and not the last one.
    x->tl_mouseDown = pt;
    window_click(x, pt, dbl, mods);
    return nullptr;
}
void *tl_clock(t_timeline *x, opt<t_symbol *> s)
{
    timeline_clock(x, s);
    return nullptr;
}

void *tl_close(t_timeline *x)
{
    // The mode is set to idle before either branch, because x may not be touched once freeobject
    // has run. A timeline that no box holds is freed here; one held by a box (tl_newobj set) only
    // has its window hidden, so the box keeps a live object.
    timeline_modeControl(x, kTlModeIdle);
    if (!x->tl_newobj)
        freeobject(x);
    else
        wind_invis(x->tl_wind);
    return nullptr;
}

void *tl_copy(t_timeline *x)
{
    timeline_copy(x);
    return nullptr;
}

void *tl_createEvent_deferred(t_timeline *, t_symbol *, short argc, t_atom *argv)
{
    // The count is tested first, so argv[0] to argv[4] are read only when they exist. At least six
    // atoms are needed, and the first five must be int, symbol, symbol, int, int; the type of the
    // sixth is not looked at.
    bool ok = argc > 5 && argv[0].a_type == A_LONG && argv[1].a_type == A_SYM && argv[2].a_type == A_SYM &&
              argv[3].a_type == A_LONG && argv[4].a_type == A_LONG;
    if (!ok)
        qib_error("timeline: createEvent: bad arguments");
    return nullptr;
}
void *tl_createEvent(t_timeline *x, t_symbol *s, long argc, t_atom *argv)
{
    defer(x, to_method(tl_createEvent_deferred), s, static_cast<short>(argc), argv);
    return nullptr;
}

void *tl_cut(t_timeline *x)
{
    timeline_cut(x);
    return nullptr;
}

} // namespace

// Brings the window up. The messages "front", "dblclick", "info" and "open" all end here, the last
// one through defer.
void timeline_front(t_timeline *x)
{
    // The flag is read before wind_vis, so the test is about the window as it was on entry. A
    // window that was already showing needs no scroll adjustment and no timeline_vis; one that was
    // hidden gets both, after it has been shown.
    if (x->tl_wind->w_vis) {
        wind_vis(x->tl_wind);
        return;
    }
    wind_vis(x->tl_wind);
    window_adjust_scroll(x);
    timeline_vis(x);
}

namespace {

void *tl_front(t_timeline *x)
{
    timeline_front(x);
    return nullptr;
}

void *tl_dialog(t_timeline *x)
{
    timeline_dialog(x);
    return nullptr;
}

void *tl_display(t_timeline *x, long t)
{
    window_display(x, t, kRedrawDisplay | kRedrawTracks | kRedrawTime);
    return nullptr;
}
// Takes the size in seconds and keeps it in milliseconds; tl_pstate does the reverse when it
// writes the size out.
void *tl_displaysize(t_timeline *x, long s)
{
    // The limit is applied before the multiplication so that the product fits 32 bits: INT32_MAX /
    // 1000 is 2147483, which gives at most 2147483000. An argument of 60 is stored as 60000, and a
    // negative one as 0.
    long v = std::clamp<long>(s, 0, INT32_MAX / 1000);
    x->tl_displaysize = static_cast<int32_t>(v * 1000);
    // Never shorter than the events: a file that gives its size after its tracks reads as one
    // that gives it before them.
    timeline_adjustdisplaysize(x, timeline_maxTime(x));
    // Comes last because the scroll range has to follow the final size, which the line above may
    // have raised.
    window_adjust_scroll(x);
    return nullptr;
}
void *tl_divider(t_timeline *x, long d)
{
    // The divider has a floor of 102, and clamp16 fits the result to the short field. An argument
    // of 50 is stored as 102.
    x->tl_divider = clamp16(std::max<long>(d, 102));
    // The window is given the stored value, not d, so that it and the field agree after limiting.
    window_divider(x, x->tl_divider);
    return nullptr;
}
void *tl_dup(t_timeline *x)
{
    timeline_dup(x);
    return nullptr;
}
// Registered for "event": the message is accepted with whatever arguments it carries, and nothing
// is done with them.
void *tl_ignore_gimme(t_timeline *, t_symbol *, long, t_atom *) { return nullptr; }
void *tl_fixwidth(t_timeline *x)
{
    timeline_fixwidth(x);
    return nullptr;
}
// The loader's "filename": the file the timeline was read from and its format (0 text, 1 or 2
// binary).
void *tl_filename(t_timeline *x, t_symbol *name, intptr_t vol, intptr_t bin)
{
    // A missing name is passed as an empty C string, so wind_filename gets a valid pointer either
    // way.
    wind_filename(x->tl_wind, name ? name->s_name : "", static_cast<short>(vol), static_cast<short>(bin));
    return nullptr;
}
// Answers through where, with a zero-based index. An index out of range falls back to the first
// outlet, and a timeline with no outlets answers null. With three outlets, index 2 gives the last
// one and index 5 gives tl_outlet[0]. Callers therefore have to expect null only when there are no
// outlets.
void *tl_getOutlet(t_timeline *x, long index, t_outlet **where)
{
    if (!where)
        return nullptr;
    if (x->tl_outletCount <= 0)
        *where = nullptr;
    else if (index < 0 || index >= x->tl_outletCount)
        *where = x->tl_outlet[0];
    else
        *where = x->tl_outlet[index];
    return nullptr;
}
void *tl_widle(t_timeline *x)
{
    window_idle(x);
    // The target track is read after window_idle returns, so a target changed by that call is the
    // one that gets its idle time.
    if (x->tl_targetTrack)
        track_window_idle(x->tl_targetTrack);
    return nullptr;
}
void *tl_cursor(t_timeline *x, t_point pt, long mods, long active)
{
    window_cursor(x, pt, mods, active);
    return nullptr;
}
void *tl_help(t_timeline *) { return nullptr; }
void *tl_ignore_int(t_timeline *, long) { return nullptr; }
void *tl_imbed(t_timeline *x, t_box *b)
{
    // The first box to arrive is kept as the timeline's box, and later ones do not replace it. The
    // window's reference count goes up only in this branch, and only for a timeline that is saved
    // with its patcher.
    if (!x->tl_newobj) {
        x->tl_newobj = b;
        if (x->tl_saveWithPatcher)
            x->tl_wind->w_refcount++;
    }
    // Runs for each box passed in, not just the one that was kept.
    if (b)
        box_io(b);
    return nullptr;
}
void *tl_info(t_timeline *x)
{
    timeline_front(x);
    timeline_dialog(x);
    return nullptr;
}
void *tl_invis(t_timeline *x)
{
    timeline_invis(x);
    return nullptr;
}
// Keys count only while a track is being edited or tracks are selected; in other modes the answer
// is null and window_key is not called.
void *tl_key(t_timeline *x, long key, long mods, long code)
{
    if (x->tl_mode != kTlModeTrackEdit && x->tl_mode != kTlModeTracksSelected)
        return nullptr;
    // Unlike most handlers here, this one has a real result, which is carried back in the pointer
    // return value.
    return reinterpret_cast<void *>(window_key(x, key, mods, code));
}
void *tl_locate(t_timeline *x, long t)
{
    timeline_locate(x, t);
    return nullptr;
}
void *tl_markers(t_timeline *x, long n)
{
    timeline_markers(x, n);
    return nullptr;
}
// The optional number is handed on with its wrapper, so timeline_domute can tell a missing
// argument from a given one. The last argument is the new state: 1 here, 0 in tl_unmute.
void *tl_mute(t_timeline *x, opt<long> n)
{
    timeline_domute(x, n, 1);
    return nullptr;
}
void *tl_unmute(t_timeline *x, opt<long> n)
{
    timeline_domute(x, n, 0);
    return nullptr;
}
void *tl_newTrack(t_timeline *x, t_symbol *where, t_symbol *action, t_symbol *name, long, long)
{
    timeline_insertNewTrack(x, where, action, name);
    return nullptr;
}

// Asks about unsaved work and answers through answer: 4 after a cancel or a save that did not go
// through, 2 when everything asked for was done. Without an answer pointer no question is put to
// the user.
void *tl_okclose(t_timeline *x, char *question, short *answer)
{
    if (!answer)
        return nullptr;
    // The question is passed as an argument to "%s" and not as the format itself, so a percent
    // sign in it is shown as text.
    short choice = wind_advise(x->tl_wind, "%s", question ? question : "");
    // A choice that is none of the three known ones counts as a cancel, so an unexpected value
    // can't lead to lost changes.
    if (choice == WIND_CANCEL || (choice != WIND_SAVE && choice != WIND_DONTSAVE)) {
        *answer = 4;
        return nullptr;
    }
    // A nonzero result from wind_save means the file was not saved, and the tracks are then not
    // looked at.
    if (choice == WIND_SAVE && wind_save(x->tl_wind)) {
        *answer = 4;
        return nullptr;
    }
    // Tracks are taken in list order and only those with changed actions are saved. The first
    // nonzero result from track_actionSave ends the loop, so later tracks are not asked.
    for (t_tltrack *t = x->tl_track; t; t = t->tr_next)
        if (track_actionDirty(t) && track_actionSave(t)) {
            *answer = 4;
            return nullptr;
        }
    *answer = 2;
    return nullptr;
}

void *tl_open_deferred(t_timeline *x, t_symbol *, short, t_atom *)
{
    timeline_front(x);
    return nullptr;
}
void *tl_open(t_timeline *x)
{
    // Showing a window is work for the main thread, and "open" can arrive on the timer thread, so
    // it goes through defer. "front" calls timeline_front directly.
    defer(x, to_method(tl_open_deferred), nullptr, 0, nullptr);
    return nullptr;
}
void *tl_paste(t_timeline *x)
{
    timeline_paste(x);
    return nullptr;
}
void *tl_play(t_timeline *x)
{
    timeline_play(x);
    return nullptr;
}
void *tl_post(t_timeline *x, const char *text)
{
    timeline_post(x, text);
    return nullptr;
}
void *tl_pstate(t_timeline *x, t_binbuf *b)
{
    // The size is written in whole seconds, in the form tl_displaysize reads: 60000 is written as
    // 60, and 60500 also as 60.
    if (b)
        binbuf_vinsert(b, "sl", gensym("timeline"), static_cast<long>(x->tl_displaysize / 1000));
    return nullptr;
}
void *tl_pupdate(t_timeline *x, void *arg, t_patcher *p)
{
    timeline_pupdate(x, arg, p);
    return nullptr;
}
void *tl_psave(t_timeline *x, t_binbuf *b)
{
    timeline_psave(x, b);
    return nullptr;
}
void *tl_read_deferred(t_timeline *x, t_symbol *s, short, t_atom *)
{
    timeline_doread(x, s, 0);
    return nullptr;
}
void *tl_read(t_timeline *x, opt<t_symbol *> s)
{
    // With no name given, ps_ stands in, so the deferred routine is handed a symbol and not null.
    // Reading uses defer_low, while writing uses defer.
    defer_low(x, to_method(tl_read_deferred), s.value ? s.value : ps_, 0, nullptr);
    return nullptr;
}
void *tl_saveto(t_timeline *x, char *name, long vol)
{
    // The result is widened through intptr_t to fit the pointer that handlers return.
    return reinterpret_cast<void *>(static_cast<intptr_t>(timeline_saveto(x, name, static_cast<short>(vol))));
}
void *tl_write_deferred(t_timeline *x, t_symbol *s, short, t_atom *)
{
    timeline_dowrite(x, s);
    return nullptr;
}
void *tl_write(t_timeline *x, opt<t_symbol *> s)
{
    defer(x, to_method(tl_write_deferred), s.value ? s.value : ps_, 0, nullptr);
    return nullptr;
}
void *tl_scroll(t_timeline *x)
{
    window_scroll(x);
    return nullptr;
}
void *tl_search(t_timeline *x, t_symbol *s)
{
    timeline_search(x, s);
    return nullptr;
}
void *tl_selectall(t_timeline *x)
{
    timeline_selectall(x);
    return nullptr;
}
void *tl_solo(t_timeline *x, long n)
{
    // tl_soloCount counts soloed tracks: a nonzero argument adds one, zero takes one off. It must
    // not go below 0, because track_plays takes a nonzero count to mean that solo is on, and a
    // count of -1 would silence the tracks that are not soloed.
    x->tl_soloCount += n ? 1 : -1;
    if (x->tl_soloCount < 0)
        x->tl_soloCount = 0;
    return nullptr;
}
void *tl_stop(t_timeline *x)
{
    timeline_stop(x);
    return nullptr;
}
// A query for callers that call it directly with the address of an int. Sent as an ordinary
// message it is not registered, so "time 5" is refused by the dispatch instead of storing through 5.
void *tl_time(t_timeline *x, int32_t *where)
{
    if (where)
        *where = x->tl_currentTime;
    return nullptr;
}
void *tl_timeOffset(t_timeline *x, long t)
{
    x->tl_timeOffset = static_cast<int32_t>(t);
    timeline_redraw(x, 0x40A);
    return nullptr;
}
void *tl_timeFormat(t_timeline *x, long f, opt<long> units)
{
    timeline_timeFormat(x, f, units);
    timeline_redraw(x, 0x0A);
    return nullptr;
}
void *tl_TLEnd(t_timeline *x)
{
    timeline_TLEnd(x);
    return nullptr;
}
void *tl_update(t_timeline *x)
{
    window_update(x);
    return nullptr;
}
void *tl_vis(t_timeline *x)
{
    timeline_vis(x);
    return nullptr;
}
void *tl_wsize(t_timeline *x, long w, long h)
{
    window_wsize(x, w, h);
    return nullptr;
}
void *tl_wclose_deferred(t_timeline *x, t_symbol *, short, t_atom *) { return tl_close(x); }
void *tl_wclose(t_timeline *x)
{
    // Closing may free the timeline or hide its window, so it is left to the main thread.
    defer(x, to_method(tl_wclose_deferred), nullptr, 0, nullptr);
    return nullptr;
}
void *tl_zoom_deferred(t_timeline *x, t_symbol *, short, t_atom *argv)
{
    // argv[0] is read without a check because zoom_to, which queues this routine, passes exactly
    // one int. The window is then given tl_zoomLevel, the level timeline_setzoom left in the
    // record, and not the one asked for.
    timeline_setzoom(x, argv[0].a_w.w_long);
    window_zoom(x, x->tl_zoomLevel);
    return nullptr;
}
// The one way in for the three zoom messages, so the range 1 to 10 is kept in a single place. At
// level 10, "zoomIn" asks for 11 and gets 10; at level 1, "zoomOut" asks for 0 and gets 1.
void zoom_to(t_timeline *x, long level)
{
    t_atom a;
    a.a_type = A_LONG;
    a.a_w.w_long = std::clamp<long>(level, 1, 10);
    defer(x, to_method(tl_zoom_deferred), nullptr, 1, &a);
}
void *tl_zoomIn(t_timeline *x)
{
    zoom_to(x, x->tl_zoomLevel + 1);
    return nullptr;
}
void *tl_zoomOut(t_timeline *x)
{
    zoom_to(x, x->tl_zoomLevel - 1);
    return nullptr;
}
void *tl_zoomLevel(t_timeline *x, long z)
{
    zoom_to(x, z);
    return nullptr;
}
void *tl_TREnd(t_timeline *)
{
    // After this the symbol is bound to no object, so messages sent to it by name no longer reach
    // a track.
    symbol_setthing(sym_TR(), nullptr);
    return nullptr;
}
// Registered with a symbol and an int, which are never tracks.
void *tl_insert(t_timeline *, t_symbol *, long)
{
    qib_error("timeline: insert: bad arguments");
    return nullptr;
}
void *tl_subpatcher(t_timeline *x, long n, void *) { return timeline_subpatcher(x, n); }

} // namespace

// Binds message names to the handlers above. Those that take raw addresses, such as "chkmenu",
// "getOutlet", "okclose" and "time", use add_direct, so a message typed by a user can't supply the
// address. A new handler with a pointer argument that isn't a symbol or an atom list belongs in
// that group.
void timeline_add_methods()
{
    add_method<&tl_int>(ps_int);
    add_direct<&tl_activate>("activate");
    add_direct<&tl_assist>(ps_assist);
    add_direct<&tl_chkmenu>("chkmenu");
    add_method<&tl_clr>(gensym("clr"));
    // The two handlers that take a t_point, this one and "cursor", are registered with addmess
    // itself and a cast, so the compiler does not check their signatures here.
    addmess(reinterpret_cast<method>(tl_click), "click", ARG_DIRECT, 0);
    add_method<&tl_clock>(gensym("clock"));
    add_direct<&tl_close>("close");
    add_direct<&tl_copy>("copy");
    add_method<&tl_createEvent>(gensym("createEvent"));
    add_direct<&tl_cut>("cut");
    add_direct<&tl_front>("dblclick");
    add_direct<&tl_dialog>("dialog");
    add_method<&tl_display>(gensym("display"));
    add_method<&tl_displaysize>(gensym("displaysize"));
    add_method<&tl_divider>(gensym("divider"));
    add_method<&tl_dup>(gensym("dup"));
    add_method<&tl_ignore_gimme>(gensym("event"));
    add_direct<&tl_fixwidth>("fixwidth");
    add_direct<&tl_front>("front");
    add_direct<&tl_filename>("filename");
    add_direct<&tl_getOutlet>("getOutlet");
    add_direct<&tl_widle>("widle");
    addmess(reinterpret_cast<method>(tl_cursor), "cursor", ARG_DIRECT, 0);
    add_direct<&tl_help>("help");
    add_method<&tl_ignore_int>(gensym("height"));
    add_direct<&tl_imbed>("imbed");
    add_direct<&tl_info>("info");
    add_direct<&tl_invis>("invis");
    add_direct<&tl_key>("key");
    add_method<&tl_locate>(gensym("locate"));
    add_method<&tl_markers>(gensym("markers"));
    add_method<&tl_mute>(gensym("mute"));
    add_method<&tl_newTrack>(gensym("newTrack"));
    add_direct<&tl_okclose>("okclose");
    add_method<&tl_open>(gensym("open"));
    add_direct<&tl_paste>("paste");
    add_method<&tl_play>(gensym("play"));
    add_direct<&tl_post>("post");
    add_direct<&tl_pstate>("pstate");
    add_method<&tl_ignore_int>(gensym("preview"));
    add_direct<&tl_pupdate>("pupdate");
    add_direct<&tl_psave>("psave");
    add_method<&tl_read>(gensym("read"));
    // "save" and "psave" share one handler, so a change to tl_psave affects both messages.
    add_direct<&tl_psave>("save");
    add_direct<&tl_saveto>("saveto");
    add_method<&tl_write>(gensym("write"));
    add_direct<&tl_scroll>("scroll");
    add_method<&tl_search>(gensym("search"));
    add_method<&tl_selectall>(gensym("selectall"));
    add_method<&tl_solo>(gensym("solo"));
    add_method<&tl_stop>(gensym("stop"));
    add_direct<&tl_time>("time");
    add_method<&tl_timeOffset>(gensym("timeOffset"));
    add_method<&tl_timeFormat>(gensym("timeFormat"));
    add_method<&tl_TLEnd>(gensym("TLEnd"));
    add_method<&tl_unmute>(gensym("unmute"));
    add_method<&tl_update>(gensym("update"));
    add_direct<&tl_vis>("vis");
    add_direct<&tl_wsize>("wsize");
    add_method<&tl_wclose>(gensym("wclose"));
    add_method<&tl_zoomIn>(gensym("zoomIn"));
    add_method<&tl_zoomOut>(gensym("zoomOut"));
    add_method<&tl_zoomLevel>(gensym("zoomLevel"));
    add_method<&tl_TREnd>(gensym("TREnd"));
    add_method<&tl_insert>(gensym("insert"));
    add_direct<&tl_subpatcher>("subpatcher");
}

} // namespace qib::tl
