// One input for the alsaseq driver's codec: the bytes as an outgoing stream through the encoder,
// every event it gives decoded again, a sysex event made of the bytes decoded, and the bytes as a
// port name converted to Mac Roman into a buffer of a size the input chooses. Shared by the
// libFuzzer target and the replay test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "../plugins/mididrivers/alsaseq_codec.h"

inline void alsaseq_fuzz_one(const std::uint8_t *data, std::size_t size)
{
    t_aq_codec c;
    if (aq_codec_init(&c) != 0)
        return;
    aq_encode(
        &c, data, long(size),
        [](const snd_seq_event_t *ev, void *arg) {
            unsigned char buf[16];
            const unsigned char *bytes = nullptr;
            int cont = 0;
            aq_decode(static_cast<t_aq_codec *>(arg), ev, buf, sizeof buf, &bytes, &cont);
        },
        &c);
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    ev.type = SND_SEQ_EVENT_SYSEX;
    std::string copy(reinterpret_cast<const char *>(data), size);
    ev.data.ext.len = static_cast<unsigned>(size);
    ev.data.ext.ptr = copy.data();
    unsigned char buf[16];
    const unsigned char *bytes = nullptr;
    int cont = 0;
    aq_decode(&c, &ev, buf, sizeof buf, &bytes, &cont);
    aq_codec_free(&c);
    std::string name(reinterpret_cast<const char *>(data), size); // ends at its first NUL
    char out[64];
    std::size_t room = size ? 1 + data[0] % sizeof out : sizeof out;
    aq_utf8_to_macroman(name.c_str(), out, room);
}
