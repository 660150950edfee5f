/* qib plug-in interface: MIDI driver plug-ins and the MIDI system they talk to.
 *
 * A driver is an object class of its own in a bundle of the "mididrivers" folder. Its object
 * begins with t_sysmididriver. The system sends it "mididriverinfo" (fill in the header; a
 * driver that leaves d_available 0 is freed), "setup" (make the ports with sysmidi_createport),
 * "openports", "portenable", "createinport"/"createoutport", "deleteinport"/"deleteoutport",
 * "saveprefs", "setupdialog", "suspend", "resume", "stop", and the messages relayed by
 * "#SM driver ...".
 *
 * Threads: ports are made, changed and removed on the main thread. sysmidi_enqbigpacket may be
 * called from any thread: it copies the bytes into the input ring and never blocks behind the
 * reader. d_sendmethod is called on the thread of the sending object.
 */
#ifndef QIB_MIDI_H
#define QIB_MIDI_H

#include <stdint.h>

#include "qib_types.h"

QIB_EXTERN_C_BEGIN

struct sysmididriver;

/* The input parser's state of one port. */
typedef struct midistate {
    int32_t arg1;
    int32_t midicmd; /* bits 4-6 of the last status byte */
    int32_t chan;    /* low nibble of the last status byte plus the port's channel offset */
    int32_t sysex;   /* 1 while a system-exclusive message passes */
    int32_t argc;
    int32_t miditime;
    int32_t gotbyte; /* -1 at creation */
    unsigned char *data;
} t_midistate;

/* One port, owned by the system's list of input or output ports. */
typedef struct midiportinfo {
    t_symbol *p_name;               /* compared as a symbol: case matters */
    struct sysmididriver *p_driver; /* the driver that owns it */
    int32_t p_refnum;               /* the driver's own reference */
    int16_t p_id;                   /* 0 means no port */
    int16_t p_abbrev;               /* 0 none, 1-26 for "a" to "z" */
    int16_t p_chanoffset;           /* added to a message's channel */
    char p_enabled;
    char p_dynamic;   /* made on request by "createinport" or "createoutport" */
    char p_permanent; /* written to the driver's settings file */
    char p_delete;    /* marked for removal by sysmidi_deletemarked */
    void *p_data1;    /* the driver's own words, zero at creation */
    int32_t p_data2;
    void *p_wait;
    t_midistate p_state;
} t_midiportinfo;

typedef void (*t_midisendmethod)(struct sysmididriver *x, t_midiportinfo *port, long count, long b1, long b2,
                                 long b3);

/* The header every driver object begins with. */
typedef struct sysmididriver {
    t_object d_ob;
    t_symbol *d_name;              /* one path component: names the settings file "midi@NAME.txt" */
    char d_available;              /* 0 after "mididriverinfo": the system frees the driver */
    char d_hastimer;               /* not read by the system */
    t_midisendmethod d_sendmethod; /* output: count 1 for a raw byte, 2 or 3 for a channel message */
    method d_bytesreceivedmethod;  /* not called by the system */
} t_sysmididriver;

/* Flags of sysmidi_createport. */
#define SYSMIDI_ENABLED 1
#define SYSMIDI_DYNAMIC 2
#define SYSMIDI_PERMANENT 4

/* Input: one MIDI message per packet (a status byte and its data, data under running status, a
 * real-time byte, or a system-exclusive piece). A nonzero contFlags marks a piece that continues
 * a message; it carries no time stamp. ts is scheduler time in milliseconds. A packet longer than
 * one ring record is split into a stamped record and continuation records. A negative length is
 * refused; when the ring is full the packet is dropped and counted. Any thread. */
QIB_API void sysmidi_enqbigpacket(t_midiportinfo *port, const unsigned char *data, double ts, long len,
                                  long contFlags);
QIB_API void sysmidi_enqpacket(t_midiportinfo *port, const unsigned char *data, double ts, short len,
                               short contFlags);

/* Ports. io nonzero means the input list. Main thread. */
QIB_API t_midiportinfo *sysmidi_createport(long id, long refnum, t_symbol *name, t_sysmididriver *driver,
                                           long io, long flags);
QIB_API void sysmidi_deletemarked(long io);
QIB_API void sysmidi_iterate(method fn, void *arg, long io); /* fn(port, arg) for every port */
QIB_API t_midiportinfo *sysmidi_idtoport(long id, long io);
QIB_API t_midiportinfo *sysmidi_data1toport(void *data, long io);
QIB_API long sysmidi_uniqueid(void);
QIB_API long sysmidi_numinports(void);
QIB_API long sysmidi_numoutports(void);
QIB_API t_symbol *sysmidi_indextoname(long index, long io);
/* The MIDI Setup window: opened or brought forward; its boxes filled again from the ports. */
QIB_API void sysmidi_setup(void);
QIB_API void sysmidi_setinputdata(void);
QIB_API void sysmidi_setoutputdata(void);
/* Copies the driver bundles into a "mididrivers" folder of the destination path and looks for
 * the MIDI Setup window's patchers (a standalone application's needs); 0 or -1 (reported). */
QIB_API short sysmidi_copysupport(short dstpath);

QIB_EXTERN_C_END

#endif
