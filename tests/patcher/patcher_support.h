// Shared fixture of the patcher tests: the patcher classes, a recording receiver ("rec NAME",
// two inlets, one outlet) and a sender ("snd": "bang" goes out of its outlet), both registered in
// the "#N" registry, and loading from text with everything freed after the test.
#pragma once

#include <string>
#include <vector>

#include "qib_test.h"

#include "patcher/fromtext.h"
#include "patcher/patcher.h"

namespace qib::test {

// What the recording objects received, as "NAME selector args".
std::vector<std::string> &recorded();
// The "loadbang" messages the recording objects received, in order.
std::vector<std::string> &loadbangs();
void register_test_classes();

class PatcherTest : public KernelTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Loads the text (lines joined as given) and keeps the patcher for freeing after the test.
    t_patcher *load(const std::string &text);
    std::vector<t_patcher *> loaded_;
};

// Box number n counted from the newest, as "connect" lines count.
t_box *nth_box(t_patcher *p, long n);
// The first box whose working object is a recording object of that name.
t_object *find_rec(t_patcher *p, const char *name);
std::string box_text(t_box *b);
// The patcher's saved lines as text (the version line first), and a fixture's bytes.
std::string save_text(t_patcher *p);
std::string fixture(const std::string &name);

} // namespace qib::test
