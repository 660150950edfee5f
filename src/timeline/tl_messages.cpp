// Message registrations: what the objects of a track's action accept. A registration names a
// message, its data type and the objects that take it; the track's events carry one of these
// messages each and are played to its objects.
#include <cstring>

#include "kernel/live.h"
#include "timeline/timeline.h"

namespace qib::tl {
namespace {

// Keeps a linked list of message registrations on each track and points the track's events at the
// objects registered for their message. Registering adds an object entry and rewires the events;
// unregistering takes the entry out, then either rewires them or, if no object is left, detaches
// them and frees the registration. Events hold plain pointers into these lists, so a change to a
// list has to be followed by one of those two steps. This function is stored for objects that lack
// eventStart or eventEnd, so those pointers in an entry are never null.
void *nothing(void *, t_symbol *) { return nullptr; }

// The events of the registration's message take its objects.
void track_rewire(t_tltrack *t, t_messagelist *ml)
{
    for (t_event *e = t->tr_event; e; e = e->e_next)
        if (e->e_message == ml->ml_name) {
            // The event gets the whole object list, while e_o below holds just the object at its
            // head.
            e->e_assoc = ml->ml_obj;
            e->e_o = ml->ml_obj ? ml->ml_obj->obj : nullptr;
        }
}

void track_unwire(t_tltrack *t, t_messagelist *ml, t_object *removed)
{
    for (t_event *e = t->tr_event; e; e = e->e_next) {
        // Several named registrations can share one message, so for a named one only events
        // pointing at the removed object are detached. For an unnamed one, every event with the
        // message is.
        bool hit = ml->ml_objName ? e->e_o == removed : e->e_message == ml->ml_name;
        if (hit) {
            e->e_assoc = nullptr;
            e->e_o = nullptr;
        }
    }
}

// On success the registration takes over the entry. On null the caller still owns it and must free
// it.
t_messagelist *new_registration(t_symbol *message, t_symbol *objname, t_datatype *dt, t_olist *entry)
{
    auto *ml = reinterpret_cast<t_messagelist *>(getbytes(sizeof(t_messagelist)));
    if (!ml)
        return nullptr;
    ml->ml_obj = entry;
    ml->ml_objName = objname;
    ml->ml_name = message;
    ml->ml_type = dt;
    ml->ml_next = nullptr;
    return ml;
}

bool is_empty_symbol(const t_symbol *s) { return !s || !s->s_name[0]; }

// The track of an object in a patcher (see message_patcherRegister).
t_tltrack *track_of(t_patcher *p)
{
    if (p && is_live_object(p) && ispatcher(p) && p->p_tl && is_track(p->p_parent))
        return reinterpret_cast<t_tltrack *>(p->p_parent);
    // While "#TA" is bound, "#TR" alone decides: if it isn't a track the result is null, and the
    // parent patchers are not searched.
    if (symbol_thing(gensym("#TA"))) {
        t_object *t = symbol_thing(gensym("#TR"));
        return is_track(t) ? reinterpret_cast<t_tltrack *>(t) : nullptr;
    }
    for (t_patcher *q = p ? patcher_parentpatcher(p) : nullptr; q; q = patcher_parentpatcher(q))
        if (q->p_tl && is_track(q->p_parent))
            return reinterpret_cast<t_tltrack *>(q->p_parent);
    return nullptr;
}

} // namespace

// New registrations go in at the front, so with several for one message the latest is found.
t_messagelist *messagelist_find(t_tltrack *t, t_symbol *message)
{
    for (t_messagelist *ml = t->tr_messageList; ml; ml = ml->ml_next)
        if (ml->ml_name == message)
            return ml;
    return nullptr;
}

// Frees the registrations and their entries, but not the objects they point to. Events are not
// touched, so their e_assoc must not be used after this.
void messagelist_free(t_messagelist *l)
{
    while (l) {
        t_messagelist *next = l->ml_next;
        for (t_olist *o = l->ml_obj; o;) {
            t_olist *on = o->next;
            freebytes(o, sizeof(t_olist));
            o = on;
        }
        freebytes(l, sizeof(t_messagelist));
        l = next;
    }
}

} // namespace qib::tl

using namespace qib;
using namespace qib::tl;

