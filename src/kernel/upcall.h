// Upcalls: where a lower layer must call a higher one, it calls through its layer's one table of
// function pointers (`src/<layer>/upcalls.h`). Every entry starts at a default that posts once that
// the feature is not available and answers the documented failure; start-up fills the tables in
// one place (wire_upcalls in src/app/startup.cpp). Each table lists its entries here, so that a
// check after start-up can tell which entries are still at their defaults.
//
// Tables are filled on the main thread before any other thread starts, and read from any thread.
#pragma once

#include <string>
#include <vector>

namespace qib {

struct UpcallState {
    std::string name; // "layer.entry"
    bool bound;       // no longer the default
};

// Appends the state of every entry of one table.
using UpcallLister = void (*)(std::vector<UpcallState> &out);

// Each table registers its lister once, from a static initializer in its own upcalls.cpp.
bool upcall_register(UpcallLister lister);

// The state of every entry of every table, in the order the tables registered.
std::vector<UpcallState> upcall_states();

// What a default entry does first: posts "NAME: not available" the first time NAME is asked for.
void upcall_unavailable(const char *name);

// Appends one entry's state: bound when the table's pointer is no longer its default.
template <typename F>
void upcall_state(std::vector<UpcallState> &out, const char *name, F current, F fallback)
{
    out.push_back({name, current != fallback});
}

} // namespace qib
