// One fuzz input for the sequence-file readers. Shared by the libFuzzer target
// (fuzz/midifile_fuzz.cpp) and the replay test (tests/midi).
//
// The bytes are read as a MIDI file with its head, as the headerless track form and as the text
// form. Checks: every read leaves a well-formed sequence (the last block holds 0 to 16 events, the
// count agrees with the walk); what the MIDI reader read, written as a MIDI file and read again,
// gives the same events but for fillers; what the text reader read, written as text and read
// again, gives exactly the same events.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <qib/qib.h>

#include "midi/seq/seq_file.h"
#include "platform/host/headless/headless_host.h"

namespace qib::fuzz {

// One row an event: its time (0 when fillers are left out) and its four bytes; flat, so that a
// run costs one allocation however many events it reads.
using SeqEvents = std::vector<std::array<int, 5>>;

struct FuzzSeq {
    midi::t_midiseq x{};
    FuzzSeq() { midi::midiseq_initblocks(&x); }
    ~FuzzSeq() { midi::midiseq_freeblocks(&x); }
    FuzzSeq(const FuzzSeq &) = delete;
    FuzzSeq &operator=(const FuzzSeq &) = delete;
};

inline SeqEvents seq_events(const midi::t_midiseq &x, bool fillers)
{
    SeqEvents out;
    midi::midiseq_each(&x, [&](const midi::msevt &e) {
        if (fillers || e.e_shit[0] != midi::kFiller)
            out.push_back({static_cast<int>(fillers ? e.e_time : 0), e.e_shit[0], e.e_shit[1], e.e_shit[2],
                           e.e_shit[3]});
    });
    return out;
}

inline std::string seq_shape(const midi::t_midiseq &x)
{
    if (x.t_ninlast < 0 || x.t_ninlast > midi::kBlockEvents)
        return "last block holds " + std::to_string(x.t_ninlast) + " events";
    long walked = 0;
    midi::midiseq_each(&x, [&](const midi::msevt &) { ++walked; });
    if (walked != midi::midiseq_count(&x))
        return "the count differs from the walk";
    return "";
}

inline std::string midifile_one(const std::uint8_t *data, std::size_t size)
{
    std::string fault;
    for (bool headerless : {false, true}) {
        FuzzSeq a;
        midi::midiseq_readbytes(&a.x, "fuzz", data, size, headerless);
        if (!(fault = seq_shape(a.x)).empty())
            return fault;
        long skipped = 0;
        const std::vector<unsigned char> bytes = midi::midiseq_smfbytes(&a.x, false, &skipped);
        FuzzSeq b;
        if (midi::midiseq_readbytes(&b.x, "fuzz", bytes.data(), bytes.size(), false) != 0)
            return "a written MIDI file does not read back";
        if (seq_events(a.x, false) != seq_events(b.x, false))
            return "a written MIDI file reads back other events";
        if (skipped)
            return "the MIDI reader read a message the writer leaves out";
    }
    t_binbuf *text = binbuf_new();
    std::vector<char> copy(data, data + size);
    char *p = copy.data();
    if (binbuf_text(text, &p, static_cast<long>(size)) == 0) {
        FuzzSeq a;
        midi::midiseq_readtext(&a.x, "fuzz", text);
        fault = seq_shape(a.x);
        if (fault.empty()) {
            t_binbuf *lines = binbuf_new();
            midi::midiseq_textlines(&a.x, lines);
            FuzzSeq b;
            if (midi::midiseq_readtext(&b.x, "fuzz", lines) != 0)
                fault = "written text does not read back";
            else if (seq_events(a.x, true) != seq_events(b.x, true))
                fault = "written text reads back other events";
            freeobject(reinterpret_cast<t_object *>(lines));
        }
    }
    freeobject(reinterpret_cast<t_object *>(text));
    if (host::HeadlessHost *h = host::headless())
        h->clear_asked();
    return fault;
}

} // namespace qib::fuzz
