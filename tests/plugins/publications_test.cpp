// Every name of the plug-in table reaches a kernel function, except the names whose functions
// belong to a part of the program not built yet: those are listed here by what they wait for.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// Names still marked unpublished in src/plugins/api/publications.txt, each group under the step
// that brings their functions. A name leaves this list when its line loses its "-".
const std::set<std::string> kWaiting = {
    // Loading externals: two calls nothing in the program makes, kept from plug-ins on purpose
    // (the unpublished-function tests call them).
    "vstplug_load",
    "external_installicon",
};

TEST(plugin_api, publications_complete)
{
    std::ifstream in(std::string(QIB_SOURCE_DIR) + "/src/plugins/api/publications.txt");
    ASSERT_TRUE(in) << "publications.txt not found";
    std::string line, unexpected;
    std::set<std::string> unpublished;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name, second, rest;
        if (!(words >> name) || name[0] == '#' || name == "group" || name == "var")
            continue;
        if (words >> second && second == "-" && !(words >> rest)) {
            unpublished.insert(name);
            if (!kWaiting.count(name))
                unexpected += " " + name;
        }
    }
    EXPECT_EQ(unexpected, "") << "names marked unpublished that wait for no open step";
    std::string published;
    for (const std::string &w : kWaiting)
        if (!unpublished.count(w))
            published += " " + w;
    EXPECT_EQ(published, "") << "names published now: take them off the waiting list";
}

} // namespace
