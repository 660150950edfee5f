// Shared helpers of the object-model tests.
#pragma once

#include <string>
#include <vector>

#include "qib_test.h"

namespace qib::test {

// The kernel with the object model up (its sample class "obex_tester" among its classes), and
// helpers for lists of plain values.
class ObexTest : public KernelTest {
protected:
    static std::vector<t_ptr_int> items(t_linklist *l)
    {
        std::vector<t_ptr_int> out;
        for (long i = 0; i < linklist_getsize(l); ++i)
            out.push_back(reinterpret_cast<t_ptr_int>(linklist_getindex(l, i)));
        return out;
    }
    static t_linklist *list_of(std::initializer_list<t_ptr_int> values)
    {
        t_linklist *l = linklist_new();
        for (t_ptr_int v : values)
            linklist_append(l, reinterpret_cast<void *>(v));
        return l;
    }
};

} // namespace qib::test
