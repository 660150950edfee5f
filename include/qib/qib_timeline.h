/* qib plug-in interface: the timeline's events, editors, message registrations and tracks.
 *
 * A timeline plays tracks of timed events to the objects of each track's action. An object made
 * inside an action patcher registers the messages it accepts (message_patcherRegister); an
 * editor plug-in registers the functions that make and draw the events of a data type
 * (editor_register). Every event record begins with t_event, filled by event_new; timelines
 * and tracks are opaque.
 *
 * Threads: main thread only, except event_schedule and event_spool, which an event's
 * "eventStart" may call on the thread that plays (event_spool then only marks the redraw).
 */
#ifndef QIB_TIMELINE_H
#define QIB_TIMELINE_H

#include "qib_kernel.h"
#include "qib_patcher.h"
#include "qib_window.h"

QIB_EXTERN_C_BEGIN

struct _timeline;
struct _tltrack;
struct _datatype;
struct _editor;
typedef struct _timeline t_timeline;
typedef struct _tltrack t_tltrack;
typedef struct _datatype t_datatype;
typedef struct _editor t_editor;

/* The box header of an event that has no box of its own. */
typedef struct _smallbox {
    union {
        t_object b_ob;
        struct {
            t_rect o_rect;
            int32_t b_magic;
        } o_size;
    } bx;
    unsigned int b_inlet : 1;
    unsigned int b_outlet : 1;
    unsigned int b_textdirty : 1;
    unsigned int b_drawfirstin : 1;
    unsigned int b_outline : 1;
    unsigned int b_drawn : 1;
    unsigned int b_spooled : 1;
    unsigned int b_growy : 1;
    unsigned int b_inset : 3;
    unsigned int b_selected : 1;
    unsigned int b_color : 4;
    unsigned int b_growboth : 1;
    unsigned int b_ignorelockclick : 1;
    unsigned int b_hidden : 1;
    unsigned int b_nogrow : 1;
    unsigned int b_hilited : 1;
    unsigned int b_pending : 1;
    unsigned int b_hiliteable : 1;
    unsigned int b_nofloatinsp : 1;
    unsigned int b_saveselect : 1;
    unsigned int b_undo : 2; /* the drag selection's mark */
    unsigned int b_bogus : 1;
    unsigned int b_checkinvis : 1;
    unsigned int b_visible : 1;
    unsigned int b_drawinlast : 1;
    unsigned int b_dynamic : 1;
    unsigned int b_temp2 : 1;
    unsigned int b_ignoreclick : 1;
    unsigned int b_background : 1;
    unsigned int b_transparent : 1;
    unsigned int b_clipaware : 1;
    unsigned int b_temp3 : 1;
    unsigned short b_fsize;
    short b_fontindex;
    int32_t b_temp;
} t_smallbox;

/* One object registered for a message, with its start and end methods. */
typedef struct _olist {
    t_object *obj;
    method start; /* (object, message symbol) */
    method end;   /* (object, message symbol) */
    struct _olist *next;
} t_olist;

/* One registration of a track: a message, its data type and the objects that take it. */
typedef struct _messagelist {
    t_olist *ml_obj;
    t_symbol *ml_objName; /* null: no name */
    t_symbol *ml_name;
    t_datatype *ml_type;
    struct _messagelist *ml_next;
} t_messagelist;

/* The common record every event begins with. e_rect's top and bottom are relative to the
 * track's top; its left and right are window x positions. */
typedef struct _event {
    t_object e_obj;
    t_smallbox *e_box; /* the editor's own box (a t_box) or a small box made by event_new */
    struct _event *e_upd;
    t_rect *e_rect;
    struct _event *e_next;
    t_tltrack *e_track;
    t_olist *e_assoc;
    t_object *e_o;
    t_symbol *e_label;
    int32_t e_start;
    int32_t e_duration;
    t_symbol *e_dataType;
    t_symbol *e_message;
    t_symbol *e_editor;
    t_editor *e_edit;
    int32_t e_eventID;
    void *e_thing;
    short e_wantOffset;
    char e_active;
    char e_preview;
    char e_constantWidth;
    char e_editable;
    char e_smallbox;
} t_event;

/* Flags of event_new. */
enum {
    EVENT_GROWY = 2,          /* the rectangle may grow vertically */
    EVENT_CONSTANTWIDTH = 16, /* the width does not follow the duration */
    EVENT_GROWBOTH = 32,
    EVENT_NOGROW = 128
};

/* An editor's three functions.
 * new: makes an event from a saved line; atoms are [track object, message, start, duration,
 *      top, bottom, the editor's own atoms...].
 * menu: makes an event at a time and place of the add-event menu (point relative to the
 *      track's top); data type, message, object and name are null without a registration.
 * update: draws the event; the rectangle is in window coordinates. */
typedef t_event *(*t_editor_newfn)(t_symbol *datatype, long argc, t_atom *argv);
typedef t_event *(*t_editor_menufn)(t_symbol *datatype, t_symbol *message, t_tltrack *track, t_object *first,
                                    long time, t_point pt, t_symbol *objname);
typedef void (*t_editor_updatefn)(t_event *e, t_rect *clip, long preview);

/* ---- Message registration ---- */
QIB_API void message_register(t_symbol *message, t_symbol *type, t_object *obj, t_symbol *objname,
                              t_tltrack *track);
QIB_API void message_patcherRegister(t_symbol *message, t_symbol *type, t_object *obj, t_symbol *objname,
                                     t_patcher *p);
QIB_API void message_unregister(t_symbol *message, t_symbol *type, t_object *obj, t_symbol *objname,
                                t_tltrack *track);
QIB_API void message_patcherUnregister(t_symbol *message, t_symbol *type, t_object *obj, t_symbol *objname,
                                       t_patcher *p);

/* ---- Editors ---- */
QIB_API void editor_register(t_symbol *datatype, t_symbol *name, t_editor_newfn newfn, t_editor_menufn menufn,
                             t_editor_updatefn updatefn);

/* ---- Events ---- */
QIB_API void event_new(t_event *e, t_tltrack *track, t_symbol *datatype, t_symbol *message, t_symbol *editor,
                       t_symbol *label, long start, long duration, long flags, t_box *box);
QIB_API void event_box(t_event *e, long top, long bottom);
QIB_API void event_save(t_event *e, t_atom *argv); /* fills the first nine atoms */
QIB_API short event_offsetRect(t_event *e);        /* answers the offset it moved by */
QIB_API void event_avoidRect(t_event *e, short dialog);
/* Calls fn(event, thing, arg) after delay ms on the track's list of pending ends. */
QIB_API void event_schedule(t_event *e, method fn, void *thing, void *arg, long delay, long flags);
QIB_API void event_spool(t_event *e);

/* ---- Tracks: drawing and time ---- */
QIB_API void track_clipBegin(t_tltrack *t, t_rect *clip);
QIB_API void track_clipEnd(t_tltrack *t);
QIB_API void *track_setport(t_tltrack *t); /* answers the previous port, or 0 */
QIB_API void track_drawTime(t_tltrack *t, long ms);
QIB_API long track_posToMS(t_tltrack *t, long x);

QIB_EXTERN_C_END

#endif
