// The seq box: a sequencer that records MIDI bytes with their timing, plays them back, and reads
// and writes sequence files. One inlet; outlets: MIDI bytes (left), bang when playing ends (right).
#include <qib/qib.h>

#include <mutex>
#include <string>

#include "midi/seq/seq_file.h"
#include "midi/seq/seq_object.h"
#include "kernel/method_table.h"
#include "kernel/registry.h"

namespace qib::midi {
namespace {

// Defines the seq box and the parts of the record that follow shares: setup, teardown and
// printing. seq_new makes the outlets, has midiseq_setup put the record into an empty, idle state,
// and then reads the named file; c_seq binds messages mostly straight to the shared midiseq
// functions. Teardown undoes setup, but leaves the outlets to the caller. Printing walks the first
// event block and passes a system-exclusive flag from one line to the next.
t_messlist *s_seq_class;

void seq_assist(t_midiseq *, void *, long, long, char *) {}
void seq_int(t_midiseq *x, long n) { midiseq_byte_in(x, n); }
void seq_start(t_midiseq *x, opt<long> n) { midiseq_start(x, n); }
void seq_ext(t_midiseq *x, long n) { x->t_external = static_cast<unsigned char>(n != 0); }
void seq_free(t_midiseq *x) { midiseq_teardown(x); }

void c_seq(long)
{
    c_new(gensym("seq"), to_method(seq_free), sizeof(t_midiseq), 0, 0);
    add_method<&seq_int>(ps_int);
    add_method<&seq_start>(gensym("start"));
    add_method<&midiseq_tick>(gensym("tick"));
    add_method<&midiseq_bang>(ps_bang);
    add_method<&midiseq_delay>(gensym("delay"));
    add_method<&midiseq_print>(gensym("print"));
    add_method<&midiseq_stop>(gensym("stop"));
    add_method<&midiseq_record>(gensym("record"));
    add_method<&midiseq_append>(gensym("append"));
    add_method<&midiseq_read>(gensym("read"));
    add_method<&midiseq_write>(gensym("write"));
    add_method<&midiseq_hook>(gensym("hook"));
    add_method<&midiseq_dumpfile>(gensym("dump"));
    add_method<&midiseq_float>(ps_float);
    add_method<&seq_ext>(gensym("ext"));
    add_direct<&seq_assist>(ps_assist);
}

void *seq_new(opt<t_symbol *> name)
{
    auto *x = static_cast<t_midiseq *>(obj_new(&s_seq_class, to_method(c_seq)));
    if (!x)
        return nullptr;
    // Outlets are made from right to left, so the bang outlet comes first to end up on the right.
    x->t_endout = bangout(x);
    x->t_outlet = intout(x);
    // Setup must come before the file is read: it makes the block chain valid and sets t_sym and
    // t_vol, which the search uses.
    midiseq_setup(x, name);
    if (x->t_sym && x->t_sym->s_name[0] && midiseq_locate(x, x->t_sym))
        qib_error("seq: couldn't read %s", x->t_sym->s_name);
    return x;
}

// One line of "print" for an event; `in_sysex` tells a continued system-exclusive event.
std::string event_line(const msevt &e, bool &in_sysex)
{
    const unsigned char b0 = e.e_shit[0];
    std::string s = "(";
    s.append(std::to_string(e.e_time)).append(")");
    if (b0 == kFiller)
        return s + " (null)";
    // A system-exclusive message runs over several four-byte events. With zero times, F0 7E 7F 09
    // followed by 01 F7 prints as "(0) 240 126 127 9 " and "(0)-> 1 247 ". Another status byte in
    // between ends the run and is printed as an ordinary message.
    if (b0 == 0xF0 || (in_sysex && b0 < 0x80) || (in_sysex && b0 == 0xF7)) {
        s += b0 == 0xF0 ? " " : "-> ";
        in_sysex = true;
        for (unsigned char b : e.e_shit) {
            s.append(std::to_string(b)).append(" ");
            if (b == 0xF7) {
                in_sysex = false;
                break;
            }
        }
        return s;
    }
    in_sysex = false;
    // Program change and channel pressure (0xC0 to 0xDF) have two bytes, other channel messages
    // three; from 0xF1 up the length comes from the table, indexed by the low four bits.
    const int n = b0 >= 0xF1 ? s_midiseq_messf[b0 & 0x0F] : (b0 >= 0xC0 && b0 <= 0xDF) ? 2 : 3;
    for (int i = 0; i < n; ++i)
        s.append(" ").append(std::to_string(e.e_shit[i]));
    return s;
}

} // namespace

void midiseq_setup(t_midiseq *x, t_symbol *name)
{
    midiseq_initblocks(x);
    x->t_curtime = x->t_ontime = 0;
    x->t_scoretime = x->t_tickcount = x->t_ticktime = 0;
    x->t_timelim = 0;
    x->t_rpers = 1024;
    x->t_shit[0] = x->t_shit[1] = x->t_shit[2] = x->t_shit[3] = 0;
    x->t_play = x->t_record = x->t_follow = x->t_dirty = 0;
    x->t_sysex = x->t_nchar = x->t_messlength = x->t_filecmd = x->t_external = 0;
    x->t_playgen = 0;
    x->t_sym = name ? name : gensym("");
    // The default folder is captured now because it may differ by the time midiseq_locate
    // searches.
    x->t_vol = path_getdefault();
    x->t_clock = clock_new(x, to_method(midiseq_clk));
}

void midiseq_teardown(t_midiseq *x)
{
    // With the modes off, midiseq_clk returns at once if it is entered; the clock goes before the
    // blocks it would read.
    x->t_play = x->t_record = x->t_follow = 0;
    if (x->t_clock)
        clock_free(x->t_clock);
    x->t_clock = nullptr;
    midiseq_freeblocks(x);
    // The first block is part of the record and isn't freed, so a zero count is what makes the
    // sequence empty.
    x->t_ninlast = 0;
}

void midiseq_print(t_midiseq *x)
{
    if (midiseq_empty(x)) {
        post("midiseq: no sequence");
        return;
    }
    post("midiseq:");
    const msblock &b = x->t_block;
    // t_ninlast counts the last block alone; a first block with a successor is full. Later blocks
    // show up just as "...".
    const long n = b.b_next ? kBlockEvents : x->t_ninlast;
    bool in_sysex = false;
    for (long i = 0; i < n; ++i)
        post("%s", event_line(b.b_e[i], in_sysex).c_str());
    if (b.b_next)
        post("...");
}

void midiseq_dumpfile(t_midiseq *x) { midiseq_dump(x, gensym("dump"), 0, nullptr); }

void seq_objects_init()
{
    static std::once_flag once;
    std::call_once(once, [] {
        registry_add<&seq_new>("seq");
        follow_register();
    });
}

} // namespace qib::midi
