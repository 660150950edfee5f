// Methods are called through their real prototypes. For every pattern of up to 8 word or double
// arguments, with and without a receiver, the kernel's trampoline must deliver to a plain C
// callee exactly what libffi delivers, and typedmess must reach a method of that pattern unless
// it needs 14 words or more.
#include "qib_test.h"

#include <ffi.h>

#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "kernel/registry.h"
#include "kernel/trampolines.h"

namespace {

using qib::CallArg;
using qib::kCallPatterns;
using qib::kMaxCallArgs;

// Written by whichever callee runs and read by same. The tests reset it before each call, so calls
// shows that exactly one callee ran, while n and bits tell which one.
struct Record {
    int calls = 0;
    void *recv = nullptr;
    unsigned n = 0;
    unsigned bits = 0;
    CallArg a[kMaxCallArgs] = {};
};
Record g_rec;

template <unsigned Bits, std::size_t I>
using ArgT = std::conditional_t<((Bits >> I) & 1u) != 0, double, std::intptr_t>;

template <unsigned Bits, std::size_t I> void keep(ArgT<Bits, I> v)
{
    if constexpr (((Bits >> I) & 1u) != 0)
        g_rec.a[I].d = v;
    else
        g_rec.a[I].w = v;
}

void *result_for(unsigned n, unsigned bits)
{
    // bits is at most 255 with 8 arguments, below the step of 1024, so no two patterns share a
    // result: n 3 with bits 5 gives 0xC0DE0C05. None is null, which keeps a result apart from a
    // refusal.
    return reinterpret_cast<void *>(std::uintptr_t{0xC0DE0000} + n * 1024 + bits);
}

template <bool R, unsigned N, unsigned Bits, class Seq> struct Callee;
template <unsigned N, unsigned Bits, std::size_t... I>
struct Callee<true, N, Bits, std::index_sequence<I...>> {
    static void *fn(void *recv, ArgT<Bits, I>... args)
    {
        ++g_rec.calls;
        g_rec.recv = recv;
        g_rec.n = N;
        g_rec.bits = Bits;
        (keep<Bits, I>(args), ...);
        return result_for(N, Bits);
    }
};
template <unsigned N, unsigned Bits, std::size_t... I>
struct Callee<false, N, Bits, std::index_sequence<I...>> {
    static void *fn(ArgT<Bits, I>... args)
    {
        ++g_rec.calls;
        g_rec.recv = nullptr;
        g_rec.n = N;
        g_rec.bits = Bits;
        (keep<Bits, I>(args), ...);
        return result_for(N, Bits);
    }
};

// Shorter patterns fill the first 2^N - 1 slots, so row N starts there: N 3 with bits 5 lands in
// slot 7 + 5 = 12. The cast erases the prototype, so a caller must rebuild it from N and bits.
template <bool R, unsigned N, std::size_t... B>
void fill_row(std::array<method, kCallPatterns> &out, std::index_sequence<B...>)
{
    ((out[((1u << N) - 1) + B] =
          reinterpret_cast<method>(&Callee<R, N, static_cast<unsigned>(B), std::make_index_sequence<N>>::fn)),
     ...);
}

template <bool R, std::size_t... N> std::array<method, kCallPatterns> callees(std::index_sequence<N...>)
{
    std::array<method, kCallPatterns> out{};
    (fill_row<R, static_cast<unsigned>(N)>(out, std::make_index_sequence<(1u << N)>{}), ...);
    return out;
}

const std::array<method, kCallPatterns> &callee_table(bool with_receiver)
{
    static const auto with = callees<true>(std::make_index_sequence<kMaxCallArgs + 1>{});
    static const auto without = callees<false>(std::make_index_sequence<kMaxCallArgs + 1>{});
    return with_receiver ? with : without;
}

struct Pattern {
    unsigned n, bits, index;
};
std::vector<Pattern> all_patterns()
{
    std::vector<Pattern> out;
    // index must follow the formula in fill_row, since it picks the callee from the table. The
    // last pattern, n 8 with bits 255, gets 255 + 255 = 510.
    for (unsigned n = 0; n <= kMaxCallArgs; ++n)
        for (unsigned bits = 0; bits < (1u << n); ++bits)
            out.push_back({n, bits, ((1u << n) - 1) + bits});
    return out;
}

bool is_double(const Pattern &p, unsigned i) { return (p.bits >> i) & 1u; }

// Distinct values in every slot: words with high bits set and negative ones, to catch truncation
// and missing sign extension.
void fill_args(const Pattern &p, CallArg *a)
{
    // The doubles are small multiples of 1/1024, so they are exact and same can compare them with
    // ==. From slot 2 on, the words need more than 32 bits: 0x01020304 << 8 is 0x102030400.
    for (unsigned i = 0; i < p.n; ++i) {
        if (is_double(p, i))
            a[i].d = 1.25 * (i + 1) + p.index / 1024.0;
        else
            a[i].w = (i % 2 ? -1 : 1) * (static_cast<std::intptr_t>(0x01020304) << (4 * i)) - p.index;
    }
}

::testing::AssertionResult same(const Record &r, const Pattern &p, void *recv, const CallArg *want)
{
    if (r.calls != 1)
        return ::testing::AssertionFailure() << "calls " << r.calls;
    if (r.n != p.n || r.bits != p.bits)
        return ::testing::AssertionFailure() << "wrong callee";
    if (r.recv != recv)
        return ::testing::AssertionFailure() << "receiver";
    for (unsigned i = 0; i < p.n; ++i) {
        bool ok = is_double(p, i) ? r.a[i].d == want[i].d : r.a[i].w == want[i].w;
        if (!ok)
            return ::testing::AssertionFailure() << "argument " << i;
    }
    return ::testing::AssertionSuccess();
}

void *ffi_oracle(method fn, bool with_receiver, void *recv, const Pattern &p, CallArg *args)
{
    ffi_type *types[kMaxCallArgs + 1];
    void *values[kMaxCallArgs + 1];
    unsigned k = 0;
    if (with_receiver) {
        types[k] = &ffi_type_pointer;
        // libffi takes the address of each value, so this points at the local pointer recv, not at
        // the object.
        values[k++] = &recv;
    }
    for (unsigned i = 0; i < p.n; ++i) {
        types[k] = is_double(p, i) ? &ffi_type_double : &ffi_type_sint64;
        values[k++] = is_double(p, i) ? static_cast<void *>(&args[i].d) : static_cast<void *>(&args[i].w);
    }
    ffi_cif cif;
    // cif keeps the types pointer rather than a copy, so types has to live until ffi_call returns.
    // On failure no callee runs, and same then reports calls 0.
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, k, &ffi_type_pointer, types) != FFI_OK)
        return nullptr;
    void *result = nullptr;
    ffi_call(&cif, FFI_FN(fn), &result, values);
    return result;
}

