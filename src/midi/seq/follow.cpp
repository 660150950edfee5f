// The follow box: a score follower built on the sequencer record. Played keys are matched
// against the notes ahead in its score, allowing skipped and extra notes, and the index of the
// next expected note goes out of the left outlet; keys of the score, as it plays or is stepped,
// go out of the right one. It records a score from played keys and plays it as seq does.
#include <qib/qib.h>

#include <algorithm>
#include <array>

#include "midi/seq/seq_file.h"
#include "midi/seq/seq_object.h"
#include "kernel/method_table.h"
#include "kernel/registry.h"
#include "kernel/trunc_long.h"

namespace qib::midi {
namespace {

constexpr int kSkipEntries = 16;
constexpr short kDefaultNfwd = 2;
constexpr short kDefaultFtime = 150;

// A score note passed over that may still be played late; a key of 0 marks an empty entry.
struct skip {
    long s_time;
    short s_pitch;
};

struct t_follow {
    t_midiseq f_m; // its t_outlet is not on the box and feeds f_trickinlet; no end outlet
    ::t_outlet *f_outlet;
    short f_nfwd;
    short f_ftime;
    long f_n;
    double f_scoretime;
    double f_matchscoretime;
    double f_realtime;
    ::t_inlet *f_trickinlet;
    ::t_outlet *f_noteout;
    skip f_skip[kSkipEntries];
    long f_pit;
    unsigned char f_oct;
    unsigned char f_got144;
};

t_messlist *s_follow_class;

// ---- the score position: the expected note, or the end ----

bool at_end(const t_midiseq *m) { return !midiseq_at_event(m); }

void step(t_midiseq *m)
{
    ++m->t_nextev;
    if (!midiseq_at_event(m) && m->t_curblk->b_next) {
        msblock *b = m->t_curblk->b_next;
        m->t_curblk = b;
        m->t_nextev = b->b_e;
        m->t_lastinblk = b->b_e + (b->b_next ? kBlockEvents : m->t_ninlast);
    }
}

bool is_note(const msevt &e)
{
    return (e.e_shit[0] & 0xF0) == 0x90 && e.e_shit[1] < 0x80 && e.e_shit[2] != 0;
}

// From an event not yet counted, adds event times to the score time up to the next note-on
// with velocity; false at the end of the score.
bool scan(t_follow *x)
{
    t_midiseq *m = &x->f_m;
    while (!at_end(m)) {
        const msevt &e = *m->t_nextev;
        x->f_scoretime += e.e_time;
        if (is_note(e))
            return true;
        step(m);
    }
    return false;
}

// Past the expected note (or to the first note when following has just begun).
void advance(t_follow *x)
{
    if (x->f_n >= 0)
        step(&x->f_m);
    ++x->f_n;
    scan(x);
}

void follow_fwd(t_follow *x)
{
    if (at_end(&x->f_m)) {
        post("still end of score");
        return;
    }
    advance(x);
}

void clear_skips(t_follow *x)
{
    for (skip &s : x->f_skip)
        s = skip{0, 0};
}

bool key_matches(const t_follow *x, long note, long key)
{
    return note == key || (x->f_oct && (note == key + 12 || note == key - 12));
}

void send_index(t_follow *x) { outlet_int(x->f_outlet, x->f_n); }

// ---- messages ----

void follow_int(t_follow *x, long k)
{
    t_midiseq *m = &x->f_m;
    if (m->t_record) {
        midiseq_byte_in(m, 0x90);
        midiseq_byte_in(m, k & 127);
        midiseq_byte_in(m, 60);
        return;
    }
    if (!m->t_follow)
        return;

    // A late note: a key of the skip table still within the time window.
    for (skip &s : x->f_skip)
        if (s.s_pitch && static_cast<double>(s.s_time) <= x->f_matchscoretime - x->f_ftime)
            s = skip{0, 0};
    for (skip &s : x->f_skip)
        if (s.s_pitch && key_matches(x, k, s.s_pitch)) {
            s = skip{0, 0};
            return;
        }

    // The search ahead, from the expected note.
    msblock *const blk = m->t_curblk;
    msevt *const ev = m->t_nextev;
    msevt *const last = m->t_lastinblk;
    const long n0 = x->f_n;
    const double time0 = x->f_scoretime;
    auto give_up = [&] {
        m->t_curblk = blk;
        m->t_nextev = ev;
        m->t_lastinblk = last;
        x->f_n = n0;
        x->f_scoretime = time0;
    };
    std::array<skip, kSkipEntries> passed{};
    long npassed = 0; // all passed so far; the last 16 are kept
    bool windowed = false;
    double window = 0;
    for (;;) {
        if (at_end(m)) {
            give_up();
            return;
        }
        const msevt &e = *m->t_nextev;
        if (!is_note(e))
            post("follow_check");
        const double t = x->f_scoretime;
        if (windowed && t - window > x->f_ftime) {
            give_up();
            return;
        }
        if (key_matches(x, k, e.e_shit[1] & 127))
            break;
        passed[static_cast<size_t>(npassed % kSkipEntries)] =
            skip{static_cast<long>(t), static_cast<short>(e.e_shit[1] & 127)};
        ++npassed;
        if (!windowed && npassed > x->f_nfwd) {
            windowed = true;
            window = t;
        }
        step(m);
        ++x->f_n;
        if (!scan(x)) {
            give_up();
            return;
        }
    }

    // A match: the passed notes, oldest first, then the old entries still set.
    x->f_matchscoretime = x->f_scoretime;
    skip table[kSkipEntries] = {};
    int used = 0;
    for (long i = std::max<long>(0, npassed - kSkipEntries); i < npassed; ++i)
        table[used++] = passed[static_cast<size_t>(i % kSkipEntries)];
    for (const skip &s : x->f_skip)
        if (s.s_pitch && used < kSkipEntries)
            table[used++] = s;
    std::copy(std::begin(table), std::end(table), std::begin(x->f_skip));
    advance(x);
    x->f_realtime = midiseq_now();
    const long n1 = x->f_n;
    for (long i = n0 + 1; i <= n1; ++i)
        outlet_int(x->f_outlet, i);
}

void follow_float(t_follow *x, double f) { follow_int(x, trunc_long(f)); }

void follow_follow(t_follow *x, opt<long> n_arg)
{
    const long n = n_arg;
    t_midiseq *m = &x->f_m;
    midiseq_stop(m);
    clear_skips(x);
    midiseq_rewind(m);
    x->f_n = -1;
    x->f_scoretime = x->f_matchscoretime = 0;
    m->t_follow = 1;
    follow_fwd(x);
    x->f_realtime = midiseq_now();
    // Each step past the end would only say so again: once is enough.
    for (long i = 0; i < n; ++i) {
        if (at_end(m)) {
            post("still end of score");
            break;
        }
        advance(x);
    }
    send_index(x);
}

// The note-on parser of the hidden inlet: a key goes out when its velocity byte arrives.
void follow_in1(t_follow *x, long n)
{
    const long b = n & 0xFF;
    if (b >= 0x80) {
        x->f_got144 = (b & 0xF0) == 0x90 ? 1 : 0;
        return;
    }
    if (x->f_got144 == 1) {
        x->f_pit = b;
        x->f_got144 = 2;
    } else if (x->f_got144 == 2) {
        x->f_got144 = 1;
        outlet_int(x->f_noteout, x->f_pit & 127);
    }
}

void follow_next(t_follow *x)
{
    t_midiseq *m = &x->f_m;
    clear_skips(x);
    if (!m->t_follow) {
        qib_error("next: need to turn on follow");
        return;
    }
    if (at_end(m)) {
        post("end of score");
    } else {
        const msevt e = *m->t_nextev;
        if (!is_note(e))
            post("follow_next");
        for (int i = 0; i < 3; ++i)
            follow_in1(x, e.e_shit[i]);
        if (!m->t_follow)
            return; // stopped by what the key reached
        follow_fwd(x);
    }
    x->f_realtime = midiseq_now();
    x->f_matchscoretime = 0;
    send_index(x);
}

void follow_start(t_follow *x, opt<long> n) { midiseq_start(&x->f_m, n); }
void follow_delay(t_follow *x, long n) { midiseq_delay(&x->f_m, n); }
void follow_stop(t_follow *x) { midiseq_stop(&x->f_m); }
void follow_record(t_follow *x) { midiseq_record(&x->f_m); }
void follow_append(t_follow *x) { midiseq_append(&x->f_m); }
void follow_bang(t_follow *x) { midiseq_bang(&x->f_m); }
void follow_read(t_follow *x, t_symbol *s, long argc, t_atom *argv) { midiseq_read(&x->f_m, s, argc, argv); }
void follow_write(t_follow *x, t_symbol *s, long argc, t_atom *argv)
{
    midiseq_write(&x->f_m, s, argc, argv);
}
void follow_dump(t_follow *x) { midiseq_dumpfile(&x->f_m); }
void follow_print(t_follow *x) { midiseq_print(&x->f_m); }
void follow_assist(t_follow *, void *, long, long, char *) {}

void follow_free(t_follow *x)
{
    if (x->f_trickinlet)
        freeobject(reinterpret_cast<t_object *>(x->f_trickinlet));
    midiseq_teardown(&x->f_m);
    if (x->f_m.t_outlet)
        freeobject(reinterpret_cast<t_object *>(x->f_m.t_outlet));
}

void c_follow(long)
{
    c_new(gensym("follow"), to_method(follow_free), sizeof(t_follow), 0, 0);
    add_method<&follow_int>(ps_int);
    add_method<&follow_follow>(gensym("follow"));
    add_method<&follow_next>(gensym("next"));
    add_method<&follow_in1>(gensym("in1"));
    add_method<&follow_start>(gensym("start"));
    add_method<&follow_delay>(gensym("delay"));
    add_method<&follow_stop>(gensym("stop"));
    add_method<&follow_record>(gensym("record"));
    add_method<&follow_append>(gensym("append"));
    add_method<&follow_bang>(ps_bang);
    add_method<&follow_read>(gensym("read"));
    add_method<&follow_write>(gensym("write"));
    add_method<&follow_dump>(gensym("dump"));
    add_method<&follow_print>(gensym("print"));
    add_method<&follow_float>(ps_float);
    add_direct<&follow_assist>(ps_assist);
}

short clamp16(long n, long lo) { return static_cast<short>(std::clamp<long>(n, lo, 32767)); }

void *follow_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_follow *>(obj_new(&s_follow_class, to_method(c_follow)));
    if (!x)
        return nullptr;
    x->f_noteout = intout(x);
    x->f_outlet = intout(x);
    t_midiseq *m = &x->f_m;
    m->t_endout = nullptr;
    m->t_outlet = c_outlet_new(nullptr, ps_int);
    x->f_nfwd = kDefaultNfwd;
    x->f_ftime = kDefaultFtime;
    x->f_n = -1;
    x->f_scoretime = x->f_matchscoretime = x->f_realtime = 0;
    clear_skips(x);
    x->f_pit = 0;
    x->f_oct = 0;
    x->f_got144 = 0;
    midiseq_setup(m, nullptr);
    x->f_trickinlet = c_inlet_new(nullptr, x, ps_int, gensym("in1"));
    if (m->t_outlet && x->f_trickinlet)
        outlet_add(m->t_outlet, x->f_trickinlet);

    long i = 0;
    if (i < argc && argv[i].a_type == A_SYM && argv[i].a_w.w_sym == gensym("-o")) {
        x->f_oct = 1;
        ++i;
    }
    if (i < argc) {
        if (argv[i].a_type != A_SYM) {
            qib_error("follow: bad filename");
        } else {
            m->t_sym = argv[i].a_w.w_sym;
            if (m->t_sym->s_name[0] && midiseq_locate(m, m->t_sym))
                qib_error("follow: couldn't read %s", m->t_sym->s_name);
        }
        ++i;
    }
    if (i < argc) {
        if (argv[i].a_type == A_LONG)
            x->f_nfwd = clamp16(argv[i].a_w.w_long, 0);
        else
            qib_error("follow: third arg needs an integer");
        ++i;
    }
    if (i < argc) {
        if (argv[i].a_type == A_LONG)
            x->f_ftime = clamp16(argv[i].a_w.w_long, 0);
        else
            qib_error("follow: fourth arg needs an integer");
    }
    return x;
}

} // namespace

void follow_register() { registry_add<&follow_new>("follow"); }

} // namespace qib::midi
