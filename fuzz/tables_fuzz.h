// One fuzz input for the readers of tables and expressions. Shared by the libFuzzer target
// (fuzz/tables_fuzz.cpp) and the replay test (tests/objects).
//
// Checks: a table file's text gives a table of exactly its leading long atoms (or is refused);
// an expression's text compiles or is refused without reading outside the text, and a compiled
// program evaluates to a result or a failure, with inlets holding values and no symbols.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <qib/qib.h>

#include "message/binbuf.h"
#include "objects/expr_lang.h"

namespace qib::fuzz {

inline std::string tables_one(const std::uint8_t *data, std::size_t size)
{
    std::string result;
    // As a table file.
    std::vector<char> copy(data, data + size);
    t_binbuf *b = binbuf_new();
    char *p = copy.data();
    if (binbuf_text(b, &p, static_cast<long>(size)) == 0) {
        std::vector<t_atom> atoms;
        binbuf_decode(b, atoms);
        t_atom_long **h = nullptr;
        long n = -1;
        short r = binbuf_gethandle(b, &h, &n, gensym("table"));
        if (r == 0) {
            long expect = 0;
            while (expect + 1 < static_cast<long>(atoms.size()) &&
                   atoms[static_cast<size_t>(expect + 1)].a_type == A_LONG)
                ++expect;
            if (n != expect)
                result = "table size " + std::to_string(n) + " for " + std::to_string(expect) + " values";
            else
                for (long i = 0; i < n && result.empty(); ++i)
                    if ((*h)[i] != atoms[static_cast<size_t>(i + 1)].a_w.w_long)
                        result = "table value " + std::to_string(i) + " differs";
            sysmem_freehandle(reinterpret_cast<t_handle>(h));
        } else if (!atoms.empty() && atoms[0].a_type == A_SYM && atoms[0].a_w.w_sym == gensym("table")) {
            result = "a table file was refused";
        }
    }
    freeobject(b);
    if (!result.empty())
        return result;

    // As an expression's text.
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.substr(0, text.find('\0'));
    t_atom zero;
    zero.a_type = A_LONG;
    zero.a_w.w_long = 0;
    t_qib_expr *x = expr_new(1, &zero, nullptr);
    if (!x)
        return "the expression 0 does not compile";
    c_expr_free(x);
    for (auto &v : x->exp_var)
        v = objects::ex_ex{};
    if (objects::ex_new(x, text.c_str()) == 0) {
        if (!x->exp_stack)
            result = "compiled without a program";
        for (int i = 0; i < objects::kExInlets; ++i) {
            if (x->exp_var[i].ex_type == objects::EX_IIN)
                x->exp_var[i].ex_cont.v_int = 7 - i;
            else if (x->exp_var[i].ex_type == objects::EX_FIN)
                x->exp_var[i].ex_cont.v_flt = 0.5f * static_cast<float>(i);
            else
                x->exp_var[i].ex_cont.v_sym = nullptr;
        }
        objects::ex_ex res{};
        objects::ex_eval(x, x->exp_stack, &res);
    } else if (x->exp_stack) {
        result = "a refused text left a program";
    }
    freeobject(x);
    return result;
}

} // namespace qib::fuzz