class dispatch_abi : public qib::test::KernelTest {};

TEST_F(dispatch_abi, trampolines_match_libffi)
{
    auto patterns = all_patterns();
    ASSERT_EQ(patterns.size(), 511u);
    int dummy = 0;
    for (bool with_receiver : {true, false}) {
        for (const Pattern &p : patterns) {
            SCOPED_TRACE(testing::Message()
                         << "n " << p.n << " doubles " << p.bits << " receiver " << with_receiver);
            method fn = callee_table(with_receiver)[p.index];
            void *recv = with_receiver ? &dummy : nullptr;
            CallArg args[kMaxCallArgs];
            fill_args(p, args);

            g_rec = {};
            void *via_ffi = ffi_oracle(fn, with_receiver, recv, p, args);
            // The libffi call is checked against the arguments first, so a mistake in the callees
            // or in the libffi set-up shows before the trampoline is tried.
            Record by_ffi = g_rec;
            ASSERT_TRUE(same(by_ffi, p, recv, args)) << "libffi";
            ASSERT_EQ(via_ffi, result_for(p.n, p.bits));

            // Without this reset calls would reach 2, and values left from the libffi call could
            // hide an argument the trampoline dropped.
            g_rec = {};
            auto t = qib::trampoline(with_receiver, p.n, p.bits);
            ASSERT_NE(t, nullptr);
            void *via_trampoline = t(fn, recv, args);
            ASSERT_TRUE(same(g_rec, p, recv, args)) << "trampoline";
            EXPECT_EQ(via_trampoline, via_ffi);
        }
    }
    EXPECT_EQ(qib::trampoline(true, kMaxCallArgs + 1, 0), nullptr);
}

t_messlist *s_abi_class;
std::string selector_of(const Pattern &p) { return std::string("p").append(std::to_string(p.index)); }

