/*
 * Builds at compile time one call function for each mix of word and double arguments, with and
 * without a receiver, because a method must be called through a pointer type that matches its
 * arguments. trampoline picks the function from one of two flat tables; its caller then runs it
 * with the method, the receiver and the packed arguments.
 */
#include "kernel/trampolines.h"

#include <array>
#include <type_traits>
#include <utility>

namespace qib {
namespace {

template <unsigned Bits, std::size_t I>
using ArgT = std::conditional_t<((Bits >> I) & 1u) != 0, double, std::intptr_t>;

template <unsigned Bits, std::size_t I> ArgT<Bits, I> get(const CallArg *a)
{
    if constexpr (((Bits >> I) & 1u) != 0)
        return a[I].d;
    else
        return a[I].w;
}

template <bool R, unsigned N, unsigned Bits> struct Call {
    template <std::size_t... I>
    static void *run(method fn, void *recv, const CallArg *a, std::index_sequence<I...>)
    {
        if constexpr (R) {
            using F = void *(*)(void *, ArgT<Bits, I>...);
            return reinterpret_cast<F>(fn)(recv, get<Bits, I>(a)...);
        } else {
            using F = void *(*)(ArgT<Bits, I>...);
            return reinterpret_cast<F>(fn)(get<Bits, I>(a)...);
        }
    }
    static void *call(method fn, void *recv, const CallArg *a)
    {
        return run(fn, recv, a, std::make_index_sequence<N>{});
    }
};

template <bool R, unsigned N, std::size_t... B> constexpr auto row(std::index_sequence<B...>)
{
    return std::array<Trampoline, sizeof...(B)>{&Call<R, N, static_cast<unsigned>(B)>::call...};
}

// Rows are laid end to end by argument count, and trampoline's index relies on that order.
template <bool R, std::size_t... N> constexpr auto table(std::index_sequence<N...>)
{
    std::array<Trampoline, kCallPatterns> out{};
    std::size_t k = 0;
    auto append = [&](auto r) {
        for (auto t : r)
            out[k++] = t;
    };
    (append(row<R, static_cast<unsigned>(N)>(std::make_index_sequence<(1u << N)>{})), ...);
    return out;
}

constexpr auto kWithReceiver = table<true>(std::make_index_sequence<kMaxCallArgs + 1>{});
constexpr auto kWithoutReceiver = table<false>(std::make_index_sequence<kMaxCallArgs + 1>{});

} // namespace

Trampoline trampoline(bool with_receiver, unsigned n, unsigned doubles)
{
    if (n > kMaxCallArgs)
        return nullptr;
    // The shorter rows hold 2^n - 1 entries together. With n = 2 and only the second argument a
    // double, doubles is 2 and the index is 3 + 2 = 5. Bits beyond the n arguments are masked off.
    unsigned index = ((1u << n) - 1) + (doubles & ((1u << n) - 1));
    return with_receiver ? kWithReceiver[index] : kWithoutReceiver[index];
}

} // namespace qib
