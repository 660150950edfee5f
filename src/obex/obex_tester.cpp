// "obex_tester": a sample class of the object model that takes every calling form (a direct
// method, a list of atoms, a list that answers atoms, the typed defaults, anything) and every
// kind of attribute (custom accessors, long, float, symbol, a fixed long array). Nothing in the
// program makes one; plug-in authors and the tests drive it through object_method and the
// attribute calls.
#include "obex/obex_tester.h"

#include <qib/qib_obex.h>

#include <cstddef>

#include "kernel/method_table.h"

namespace qib {
namespace {

// ob stays first, since object_alloc writes the header at the start of the memory. The attributes
// reach the other fields by offset, so changing a field's type or length means changing its entry
// in obex_tester_init too.
struct ObexTester {
    t_object ob;
    void *obex;
    unsigned char attrchar;
    int32_t attrint;
    float attrfloat;
    t_symbol *attrsym;
    int32_t attrintarray[4];
};

// Null until obex_tester_init has finished; object_alloc answers null for it, and tester_new
// passes that on.
t_class *s_class = nullptr;

void *tester_new(t_symbol *, long ac, t_atom *av)
{
    auto *x = static_cast<ObexTester *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    // The count of plain arguments ahead of the attribute arguments; only a symbol among those may
    // set attrsym.
    long plain = attr_args_offset(ac, av);
    x->attrsym = plain > 0 && av[0].a_type == A_SYM ? atom_getsym(av) : gensym("");
    x->attrchar = 0;
    x->attrint = 0;
    x->attrfloat = 0;
    for (int i = 0; i < 4; ++i)
        x->attrintarray[i] = 10 * i;
    // Runs after the starting values are in place, since they would otherwise overwrite what the
    // attribute arguments set.
    attr_args_process(x, ac, av);
    return x;
}

void tester_free(ObexTester *) {}

void *tester_cant(ObexTester *)
{
    post("obex tester CANT");
    return nullptr;
}
void tester_gimme(ObexTester *, t_symbol *, long ac, t_atom *) { post("obex tester gimme: ac %ld", ac); }
// Answers through rv with the square of the first atom, or -1 without atoms. The product keeps its
// low 32 bits: 3 gives 9, 65537 gives 131073. object_method_typedfun turns away a null rv itself,
// so the test here serves other callers.
t_qib_err tester_gimmeback(ObexTester *, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    long v = ac > 0 && av ? static_cast<long>(atom_getlong(av)) : 0;
    post("obex tester gimmeback av = %ld", v);
    // The square wraps as a 32-bit message integer does.
    auto sq = static_cast<t_atom_long>(static_cast<uint32_t>(v) * static_cast<uint32_t>(v));
    if (rv)
        atom_setlong(rv, ac > 0 ? sq : -1);
    return QIB_ERR_NONE;
}
void tester_bang(ObexTester *) { post("obex tester bang"); }
void tester_int(ObexTester *, opt<long> n) { post("obex tester int %ld", n.value); }
void tester_float(ObexTester *, opt<double> f) { post("obex tester float %f", f.value); }
void tester_symbol(ObexTester *, opt<t_symbol *> s)
{
    // The symbol may be null, which must not be dereferenced.
    post("obex tester symbol %s", s.value ? s.value->s_name : "");
}
void tester_anything(ObexTester *, t_symbol *s, long, t_atom *)
{
    post("obex tester anything: %s", s ? s->s_name : "");
}

t_qib_err attrchar_get(ObexTester *x, void *, long *ac, t_atom **av)
{
    post("attrchar custom getter");
    if (!ac || !av)
        return QIB_ERR_INVALID_PTR;
    // A caller without room for one atom gets a new one and owns it; otherwise its own array is
    // written. When memory runs out *av is null and *ac keeps its old value.
    if (*ac < 1 || !*av) {
        *av = reinterpret_cast<t_atom *>(getbytes(sizeof(t_atom)));
        if (!*av)
            return QIB_ERR_OUT_OF_MEM;
    }
    *ac = 1;
    atom_setlong(*av, x->attrchar);
    return QIB_ERR_NONE;
}

// Sends no notification itself: obex_send calls registration_notify after a setter returns. An
// empty list leaves the value alone and still reports success.
t_qib_err attrchar_set(ObexTester *x, void *, long ac, t_atom *av)
{
    post("attrchar custom setter");
    // The cast keeps the low 8 bits: 300 is stored as 44 and -1 as 255.
    if (ac > 0 && av)
        x->attrchar = static_cast<unsigned char>(atom_getlong(av));
    return QIB_ERR_NONE;
}

} // namespace

// s_class is assigned last, so it never names a half-built class, and a call after that returns at
// once. When class_new fails it stays null and a later call tries again.
void obex_tester_init()
{
    if (s_class)
        return;
    // ARG_GIMME is why tester_new receives a symbol and an atom list.
    t_class *c = class_new("obex_tester", to_method(tester_new), to_method(tester_free), sizeof(ObexTester),
                           nullptr, ARG_GIMME, 0);
    if (!c)
        return;
    // With this offset obex_slot finds the field, and object_alloc puts a table there without help
    // from tester_new.
    class_obexoffset_set(c, offsetof(ObexTester, obex));
    // A direct method takes words, so it is reached by object_method; object_method_typedfun
    // refuses an entry of this kind.
    add_direct<&tester_cant>(c, "cant");
    add_method<&tester_gimme>(c, "gimme");
    add_method<&tester_gimmeback>(c, "gimmeback");
    add_method<&tester_bang>(c, "bang");
    add_method<&tester_int>(c, "int");
    add_method<&tester_float>(c, "float");
    add_method<&tester_symbol>(c, "symbol");
    add_method<&tester_anything>(c, "anything");
    auto off = [](std::size_t o) { return static_cast<long>(o); };
    // The only attribute here with its own accessors; the others pass null for both and are known
    // by type and offset alone.
    class_addattr(c, attr_offset_new("attrchar", _sym_char, 0, to_method(attrchar_get),
                                     to_method(attrchar_set), off(offsetof(ObexTester, attrchar))));
    class_addattr(
        c, attr_offset_new("attrint", _sym_long, 0, nullptr, nullptr, off(offsetof(ObexTester, attrint))));
    class_addattr(c, attr_offset_new("attrfloat", _sym_float32, 0, nullptr, nullptr,
                                     off(offsetof(ObexTester, attrfloat))));
    class_addattr(
        c, attr_offset_new("attrsym", _sym_symbol, 0, nullptr, nullptr, off(offsetof(ObexTester, attrsym))));
    // The 4 has to equal the length of attrintarray, as nothing here ties the two together.
    class_addattr(c, attr_offset_array_new("attrintarray", _sym_long, 4, 0, nullptr, nullptr, 0,
                                           off(offsetof(ObexTester, attrintarray))));
    class_register(gensym("nobox"), c);
    s_class = c;
}

} // namespace qib
