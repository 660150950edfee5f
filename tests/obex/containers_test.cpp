// Atom arrays and dictionaries at their edges, as one table of cases.
#include <functional>

#include <gtest/gtest.h>

#include "qib_atoms.h"
#include "qib_test.h"
#include <qib/qib_containers.h>

namespace qib::test {
namespace {

// A fresh dictionary per case, freed with its entries afterwards.
struct Dict {
    t_linklist *d = dict_new(nullptr);
    // Runs after a case's return expression has been evaluated, so that expression may still read
    // the dictionary.
    ~Dict() { object_free(d); }
};

class containers : public KernelTest {};

TEST_F(containers, dictionary_and_atom_array_edges)
{
    const t_atom five[5] = {lng(1), lng(2), lng(3), lng(4), lng(5)};
    struct Case {
        const char *what;
        // Folds several answers into one number, with tens and hundreds keeping them apart; -99
        // marks a failed side condition.
        std::function<long()> run;
        long want;
    };
    const Case cases[] = {
        {"empty array has no atoms",
         [] {
             t_atomarray *a = atomarray_new(0, nullptr);
             long n = atomarray_getsize(a);
             object_free(a);
             return n;
         },
         0},
        {"copy of an empty array answers count 0",
         [] {
             t_atomarray *a = atomarray_new(0, nullptr);
             long ac = 0;
             t_atom *av = nullptr;
             long err = atomarray_copyatoms(a, &ac, &av);
             object_free(a);
             return err == 0 && av == nullptr ? ac : -99;
         },
         0},
        {"copy into a caller's 2 of 5 copies 2",
         [&] {
             t_atomarray *a = atomarray_new(5, five);
             t_atom two[2] = {};
             t_atom *av = two;
             // The count goes in as the room at av and comes back as the number copied.
             long ac = 2;
             atomarray_copyatoms(a, &ac, &av);
             object_free(a);
             return two[1].a_w.w_long == 2 ? ac : -99;
         },
         2},
        {"allocated copy of all atoms",
         [&] {
             t_atomarray *a = atomarray_new(5, five);
             // Count 0 with a null pointer asks for an allocated copy, which the caller releases
             // with freebytes. Five atoms, the last one 5, give 5 * 10 + 5 = 55.
             long ac = 0;
             t_atom *av = nullptr;
             atomarray_copyatoms(a, &ac, &av);
             long last = av[4].a_w.w_long;
             freebytes(av, static_cast<std::size_t>(ac) * sizeof(t_atom));
             object_free(a);
             return ac * 10 + last;
         },
         55},
        {"negative copy count is refused",
         [&] {
             t_atomarray *a = atomarray_new(5, five);
             t_atom one[1];
             t_atom *av = one;
             // The refusal answers -1 and also resets the count to 0: -1 * 10 + 0 = -10.
             long ac = -3;
             long err = atomarray_copyatoms(a, &ac, &av);
             object_free(a);
             return err * 10 + ac;
         },
         -10},
        {"negative set count is refused and leaves the array",
         [&] {
             t_atomarray *a = atomarray_new(5, five);
             // The result -1 * 10 + 5 = -5 shows both the error and the five atoms still in place.
             long err = atomarray_setatoms(a, -1, five);
             long n = atomarray_getsize(a);
             object_free(a);
             return err * 10 + n;
         },
         -5},
        {"index 5 of 5 atoms is out of range",
         [&] {
             t_atomarray *a = atomarray_new(5, five);
             t_atom at;
             // 5 and -1 lie just outside the valid range 0 to 4 and answer -1 each; the 100 would
             // expose a wrong read at index 4.
             long hi = atomarray_getindex(a, 5, &at), lo = atomarray_getindex(a, -1, &at);
             long ok = atomarray_getindex(a, 4, &at);
             object_free(a);
             return hi + lo + (ok == 0 && at.a_w.w_long == 5 ? 0 : 100);
         },
         -2},
        {"a duplicate owns its own copy",
         [&] {
             t_atomarray *a = atomarray_new(5, five);
             t_atomarray *b = atomarray_duplicate(a);
             // The source goes first, so the reads below depend on b having its own storage. Index
             // 2 holds 3, hence 5 * 10 + 3 = 53.
             object_free(a);
             t_atom at;
             atomarray_getindex(b, 2, &at);
             long n = atomarray_getsize(b) * 10 + at.a_w.w_long;
             object_free(b);
             return n;
         },
         53},
        {"made and asked by name through the object model",
         [&] {
             void *a = object_new(gensym("nobox"), gensym("atomarray"), 5, five);
             // Method answers come back as pointers, so integer results are cast through
             // t_ptr_int. Size 5 and the -1 for index 9 give 50 - 1 = 49.
             long n = static_cast<long>(reinterpret_cast<t_ptr_int>(object_method(a, gensym("getsize"))));
             t_atom at;
             long err =
                 static_cast<long>(reinterpret_cast<t_ptr_int>(object_method(a, gensym("getindex"), 9, &at)));
             object_free(a);
             return n * 10 + err;
         },
         49},
        {"more than 4095 atoms fit",
         [] {
             std::vector<t_atom> many(5000, lng(7));
             t_atomarray *a = atomarray_new(5000, many.data());
             long n = atomarray_getsize(a);
             object_free(a);
             return n;
         },
         5000},
        {"the first of two entries under one key wins",
         [] {
             Dict d;
             dict_appendlong(d.d, "a", 1);
             dict_appendlong(d.d, "a", 2);
             t_atom_long v = 0;
             long err = dict_getlong(d.d, "a", &v);
             // Both entries stay in the dictionary: 0 * 100 + 1 * 10 + 2 = 12.
             return err * 100 + v * 10 + dict_getentrycount(d.d);
         },
         12},
        {"symbol of a long entry is the wrong type",
         [] {
             Dict d;
             dict_appendlong(d.d, "n", 3);
             t_symbol *s = nullptr;
             // The answer -2 means the key exists with another type, distinct from the -1 for a
             // missing key.
             return dict_getsym(d.d, "n", &s);
         },
         -2},
        {"missing key",
         [] {
             Dict d;
             t_symbol *s = nullptr;
             return dict_getsym(d.d, "zz", &s);
         },
         -1},
        {"long of the float 2.9 truncates",
         [] {
             Dict d;
             dict_appendfloat(d.d, "f", 2.9);
             t_atom_long v = 0;
             long err = dict_getlong(d.d, "f", &v);
             return err * 100 + v;
         },
         2},
        {"float of a long converts",
         [] {
             Dict d;
             dict_appendlong(d.d, "n", -4);
             double v = 0;
             long err = dict_getfloat(d.d, "n", &v);
             return err * 100 + static_cast<long>(v);
         },
         -4},
        {"setting element 3 of an empty array makes 4 with a zero gap",
         [] {
             t_atom arr;
             // The suffix on -99L keeps this return a long, as the lambda's two returns must
             // deduce one type.
             if (dictarray_new(0, nullptr, &arr))
                 return -99L;
             // Writing past the end grows the array to length 4. The parts are 4 * 1000, 42 * 10,
             // 0 for the read, 0 for the type of the gap and -1 for index 4, in all 4419.
             dictarray_setlong(&arr, 3, 42);
             long len = 0;
             dictarray_getlength(&arr, &len);
             t_atom_long v = 0;
             long err = dictarray_getlong(&arr, 3, &v);
             long gap = dictarray_gettype(&arr, 1); // zero: never taken for an object
             t_atom slot;
             long out = dictarray_getatom(&arr, 4, &slot);
             // No dictionary took this array, so the case frees it itself.
             freeobject(arr.a_w.w_obj);
             return len * 1000 + v * 10 + err + gap + out;
         },
         4419},
        {"negative array count and index are refused",
         [] {
             t_atom arr;
             long bad = dictarray_new(-1, nullptr, &arr);
             dictarray_new(1, nullptr, &arr);
             long neg = dictarray_setlong(&arr, -1, 1);
             // QIB_ATOMARRAY_MAX is already too high as an index, so growth is refused; the three
             // refusals of -1 add up to -3.
             long huge = dictarray_setlong(&arr, QIB_ATOMARRAY_MAX, 1);
             freeobject(arr.a_w.w_obj);
             return bad + neg + huge;
         },
         -3},
        {"array access on an atom that is no array",
         [] {
             // A long atom must be refused by its type; its 5 must not be followed as an object
             // pointer.
             t_atom a = lng(5);
             long len = 0;
             return dictarray_getlength(&a, &len) + dictarray_setlong(&a, 0, 1) + dictarray_gettype(&a, 0);
         },
         -2},
        {"nested values are recognised and freed with the dictionary",
         [] {
             Dict d;
             t_atom arr, sub;
             dictarray_new(2, nullptr, &arr);
             dict_appendatom(d.d, "list", &arr);
             t_linklist *inner = dict_new(&sub);
             dict_appendatom(d.d, "sub", &sub);
             // Each digit is one answer: 1 for the list as an array, 1 for sub as a dictionary,
             // and no hundreds because sub is not taken for an array.
             long kinds = dict_entryisarray(d.d, gensym("list")) * 10 + dict_entryisdict(d.d, gensym("sub")) +
                          dict_entryisarray(d.d, gensym("sub")) * 100;
             (void)inner;
             return kinds;
         },
         11},
        {"an object stored by the caller stays the caller's",
         [] {
             t_linklist *mine = linklist_new();
             {
                 // The inner scope ends the dictionary before the liveness check. Unlike arrays
                 // made by dictarray_new, an object put into an atom with atom_setobj is not freed
                 // along with the dictionary.
                 Dict d;
                 t_atom a;
                 atom_setobj(&a, mine);
                 dict_appendatom(d.d, "mine", &a);
             }
             long alive = is_live_object(mine) ? 1 : 0;
             object_free(mine);
             return alive;
         },
         1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.run(), c.want) << c.what;
}

} // namespace
} // namespace qib::test
