// The built-in event editors' records: number events ("int", "float") and message and marker
// events ("message", "list", "marker"). Their data side (making an event from its line, saving
// it, playing it) is in this folder; drawing and editing are added by the window side.
#pragma once

#include "timeline/timeline.h"

namespace qib::tl {

struct t_inumber {
    t_event n_event;
    t_atom *n_val;                // the value (points at n_value while the event has no number box)
    t_atom n_value, n_min, n_max; // A_NOTHING: no limit
    short n_flags;                // display flags: 0x1 minimum on, 0x2 maximum on
    void *n_box;                  // the number box the window shows, or null
};

struct t_messenger {
    t_event m_event;
    t_symbol *m_type; // "messenger" or "marker"
    te::Record *m_teh;
    t_atombuf *m_atombuf;
    t_symbol *m_start;
    unsigned short m_inset;
    unsigned short m_fsize;
    short m_fontindex;
    bool m_fixHeight;
    bool m_dtDisplay;
    bool m_textDirty;
    bool m_inColor;
};

void inumber_init();
void messenger_init();
void marker_init();
t_event *inumber_new(t_symbol *datatype, long argc, t_atom *argv);
t_event *inumber_menu(t_symbol *datatype, t_symbol *message, t_tltrack *track, t_object *, long time,
                      t_point pt, t_symbol *);
t_event *messenger_new(t_symbol *datatype, long argc, t_atom *argv);
t_event *marker_new(t_symbol *datatype, long argc, t_atom *argv);
t_event *messenger_menu(t_symbol *datatype, t_symbol *message, t_tltrack *track, t_object *, long time,
                        t_point pt, t_symbol *);
t_event *marker_menu(t_symbol *datatype, t_symbol *message, t_tltrack *track, t_object *, long time,
                     t_point pt, t_symbol *);
// The value and limits of a number event ([value, minimum, maximum]; limits kept only when their
// flag is on, integers turned into floats for a float value).
void enumber_setdata(t_inumber *x, const t_atom *value, const t_atom *min, const t_atom *max);
// The text of a message or marker event's atoms.
std::string messenger_text(const t_messenger *x);
// Replaces a message or marker event's atoms (the label follows the text).
void messenger_setatoms(t_messenger *x, long argc, const t_atom *argv);

} // namespace qib::tl
