/* The alsaseq driver's codec: MIDI bytes to sequencer events and back, kept apart from the
 * sequencer itself so that it is tested without a device. */
#ifndef ALSASEQ_CODEC_H
#define ALSASEQ_CODEC_H

#include <alsa/asoundlib.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct aq_codec {
    snd_midi_event_t *enc; /* bytes to events, with running status and sysex */
    snd_midi_event_t *dec; /* events to bytes, always with a status byte */
    int in_sysex;          /* incoming: a sysex piece arrived without its 0xF7 */
} t_aq_codec;

/* 0, or a negative ALSA error. */
int aq_codec_init(t_aq_codec *c);
void aq_codec_free(t_aq_codec *c);

/* Feeds outgoing bytes; calls emit for each event they complete (a sysex longer than the
 * encoder's buffer comes out in pieces). Answers the number of events emitted. */
long aq_encode(t_aq_codec *c, const unsigned char *bytes, long n,
               void (*emit)(const snd_seq_event_t *ev, void *arg), void *arg);

/* One incoming event to the bytes of one packet. Answers the byte count (0 for events that are
 * no MIDI message, -1 when `size` is too small) and sets *cont when the packet continues a sysex
 * message begun in an earlier event. A sysex event's bytes are handed out in place: *bytes then
 * points into the event, else into out. */
long aq_decode(t_aq_codec *c, const snd_seq_event_t *ev, unsigned char *out, long size,
               const unsigned char **bytes, int *cont);

/* A port or client name from UTF-8 to Mac Roman, into out (size bytes, always ended); characters
 * Mac Roman lacks become '?', and control characters a space. */
void aq_utf8_to_macroman(const char *in, char *out, size_t size);

#ifdef __cplusplus
}
#endif

#endif
