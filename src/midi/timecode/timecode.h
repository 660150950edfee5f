// The time-code objects. There is no source or sink of MIDI time code yet: the box name "tcin"
// is registered but makes no object (it says so on the console), and the classes "timein" and
// "timeout" are built with their method tables but have no box name. The records and the small
// helpers below are what reading and sending time code will build on. Main thread.
#pragma once

#include <cstdint>

#include <qib/qib.h>

namespace qib::midi {

// The time-code input object.
// (The outlet and clock fields take the types' struct names: two fields share the types' names.)
struct t_tcin {
    t_object t_ob;
    struct outlet *t_outlet;
    struct outlet *t_ffout;
    struct outlet *t_statout;
    struct outlet *t_lockout;
    struct outlet *t_sysout;
    int32_t t_offset;
    uint32_t t_qf;
    uint32_t t_nibble[8]; // the quarter-frame nibbles, frames low first
    uint32_t t_bits;
    int16_t t_firstReceived;
    int16_t t_resolution;
    int16_t t_fps;
    unsigned char t_lock;
    unsigned char t_locknext;
    unsigned char t_expectingMTC;
    unsigned char t_clockOn;
    unsigned char t_enabled;
    unsigned char t_p;
    unsigned char t_abbrev;
    struct clock *t_clock;
};

struct t_timein {
    t_object m_ob;
    int16_t m_run;
    int16_t m_orphan;
    int16_t m_inRefNum;
    int16_t m_interval;
    int32_t m_time;
    int32_t m_ctime;
    int32_t m_ext;
    int16_t m_format;
    int16_t m_omsFormat;
    int16_t m_omsCurFormat;
    int16_t m_setFormat;
    int16_t m_prefer; // 1: bits, 2: quarter frames
    t_clock *m_clock;
    t_outlet *m_out[4];
};

struct t_timeout {
    t_object t_ob;
    int16_t t_orphan;
    int16_t t_outRefNum;
    int16_t t_format;
    int16_t t_omsFormat;
    int16_t t_omsCurFormat;
    int16_t t_setFormat;
    int16_t t_prefer;
    int16_t t_granularity;
    int32_t t_frames;
    int32_t t_secs;
    int32_t t_mins;
};

// Registers "tcin" with the box-name registry and builds the three classes. Once; later calls
// do nothing.
void timecode_init();

// The classes' method tables (entry 0 is the class entry), built on first use.
t_messlist *tcin_class();
t_messlist *timein_class();
t_messlist *timeout_class();

// The box constructor of "tcin": checks the box arguments as every MIDI object does ("tcin: bad
// argument") and answers no object.
void *tcin_new(t_symbol *s, long argc, t_atom *argv);
// "timein" [format] [interval]: a working object of the class, for whatever makes one.
t_timein *timein_new(long format, long interval);
// "timeout": answers no object.
void *timeout_new();

// Handling a time-code message, and following a port that appeared: nothing to do without input.
void tcin_doit(t_tcin *x);
void tcin_newport(t_tcin *x);
// The time the quarter-frame nibbles stand for, in bits.
uint32_t tcin_bits(const t_tcin *x);
// Lock lost: the lock flags cleared, the time unknown, the nibbles cleared.
void tcin_lostlock(t_tcin *x);
// The lock watchdog: lock lost, 0 out of the lock outlet, the clock unset.
void tcin_clock(t_tcin *x);
// Milliseconds to time code: nothing to send it to, so 0.
long timeout_msec2smpte(t_timeout *x, long ms);

// The format of the external time code (clock_getextfmt): 0, no time-code source exists.
short timecode_external_format();

} // namespace qib::midi
