// The plug-in library's table handed over in one call: every stub of a library filled at once
// jumps where the same library filled name by name jumps, and a library from another table
// refuses the call and keeps its slots.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/dl/dl.h"
#include "plugins/api_slots.h"
#include "plugins/publish.h"

namespace {

namespace fs = std::filesystem;

// Where a stub's one instruction, `jmp *slot(%rip)`, jumps.
void *stub_target(void *stub)
{
    auto *code = static_cast<const unsigned char *>(stub);
    EXPECT_TRUE(code[0] == 0xFF && code[1] == 0x25);
    std::int32_t disp = 0;
    std::memcpy(&disp, code + 2, 4);
    void *target = nullptr;
    std::memcpy(&target, code + 6 + disp, sizeof target);
    return target;
}

std::set<std::string> table_names()
{
    std::ifstream in(std::string(QIB_SOURCE_DIR) + "/src/plugins/api/publications.txt");
    std::set<std::string> names;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first;
        if (words >> first && first[0] != '#' && first != "group" && first != "var")
            names.insert(first);
    }
    return names;
}

// A private copy of the library, so that each test fills slots of its own.
struct Copy {
    fs::path path;
    qib::dl::Library *lib = nullptr;
    explicit Copy(const char *tag)
    {
        path = fs::temp_directory_path() /
               ("qibapi-" + std::string(tag) + "-" + std::to_string(getpid()) + ".so");
        fs::copy_file(QIB_API_LIB, path, fs::copy_options::overwrite_existing);
        std::string why;
        lib = qib::dl::open(path.string(), &why);
        EXPECT_NE(lib, nullptr) << why;
    }
    ~Copy()
    {
        qib::dl::close(lib);
        fs::remove(path);
    }
    void *target(const std::string &name) { return stub_target(qib::dl::symbol(lib, name.c_str())); }
    // Where a stub jumps: an offset into this copy (its own "not published" thunk), or an
    // address outside it (a kernel function).
    struct Place {
        bool in_library;
        std::uintptr_t address;
    };
    Place place(const std::string &name)
    {
        void *t = target(name);
        Dl_info mine{}, there{};
        dladdr(qib::dl::symbol(lib, "abi_set"), &mine);
        if (dladdr(t, &there) && there.dli_fbase == mine.dli_fbase)
            return {true,
                    reinterpret_cast<std::uintptr_t>(t) - reinterpret_cast<std::uintptr_t>(mine.dli_fbase)};
        return {false, reinterpret_cast<std::uintptr_t>(t)};
    }
};

} // namespace

TEST(startup_road, TheTableInOneCallFillsEverySlotAsTheSettersDo)
{
    Copy at_once("once"), by_name("names");
    ASSERT_TRUE(at_once.lib && by_name.lib);
    EXPECT_TRUE(qib::publish_table(at_once.lib, true));
    EXPECT_FALSE(qib::publish_table(by_name.lib, false));
    std::size_t published = 0, empty = 0;
    for (const std::string &name : table_names()) {
        Copy::Place a = at_once.place(name), b = by_name.place(name);
        EXPECT_EQ(a.in_library, b.in_library) << name;
        EXPECT_EQ(a.address, b.address) << name;
        ++(a.in_library ? empty : published);
    }
    EXPECT_GT(published, 700u);
    EXPECT_GT(empty, 0u) << "the names the kernel has no function for keep their thunks";
}

TEST(startup_road, ALibraryFromAnotherTableRefusesTheWholeTable)
{
    Copy c("other");
    ASSERT_TRUE(c.lib);
    using Fill = int (*)(void *const *, int, unsigned long long);
    auto fill = reinterpret_cast<Fill>(qib::dl::symbol(c.lib, "qibapi_fill"));
    ASSERT_NE(fill, nullptr);
    void *before = c.target("gensym");
    static void *table[QIBAPI_SLOT_COUNT + 1];
    for (void *&slot : table)
        slot = reinterpret_cast<void *>(&stub_target);
    EXPECT_EQ(fill(table, QIBAPI_SLOT_COUNT, QIBAPI_TABLE_STAMP + 1), -1) << "another stamp";
    EXPECT_EQ(fill(table, QIBAPI_SLOT_COUNT + 1, QIBAPI_TABLE_STAMP), -1) << "another count";
    EXPECT_EQ(fill(nullptr, QIBAPI_SLOT_COUNT, QIBAPI_TABLE_STAMP), -1);
    EXPECT_EQ(c.target("gensym"), before) << "nothing changed";
    EXPECT_EQ(fill(table, QIBAPI_SLOT_COUNT, QIBAPI_TABLE_STAMP), 0);
    EXPECT_EQ(c.target("gensym"), reinterpret_cast<void *>(&stub_target));
}
