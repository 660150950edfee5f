// The shared random-number source: a minimal-standard multiplicative congruential generator
// (multiplier 16807, modulus 2^31 - 1, Schrage's method) behind a 32-entry shuffle table.
// Results lie in 1 ... 2147483646.
#include <atomic>
#include <climits>
#include <mutex>

#include <qib/qib_flow.h>

extern "C" QIB_API long ran1(long *seed);
extern "C" QIB_API long ran2(long *seed);

namespace {

constexpr long kIA = 16807, kIM = 2147483647, kIQ = 127773, kIR = 2836, kNTAB = 32;
constexpr long kNDIV = 1 + (kIM - 1) / kNTAB;

long advance(long s)
{
    long k = s / kIQ;
    s = kIA * (s - k * kIQ) - kIR * k;
    if (s < 0)
        s += kIM;
    return s;
}

long step(long *seed, long *iv, long *iy)
{
    long s = *seed;
    if (s <= 0 || *iy == 0) {
        // A non-positive seed starts from its magnitude (at least 1).
        s = s < 0 ? (s == LONG_MIN ? 1 : -s) : s;
        if (s < 1)
            s = 1;
        for (long j = kNTAB + 7; j >= 0; --j) {
            s = advance(s);
            if (j < kNTAB)
                iv[j] = s;
        }
        *iy = iv[0];
    }
    s = advance(s);
    long j = *iy / kNDIV;
    *iy = iv[j];
    iv[j] = s;
    *seed = s;
    return *iy;
}

struct State {
    std::mutex m;
    long seed = 1;
    long iv[kNTAB] = {};
    long iy = 0;
};

State s_one, s_two;

long tick_seed()
{
    long t = static_cast<long>(systime_ticks() & 0x7FFFFFFF);
    return t ? t : 1;
}

} // namespace

extern "C" {

long ran1s(long *seed, long *iv, long *iy) { return step(seed, iv, iy); }

long ran1(long *seed)
{
    std::lock_guard lock(s_one.m);
    return step(seed, s_one.iv, &s_one.iy);
}

long ran2(long *seed)
{
    std::lock_guard lock(s_two.m);
    return step(seed, s_two.iv, &s_two.iy);
}

void rand_setseed(long n)
{
    long s = n ? n : tick_seed();
    {
        std::lock_guard lock(s_one.m);
        s_one.seed = s;
    }
    std::lock_guard lock(s_two.m);
    s_two.seed = s;
}

// Two states so that a caller that finds the first busy (another thread) uses the second
// instead of waiting; each state is stepped by one thread at a time.
long rerand(void)
{
    if (s_one.m.try_lock()) {
        long r = step(&s_one.seed, s_one.iv, &s_one.iy);
        s_one.m.unlock();
        return r;
    }
    std::lock_guard lock(s_two.m);
    return step(&s_two.seed, s_two.iv, &s_two.iy);
}

} // extern "C"
