// The timeline's records: the timeline (a patcher subclass: its record begins with a whole
// patcher), its tracks, the end-of-event clocks, and the registries of actions, data types and
// editors. Events and registrations are in include/qib/qib_timeline.h.
//
// Threads: main thread, except what a play pass touches on the thread that runs clocks (the
// play fields, the tracks' next events and end-clock lists, the redraw flags, which are atomic).
#pragma once

#include <atomic>
#include <cstdint>

#include <qib/qib.h>
#include <qib/qib_timeline.h>

#include "patcher/patcher.h"
#include "toolkit/textedit.h"

struct _linkthing;
struct _looppt;

// A one-shot call with its own clock: the end of a playing event, kept on its track's circular
// list (the head is the track's embedded tr_linkThing).
typedef struct _linkthing {
    t_tinyobject l_ob;
    void *l_thing; // second argument of the call (the track, for event ends)
    t_clock *l_clock;
    void *l_who; // first argument: an event
    void *l_arg;
    method l_fn; // (who, thing, arg)
    struct _linkthing *l_prev, *l_next;
    int32_t l_logical; // the delay, ms
    int32_t l_start;   // timeline time when made (with flag 4: scheduler time)
    t_timeline *l_tl;
    short l_flags; // 1 drop on stop, 2 call when flushed or early, 4 absolute
} t_linkthing;

enum : short { kLinkDropOnStop = 1, kLinkCallEarly = 2, kLinkAbsolute = 4 };

typedef struct _looppt {
    int32_t l_begining;
    int32_t l_end;
    int32_t l_repetionCount;
    struct _looppt *l_nextLoop;
} t_looppt;

// An icon drawing method: (rectangle).
typedef void (*t_tlicon)(t_rect *r);

struct _tltrack {
    t_object tr_ob;
    t_symbol *tr_name;
    int32_t tr_number;
    char tr_function;
    int32_t tr_sample;
    t_symbol *tr_tag;
    int32_t tr_dataMin;
    int32_t tr_dataMax;
    float tr_dataScale;
    int32_t tr_outletIndex;
    t_event *tr_newestEvent;
    short tr_mode; // 1 selected, 2 name editing, 3 events selected, 4 one event edited, 9 dormant, 10 playing
    short tr_saveMode;
    t_timeline *tr_parent;
    t_wind *tr_wind;
    char tr_inColor;
    char tr_preview;
    char tr_mute;
    char tr_solo;
    char tr_spooled;
    char tr_active;
    char tr_high;
    char tr_visible;
    t_rect tr_textPane;
    t_rect tr_nameBox;
    t_rect tr_numberBox;
    t_rect tr_actionIconBox;
    t_rect tr_padlockBox;
    t_rect tr_editBox;
    short *tr_divider;
    int32_t tr_selStart, tr_selEnd;
    t_rect tr_selectionBox;
    int32_t tr_selCount;
    void *tr_selRgn; // the window side's region of the selected frames, or null
    t_point tr_selDelta;
    int32_t tr_selBufStartTime;
    int32_t tr_downTime;
    t_point tr_selDown, tr_prevDown, tr_mouseDown;
    char tr_autoScrolling;
    char tr_nameInited;
    short tr_vol;
    t_symbol *tr_actionName;
    t_tlicon tr_actionIcon;
    short tr_actionType; // 1 built-in, 2 external class, 3 patcher, 0 the patcher went away
    t_messagelist *tr_messageList;
    t_object *tr_action;
    short tr_editMode; // 0 editable, 2 locked
    char tr_editable;
    short tr_prevOffset;
    short tr_vOffset;
    short tr_height;
    short tr_expandedHeight;
    t_event *tr_nextEvent;
    t_event *tr_event;
    t_event *tr_targetEvent;
    int32_t *tr_currentTime;
    int32_t tr_oldPix;
    char tr_showTimeBar;
    int32_t *tr_timeOffset;
    int32_t *tr_displayTime;
    t_looppt *tr_loops, *tr_currentLoop;
    std::atomic<int16_t> tr_updflags;
    char tr_invalid;
    char tr_located;
    char tr_unused1, tr_unused2;
    int32_t tr_updEnd;
    t_rect tr_updRect;
    t_event *tr_updateList;
    t_linkthing tr_linkThing; // head of the pending end clocks
    qib::te::Record *tr_teh;  // the name editing record, or null
    t_object *tr_saveThing;
    t_tltrack *tr_upd;
    t_tltrack *tr_next;
    void *tr_extraThing;
};