extern "C" {

void message_register(t_symbol *message, t_symbol *type, t_object *obj, t_symbol *objname, t_tltrack *track)
{
    static t_symbol *ps_marker = gensym("marker"), *ps_message = gensym("message");
    if (!message || !type || !is_track(track))
        return;
    // Only the types "marker" and "message" can be registered without an object; their
    // registration then has an empty object list.
    if (!obj && type != ps_marker && type != ps_message) {
        qib_error("no object specified for data type registration!");
        return;
    }
    // An editor for the message's own name goes before the one for its type. The type is the
    // fallback.
    t_datatype *dt = dataType_find(message);
    if (!dt)
        dt = dataType_find(type);
    if (!dt) {
        qib_error("can't find an editor for %s (%s)", message->s_name, type->s_name);
        return;
    }
    t_olist *entry = nullptr;
    if (obj) {
        entry = reinterpret_cast<t_olist *>(getbytes(sizeof(t_olist)));
        if (!entry)
            return;
        entry->obj = obj;
        entry->start = egetfn(obj, gensym("eventStart"));
        entry->end = egetfn(obj, gensym("eventEnd"));
        if (!entry->start)
            entry->start = reinterpret_cast<method>(nothing);
        if (!entry->end)
            entry->end = reinterpret_cast<method>(nothing);
        entry->next = nullptr;
    }
    t_messagelist *ml = nullptr;
    // A named object gets a registration of its own each time. Unnamed ones join the first
    // registration with the same message, which keeps the data type it already has.
    if (!is_empty_symbol(objname)) {
        ml = new_registration(message, objname, dt, entry);
        if (!ml) {
            if (entry)
                freebytes(entry, sizeof(t_olist));
            return;
        }
        ml->ml_next = track->tr_messageList;
        track->tr_messageList = ml;
    } else {
        for (ml = track->tr_messageList; ml; ml = ml->ml_next)
            if (ml->ml_name == message)
                break;
        if (ml) {
            if (entry) {
                // The newest object becomes the head. After A and then B register for one message,
                // the list is B, A and track_rewire sets e_o to B.
                entry->next = ml->ml_obj;
                ml->ml_obj = entry;
            }
        } else {
            ml = new_registration(message, nullptr, dt, entry);
            if (!ml) {
                if (entry)
                    freebytes(entry, sizeof(t_olist));
                return;
            }
            ml->ml_next = track->tr_messageList;
            track->tr_messageList = ml;
        }
    }
    track_rewire(track, ml);
}

void message_patcherRegister(t_symbol *message, t_symbol *type, t_object *obj, t_symbol *objname,
                             t_patcher *p)
{
    // A patcher for which no track is found is passed over silently.
    if (t_tltrack *t = track_of(p))
        message_register(message, type, obj, objname, t);
}

void message_unregister(t_symbol *message, t_symbol *, t_object *obj, t_symbol *objname, t_tltrack *track)
{
    if (!message || !is_track(track))
        return;
    // An empty name becomes null, which matches the first registration of the message whatever its
    // name.
    if (is_empty_symbol(objname))
        objname = nullptr;
    // Points at the link rather than at the registration, so the first one and later ones are
    // unlinked in the same way.
    t_messagelist **where = &track->tr_messageList;
    for (; *where; where = &(*where)->ml_next) {
        t_messagelist *ml = *where;
        if (ml->ml_name == message && (!objname || ml->ml_objName == objname))
            break;
    }
    t_messagelist *ml = *where;
    if (!ml)
        return;
    // Removes one entry at most, so an object registered twice stays in the list once.
    for (t_olist **o = &ml->ml_obj; *o; o = &(*o)->next)
        if ((*o)->obj == obj) {
            t_olist *gone = *o;
            *o = gone->next;
            freebytes(gone, sizeof(t_olist));
            break;
        }
    if (!ml->ml_obj) {
        *where = ml->ml_next;
        // Has to run before the registration is freed, since it reads the message and name from
        // it.
        track_unwire(track, ml, obj);
        freebytes(ml, sizeof(t_messagelist));
    } else {
        // Events may still point at the entry just freed, so they are given the new head. With B
        // removed from B, A, e_o becomes A.
        track_rewire(track, ml);
    }
}

void message_patcherUnregister(t_symbol *message, t_symbol *type, t_object *obj, t_symbol *objname,
                               t_patcher *p)
{
    if (t_tltrack *t = track_of(p))
        message_unregister(message, type, obj, objname, t);
}

} // extern "C"
