/*
 * Formats atoms as console text in two styles, one atom as a bare name or a list as a run of
 * words, with live objects shown by their class name.
 */
#include "objects/atom_text.h"

#include <cstdio>

#include "runtime/classes.h"

namespace qib::objects {

std::string atom_string_text(const t_atom &a)
{
    char buf[64];
    switch (a.a_type) {
    case A_NOTHING: return "(end)";
    case A_LONG: std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(a.a_w.w_long)); return buf;
    case A_FLOAT: std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(a.a_w.w_float)); return buf;
    case A_SYM: return a.a_w.w_sym ? a.a_w.w_sym->s_name : "";
    // The liveness check must come before class_of, since an atom's pointer can outlast its
    // object.
    case A_OBJ: return is_live_object(a.a_w.w_obj) ? class_of(a.a_w.w_obj)->c_sym->s_name : "?";
    case A_SEMI: return ";";
    case A_COMMA: return ",";
    case A_DOLLAR: std::snprintf(buf, sizeof buf, "$%ld", static_cast<long>(a.a_w.w_long)); return buf;
    case A_DOLLSYM: return std::string("$") + (a.a_w.w_sym ? a.a_w.w_sym->s_name : "");
    default: return "?";
    }
}

std::string atoms_appended_text(long argc, const t_atom *argv)
{
    std::string out;
    char buf[64];
    for (long i = 0; i < argc; ++i) {
        const t_atom &a = argv[i];
        switch (a.a_type) {
        case A_LONG: std::snprintf(buf, sizeof buf, "%ld ", static_cast<long>(a.a_w.w_long)); out += buf; break;
        // Six decimals here against two in atom_string_text: 1.5 gives "1.500000 ", not "1.50".
        // The largest float has 39 digits before the point, so with sign, decimals and blank it
        // takes 48 characters and fits buf.
        case A_FLOAT: std::snprintf(buf, sizeof buf, "%f ", static_cast<double>(a.a_w.w_float)); out += buf; break;
        case A_SYM: out += a.a_w.w_sym->s_name; out += ' '; break;
        case A_OBJ:
            if (is_live_object(a.a_w.w_obj)) {
                out += class_of(a.a_w.w_obj)->c_sym->s_name;
                out += ' ';
            }
            break;
        case A_DOLLAR: std::snprintf(buf, sizeof buf, "$%ld ", static_cast<long>(a.a_w.w_long)); out += buf; break;
        case A_DOLLSYM: out += "$"; out += a.a_w.w_sym->s_name; out += ' '; break;
        // Semicolons, commas and A_NOTHING add nothing, not even a blank, though atom_string_text
        // has text for them.
        default: break;
        }
    }
    return out;
}

} // namespace qib::objects
