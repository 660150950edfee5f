/*
 * Converts between raw MIDI bytes and ALSA sequencer events, and turns UTF-8 names into Mac Roman.
 * A codec holds two separate ALSA parsers, one per direction, plus a flag for incoming sysex, so a
 * message may span several calls and each stream needs its own codec. Initialisation has to come
 * before encoding or decoding; freeing clears the parser pointers, after which both directions
 * yield nothing except sysex, which bypasses the parser.
 */
#include "alsaseq_codec.h"

#include <errno.h>
#include <string.h>

#include "alsaseq_lib.h"

#define ENCODER_BUFFER 256

int aq_codec_init(t_aq_codec *c)
{
    int err;
    memset(c, 0, sizeof *c);
    if (aq_lib_open(NULL) != 0)
        return -ENOENT;
    if ((err = snd_midi_event_new(ENCODER_BUFFER, &c->enc)) < 0)
        return err;
    if ((err = snd_midi_event_new(ENCODER_BUFFER, &c->dec)) < 0) {
        /* Undo the first allocation, so that a failed init leaves nothing for the caller to free. */
        snd_midi_event_free(c->enc);
        c->enc = NULL;
        return err;
    }
    snd_midi_event_no_status(c->dec, 1); /* every packet carries its status */
    return 0;
}

void aq_codec_free(t_aq_codec *c)
{
    if (c->enc)
        snd_midi_event_free(c->enc);
    if (c->dec)
        snd_midi_event_free(c->dec);
    c->enc = c->dec = NULL;
}

long aq_encode(t_aq_codec *c, const unsigned char *bytes, long n,
               void (*emit)(const snd_seq_event_t *ev, void *arg), void *arg)
{
    long i, events = 0;
    if (!c->enc || !bytes)
        return 0;
    for (i = 0; i < n; ++i) {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        /* The result is 1 only on the byte that completes an event: 90 3C 40 emits once, at 40,
           and a following 3E 40 emits again through running status. */
        if (snd_midi_event_encode_byte(c->enc, bytes[i], &ev) == 1 && ev.type != SND_SEQ_EVENT_NONE) {
            if (emit)
                emit(&ev, arg);
            ++events;
        }
    }
    return events;
}

long aq_decode(t_aq_codec *c, const snd_seq_event_t *ev, unsigned char *out, long size,
               const unsigned char **bytes, int *cont)
{
    long n;
    *cont = 0;
    *bytes = out;
    if (ev->type == SND_SEQ_EVENT_SYSEX) {
        const unsigned char *p = (const unsigned char *)ev->data.ext.ptr;
        n = (long)ev->data.ext.len;
        if (!p || n <= 0)
            return 0;
        *cont = c->in_sysex && p[0] != 0xF0;
        /* Set after the continuation test, which needs the previous piece's state. For F0 01, then
           02 03, then 04 F7, cont is 0, 1, 1 and the flag ends at 0. */
        c->in_sysex = p[n - 1] != 0xF7;
        *bytes = p;
        return n;
    }
    if (!c->dec)
        return 0;
    n = snd_midi_event_decode(c->dec, out, size, ev);
    if (n == -ENOMEM)
        return -1;
    if (n < 0)
        return 0; /* not a MIDI message (port and client announcements, ...) */
    /* Realtime bytes, F8 and up, may arrive in the middle of a sysex, so they leave the flag
       alone. */
    if (n > 0 && out[0] < 0xF8)
        c->in_sysex = 0; /* any other message ends a sysex that never finished */
    return n;
}

/* Mac Roman 0x80-0xFF as Unicode code points. */
static const unsigned short kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

static char to_macroman(unsigned long cp)
{
    int i;
    if (cp < 0x20 || cp == 0x7F)
        return ' ';
    if (cp < 0x80)
        return (char)cp;
    for (i = 0; i < 128; ++i)
        if (kMacRoman[i] == cp)
            return (char)(0x80 + i);
    return '?';
}

void aq_utf8_to_macroman(const char *in, char *out, size_t size)
{
    const unsigned char *p = (const unsigned char *)(in ? in : "");
    size_t o = 0;
    if (!size)
        return;
    /* Each character becomes one byte, so a long name is cut between characters, with room kept
       for the final zero. */
    while (*p && o + 1 < size) {
        unsigned long cp = *p;
        int more = 0, i;
        if (cp >= 0xF0 && cp < 0xF8) {
            cp &= 0x07;
            more = 3;
        } else if (cp >= 0xE0) {
            cp &= 0x0F;
            more = 2;
        } else if (cp >= 0xC0) {
            cp &= 0x1F;
            more = 1;
        } else if (cp >= 0x80) {
            cp = 0xFFFD; /* a stray continuation byte */
        }
        ++p;
        for (i = 0; i < more; ++i) {
            /* The offending byte is not consumed and starts the next character: C3 41 gives "?A".
               The terminating zero fails this test too. */
            if ((*p & 0xC0) != 0x80) {
                cp = 0xFFFD; /* cut short: never read past the end */
                break;
            }
            /* For C3 A9, 03 shifted by six bits plus 29 gives E9, found at table index 14, hence
               8E. */
            cp = (cp << 6) | (*p++ & 0x3F);
        }
        out[o++] = to_macroman(cp);
    }
    out[o] = 0;
}
