// The event blocks of a sequence: appending, clearing and positioning.
#include "midi/seq/seq_record.h"

#include <new>

namespace qib::midi {

void midiseq_initblocks(t_midiseq *x)
{
    x->t_block.b_next = nullptr;
    x->t_ninlast = 0;
    midiseq_rewind(x);
}

void midiseq_freeblocks(t_midiseq *x)
{
    msblock *b = x->t_block.b_next;
    while (b) {
        msblock *next = b->b_next;
        delete b;
        b = next;
    }
    x->t_block.b_next = nullptr;
}

void midiseq_clear(t_midiseq *x)
{
    midiseq_freeblocks(x);
    x->t_ninlast = 0;
    x->t_curblk = &x->t_block;
    x->t_nextev = x->t_block.b_e;
    x->t_lastinblk = x->t_block.b_e + kBlockEvents;
    // No mode outlives its events: a player or recorder left on would go on at positions that
    // no longer hold what it was playing or gathering (a recorder inside a sysex would write
    // before the first event).
    x->t_play = x->t_record = x->t_follow = 0;
    x->t_sysex = x->t_nchar = x->t_messlength = 0;
    ++x->t_playgen;
    if (x->t_clock)
        clock_unset(x->t_clock);
}

static msblock *last_block(t_midiseq *x)
{
    msblock *b = &x->t_block;
    while (b->b_next)
        b = b->b_next;
    return b;
}

// The block being written is the last one exactly when nothing follows it, so appending needs no
// walk of the chain.
bool midiseq_insevent(t_midiseq *x, const msevt &e)
{
    if (x->t_nextev >= x->t_curblk->b_e + kBlockEvents) {
        msblock *b = x->t_curblk->b_next;
        if (!b) {
            b = new (std::nothrow) msblock{};
            if (!b) {
                qib_error("seq: out of memory, event dropped");
                return false;
            }
            x->t_curblk->b_next = b;
            x->t_ninlast = 0;
        }
        x->t_curblk = b;
        x->t_nextev = b->b_e;
    }
    *x->t_nextev++ = e;
    x->t_lastinblk = x->t_curblk->b_e + kBlockEvents;
    if (!x->t_curblk->b_next) {
        const long used = x->t_nextev - x->t_curblk->b_e;
        if (used > x->t_ninlast)
            x->t_ninlast = used;
    }
    return true;
}

bool midiseq_addtimed(t_midiseq *x, uint64_t ms, const unsigned char bytes[4])
{
    while (ms > kMaxEventTime) {
        if (!midiseq_insevent(x, msevt{static_cast<uint16_t>(kMaxEventTime), {kFiller, 0, 0, 0}}))
            return false;
        ms -= kMaxEventTime;
    }
    msevt e{static_cast<uint16_t>(ms), {bytes[0], bytes[1], bytes[2], bytes[3]}};
    return midiseq_insevent(x, e);
}

void midiseq_toend(t_midiseq *x)
{
    msblock *b = last_block(x);
    x->t_curblk = b;
    x->t_nextev = b->b_e + x->t_ninlast;
    x->t_lastinblk = b->b_e + kBlockEvents;
}

void midiseq_rewind(t_midiseq *x)
{
    x->t_curblk = &x->t_block;
    x->t_nextev = x->t_block.b_e;
    x->t_lastinblk = x->t_block.b_e + (x->t_block.b_next ? kBlockEvents : x->t_ninlast);
}

long midiseq_count(const t_midiseq *x)
{
    long n = 0;
    for (const msblock *b = &x->t_block; b; b = b->b_next)
        n += b->b_next ? kBlockEvents : x->t_ninlast;
    return n;
}

} // namespace qib::midi
