// The alsaseq driver's codec needs no device: bytes to sequencer events and back, running
// status, sysex in pieces, names in Mac Roman. The live loop through a client of the test's own
// runs only where the sequencer device exists.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#if QIB_HAVE_ALSA
#include "alsaseq_codec.h"
#include "../../fuzz/alsaseq_fuzz.h"

namespace {

// Collects each event that aq_encode hands to its callback. The copy is shallow, so an event whose
// data sits behind a pointer must not be decoded after this returns; the tests use it for short
// messages, whose values lie in the event itself.
std::vector<snd_seq_event_t> encode(t_aq_codec &c, std::vector<unsigned char> b)
{
    std::vector<snd_seq_event_t> out;
    aq_encode(
        &c, b.data(), long(b.size()),
        [](const snd_seq_event_t *ev, void *arg) {
            // The lambda captures nothing, so the vector reaches it through arg, the last
            // parameter of aq_encode.
            static_cast<std::vector<snd_seq_event_t> *>(arg)->push_back(*ev);
        },
        &out);
    return out;
}

// Turns one event back into bytes. The message is read through the pointer that aq_decode sets,
// not through buf, and is copied because buf ends with this call. A result of zero or less gives
// an empty vector, so a caller can't tell a failure from an event without bytes.
std::vector<unsigned char> decode(t_aq_codec &c, const snd_seq_event_t &ev, int *cont = nullptr)
{
    unsigned char buf[64];
    const unsigned char *bytes = nullptr;
    int k = 0;
    long n = aq_decode(&c, &ev, buf, sizeof buf, &bytes, &k);
    if (cont)
        *cont = k;
    return n > 0 ? std::vector<unsigned char>(bytes, bytes + n) : std::vector<unsigned char>{};
}

// Holds one codec for the length of a test. A failed init is reported with EXPECT, since ASSERT
// can't return from a constructor, so the test body still runs.
struct Codec {
    t_aq_codec c{};
    Codec() { EXPECT_EQ(aq_codec_init(&c), 0); }
    ~Codec() { aq_codec_free(&c); }
};

} // namespace

TEST(midi_alsaseq, ChannelMessagesGoThereAndBack)
{
    Codec k;
    // One message for each of the seven channel statuses, then a real-time byte, which has neither
    // channel nor data. 0xE5 0 64 is the bend centre: 64 * 128 + 0 = 8192.
    const std::vector<std::vector<unsigned char>> messages = {{0x90, 60, 100}, {0x80, 60, 0}, {0xA3, 61, 5},
                                                              {0xB1, 7, 127},  {0xC2, 12},    {0xD0, 44},
                                                              {0xE5, 0, 64},   {0xF8}};
    // The messages share one codec, so state left by one of them would show up as a wrong result
    // in the next.
    for (const auto &m : messages) {
        auto evs = encode(k.c, m);
        ASSERT_EQ(evs.size(), 1u) << int(m[0]);
        EXPECT_EQ(decode(k.c, evs[0]), m) << int(m[0]);
    }
}

TEST(midi_alsaseq, RunningStatusBytesMakeWholeMessages)
{
    Codec k;
    // Seven bytes with one status: 0x90 60 100 is whole, then 62 90 and 64 0 each borrow the 0x90,
    // which makes three events.
    auto evs = encode(k.c, {0x90, 60, 100, 62, 90, 64, 0});
    ASSERT_EQ(evs.size(), 3u);
    EXPECT_EQ(decode(k.c, evs[1]), (std::vector<unsigned char>{0x90, 62, 90}))
        << "each packet has its status";
    EXPECT_EQ(decode(k.c, evs[2])[0] & 0xF0,
              0x90 & 0xF0); // note-on with velocity 0 may come back as either form
}

TEST(midi_alsaseq, SysexPiecesAreMarkedAsContinuations)
{
    Codec k;
    std::vector<unsigned char> sx(600, 0x11);
    sx.front() = 0xF0;
    sx.back() = 0xF7;
    // A sysex event points into the encoder's buffer: it is decoded as it comes, as the driver
    // sends it at once.
    struct Seen {
        // The same codec encodes and decodes here, so decoding happens while aq_encode is still in
        // the middle of the message.
        t_aq_codec *dec;
        std::vector<unsigned char> joined;
        std::vector<int> conts;
    } seen{&k.c, {}, {}};
    aq_encode(
        &k.c, sx.data(), long(sx.size()),
        [](const snd_seq_event_t *ev, void *arg) {
            auto *s = static_cast<Seen *>(arg);
            int cont = -1;
            auto b = decode(*s->dec, *ev, &cont);
            s->conts.push_back(cont);
            s->joined.insert(s->joined.end(), b.begin(), b.end());
        },
        &seen);
    ASSERT_GE(seen.conts.size(), 2u) << "longer than the encoder's buffer";
    for (size_t i = 0; i < seen.conts.size(); ++i)
        EXPECT_EQ(seen.conts[i], i == 0 ? 0 : 1) << "piece " << i;
    // Equal bytes prove that no piece was lost, repeated or reordered, and that 0xF0 and 0xF7
    // occur only at the two ends.
    EXPECT_EQ(seen.joined, sx);
    // The 0xF7 closed the sysex, so the next message must count as a fresh start and not as
    // another piece.
    auto after = encode(k.c, {0x90, 1, 2});
    int cont = -1;
    decode(k.c, after[0], &cont);
    EXPECT_EQ(cont, 0);
}

