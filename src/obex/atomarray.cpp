// The atom array: an object-model object that owns a copy of an atom list. Counts are size_t
// inside and never negative; an array holds at most QIB_ATOMARRAY_MAX atoms.
#include "obex/atomarray.h"

#include <cstring>

#include "obex/obex.h"
#include "obex/obex_start.h"

// The header comes first, as a pointer to this struct also serves as the object pointer. ac is 0
// exactly when av is null, and it is also the size that the block is freed with.
struct _atomarray {
    t_object ob;
    std::size_t ac;
    t_atom *av; // getbytes(ac * sizeof(t_atom)), null when empty
};

namespace qib {
namespace {

t_class *s_class = nullptr;

t_atom *alloc_atoms(std::size_t n)
{
    return n ? reinterpret_cast<t_atom *>(getbytes(n * sizeof(t_atom))) : nullptr;
}
// n must be the count the block was allocated with, because freebytes is told the size; callers
// therefore reset ac only afterwards.
void free_atoms(t_atom *av, std::size_t n)
{
    if (av)
        freebytes(av, n * sizeof(t_atom));
}

// Tested while the count is still signed, before it is converted to size_t.
bool count_ok(long ac) { return ac >= 0 && ac <= QIB_ATOMARRAY_MAX; }

} // namespace

t_class *atomarray_class() { return s_class; }

// s_class is set last, so a failed class_new leaves it null and the next call tries again.
// atomarray_new calls this when no class exists yet.
void atomarray_init()
{
    if (s_class)
        return;
    t_class *c =
        class_new("atomarray", reinterpret_cast<method>(atomarray_new),
                  reinterpret_cast<method>(atomarray_free), sizeof(t_atomarray), nullptr, ARG_DIRECT, 0);
    if (!c)
        return;
    add_direct<widen<&atomarray_setatoms>>(c, "setatoms");
    add_direct<widen<&atomarray_getatoms>>(c, "getatoms");
    add_direct<widen<&atomarray_copyatoms>>(c, "copyatoms");
    add_direct<widen<&atomarray_copyatoms>>(c, "getvalueof");
    add_direct<widen<&atomarray_setatoms>>(c, "setvalueof");
    add_direct<widen<&atomarray_getindex>>(c, "getindex");
    add_direct<widen<&atomarray_duplicate>>(c, "duplicate");
    add_direct<widen<&atomarray_getsize>>(c, "getsize");
    class_register(gensym("nobox"), c);
    s_class = c;
}

} // namespace qib

using namespace qib;

extern "C" {

t_atomarray *atomarray_new(long ac, const t_atom *av)
{
    if (!s_class)
        atomarray_init();
    auto *x = static_cast<t_atomarray *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    // Both fields need values before atomarray_setatoms, which frees whatever av points to.
    x->ac = 0;
    x->av = nullptr;
    // The result is not checked: a count above the maximum or a failed allocation gives an empty
    // array, not null.
    if (ac > 0)
        atomarray_setatoms(x, ac, av);
    return x;
}

// Releases the atoms only; the object itself goes through object_free.
void atomarray_free(t_atomarray *x)
{
    if (!x)
        return;
    free_atoms(x->av, x->ac);
    x->av = nullptr;
    x->ac = 0;
}

t_qib_err atomarray_setatoms(t_atomarray *x, long ac, const t_atom *av)
{
    if (!x || !count_ok(ac))
        return QIB_ERR_GENERIC;
    // The old atoms go before the new block is requested, so a failed allocation leaves the array
    // empty, not as it was. A refused count, in contrast, changes nothing.
    free_atoms(x->av, x->ac);
    x->av = nullptr;
    x->ac = 0;
    auto n = static_cast<std::size_t>(ac);
    if (!n)
        return QIB_ERR_NONE;
    t_atom *mem = alloc_atoms(n);
    if (!mem)
        return QIB_ERR_GENERIC;
    // A null list with a positive count gives that many zeroed atoms.
    if (av)
        std::memcpy(mem, av, n * sizeof(t_atom));
    else
        std::memset(mem, 0, n * sizeof(t_atom));
    x->av = mem;
    x->ac = n;
    return QIB_ERR_NONE;
}

// Lends the array's own storage: the pointer holds until the next atomarray_setatoms or until the
// array is freed, and the caller must not free it.
t_qib_err atomarray_getatoms(t_atomarray *x, long *ac, t_atom **av)
{
    if (!x || !ac || !av)
        return QIB_ERR_GENERIC;
    *ac = static_cast<long>(x->ac);
    *av = x->av;
    return QIB_ERR_NONE;
}

t_qib_err atomarray_copyatoms(t_atomarray *x, long *ac, t_atom **av)
{
    if (!x || !ac || !av)
        return QIB_ERR_GENERIC;
    if (*ac < 0) {
        *ac = 0;
        return QIB_ERR_GENERIC;
    }
    // With a buffer supplied, *ac is its capacity on entry and the number copied on return. Five
    // atoms into room for three copy three, without an error.
    if (*ac > 0 && *av) {
        std::size_t n = static_cast<std::size_t>(*ac) < x->ac ? static_cast<std::size_t>(*ac) : x->ac;
        if (n)
            std::memcpy(*av, x->av, n * sizeof(t_atom));
        *ac = static_cast<long>(n);
        return QIB_ERR_NONE;
    }
    *av = nullptr;
    *ac = 0;
    if (!x->ac)
        return QIB_ERR_NONE;
    // Without a buffer the caller receives a new block, which it owns and has to free. The outputs
    // were cleared above, so a failure here leaves null and 0.
    t_atom *mem = alloc_atoms(x->ac);
    if (!mem)
        return QIB_ERR_GENERIC;
    std::memcpy(mem, x->av, x->ac * sizeof(t_atom));
    *av = mem;
    *ac = static_cast<long>(x->ac);
    return QIB_ERR_NONE;
}

t_qib_err atomarray_getindex(t_atomarray *x, long index, t_atom *av)
{
    if (!x || !av || index < 0 || static_cast<std::size_t>(index) >= x->ac)
        return QIB_ERR_GENERIC;
    *av = x->av[index];
    return QIB_ERR_NONE;
}

t_atomarray *atomarray_duplicate(t_atomarray *x)
{
    if (!x)
        return nullptr;
    t_atomarray *y = atomarray_new(0, nullptr);
    // Atoms are copied bytewise, so symbols and objects they point to are shared by both arrays.
    // If the copy fails, the new array is freed instead of being returned empty.
    if (y && x->ac && atomarray_setatoms(y, static_cast<long>(x->ac), x->av) != QIB_ERR_NONE) {
        object_free(y);
        return nullptr;
    }
    return y;
}

long atomarray_getsize(t_atomarray *x) { return x ? static_cast<long>(x->ac) : 0; }

} // extern "C"
