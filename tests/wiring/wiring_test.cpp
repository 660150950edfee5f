// After the program's own start-up on the headless host, every upcall entry of every layer is
// bound to the program's function, except the entries still waiting for parts not built yet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/startup.h"
#include "kernel/upcall.h"

namespace {

struct Waiting {
    const char *entry; // "layer.entry", as the table lists it
    const char *step;  // the step that brings the function it waits for
};

// Entries that start-up leaves at their "not available" defaults, each until its step lands.
// An entry leaves this list as soon as the program binds it.
const std::vector<Waiting> kWaiting = {};

class wiring : public ::testing::Test {
protected:
    // Start-up reads and writes the preferences folder: keep it in a folder of the test's own.
    static void SetUpTestSuite()
    {
        char tmpl[] = "/tmp/qib-wiring-XXXXXX";
        dir_ = mkdtemp(tmpl);
        setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
        qib::StartOptions options;
        options.headless = true;
        qib::app_startup(options);
        for (const qib::UpcallState &s : qib::upcall_states())
            states_.push_back(s);
    }
    static void TearDownTestSuite()
    {
        qib::app_shutdown();
        std::filesystem::remove_all(dir_);
    }
    static const char *waits_for(const std::string &entry)
    {
        for (const Waiting &w : kWaiting)
            if (entry == w.entry)
                return w.step;
        return nullptr;
    }
    static inline std::string dir_;
    static inline std::vector<qib::UpcallState> states_;
};

TEST_F(wiring, start_up_binds_every_entry_but_those_waiting_for_a_later_step)
{
    for (const qib::UpcallState &s : states_) {
        if (const char *step = waits_for(s.name))
            EXPECT_FALSE(s.bound) << s.name << " is bound now: take it off the list of entries waiting for "
                                  << step;
        else
            EXPECT_TRUE(s.bound) << s.name << " is left at its default after start-up";
    }
}

TEST_F(wiring, every_entry_is_listed_once_and_the_waiting_list_names_only_entries)
{
    std::map<std::string, int> seen;
    for (const qib::UpcallState &s : states_)
        EXPECT_EQ(++seen[s.name], 1) << s.name << " is listed by more than one table";
    for (const Waiting &w : kWaiting)
        EXPECT_EQ(seen.count(w.entry), 1u) << w.entry << " (waiting for " << w.step << ") is no upcall entry";
}

} // namespace