TEST(midi_alsaseq, EventsThatAreNoMidiGiveNoBytes)
{
    Codec k;
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    ev.type = SND_SEQ_EVENT_PORT_START;
    EXPECT_TRUE(decode(k.c, ev).empty());
    // The type is sysex but the length is zero and the pointer null, so there is nothing to read.
    ev.type = SND_SEQ_EVENT_SYSEX;
    ev.data.ext.len = 0;
    ev.data.ext.ptr = nullptr;
    EXPECT_TRUE(decode(k.c, ev).empty());
}

TEST(midi_alsaseq, NamesBecomeMacRoman)
{
    // A two-byte or three-byte character becomes one byte, a tab becomes a space, a character that
    // Mac Roman lacks becomes a single "?", and so does a sequence cut off at the end.
    struct Case {
        const char *utf8;
        const char *roman;
    } cases[] = {{"Plain 1", "Plain 1"},    {"Caf\xC3\xA9", "Caf\x8E"}, {"\xE2\x82\xAC uro", "\xDB uro"},
                 {"tab\there", "tab here"}, {"\xE4\xB8\xAD", "?"},      {"cut \xC3", "cut ?"}};
    for (const Case &c : cases) {
        char out[64];
        aq_utf8_to_macroman(c.utf8, out, sizeof out);
        EXPECT_STREQ(out, c.roman) << c.utf8;
    }
    // Four bytes hold three characters and the terminator, so "abcdef" is cut to "abc".
    char small[4];
    aq_utf8_to_macroman("abcdef", small, sizeof small);
    EXPECT_STREQ(small, "abc");
}

TEST(midi_alsaseq, MalformedInputIsReadSafely)
{
    // Truncated messages, stray data bytes, sysex without its end, and broken UTF-8, as the fuzz
    // target feeds them; under the sanitizers any read past a buffer fails here.
    const std::vector<std::string> inputs = {"",
                                             "\x90",
                                             "\x90\x40",
                                             "\x40\x41\x42",
                                             "\xF0\x01\x02",
                                             "\xF7\xF7\xF0",
                                             "\xE0\xFF\xFF",
                                             std::string(1000, '\xF0'),
                                             std::string(700, '\x7F'),
                                             "\xC3",
                                             "\xF4\x8F\xBF",
                                             "\xFF\xFE\xFD"};
    for (const std::string &in : inputs)
        alsaseq_fuzz_one(reinterpret_cast<const std::uint8_t *>(in.data()), in.size());
    // The fixed seed makes the noise the same on each run. The bytes come from bit 16 upwards
    // because the low bits of such a generator repeat after short periods.
    unsigned seed = 7;
    std::vector<std::uint8_t> noise(512);
    for (int round = 0; round < 200; ++round) {
        for (auto &b : noise)
            b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
        // The lengths are even and grow from 0 in the first round to 398 in the last.
        alsaseq_fuzz_one(noise.data(), size_t(round) * 2 % noise.size());
    }
}

TEST(midi_alsaseq, LiveLoopThroughASecondClient)
{
    // Both directions are checked because the clients below are opened duplex.
    if (access("/dev/snd/seq", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no /dev/snd/seq on this machine: the live loop needs the ALSA sequencer";
    snd_seq_t *a = nullptr, *b = nullptr;
    ASSERT_EQ(snd_seq_open(&a, "default", SND_SEQ_OPEN_DUPLEX, 0), 0);
    ASSERT_EQ(snd_seq_open(&b, "default", SND_SEQ_OPEN_DUPLEX, 0), 0);
    int out = snd_seq_create_simple_port(a, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                         SND_SEQ_PORT_TYPE_APPLICATION);
    int in = snd_seq_create_simple_port(b, "in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                        SND_SEQ_PORT_TYPE_APPLICATION);
    // The subscription has to exist before the event is sent, since the event is addressed to the
    // subscribers of the port and not to a named client.
    ASSERT_EQ(snd_seq_connect_to(a, out, snd_seq_client_id(b), in), 0);
    Codec k;
    auto evs = encode(k.c, {0x91, 64, 33});
    ASSERT_EQ(evs.size(), 1u);
    // The encoder fills in only the message, so the sender adds the routing: source port, all
    // subscribers, and delivery without a queue.
    snd_seq_ev_set_source(&evs[0], out);
    snd_seq_ev_set_subs(&evs[0]);
    snd_seq_ev_set_direct(&evs[0]);
    ASSERT_GE(snd_seq_event_output_direct(a, &evs[0]), 0);
    snd_seq_event_t *got = nullptr;
    // The client was opened in blocking mode, so this waits until the event arrives. The event
    // belongs to the library's input buffer, so it is decoded before b is closed.
    ASSERT_GE(snd_seq_event_input(b, &got), 0);
    EXPECT_EQ(decode(k.c, *got), (std::vector<unsigned char>{0x91, 64, 33}));
    snd_seq_close(a);
    snd_seq_close(b);
}

#else
// Keeps an entry in the test list for builds without ALSA, reported as skipped.
TEST(midi_alsaseq, Codec) { GTEST_SKIP() << "built without libasound2-dev: the alsaseq driver is not built"; }
#endif
