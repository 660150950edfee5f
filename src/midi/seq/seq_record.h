// The sequence record shared by seq and follow: timed MIDI events in blocks of sixteen, the
// player's and the recorder's positions, and the modes. The file readers and writers fill and walk
// the same record. Thread: the main thread, or the timer thread when overdrive runs clocks there.
#pragma once

#include <cstdint>

#include <qib/qib.h>

namespace qib::midi {

// One event: milliseconds since the previous event at normal speed, and the status byte with up to
// two data bytes (or up to four bytes of a system-exclusive message). A first byte of 0xFE makes a
// filler, which only carries time.
struct msevt {
    uint16_t e_time;
    unsigned char e_shit[4];
};

inline constexpr unsigned char kFiller = 0xFE;
inline constexpr int kBlockEvents = 16;
inline constexpr uint32_t kMaxEventTime = 65535;

// Blocks are filled in order; only the last block may be partly filled.
struct msblock {
    msblock *b_next;
    msevt b_e[kBlockEvents];
};

struct t_midiseq {
    t_object t_ob;
    msblock t_block;      // the first block, inside the object
    long t_ninlast;       // events used in the last block
    ::t_outlet *t_outlet; // MIDI bytes
    ::t_outlet *t_endout; // bang when playing ends (none in follow)
    msblock *t_curblk;
    msevt *t_lastinblk; // end of the current block's valid events (end of the block while recording)
    msevt *t_nextev;    // next event to play, or the next free slot while recording
    double t_curtime;   // time of the last status byte recorded
    long t_scoretime;   // sum of the times of the events reached while playing
    long t_tickcount;   // ticks since "start" in tick mode
    long t_ticktime;    // scheduler time of the last tick, whole ms
    double t_timelim;   // 0 free-running; in tick mode -1 until the second tick, then the horizon
    long t_rpers;       // rate: an event waits e_time * t_rpers / 1024 (1024 is normal speed)
    ::t_clock *t_clock;
    unsigned char t_shit[4]; // the message being assembled while recording
    double t_ontime;         // time of the last recorded event; while reading, of a pending sysex
    t_symbol *t_sym;         // the file name argument
    short t_vol;             // path of the patcher the object was made in
    unsigned char t_play, t_record, t_follow;
    unsigned char t_dirty;
    unsigned char t_sysex; // inside a system-exclusive message
    unsigned char t_nchar; // bytes of the current message gathered so far
    unsigned char t_messlength;
    unsigned char t_filecmd; // 0 read, 1 write
    unsigned char t_external;
    unsigned t_playgen; // counts starts and stops, so the player can tell it was restarted meanwhile
};

// Lengths of the messages of the system status bytes 0xF0-0xFF, by low nibble, as MIDI 1.0 has
// them: the quarter frame (F1) and the song select (F3) carry one data byte, the song position (F2)
// two; the undefined F4 and F5, the tune request and the real-time bytes stand alone.
inline constexpr unsigned char s_midiseq_messf[16] = {0, 2, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// An empty sequence positioned at its first event (the object's other fields are left alone).
void midiseq_initblocks(t_midiseq *x);
// Frees every block but the first, positions at the start, no events; playing, recording and
// following end without output.
void midiseq_clear(t_midiseq *x);
// Frees every block but the first (for the free function).
void midiseq_freeblocks(t_midiseq *x);
// Appends one event at the recording position t_nextev; past the end of a block a new block is
// made and linked. The event is stored as given (its time must fit 16 bits). False when there was
// no memory for a new block (the event is dropped after a console line).
bool midiseq_insevent(t_midiseq *x, const msevt &e);
// Appends an event of any length of time: fillers of 65,535 ms first while the time does not
// fit, then the event with the rest. False when the event could not be stored.
bool midiseq_addtimed(t_midiseq *x, uint64_t ms, const unsigned char bytes[4]);
// Moves the position to the first free slot after the last event (for appending).
void midiseq_toend(t_midiseq *x);
// Positions the player at the first event: t_curblk, t_nextev, t_lastinblk.
void midiseq_rewind(t_midiseq *x);
// Number of events in the whole sequence.
long midiseq_count(const t_midiseq *x);
// Whether t_nextev points at a stored event of t_curblk. A position left over from before the
// sequence was cleared or read again may point past the events; players check this.
inline bool midiseq_at_event(const t_midiseq *x)
{
    const msblock *b = x->t_curblk;
    const long n = b->b_next ? kBlockEvents : x->t_ninlast;
    const auto p = reinterpret_cast<uintptr_t>(x->t_nextev);
    const auto first = reinterpret_cast<uintptr_t>(b->b_e);
    return p >= first && p < first + static_cast<uintptr_t>(n) * sizeof(msevt);
}
// Whether the sequence holds no event.
inline bool midiseq_empty(const t_midiseq *x) { return midiseq_count(x) == 0; }

// Calls f(const msevt &) for every event from the first, in order.
template <class F> void midiseq_each(const t_midiseq *x, F &&f)
{
    for (const msblock *b = &x->t_block; b; b = b->b_next) {
        const long n = b->b_next ? kBlockEvents : x->t_ninlast;
        for (long i = 0; i < n; ++i)
            f(b->b_e[i]);
    }
}

} // namespace qib::midi