void abi_setup(long)
{
    c_new(gensym("abi"), nullptr, sizeof(t_object), 0, 0);
    for (const Pattern &p : all_patterns()) {
        // Zero ends a type list. Passing all eight slots and one more 0 lets one call serve every
        // length: a pattern of 3 ends at t[3], one of 8 at the last 0.
        char t[8] = {};
        for (unsigned i = 0; i < p.n; ++i)
            t[i] = is_double(p, i) ? ARG_FLOAT : ARG_LONG;
        addmess(callee_table(true)[p.index], selector_of(p).c_str(), t[0], t[1], t[2], t[3], t[4], t[5], t[6],
                t[7], 0);
    }
}

// Atoms for a pattern and the arguments the method must then receive.
void atoms_for(const Pattern &p, t_atom *atoms, CallArg *want)
{
    for (unsigned i = 0; i < p.n; ++i) {
        if (is_double(p, i)) {
            atoms[i].a_type = A_FLOAT;
            atoms[i].a_w.w_float = 0.5f + static_cast<float>(i) + static_cast<float>(p.index);
            // Read back from the atom, so the expected double is the float widened. Sums such as
            // 0.5 + 7 + 510 are exact in a float.
            want[i].d = atoms[i].a_w.w_float;
        } else {
            atoms[i].a_type = A_LONG;
            atoms[i].a_w.w_long = (i % 2 ? -1 : 1) * (1000 * static_cast<t_atom_long>(i + 1) +
                                                      static_cast<t_atom_long>(p.index));
            want[i].w = atoms[i].a_w.w_long;
        }
    }
}

TEST_F(dispatch_abi, typedmess_reaches_every_pattern_under_14_words)
{
    auto *x = static_cast<t_object *>(obj_new(&s_abi_class, reinterpret_cast<method>(abi_setup)));
    ASSERT_NE(x, nullptr);
    for (const Pattern &p : all_patterns()) {
        char t[9] = {};
        for (unsigned i = 0; i < p.n; ++i)
            t[i] = is_double(p, i) ? ARG_FLOAT : ARG_LONG;
        qib::registry_add(("abi." + selector_of(p)).c_str(), callee_table(false)[p.index], t);
    }
    int reached = 0, refused = 0;
    for (bool with_receiver : {true, false}) {
        for (const Pattern &p : all_patterns()) {
            SCOPED_TRACE(testing::Message()
                         << "n " << p.n << " doubles " << p.bits << " receiver " << with_receiver);
            t_atom atoms[kMaxCallArgs];
            CallArg want[kMaxCallArgs];
            atoms_for(p, atoms, want);
            // Methods of the class are sent to x and get it as receiver; registered functions are
            // reached through g_qib_qnewobj and get none, hence the null passed to same below.
            void *target = with_receiver ? static_cast<void *>(x) : static_cast<void *>(g_qib_qnewobj);
            std::string sel = (with_receiver ? "" : "abi.") + selector_of(p);
            qib::console_clear();
            g_rec = {};
            void *r = typedmess(target, gensym(sel.c_str()), static_cast<short>(p.n), atoms);
            // A double counts as two words: 8 arguments with 5 doubles make 13 and pass, with 6
            // they make 14 and are refused. The receiver is not counted.
            unsigned words = p.n + static_cast<unsigned>(std::popcount(p.bits));
            if (words < 14) {
                ASSERT_TRUE(same(g_rec, p, with_receiver ? target : nullptr, want));
                EXPECT_EQ(r, result_for(p.n, p.bits));
                EXPECT_TRUE(lines().empty());
                ++reached;
            } else {
                // A refusal comes before the method is entered, returns null and posts one line
                // naming the class, or #N for a registered function.
                EXPECT_EQ(g_rec.calls, 0);
                EXPECT_EQ(r, nullptr);
                std::string owner = with_receiver ? "abi" : "#N";
                EXPECT_EQ(text(), "\u2022 error: " + owner + ": message too long (\"" + sel + "\")\n");
                ++refused;
            }
        }
    }
    // 8 arguments with 6, 7 or 8 doubles (28 + 8 + 1) and 7 doubles in 7 arguments.
    EXPECT_EQ(refused, 2 * 38);
    EXPECT_EQ(reached, 2 * (511 - 38));
    freeobject(x);
}

} // namespace
