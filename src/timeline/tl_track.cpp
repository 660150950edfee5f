// Tracks: the "timelineTrack" class, making a track with its action, the timeline's track list
// (append, insert, delete, the n-th track, muting), heights, activation and the temporary
// selection used to save one track.
#include <algorithm>
#include <cstring>
#include <new>

#include "kernel/live.h"
#include "kernel/method_table.h"
#include "timeline/timeline.h"
#include "timeline/tl_window.h"

namespace qib::tl {
namespace {

// Null until obj_new builds the class through c_timelinetrack. is_track relies on that null to
// refuse every pointer before the class exists.
t_messlist *s_class = nullptr;

t_symbol *sym_TR() { return gensym("#TR"); }

// Forgets the action without freeing it, because the sender is the action itself going away. The
// type is forgotten too, which is why track_reloadAction puts it back afterwards.
void *tr_pclose(t_tltrack *t, void *)
{
    t->tr_action = nullptr;
    t->tr_actionType = 0;
    return nullptr;
}
void *tr_activate(t_tltrack *t, long on)
{
    track_activate(t, on);
    return nullptr;
}
void *tr_chkmenu(t_tltrack *t, t_menuinfo *m)
{
    track_chkmenu(t, m);
    return nullptr;
}
void *tr_clear(t_tltrack *t)
{
    track_clear(t);
    return nullptr;
}
void *tr_click(t_tltrack *t, t_point pt, long dbl, long mods)
{
    track_window_click(t, pt, dbl, mods);
    return nullptr;
}
void *tr_copy(t_tltrack *t)
{
    track_copy(t);
    return nullptr;
}
void *tr_cut(t_tltrack *t)
{
    track_cut(t);
    return nullptr;
}
void *tr_dialog(t_tltrack *t)
{
    track_dialog(t);
    return nullptr;
}
void *tr_ignore_int(t_tltrack *, long) { return nullptr; }
void *tr_ignore_sym(t_tltrack *, opt<t_symbol *>) { return nullptr; }
void *tr_editMode(t_tltrack *, opt<long>) { return nullptr; }
void *tr_dormant(t_tltrack *t)
{
    track_deactivateTarget(t);
    t->tr_active = 0;
    return nullptr;
}
void *tr_dup(t_tltrack *t)
{
    track_dup(t);
    return nullptr;
}
void *tr_event(t_tltrack *t, t_symbol *s, long argc, t_atom *argv)
{
    track_event(t, s, argc, argv);
    return nullptr;
}
// Applies to the event last noted in tr_newestEvent. track_new sets that to null, so an ID that
// arrives before there is such an event is dropped.
void *tr_eventID(t_tltrack *t, long id)
{
    if (t->tr_newestEvent)
        t->tr_newestEvent->e_eventID = static_cast<int32_t>(id);
    return nullptr;
}
void *tr_flush(t_tltrack *t)
{
    track_flush(t);
    return nullptr;
}
void *tr_height(t_tltrack *t, long h)
{
    track_height(t, h);
    return nullptr;
}
void *tr_idle(t_tltrack *t)
{
    track_window_idle(t);
    return nullptr;
}
void *tr_cursor(t_tltrack *t, t_point pt, long mods, long active)
{
    track_window_cursor(t, pt, mods, active);
    return nullptr;
}
void *tr_locate(t_tltrack *t, long time)
{
    track_locate(t, time);
    return nullptr;
}
// The window's long answer travels back in the pointer return value, so a caller has to cast it
// back to a number.
void *tr_key(t_tltrack *t, long key, long mods, long code)
{
    return reinterpret_cast<void *>(track_window_key(t, key, mods, code));
}
void *tr_minMax(t_tltrack *t, long lo, long hi)
{
    // Equal bounds would make an infinite scale: refused.
    if (lo == hi) {
        qib_error("track \"%s\": minMax: the bounds are equal", t->tr_name ? t->tr_name->s_name : "");
        return nullptr;
    }
    t->tr_dataMin = static_cast<int32_t>(lo);
    t->tr_dataMax = static_cast<int32_t>(hi);
    // The scale is one over the range: bounds 0 and 100 give 0.01, and reversed bounds 100 and 0
    // give -0.01. Subtracting as doubles keeps a very wide range from overflowing an integer.
    t->tr_dataScale = static_cast<float>(1.0 / (static_cast<double>(hi) - static_cast<double>(lo)));
    return nullptr;
}
void *tr_mute(t_tltrack *t, long m)
{
    t->tr_mute = m != 0;
    track_redraw(t, kTrackMute);
    return nullptr;
}
void *tr_name(t_tltrack *t, t_symbol *s)
{
    t->tr_name = s;
    track_redraw(t, kTrackName);
    return nullptr;
}
void *tr_open(t_tltrack *t)
{
    // An action that is gone, or that has no "dblclick" method, makes this a quiet no-op.
    static t_symbol *ps_dblclick = gensym("dblclick");
    if (t->tr_action && is_live_object(t->tr_action))
        if (method m = zgetfn(t->tr_action, ps_dblclick))
            call_method<void *(void *)>(m, t->tr_action);
    return nullptr;
}
void *tr_paste(t_tltrack *t)
{
    track_paste(t);
    return nullptr;
}
void *tr_preview(t_tltrack *t, long p)
{
    t->tr_preview = p != 0;
    // Events hold their own copy of the flag, so the ones already on the track have to be brought
    // in line with it here.
    for (t_event *e = t->tr_event; e; e = e->e_next)
        e->e_preview = t->tr_preview;
    track_redraw(t, 0x220);
    return nullptr;
}
void *tr_psave(t_tltrack *t, t_binbuf *b, t_symbol *where)
{
    track_psave(t, b, where);
    return nullptr;
}
// Intervals below 1 are raised to 1, the value track_new starts with.
void *tr_sampleInterval(t_tltrack *t, long n)
{
    t->tr_sample = static_cast<int32_t>(n < 1 ? 1 : n);
    return nullptr;
}
void *tr_saveto(t_tltrack *t, t_binbuf *b)
{
    track_save(t, b);
    return nullptr;
}
void *tr_selectall(t_tltrack *t)
{
    track_selectAllEvents(t);
    return nullptr;
}
// Flips this track's own flag first, then sends the timeline a "solo" message with the new state,
// 1 or 0.
void *tr_solo(t_tltrack *t)
{
    t->tr_solo = !t->tr_solo;
    t_atom a;
    a.a_type = A_LONG;
    a.a_w.w_long = t->tr_solo;
    typedmess(&t->tr_parent->tl_p.p_ob, gensym("solo"), 1, &a);
    return nullptr;
}
void *tr_stop(t_tltrack *t)
{
    track_stop(t);
    return nullptr;
}
void *tr_tag(t_tltrack *t, t_symbol *s)
{
    t->tr_tag = s;
    return nullptr;
}
// Binds "#TR" to the object in tr_saveThing if it is still live, and to nothing otherwise, so a
// freed object is never bound again.
void *tr_TREnd(t_tltrack *t)
{
    symbol_setthing(sym_TR(), t->tr_saveThing && is_live_object(t->tr_saveThing) ? t->tr_saveThing : nullptr);
    return nullptr;
}
void *tr_update(t_tltrack *t)
{
    track_window_update(t);
    return nullptr;
}
// Takes the track apart and also serves the half-made tracks that track_new gives up on, so the
// action and the text record may be null here.
void *track_free(t_tltrack *t)
{
    linkthing_freeall(t);
    track_noespool(t);
    track_clearEvents(t);
    if (t->tr_action) {
        t_object *a = t->tr_action;
        // Cleared before the free, because a patcher that goes away can send "pclose" back to this
        // track while action_free runs.
        t->tr_action = nullptr;
        action_free(a);
    }
    if (t->tr_teh) {
        te::TEDispose(t->tr_teh);
        t->tr_teh = nullptr;
    }
    messagelist_free(t->tr_messageList);
    t->tr_messageList = nullptr;
    // Unbinds "#TR" only if it still names this track; a newer track may have taken the name over.
    if (symbol_thing(sym_TR()) == &t->tr_ob)
        symbol_setthing(sym_TR(), nullptr);
    return nullptr;
}

// Fills the method table of the class. "display", "read", "editMode", "time" and "timeOffset" go
// to handlers that do nothing, so those messages are accepted without effect.
void c_timelinetrack(long)
{
    c_new(gensym("timelineTrack"), to_method(track_free), sizeof(t_tltrack), 0, 0);
    add_direct<&tr_pclose>("pclose");
    add_direct<&tr_activate>("t_activate");
    add_direct<&tr_chkmenu>("t_chkmenu");
    add_method<&tr_clear>(gensym("t_clear"));
    addmess(reinterpret_cast<method>(tr_click), "t_click", ARG_DIRECT, 0);
    add_direct<&tr_copy>("t_copy");
    add_direct<&tr_cut>("t_cut");
    add_direct<&tr_dialog>("t_dialog");
    add_method<&tr_ignore_int>(gensym("display"));
    add_method<&tr_dormant>(gensym("dormant"));
    add_direct<&tr_dup>("t_dup");
    add_method<&tr_editMode>(gensym("editMode"));
    add_method<&tr_event>(gensym("event"));
    add_method<&tr_eventID>(gensym("eventID"));
    add_method<&tr_flush>(gensym("flush"));
    add_method<&tr_height>(gensym("height"));
    add_direct<&tr_idle>("idle");
    addmess(reinterpret_cast<method>(tr_cursor), "cursor", ARG_DIRECT, 0);
    add_method<&tr_locate>(gensym("locate"));
    add_direct<&tr_key>("t_key");
    add_method<&tr_minMax>(gensym("minMax"));
    add_method<&tr_mute>(gensym("mute"));
    add_method<&tr_name>(gensym("name"));
    add_method<&tr_open>(gensym("open"));
    add_direct<&tr_paste>("t_paste");
    add_method<&tr_preview>(gensym("preview"));
    add_direct<&tr_psave>("t_psave");
    add_method<&tr_ignore_sym>(gensym("read"));
    add_method<&tr_sampleInterval>(gensym("sampleInterval"));
    add_direct<&tr_saveto>("t_saveto");
    add_method<&tr_selectall>(gensym("t_selectall"));
    add_method<&tr_solo>(gensym("solo"));
    add_method<&tr_stop>(gensym("stop"));
    add_method<&tr_tag>(gensym("tag"));
    add_method<&tr_ignore_int>(gensym("time"));
    add_method<&tr_ignore_int>(gensym("timeOffset"));
    add_method<&tr_TREnd>(gensym("TREnd"));
    add_method<&tr_update>(gensym("t_update"));
}

} // namespace

t_messlist *track_class()
{
    // The class is built as a side effect of making the first object. That object is wanted for
    // nothing else and is freed at once.
    if (!s_class)
        freeobject(obj_new(&s_class, to_method(c_timelinetrack)));
    return s_class;
}

bool is_track(const void *x)
{
    // The order matters: o_messlist may be read only after the pointer is known to be a live
    // object. An object of this class points one entry past the start of the class's list, hence
    // the + 1.
    return x && s_class && is_live_object(x) && static_cast<const t_object *>(x)->o_messlist == s_class + 1;
}

// Makes a track with its action but does not link it into the timeline; the caller does that with
// timeline_appendTrack or timeline_insertTrack. Returns null, with the track freed again, if the
// action class is unknown or its action cannot be made.
t_tltrack *track_new(t_timeline *x, t_symbol *action, t_symbol *name, short vol)
{
    static t_symbol *ps_comment = gensym("Comment Track");
    static t_symbol *ps_marker = gensym("Marker Track");
    static t_symbol *ps_dummy = gensym("Dummy Message Track");
    static t_symbol *ps_function = gensym("Function Track");
    // A missing or empty action name falls back to a comment track.
    if (!action || action == ps_ || !action->s_name[0])
        action = ps_comment;
    auto *t = static_cast<t_tltrack *>(obj_new(&s_class, to_method(c_timelinetrack)));
    if (!t)
        return nullptr;
    // Clears everything behind the object header, which obj_new has already filled in. Fields not
    // set below therefore start as zero or null.
    std::memset(reinterpret_cast<char *>(t) + sizeof(t_object), 0, sizeof(t_tltrack) - sizeof(t_object));
    // The atomic is constructed in place after the memset, since clearing its bytes does not begin
    // its lifetime.
    new (&t->tr_updflags) std::atomic<int16_t>(0);
    t->tr_function = action == ps_function;
    t->tr_sample = 1;
    t->tr_name = name ? name : ps_;
    t->tr_parent = x;
    t->tr_wind = x->tl_wind;
    t->tr_inColor = static_cast<char>(c_usecolor());
    t->tr_preview = 1;
    // This and the three time pointers below point into the timeline itself. The track sees each
    // change without being told, and must not outlive the timeline.
    t->tr_divider = &x->tl_divider;
    // An empty ring links to itself. It has to be set before any failure path below, because
    // track_free walks it.
    t->tr_linkThing.l_prev = t->tr_linkThing.l_next = &t->tr_linkThing;
    t->tr_prevOffset = -1;
    t->tr_height = t->tr_expandedHeight = 42;
    t->tr_currentTime = &x->tl_currentTime;
    t->tr_timeOffset = &x->tl_timeOffset;
    t->tr_displayTime = &x->tl_displayTime;
    t->tr_showTimeBar = 1;
    t->tr_editable = 1;

    // Goes into the lookup holding the caller's vol; whatever it holds afterwards is what
    // action_new gets.
    short found = vol;
    t_action *entry = action_find(action, &found);
    if (!entry) {
        qib_error("Cannot find timeline action class %s", action->s_name);
        freeobject(t);
        return nullptr;
    }
    // Making the action can change g_qib_newest, so the value from before is put back afterwards.
    t_object *newest = g_qib_newest;
    t->tr_action = action_new(x, t, action, found);
    g_qib_newest = newest;
    // Marker, dummy and function tracks may do without an action object; for the other kinds a
    // null action is a failure.
    if (!t->tr_action && action != ps_marker && action != ps_dummy && action != ps_function) {
        qib_error("Cannot instantiate action %s", action->s_name);
        freeobject(t);
        return nullptr;
    }
    // The entry's name and vol are kept because track_reloadAction makes the action again from
    // them.
    t->tr_vol = entry->ac_vol;
    t->tr_actionName = entry->ac_name;
    t->tr_actionIcon = entry->ac_icon;
    t->tr_actionType = entry->ac_type;
    t->tr_next = nullptr;
    // Bound only once the track is complete, so that messages sent to "#TR" from here on reach it.
    symbol_setthing(sym_TR(), &t->tr_ob);
    t->tr_newestEvent = nullptr;
    return t;
}

// "append" puts the track last. Any other word puts it behind the target track, or first if there
// is no target.
void timeline_insertNewTrack(t_timeline *x, t_symbol *where, t_symbol *action, t_symbol *name)
{
    static t_symbol *ps_append = gensym("append");
    t_tltrack *t = track_new(x, action, name, 0);
    if (!t) {
        // The failed track's lines reach the timeline until its "TREnd".
        symbol_setthing(sym_TR(), &x->tl_p.p_ob);
        timeline_dirty(x);
        return;
    }
    if (where == ps_append) {
        timeline_appendTrack(x, t);
        timeline_recalcTrackBoxes(x);
    } else {
        timeline_insertTrack(x, x->tl_targetTrack, t);
        timeline_recalcTrackBoxes(x);
    }
    timeline_redrawall(x, kRedrawAll);
    // Targeting comes after linking and layout, because it may activate the track in its window.
    timeline_targetTrack(x, t);
    timeline_dirty(x);
}

// Walks the links themselves rather than the tracks, so an empty list needs no special case. The
// number is the last track's plus one: behind tracks 0 and 1 the new one gets 2, and in an empty
// list 0.
void timeline_appendTrack(t_timeline *x, t_tltrack *t)
{
    t_tltrack **p = &x->tl_track;
    long n = 0;
    while (*p) {
        n = (*p)->tr_number + 1;
        p = &(*p)->tr_next;
    }
    t->tr_number = static_cast<int32_t>(n);
    t->tr_next = nullptr;
    *p = t;
}

void timeline_insertTrack(t_timeline *x, t_tltrack *after, t_tltrack *t)
{
    // A null, dead or foreign track cannot be followed, so the new one then goes to the front as
    // number 0. Only the new track's number is set here; those behind it keep theirs.
    if (after && is_track(after) && after->tr_parent == x) {
        t->tr_next = after->tr_next;
        after->tr_next = t;
        t->tr_number = after->tr_number + 1;
    } else {
        t->tr_next = x->tl_track;
        x->tl_track = t;
        t->tr_number = 0;
    }
}

// Takes the track out of the track list, the update list and the target before freeing it, so that
// none of them is left pointing at freed memory.
void timeline_deleteTrack(t_timeline *x, t_tltrack *t)
{
    for (t_tltrack **p = &x->tl_track; *p; p = &(*p)->tr_next)
        if (*p == t) {
            *p = t->tr_next;
            break;
        }
    // The update list runs through tr_upd, apart from tr_next, and the track may not be in it at
    // all.
    for (t_tltrack **p = &x->tl_updateList; *p; p = &(*p)->tr_upd)
        if (*p == t) {
            *p = t->tr_upd;
            break;
        }
    if (x->tl_targetTrack == t)
        x->tl_targetTrack = nullptr;
    freeobject(t);
    timeline_recalcTrackBoxes(x);
    timeline_redrawall(x, 192);
}

void timeline_clear(t_timeline *x)
{
    // The list is detached before the first free, so code that runs while a track is freed finds
    // an empty timeline.
    t_tltrack *t = x->tl_track;
    x->tl_track = nullptr;
    x->tl_updateList = nullptr;
    x->tl_targetTrack = nullptr;
    x->tl_soloCount = 0;
    while (t) {
        // Read before the free, since the link dies with the track.
        t_tltrack *next = t->tr_next;
        freeobject(t);
        t = next;
    }
    x->tl_trackCount = 0;
}

void timeline_insertAnyActionTrack(t_timeline *x)
{
    constexpr t_fourcc kText = QIB_FOURCC('T', 'E', 'X', 'T'), kBinary = QIB_FOURCC('q', 'i', 'b', 'b');
    constexpr t_fourcc kExtFat = QIB_FOURCC('i', 'L', 'a', 'F'), kExtX = QIB_FOURCC('i', 'L', 'a', 'X');
    constexpr t_fourcc kExtAny = QIB_FOURCC('?', '?', '?', '?');
    const t_fourcc types[] = {kBinary, kText, kExtFat, kExtX, kExtAny};
    char name[QIB_MAX_FILENAME_CHARS] = {0};
    short path = 0;
    t_fourcc type = 0;
    // A nonzero result ends the call with nothing registered. The 5 is the length of types and has
    // to change with it.
    if (open_dialog(name, &path, &type, types, 5))
        return;
    if (type == kBinary || type == kText)
        action_register(gensym(name), path, kActionPatcher);
    else if (type == kExtFat || type == kExtX || type == kExtAny)
        action_register(gensym(name), path, kActionExternal);
    else
        return;
    // The file's name serves as both the action's name and the track's. "insert" is not "append",
    // so the track lands behind the target track.
    timeline_insertNewTrack(x, gensym("insert"), gensym(name), gensym(name));
}

// The area the tracks cover, below a top of 52 and right of the divider. Without a window a size
// of 450 by 350 is assumed. Two tracks of height 42 then end at 51 + 84 = 135, while ten would
// reach 471 and are cut to 350 - 15 = 335. With no tracks the bottom is 51, above the top, so the
// rectangle is empty.
t_rect timeline_trackRect(t_timeline *x)
{
    const t_wind *w = x->tl_wind;
    const long width = w ? w->w_x2 - w->w_x1 : 450, height = w ? w->w_y2 - w->w_y1 : 350;
    long bottom = 51;
    for (t_tltrack *t = x->tl_track; t; t = t->tr_next)
        bottom += t->tr_height;
    t_rect r;
    r.left = clamp16(x->tl_divider + 1);
    r.top = 52;
    r.right = clamp16(width - 15);
    r.bottom = clamp16(x->tl_track ? std::min(bottom, height - 15) : 51);
    return r;
}

// Counts from 0, unlike timeline_domute. A negative n gives the first track and an n past the end
// gives null.
t_tltrack *timeline_getNthTrack(t_timeline *x, long n)
{
    if (n < 0)
        n = 0;
    t_tltrack *t = x->tl_track;
    while (t && n-- > 0)
        t = t->tr_next;
    return t;
}

void timeline_targetTrack(t_timeline *x, t_tltrack *t)
{
    // Targeting the same track again must not deactivate it, as that would drop its selection and
    // end a name edit.
    if (x->tl_targetTrack == t)
        return;
    if (x->tl_targetTrack)
        track_activate(x->tl_targetTrack, 0);
    x->tl_targetTrack = t;
    // In a hidden timeline the track is only recorded as the target and stays inactive.
    if (t && timeline_visible(x))
        track_activate(t, 1);
}

long timeline_selectedTrackCount(t_timeline *x)
{
    long n = 0;
    for (t_tltrack *t = x->tl_track; t; t = t->tr_next)
        n += t->tr_mode == kTrModeSelected;
    return n;
}

void timeline_unhiliteAll(t_timeline *x)
{
    // Tracks in other modes, such as name editing, are left alone and are not redrawn.
    for (t_tltrack *t = x->tl_track; t; t = t->tr_next)
        if (t->tr_mode == kTrModeSelected) {
            t->tr_mode = kTrModeIdle;
            t->tr_high = 0;
            track_redraw(t, kTrackAll);
        }
}

// Here n counts from 1 and 0 means every track; a negative n or one past the end changes nothing.
// The flag is sent as a "mute" message, so tr_mute stores it and redraws.
void timeline_domute(t_timeline *x, long n, long flag)
{
    static t_symbol *ps_mute = gensym("mute");
    t_atom a;
    a.a_type = A_LONG;
    a.a_w.w_long = flag;
    if (n < 0)
        return;
    if (n == 0) {
        for (t_tltrack *t = x->tl_track; t; t = t->tr_next)
            typedmess(&t->tr_ob, ps_mute, 1, &a);
        return;
    }
    long i = 1;
    for (t_tltrack *t = x->tl_track; t; t = t->tr_next, ++i)
        if (i == n) {
            typedmess(&t->tr_ob, ps_mute, 1, &a);
            return;
        }
}

void timeline_vis(t_timeline *x)
{
    for (t_tltrack *t = x->tl_track; t; t = t->tr_next)
        track_vis(t);
}

void timeline_invis(t_timeline *x)
{
    for (t_tltrack *t = x->tl_track; t; t = t->tr_next)
        track_invis(t);
}

void track_reloadAction(t_tltrack *t)
{
    t_timeline *x = t->tr_parent;
    if (t->tr_action) {
        // The patcher going away tells the track so ("pclose"), which would forget its kind.
        const short type = t->tr_actionType;
        t_object *a = t->tr_action;
        // Cleared before the free, as in track_free, so the closing action is no longer reachable
        // through the track.
        t->tr_action = nullptr;
        action_free(a);
        t->tr_actionType = type;
    }
    // This may leave a null action; the track itself stays.
    t->tr_action = action_new(x, t, t->tr_actionName, t->tr_vol);
}

bool track_actionDirty(t_tltrack *t)
{
    // Only patcher actions are asked for a dirty window. The type and liveness checks have to pass
    // before the pointer may be treated as a patcher.
    if (t->tr_actionType != kActionPatcher || !t->tr_action || !is_live_object(t->tr_action))
        return false;
    auto *p = reinterpret_cast<t_patcher *>(t->tr_action);
    return ispatcher(p) && p->p_wind && p->p_wind->w_dirty;
}

// Keeps the height between 21 and the largest short, then fits the events to it before the layout
// is done again.
void track_height(t_tltrack *t, long h)
{
    if (h < 21)
        h = 21;
    if (h > INT16_MAX)
        h = INT16_MAX;
    if (h == t->tr_height)
        return;
    const long old = t->tr_height;
    for (t_event *e = t->tr_event; e; e = e->e_next) {
        const short eh = static_cast<short>(e->e_rect->bottom - e->e_rect->top);
        if (t->tr_function) {
            // Function tracks stretch their events in proportion: from height 42 to 84, a top of
            // 10 becomes 20.
            e->e_rect->top = clamp16(static_cast<long>(e->e_rect->top) * h / old);
            e->e_rect->bottom = clamp16(static_cast<long>(e->e_rect->bottom) * h / old);
        } else if (h <= old) {
            if (e->e_rect->bottom > h) {
                // An event that would stick out is moved up and its old top remembered. Shrinking
                // from 84 to 42, an event from 60 to 76 moves to 42 - 16 - 1 = 25 and keeps 60 as
                // its wanted top.
                e->e_wantOffset = e->e_rect->top;
                e->e_rect->top = clamp16(std::max<long>(1, h - eh - 1));
                e->e_rect->bottom = clamp16(e->e_rect->top + eh);
            }
        } else if (e->e_wantOffset) {
            // Growing moves the event back down as far as it fits. At height 60 the event above
            // gets to 43 and still wants 60; at 84 it reaches 60 and the wish is cleared.
            e->e_rect->top = clamp16(std::min<long>(h - eh - 1, e->e_wantOffset));
            e->e_rect->bottom = clamp16(e->e_rect->top + eh);
            if (e->e_rect->top == e->e_wantOffset)
                e->e_wantOffset = 0;
        }
    }
    t->tr_height = static_cast<short>(h);
    timeline_recalcTrackBoxes(t->tr_parent);
    timeline_redrawall(t->tr_parent, kRedrawAll);
}

// Turning a track off drops its event selection, takes over a name being edited and returns the
// mode to idle. Turning it on leaves the mode as it is.
void track_activate(t_tltrack *t, long flag)
{
    if (!flag) {
        track_unselectAllEvents(t);
        if (t->tr_mode == kTrModeName) {
            t->tr_mode = kTrModeIdle;
            track_disableNameEdit(t);
        }
        if (t->tr_mode == kTrModeSelected)
            t->tr_high = 0;
        t->tr_mode = kTrModeIdle;
    }
    t->tr_active = static_cast<char>(flag != 0);
    track_window_activate(t, flag);
}

// Takes the typed text over as the track's name. The text record itself stays; only track_free
// disposes of it here.
void track_disableNameEdit(t_tltrack *t)
{
    if (!t->tr_teh)
        return;
    std::string text = t->tr_teh->text;
    t->tr_name = gensym(text.c_str());
    track_redraw(t, kTrackName);
}

// Makes this track look like the only selected one. Pair each call with track_restoreSelect: a
// second call in between would save the temporary modes over the real ones.
void track_tempSelect(t_tltrack *t)
{
    t_timeline *x = t->tr_parent;
    for (t_tltrack *u = x->tl_track; u; u = u->tr_next) {
        u->tr_saveMode = u->tr_mode;
        u->tr_mode = kTrModeIdle;
    }
    t->tr_mode = kTrModeSelected;
    x->tl_saveMode = x->tl_mode;
    x->tl_mode = kTlModeTracksSelected;
}

void track_restoreSelect(t_tltrack *t)
{
    t_timeline *x = t->tr_parent;
    for (t_tltrack *u = x->tl_track; u; u = u->tr_next)
        u->tr_mode = u->tr_saveMode;
    x->tl_mode = x->tl_saveMode;
}

} // namespace qib::tl