struct _timeline {
    t_patcher tl_p;
    t_outlet **tl_outlet;
    int32_t tl_outletCount;
    t_symbol *tl_instanceName;
    short tl_mode;
    short tl_playMode; // 0 idle, 7 playing
    short tl_saveMode;
    short tl_vol;
    int32_t tl_timeSelectionBegin;
    int32_t tl_timeSelectionEnd;
    t_wind *tl_wind;
    int32_t tl_hScrollMax;
    int32_t tl_vScrollMax;
    t_point tl_offset;
    t_point tl_mouseDown;
    t_point tl_oldIdle;
    int32_t tl_trackCount;
    t_tltrack *tl_track;
    int32_t tl_soloCount;
    int32_t tl_loopTo;
    t_clock *tl_clock;
    int32_t tl_currentTime;
    int32_t tl_timeOffset;
    short tl_oldPix;
    short tl_oldXor;
    int32_t tl_maxTime;
    int32_t tl_pageScroll;
    int32_t tl_firstTrack;
    int32_t tl_displayTime;
    t_rect tl_whatToInvert;
    t_rect tl_timePane;
    t_rect tl_menuPane;
    t_rect tl_timeStrip;
    short tl_trackBottom;
    short tl_divider;
    char tl_saveWithPatcher;
    char tl_inColor;
    char tl_showMute;
    char tl_autoPlayScroll;
    float tl_pixPerMS;
    int32_t tl_timeScale;
    int32_t tl_zoomLevel;
    int32_t tl_timeFormat; // 0 ms, 1 beats, 2 frames
    int32_t tl_unitsPerSec;
    int32_t tl_msPerMaj;
    int32_t tl_minorPerMaj;
    short tl_majorTickLength;
    short tl_minorTickLength;
    t_binbuf *tl_selBuffer;
    t_tltrack *tl_targetTrack;
    t_object *tl_saveThing;
    short tl_clockMode;
    std::atomic<int16_t> tl_updflags;
    t_qelem *tl_updclock;
    int32_t tl_whenupd;
    t_tltrack *tl_updateList;
    t_symbol *tl_setclock;
    t_box *tl_newobj;
    void *tl_proxy;
    int32_t tl_inReceive;
    int32_t tl_locateRequest;
    t_qelem *tl_scrollQelem;
    char tl_scheduling;
    char tl_tracking;
    short tl_unused2;
    char tl_message[60];
    int32_t tl_oldTime;
    int32_t tl_displaysize;
    int32_t tl_scrollfactor;
};

// One registered action: a built-in kind of track, an external class or a patcher file.
typedef struct _action {
    struct _action *ac_next;
    t_tlicon ac_icon;
    void *ac_class;
    t_symbol *ac_name;
    short ac_vol;
    short ac_type; // 1 built-in, 2 external class, 3 patcher
    bool ac_auto;
} t_action;

struct _editor {
    t_symbol *ed_name;
    t_editor_newfn ed_newFN;
    t_editor_menufn ed_menuFN;
    t_editor_updatefn ed_updateFN;
    t_datatype *ed_dataType;
    t_editor *ed_next;
};

struct _datatype {
    t_symbol *dt_name;
    int32_t dt_editCount;
    t_editor *dt_edit;
    t_datatype *dt_next;
};

// The dummy box that is a timeline patcher's one box.
struct t_timebomb {
    t_box t_box_;
};

enum : short {
    kActionBuiltIn = 1,
    kActionExternal = 2,
    kActionPatcher = 3,
};

enum : short {
    kTlModeIdle = 0,
    kTlModeTrackEdit = 1,
    kTlModeSetTime = 2,
    kTlModeDragTime = 3,
    kTlModeTracksSelected = 4,
    kTlModeNewTrack = 5,
    kTlModeLoopSelect = 6,
};

enum : short {
    kTrModeIdle = 0,
    kTrModeSelected = 1,
    kTrModeName = 2,
    kTrModeEvents = 3,
    kTrModeEvent = 4,
    kTrModeDormant = 9,
    kTrModePlaying = 10,
};

constexpr short kTlPlaying = 7;
