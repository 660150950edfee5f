// Method tables written in C++. A registration names its function as a template argument, and
// the entry's argument type codes are derived from the function's parameters, so an entry cannot
// disagree with the function it names; a signature the dispatch cannot call is refused when it is
// compiled, with a message that says why. The call helper calls a method taken out of a table
// through the prototype its caller states. The C entry points (addmess, c_addmess,
// class_addmethod) stay as they are for plug-ins: these helpers call them.
//
//   add_method<&print_int>(ps_int);             an entry of the class being built (c_new ... c_install)
//   add_method<&obfile_open>(c, "open");        an entry of an object-model class
//   add_direct<&print_assist>(ps_assist);       an entry that is only called directly (ARG_DIRECT)
//   call_method<void *(void *, t_binbuf *)>(m, x, b);
//
// Parameters after the object: an integer type is a long, double a float, t_symbol * a symbol,
// a pointer to any other struct an object, opt<...> an optional long, float or symbol, and
// (t_symbol *, integer, t_atom *) alone takes the message as it is ("gimme").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include <qib/qib_kernel.h>

#include "kernel/upcalls.h"

namespace qib {

// An optional argument: when the message leaves it out the method gets 0, 0.0 or the empty
// symbol. It is laid out and passed exactly as the plain value (one word or one double), so the
// dispatch's call through the plain prototype stays correct.
template <class T> struct opt {
    T value;
    constexpr operator T() const { return value; }
};

// Why a signature cannot be registered in a form.
enum class SignatureFault {
    none,
    not_a_function,     // not a plain, non-variadic function pointer
    no_receiver,        // the first parameter is not the object (a pointer)
    float_parameter,    // float where the dispatch passes a double
    no_type_code,       // a parameter type that has no argument type code
    too_many_arguments, // more codes than the entry holds
    message_too_long,   // doubles take two words; the dispatch refuses 14 words or more
    result_not_pointer, // a constructor must answer the new object
    result_not_word,    // a method's result must be void or pointer-sized
    result_not_error,   // a gimmeback method answers an error code
    parameter_not_word, // a direct method takes words (integers, pointers) and doubles only
};

// Which table an entry goes to.
enum class MethodForm {
    classic,     // addmess / c_addmess / a hand-built table: up to 8 codes
    object,      // class_addmethod: up to 7 codes, and gimmeback
    constructor, // no object first: constructors in the "#N" registry, up to 8 codes
    direct,      // ARG_DIRECT: the object and up to 16 arguments, called through its own prototype
};

struct MethodCodes {
    std::array<char, 8> type{};
    int count = 0;
};

namespace method_detail {

template <class... A> struct Types {};

template <class F> struct Signature {
    static constexpr bool function = false;
};
template <class R, class... A> struct Signature<R (*)(A...)> {
    static constexpr bool function = true;
    using Result = R;
    using Params = Types<A...>;
};
template <class R, class... A> struct Signature<R (*)(A...) noexcept> : Signature<R (*)(A...)> {};

template <class T> inline constexpr bool is_opt = false;
template <class T> inline constexpr bool is_opt<opt<T>> = true;

template <class T> inline constexpr bool is_int = std::is_integral_v<T> && !std::is_same_v<T, bool>;

template <class P> using Pointee = std::remove_cv_t<std::remove_pointer_t<P>>;

template <class P> constexpr bool object_pointer()
{
    if constexpr (!std::is_pointer_v<P>)
        return false;
    else
        return std::is_class_v<Pointee<P>> && !std::is_same_v<Pointee<P>, t_symbol> &&
               !std::is_same_v<Pointee<P>, t_atom>;
}

template <class P>
inline constexpr bool is_receiver = std::is_pointer_v<P> && !std::is_function_v<std::remove_pointer_t<P>>;

template <class P>
inline constexpr bool is_atoms = std::is_same_v<P, t_atom *> || std::is_same_v<P, const t_atom *>;

// What travels in one general register: integers (sign-extended), pointers, enums.
template <class P>
inline constexpr bool is_word = (is_int<P> && sizeof(P) <= sizeof(std::intptr_t)) || std::is_pointer_v<P> ||
                                std::is_enum_v<P> || std::is_null_pointer_v<P>;

struct Arg {
    char code;
    int words;
};

template <class P> constexpr Arg arg_of()
{
    if constexpr (is_opt<P>) {
        using T = decltype(P::value);
        if constexpr (std::is_same_v<T, double>)
            return {ARG_FLOAT_OPT, 2};
        else if constexpr (std::is_same_v<T, t_symbol *>)
            return {ARG_SYM_OPT, 1};
        else if constexpr (is_int<T>)
            return {ARG_LONG_OPT, 1};
        else
            return {0, 0};
    } else if constexpr (std::is_same_v<P, double>) {
        return {ARG_FLOAT, 2};
    } else if constexpr (std::is_same_v<P, t_symbol *>) {
        return {ARG_SYM, 1};
    } else if constexpr (is_int<P>) {
        return {ARG_LONG, 1};
    } else if constexpr (object_pointer<P>()) {
        return {ARG_OBJ, 1};
    } else {
        return {0, 0};
    }
}

template <class P> constexpr bool is_float_like()
{
    if constexpr (is_opt<P>)
        return std::is_same_v<decltype(P::value), float>;
    else
        return std::is_same_v<P, float>;
}

template <class... A> struct Gimme {
    static constexpr bool value = false;
    static constexpr bool back = false;
};
template <class I, class V> struct Gimme<t_symbol *, I, V> {
    static constexpr bool value = is_int<I> && is_atoms<V>;
    static constexpr bool back = false;
};
template <class I, class V, class R> struct Gimme<t_symbol *, I, V, R> {
    static constexpr bool value = false;
    static constexpr bool back = is_int<I> && is_atoms<V> && std::is_same_v<R, t_atom *>;
};

template <class R> constexpr bool is_word_result()
{
    if constexpr (std::is_void_v<R> || std::is_pointer_v<R>)
        return true;
    else if constexpr (is_int<R> || std::is_enum_v<R>)
        return sizeof(R) == sizeof(void *);
    else
        return false;
}

constexpr int max_codes(MethodForm form) { return form == MethodForm::object ? 7 : 8; }

// Checks the parameters after the object (all of them for a constructor).
template <MethodForm Form, class R, class... A> constexpr SignatureFault check_args(Types<A...>)
{
    if constexpr (Form == MethodForm::direct) {
        if constexpr (sizeof...(A) > 16)
            return SignatureFault::too_many_arguments;
        else if constexpr ((is_float_like<A>() || ...))
            return SignatureFault::float_parameter;
        else if constexpr (!((is_word<A> || std::is_same_v<A, double>)&&...))
            return SignatureFault::parameter_not_word;
        else if constexpr (!is_word_result<R>())
            return SignatureFault::result_not_word;
        else
            return SignatureFault::none;
    } else if constexpr (Form == MethodForm::object && Gimme<A...>::back) {
        return is_int<R> ? SignatureFault::none : SignatureFault::result_not_error;
    } else {
        constexpr bool gimme = Gimme<A...>::value;
        if constexpr (Form == MethodForm::constructor && !std::is_pointer_v<R>)
            return SignatureFault::result_not_pointer;
        else if constexpr (Form != MethodForm::constructor && !is_word_result<R>())
            return SignatureFault::result_not_word;
        else if constexpr (gimme)
            return SignatureFault::none;
        else if constexpr ((is_float_like<A>() || ...))
            return SignatureFault::float_parameter;
        else if constexpr (((arg_of<A>().code == 0) || ...))
            return SignatureFault::no_type_code;
        else if constexpr (static_cast<int>(sizeof...(A)) > max_codes(Form))
            return SignatureFault::too_many_arguments;
        else if constexpr ((0 + ... + arg_of<A>().words) >= 14)
            return SignatureFault::message_too_long;
        else
            return SignatureFault::none;
    }
}

template <class P> struct FirstIsReceiver {
    static constexpr bool value = false;
};
template <class First, class... A> struct FirstIsReceiver<Types<First, A...>> {
    static constexpr bool value = is_receiver<First>;
    using Rest = Types<A...>;
};

template <auto F, MethodForm Form> constexpr SignatureFault fault()
{
    using S = Signature<decltype(F)>;
    if constexpr (!S::function) {
        return SignatureFault::not_a_function;
    } else if constexpr (Form == MethodForm::constructor) {
        return check_args<Form, typename S::Result>(typename S::Params{});
    } else if constexpr (!FirstIsReceiver<typename S::Params>::value) {
        return SignatureFault::no_receiver;
    } else {
        return check_args<Form, typename S::Result>(typename FirstIsReceiver<typename S::Params>::Rest{});
    }
}

template <class... A> constexpr MethodCodes codes_of(Types<A...>)
{
    MethodCodes c;
    if constexpr (Gimme<A...>::back) {
        c.type[c.count++] = ARG_GIMMEBACK;
    } else if constexpr (Gimme<A...>::value) {
        c.type[c.count++] = ARG_GIMME;
    } else {
        ((c.type[c.count++] = arg_of<A>().code), ...);
    }
    return c;
}

// One static_assert per fault, so the compiler names the one that applies.
template <SignatureFault F> constexpr bool report()
{
    static_assert(F != SignatureFault::not_a_function, "a method must be a plain, non-variadic function");
    static_assert(F != SignatureFault::no_receiver, "a method's first parameter is its object, a pointer");
    static_assert(F != SignatureFault::float_parameter,
                  "the dispatch passes floats as double: declare the parameter double (or opt<double>)");
    static_assert(F != SignatureFault::no_type_code,
                  "a parameter type has no argument type code: use an integer, double, t_symbol *, an "
                  "object pointer, opt<...>, (t_symbol *, long, t_atom *), or register it with add_direct");
    static_assert(F != SignatureFault::too_many_arguments,
                  "too many arguments: an entry holds 8 type codes (7 for class_addmethod, 16 words "
                  "for a direct method)");
    static_assert(F != SignatureFault::message_too_long,
                  "the arguments take 14 words or more (a double takes two): the dispatch refuses them");
    static_assert(F != SignatureFault::result_not_pointer, "a constructor answers the new object: a pointer");
    static_assert(F != SignatureFault::result_not_word,
                  "a method's result must be void or pointer-sized: widen a narrower one with widen<&f>");
    static_assert(F != SignatureFault::result_not_error, "a gimmeback method answers an error code");
    static_assert(F != SignatureFault::parameter_not_word,
                  "a direct method takes integers, pointers and doubles only: no structs or references");
    return F == SignatureFault::none;
}

template <std::size_t... I, class Fn> void with_codes(const MethodCodes &c, Fn fn, std::index_sequence<I...>)
{
    fn(static_cast<int>(c.type[I])...);
}

// Widens a result narrower than a pointer (sign-extended), as the dispatch's callers expect.
template <auto F> struct Widened;
template <class R, class... A, R (*F)(A...)> struct Widened<F> {
    static void *call(A... a)
    {
        if constexpr (std::is_void_v<R>) {
            F(a...);
            return nullptr;
        } else if constexpr (std::is_pointer_v<R>) {
            return (void *)F(a...);
        } else {
            return reinterpret_cast<void *>(static_cast<t_ptr_int>(F(a...)));
        }
    }
};

template <class Sig> struct CallSignature {
    static constexpr bool value = false;
};
template <class R, class... A> struct CallSignature<R(A...)> {
    static constexpr bool value = is_word_result<R>() && !(std::is_same_v<A, float> || ...);
};

} // namespace method_detail

// Whether F can be registered in a form, and the reason when it cannot.
template <auto F, MethodForm Form = MethodForm::classic> constexpr SignatureFault method_fault()
{
    return method_detail::fault<F, Form>();
}
template <auto F>
concept typed_method = (method_fault<F, MethodForm::classic>() == SignatureFault::none);
template <auto F>
concept typed_object_method = (method_fault<F, MethodForm::object>() == SignatureFault::none);
template <auto F>
concept typed_constructor = (method_fault<F, MethodForm::constructor>() == SignatureFault::none);
template <auto F>
concept direct_method = (method_fault<F, MethodForm::direct>() == SignatureFault::none);

// Any function as the table's method type; it is always called back through its real prototype.
template <class F>
requires std::is_function_v<std::remove_pointer_t<F>> method to_method(F f)
{
    return reinterpret_cast<method>(f);
}

// A function whose result is narrower than a pointer, as a function with a pointer-sized result.
template <auto F> inline constexpr auto widen = &method_detail::Widened<F>::call;
template <auto F> method as_method() { return to_method(widen<F>); }

// The argument type codes derived for F in a form (zero-filled after the last).
template <auto F, MethodForm Form = MethodForm::classic> constexpr MethodCodes method_codes()
{
    constexpr SignatureFault fault = method_fault<F, Form>();
    static_assert(method_detail::report<fault>(), "this signature cannot be registered");
    if constexpr (fault != SignatureFault::none) {
        return MethodCodes{};
    } else if constexpr (Form == MethodForm::direct) {
        return MethodCodes{{ARG_DIRECT}, 1};
    } else {
        using S = method_detail::Signature<decltype(F)>;
        if constexpr (Form == MethodForm::constructor)
            return method_detail::codes_of(typename S::Params{});
        else
            return method_detail::codes_of(
                typename method_detail::FirstIsReceiver<typename S::Params>::Rest{});
    }
}

// The codes of a constructor as the string the "#N" registry takes (ends with 0).
template <auto F> constexpr std::array<char, 9> constructor_types()
{
    constexpr MethodCodes c = method_codes<F, MethodForm::constructor>();
    std::array<char, 9> out{};
    for (int i = 0; i < c.count; ++i)
        out[static_cast<std::size_t>(i)] = c.type[static_cast<std::size_t>(i)];
    return out;
}

namespace method_detail {

template <auto F, MethodForm Form, class Fn> void pass(Fn fn)
{
    constexpr MethodCodes c = method_codes<F, Form>();
    with_codes(c, fn, std::make_index_sequence<static_cast<std::size_t>(c.count)>{});
}

} // namespace method_detail

// An entry of the class being built (between c_new and c_install, or in a setup function).
template <auto F> void add_method(t_symbol *sel)
{
    method_detail::pass<F, MethodForm::classic>(
        [&](auto... code) { c_addmess(to_method(F), sel, code..., 0); });
}
template <auto F> void add_method(const char *sel)
{
    method_detail::pass<F, MethodForm::classic>(
        [&](auto... code) { addmess(to_method(F), sel, code..., 0); });
}
// An entry of an object-model class.
template <auto F> t_qib_err add_method(t_class *c, const char *name)
{
    t_qib_err err = QIB_ERR_NONE;
    method_detail::pass<F, MethodForm::object>(
        [&](auto... code) { err = g_kernel_up.class_addmethod(c, to_method(F), name, code..., 0); });
    return err;
}

// An entry that is only called directly (assist, click, psave ...): code ARG_DIRECT.
template <auto F> void add_direct(t_symbol *sel)
{
    method_detail::pass<F, MethodForm::direct>(
        [&](auto... code) { c_addmess(to_method(F), sel, code..., 0); });
}
template <auto F> void add_direct(const char *sel)
{
    method_detail::pass<F, MethodForm::direct>([&](auto... code) { addmess(to_method(F), sel, code..., 0); });
}
template <auto F> t_qib_err add_direct(t_class *c, const char *name)
{
    t_qib_err err = QIB_ERR_NONE;
    method_detail::pass<F, MethodForm::direct>(
        [&](auto... code) { err = g_kernel_up.class_addmethod(c, to_method(F), name, code..., 0); });
    return err;
}

// An entry of a table built by hand.
template <auto F, MethodForm Form = MethodForm::classic> t_messlist method_entry(t_symbol *sel)
{
    constexpr MethodCodes c = method_codes<F, Form>();
    t_messlist m{};
    m.m_sym = sel;
    m.m_fun = to_method(F);
    for (std::size_t i = 0; i < c.type.size(); ++i)
        m.m_type[i] = c.type[i];
    return m;
}
template <auto F> t_messlist direct_entry(t_symbol *sel) { return method_entry<F, MethodForm::direct>(sel); }

// A method taken out of a table, as the prototype its caller states (Sig is a function type:
// void *(void *, t_binbuf *)); and the call through it.
template <class Sig> Sig *method_as(method m)
{
    static_assert(method_detail::CallSignature<Sig>::value,
                  "a method takes doubles, never floats, and answers void or a pointer-sized value");
    return reinterpret_cast<Sig *>(m);
}
template <class Sig, class... A> decltype(auto) call_method(method m, A &&...args)
{
    return method_as<Sig>(m)(std::forward<A>(args)...);
}

} // namespace qib
