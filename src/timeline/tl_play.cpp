// Playing: passes that send the due events of every playing track and set the play clock for the
// next one, the end-of-event clocks (linkThing), locating, looping, stopping, the time source
// ("clock") and the marker queries ("markers", "search").
//
// Passes run where clocks run (the main thread, or the timer thread with overdrive on); what a
// pass may not do there (stopping, the display work of a locate) goes through defer.
#include <algorithm>
#include <cmath>

#include "flow/clock.h"
#include "kernel/critical.h"
#include "kernel/live.h"
#include "kernel/method_table.h"
#include "timeline/timeline.h"
#include "timeline/tl_window.h"

namespace qib::tl {
namespace {

t_messlist *s_linkthing_class = nullptr;

void c_linkthing(long) { c_new(gensym("linkThing"), nullptr, sizeof(t_linkthing), 1, 0); }

// Gives the object that supplies the time, or null when the scheduler's own time is used. The name
// is looked up again on each call, so if the object goes away and its symbol is unbound, the
// timeline falls back to scheduler time by itself.
t_object *time_source(t_timeline *x)
{
    if (!x->tl_setclock || x->tl_setclock == ps_ || !x->tl_setclock->s_name[0])
        return nullptr;
    return symbol_thing(x->tl_setclock);
}

long source_time(t_timeline *x)
{
    if (t_object *src = time_source(x))
        return setclock_gettime(reinterpret_cast<t_setclock *>(src));
    return gettime();
}

// Clearing the entry's own links matters: track_flush and track_stop take a null l_prev as the
// sign that an entry has already left its list.
void unlink(t_linkthing *l)
{
    if (l->l_prev)
        l->l_prev->l_next = l->l_next;
    if (l->l_next)
        l->l_next->l_prev = l->l_prev;
    l->l_prev = l->l_next = nullptr;
}

enum class Ran { called, waiting, dropped };

// The end clock's routine: by_clock is set when its own clock fired (not a flush); in a stop a
// clock that would wait again is dropped, so that the list ends empty.
Ran linkthing_innerbang(t_linkthing *l, bool by_clock, bool stopping)
{
    t_timeline *x = l->l_tl;
    // The fields are copied out first because linkthing_whimper frees l. The entry also leaves the
    // list before the function is called, so a call that flushes or drops ends can't meet it
    // again.
    auto call = [&] {
        void *who = l->l_who, *thing = l->l_thing, *arg = l->l_arg;
        method fn = l->l_fn;
        linkthing_whimper(l);
        if (fn)
            call_method<void *(void *, void *, void *)>(fn, who, thing, arg);
    };
    // An absolute entry is called without looking at timeline time. This has to come before x is
    // used, since linkthing_new sets the flag on entries that have no timeline.
    if (l->l_flags & kLinkAbsolute) {
        call();
        return Ran::called;
    }
    const long now = x->tl_currentTime;
    const long end = static_cast<long>(l->l_start) + l->l_logical;
    // Due when the timeline has reached the end, or its last event time. An entry started at 1000
    // with a duration of 500 is due from 1500 on.
    if (now >= end || now >= x->tl_maxTime) {
        const int32_t was = x->tl_currentTime;
        // During the call the timeline shows the exact end time, for example 1500 even if the pass
        // has already moved on to 1540; the real value is put back afterwards.
        x->tl_currentTime = static_cast<int32_t>(end);
        call();
        x->tl_currentTime = was;
        return Ran::called;
    }
    if (now >= l->l_start && x->tl_playMode == kTlPlaying) {
        if (by_clock && !stopping) {
            // The clock counts scheduler time, but the timeline may follow a slower source, so the
            // clock can fire too soon. It then waits for what is left: at 1200 with an end at 1500
            // that is 300 ms. The floor of 3 ms keeps it from firing again at once.
            clock_delay(l->l_clock, std::max<long>(3, end - now));
            return Ran::waiting;
        }
        linkthing_whimper(l);
        return Ran::dropped;
    }
    // Reached when the timeline stands before the event's start or is not playing. Only entries
    // marked kLinkCallEarly still get their call; the others go silently.
    if (l->l_flags & kLinkCallEarly) {
        call();
        return Ran::called;
    }
    linkthing_whimper(l);
    return Ran::dropped;
}

void *linkthing_bang(t_linkthing *l)
{
    linkthing_innerbang(l, true, false);
    return nullptr;
}

void *stop_deferred(t_timeline *x, t_symbol *, short, t_atom *)
{
    // The timeline may have been freed between the request and this call, so it is checked before
    // use; the other deferred routines here do the same.
    if (is_timeline(x))
        timeline_stop(x);
    return nullptr;
}

void *dolocate_deferred(t_timeline *x, t_symbol *, short, t_atom *argv)
{
    if (is_timeline(x))
        window_dolocate(x, argv[0].a_w.w_long);
    return nullptr;
}

void timeline_totime(t_timeline *x, long t)
{
    x->tl_currentTime = static_cast<int32_t>(std::max<long>(0, t));
    timeline_redraw(x, 0x40A);
}

// The locate itself; the time offset is taken off once.
void timeline_locatetick(t_timeline *x, long time)
{
    // Done even when the position turns out not to change, so that the next pass counts from this
    // moment and not from before the locate.
    x->tl_oldTime = static_cast<int32_t>(source_time(x));
    // A request for 5000 with an offset of 2000 goes to 3000, and one for 1000 goes to 0. Callers
    // holding a time without the offset must add it first, as timeline_playEvents does.
    const long t1 = std::max<long>(0, time - x->tl_timeOffset);
    if (t1 == x->tl_currentTime)
        return;
    // The tracks go first, while tl_currentTime still holds the old position, because pending ends
    // that get flushed are compared with it.
    for (t_tltrack *t = x->tl_track; t; t = t->tr_next)
        track_locate(t, t1);
    timeline_totime(x, t1);
    t_atom a;
    a.a_type = A_LONG;
    a.a_w.w_long = t1;
    defer(x, to_method(dolocate_deferred), nullptr, 1, &a);
}

void *delayedlocatetick(t_timeline *x, t_symbol *, short argc, t_atom *argv)
{
    if (is_timeline(x) && argc > 0)
        timeline_locatetick(x, argv[0].a_w.w_long);
    return nullptr;
}

// Once a track is soloed, mute no longer counts: a track that is both soloed and muted plays, and
// one that is neither is silent.
bool track_plays(const t_timeline *x, const t_tltrack *t)
{
    return x->tl_soloCount ? t->tr_solo : !t->tr_mute;
}

// The list is circular, so it is empty when the head points to itself.
bool ends_pending(const t_tltrack *t) { return t->tr_linkThing.l_next != &t->tr_linkThing; }

void send_start(t_event *e)
{
    if (!e->e_dataType)
        return;
    for (t_olist *o = e->e_assoc; o; o = o->next)
        if (o->obj && o->start)
            call_method<void *(t_object *, t_symbol *)>(o->start, o->obj, e->e_message);
}

void send_event(t_event *e)
{
    static t_symbol *ps_marker = gensym("marker");
    // Markers are not sent as events while playing; they are reported by the "markers" query
    // instead.
    if (e->e_dataType == ps_marker)
        return;
    method m = zgetfn(&e->e_obj, gensym("eventStart"));
    if (!m)
        return;
    for (t_olist *o = e->e_assoc; o; o = o->next)
        if (o->obj)
            call_method<void *(t_event *, t_object *)>(m, e, o->obj);
}

void *send_end(t_event *e, t_tltrack *, void *)
{
    if (!e || !e->e_dataType)
        return nullptr;
    for (t_olist *o = e->e_assoc; o; o = o->next)
        if (o->obj && o->end)
            call_method<void *(t_object *, t_symbol *)>(o->end, o->obj, e->e_message);
    return nullptr;
}

// Sends what is due at time and returns the wait in ms until the track needs another pass: at 1000
// with the next event at 1030 that is 30. It returns 50 when only ends are pending, and -1 when
// nothing is left.
long track_schedule(t_tltrack *t, long time)
{
    long result = 50;
    bool done = false;
    t_event *e = t->tr_nextEvent;
    if (!e) {
        done = true;
    } else if (e->e_start > time) {
        result = e->e_start - time;
    } else {
        // Every due event gets its objects' start methods, whether it is on time or late.
        while (e && e->e_start <= time) {
            // The track moves on before any method is called, and the next event is read back from
            // the track afterwards. A method that changes the track's position thus has its effect
            // and is not overwritten.
            t->tr_nextEvent = e->e_next;
            send_start(e);
            send_event(e);
            if (is_track(t))
                linkthing_new(&t->tr_linkThing, nullptr, e, to_method(send_end), t, nullptr, e->e_duration,
                              0);
            e = t->tr_nextEvent;
        }
        if (e)
            result = e->e_start - time;
        else
            done = true;
    }
    // Pending ends keep the track active, so playing does not stop while its last event is still
    // sounding out its duration.
    if (done && !ends_pending(t))
        return -1;
    return result;
}

} // namespace

t_messlist *linkthing_class()
{
    // obj_new fills the class pointer through c_linkthing on first use, so one object is made and
    // freed at once just to have the class.
    if (!s_linkthing_class)
        freeobject(obj_new(&s_linkthing_class, to_method(c_linkthing)));
    return s_linkthing_class;
}

// Makes an entry and starts its clock. who must be an event or null, since its track is read to
// find the timeline. The result is null if no object could be made.
t_linkthing *linkthing_new(t_linkthing *head, void *, void *who, method fn, void *thing, void *arg,
                           long delay, long flags)
{
    auto *l = static_cast<t_linkthing *>(obj_new(&s_linkthing_class, to_method(c_linkthing)));
    if (!l)
        return nullptr;
    auto *e = static_cast<t_event *>(who);
    l->l_thing = thing;
    l->l_who = who;
    l->l_arg = arg;
    l->l_fn = fn;
    l->l_flags = static_cast<short>(flags);
    l->l_tl = e && e->e_track ? e->e_track->tr_parent : nullptr;
    l->l_start =
        (flags & kLinkAbsolute) || !l->l_tl ? static_cast<int32_t>(gettime()) : l->l_tl->tl_currentTime;
    // A negative duration becomes 0, which ends the event as soon as the clock can run.
    l->l_logical = static_cast<int32_t>(std::clamp<long>(delay, 0, INT32_MAX));
    // Without a timeline there is no timeline time to compare with, and this flag keeps
    // linkthing_innerbang from reading through the null pointer.
    if (!l->l_tl)
        l->l_flags = static_cast<short>(l->l_flags | kLinkAbsolute);
    // Linked at the tail, before the head.
    l->l_next = head;
    l->l_prev = head->l_prev;
    head->l_prev->l_next = l;
    head->l_prev = l;
    l->l_clock = clock_new(l, to_method(linkthing_bang));
    // Started only after the entry is linked and complete, since the routine it fires unlinks the
    // entry and uses its fields.
    clock_delay(l->l_clock, l->l_logical);
    return l;
}

// Removes an entry without calling its function. The clock is stopped and freed before the object,
// because it holds a pointer to it.
void linkthing_whimper(t_linkthing *l)
{
    unlink(l);
    if (l->l_clock) {
        clock_unset(l->l_clock);
        clock_free(l->l_clock);
        l->l_clock = nullptr;
    }
    freeobject(l);
}

void linkthing_freeall(t_tltrack *t)
{
    LockoutGuard lockout;
    t_linkthing *head = &t->tr_linkThing;
    // Each turn frees the first entry, so the head is read afresh. The null test covers a head
    // whose links were not yet set.
    while (head->l_next && head->l_next != head)
        linkthing_whimper(head->l_next);
}

void track_dropEnds(t_tltrack *t, t_event *e)
{
    LockoutGuard lockout;
    t_linkthing *head = &t->tr_linkThing;
    for (t_linkthing *l = head->l_next; l && l != head;) {
        // Read before the entry can be freed. The walk goes on after a match, because one event
        // may have several ends pending.
        t_linkthing *next = l->l_next;
        if (l->l_who == e)
            linkthing_whimper(l);
        l = next;
    }
}

void track_flush(t_tltrack *t)
{
    LockoutGuard lockout;
    t_linkthing *head = &t->tr_linkThing;
    // Each pass takes the first clock off the list, so calls that add or remove ends stay safe.
    std::vector<t_linkthing *> ends;
    for (t_linkthing *l = head->l_next; l && l != head; l = l->l_next)
        ends.push_back(l);
    for (t_linkthing *l : ends) {
        // A call made for an earlier entry may have freed this one or taken it off the list. The
        // live check must come first, as l_prev can't be read from a freed object.
        if (!is_live_object(l) || !l->l_prev)
            continue;
        // The ends made by track_schedule have flags 0, so a locate drops them without a call.
        if (l->l_flags & kLinkCallEarly)
            linkthing_innerbang(l, false, false);
        else
            linkthing_whimper(l);
    }
}

void track_stop(t_tltrack *t)
{
    LockoutGuard lockout;
    t_linkthing *head = &t->tr_linkThing;
    std::vector<t_linkthing *> ends;
    for (t_linkthing *l = head->l_next; l && l != head; l = l->l_next)
        ends.push_back(l);
    for (t_linkthing *l : ends) {
        if (!is_live_object(l) || !l->l_prev)
            continue;
        // Entries without the drop flag go through linkthing_innerbang: those already due are
        // called, and with stopping set none can restart its clock and stay on the list.
        if (l->l_flags & kLinkDropOnStop)
            linkthing_whimper(l);
        else
            linkthing_innerbang(l, true, true);
    }
}

void track_locate(t_tltrack *t, long time)
{
    track_locateEvents(t, std::max<long>(0, time));
    track_flush(t);
}

long timeline_maxTime(t_timeline *x)
{
    long m = 0;
    for (t_tltrack *t = x->tl_track; t; t = t->tr_next)
        m = std::max(m, track_maxTime(t));
    return m;
}

void timeline_play(t_timeline *x)
{
    // Cleared before the test below, so "play" during a loop ends the looping and lets playing run
    // on.
    x->tl_loopTo = 0;
    if (x->tl_playMode == kTlPlaying)
        return;
    timeline_playModeControl(x, kTlPlaying);
    // Both values must be set before the first pass: tl_maxTime limits the position, and
    // tl_oldTime is what the source's progress is measured from.
    x->tl_maxTime = static_cast<int32_t>(timeline_maxTime(x));
    x->tl_oldTime = static_cast<int32_t>(source_time(x));
    timeline_playEvents(x);
}

void timeline_loop(t_timeline *x)
{
    // An empty or reversed selection starts nothing.
    if (x->tl_timeSelectionBegin >= x->tl_timeSelectionEnd)
        return;
    timeline_playModeControl(x, kTlPlaying);
    x->tl_maxTime = static_cast<int32_t>(timeline_maxTime(x));
    timeline_locate(x, x->tl_timeSelectionBegin);
    timeline_playEvents(x);
    x->tl_loopTo = x->tl_timeSelectionEnd;
}

void timeline_stop(t_timeline *x)
{
    // A pass moves the timeline's own time on to the next pass's: stopped before that pass, the
    // time goes back to where playing reached, so that no end is sent early and playing again
    // starts from there.
    if (x->tl_playMode == kTlPlaying && !time_source(x) && x->tl_clock && x->tl_clock->c_list == 0) {
        double now = 0;
        clock_getftime(&now);
        // If a pass at 1000 moved the time on to 1050 and the stop comes 20 ms later, ahead is 30
        // and the time goes back to 1020. Rounding up keeps the result from lying past the point
        // reached.
        const double ahead = x->tl_clock->cf_when - now;
        if (ahead > 0)
            x->tl_currentTime =
                static_cast<int32_t>(std::max<double>(0, x->tl_currentTime - std::ceil(ahead)));
    }
    clock_unset(x->tl_clock);
    if (x->tl_playMode) {
        timeline_playModeControl(x, 0);
        for (t_tltrack *t = x->tl_track; t; t = t->tr_next)
            track_stop(t);
    }
    x->tl_loopTo = 0;
}

void timeline_locate(t_timeline *x, long time)
{
    // During a pass the tracks' next events are being walked, so the locate is queued to run after
    // it with a delay of 0.
    if (x->tl_scheduling) {
        t_atom a;
        a.a_type = A_LONG;
        a.a_w.w_long = time;
        schedule_delay(x, to_method(delayedlocatetick), 0, nullptr, 1, &a);
        return;
    }
    timeline_locatetick(x, time);
}

void timeline_clock(t_timeline *x, t_symbol *s)
{
    static t_symbol *ps_unset = gensym("unset");
    t_object *src = nullptr;
    if (s && s != ps_ && s->s_name[0]) {
        src = symbol_thing(s);
        // A name with no object, or an object that lacks "unset", leaves the present source as it
        // is. No name at all goes back to scheduler time.
        if (!src || !zgetfn(src, ps_unset))
            return;
    } else {
        s = ps_;
    }
    // Must come before tl_setclock changes, because time_source finds the old object through that
    // field.
    if (t_object *old = time_source(x))
        setclock_unset(reinterpret_cast<t_setclock *>(old), x->tl_clock);
    x->tl_setclock = s;
    x->tl_clockMode = src ? static_cast<short>(setclock_getmode(reinterpret_cast<t_setclock *>(src))) : 0;
    // Measured on the new source, so the gap between two unrelated clocks is not taken for elapsed
    // time.
    x->tl_oldTime = static_cast<int32_t>(source_time(x));
    if (x->tl_playMode == kTlPlaying)
        clock_delay(x->tl_clock, 0);
}

void timeline_markers(t_timeline *x, long n)
{
    static t_symbol *ps_clear = gensym("clear");
    // Outlets are numbered from 1 here, whereas tl_getOutlet counts from 0.
    if (n < 1 || n > x->tl_outletCount) {
        qib_error("timeline: markers: no outlet %ld", n);
        return;
    }
    t_outlet *o = x->tl_outlet[n - 1];
    outlet_anything(o, ps_clear, 0, nullptr);
    for (t_tltrack *t = x->tl_track; t && is_timeline(x); t = t->tr_next)
        track_markers(t, o);
}

void timeline_search(t_timeline *x, t_symbol *s)
{
    for (t_tltrack *t = x->tl_track; t; t = t->tr_next)
        if (track_search(t, s))
            return;
}

void timeline_clockFn(t_timeline *x)
{
    const int32_t was = x->tl_currentTime;
    timeline_playEvents(x);
    // The pass may have freed the timeline, so that is tested before the time is compared.
    if (is_timeline(x) && x->tl_currentTime != was)
        timeline_redraw(x, kRedrawTime);
}

void timeline_playEvents(t_timeline *x)
{
    long t = 0;
    bool active = false;
    t_object *src = time_source(x);
    if (src) {
        const long now = setclock_gettime(reinterpret_cast<t_setclock *>(src));
        // In mode 1 the source's time is the position itself. Otherwise only its progress counts:
        // at 1000, with the source going from 400 to 450, the position becomes 1050. Both are
        // limited to tl_maxTime.
        if (x->tl_clockMode == 1) {
            t = std::min<long>(now, x->tl_maxTime);
        } else {
            t = static_cast<long>(x->tl_currentTime) + (now - x->tl_oldTime);
            x->tl_oldTime = static_cast<int32_t>(now);
            t = std::min<long>(t, x->tl_maxTime);
        }
        // A source that has gone back needs a locate, so that the tracks find their next events
        // again. The offset is added because timeline_locatetick takes it off.
        if (t < x->tl_currentTime)
            timeline_locate(x, t + x->tl_timeOffset);
        else
            x->tl_currentTime = static_cast<int32_t>(t);
    } else {
        t = x->tl_currentTime;
        // With a selection from 1000 to 2000 and the time at 2030, the overshoot is 30 and the
        // pass runs at 1030.
        if (x->tl_loopTo && t >= x->tl_loopTo) {
            // Back to the selection's begin; the pass runs at begin plus the overshoot, so the
            // events inside the overshoot go out now, late, and none is skipped.
            const long over = t - x->tl_loopTo;
            timeline_locate(x, x->tl_timeSelectionBegin + x->tl_timeOffset);
            t = x->tl_currentTime + over;
            x->tl_currentTime = static_cast<int32_t>(t);
            active = true;
        } else if (x->tl_loopTo) {
            // Keeps a loop going even when no track has events left in it.
            active = true;
        }
    }
    x->tl_scheduling = 1;
    long delay = 50;
    for (t_tltrack *tr = x->tl_track; tr; tr = tr->tr_next) {
        if (!track_plays(x, tr))
            continue;
        long r = track_schedule(tr, t);
        // The methods called by the track may have freed the timeline; nothing of it may be
        // touched then.
        if (!is_timeline(x))
            return;
        // A track that answers -1 has no say. Among the others the shortest wait decides when the
        // next pass comes.
        if (r >= 0) {
            active = true;
            delay = std::min(delay, r);
        }
    }
    x->tl_scheduling = 0;
    // With nothing left to play the timeline stops itself, through defer because this may be the
    // timer thread. In other clock modes the passes go on.
    if (!active && x->tl_clockMode == 0) {
        defer(x, to_method(stop_deferred), nullptr, 0, nullptr);
        return;
    }
    // Passes are at least 5 ms apart, so closely spaced events go out together, some slightly
    // late.
    if (delay < 5)
        delay = 5;
    clock_delay(x->tl_clock, delay);
    if (active) {
        if (x->tl_autoPlayScroll)
            qelem_set(x->tl_scrollQelem);
        // On its own time the timeline is moved on to the moment of the next pass; timeline_stop
        // takes back the part not reached. With a source, the next pass asks the source.
        if (!src)
            x->tl_currentTime = static_cast<int32_t>(std::min<long>(INT32_MAX, x->tl_currentTime + delay));
    }
}

} // namespace qib::tl
