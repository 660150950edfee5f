// The hand-over of the kernel's functions to the plug-in API library: what start-up gives a
// library in QIB_API_LIBRARY, what the real library exports, and a start without any library.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <sys/wait.h>

#include <qib/qib_files.h>

#include "plugin_scene.h"

namespace {

using qib::test::lines_of;
using qib::test::PluginScene;
using qib::test::ProcResult;

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The program's own addresses of its functions, from its symbol table (the executable exports
// none of them).
std::map<std::string, unsigned long> program_symbols()
{
    std::map<std::string, unsigned long> out;
    std::string cmd = std::string("nm --defined-only ") + QIB_BINARY;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char line[1024];
    while (std::fgets(line, sizeof line, p)) {
        unsigned long addr = 0;
        char kind = 0;
        char name[900];
        if (std::sscanf(line, "%lx %c %899s", &addr, &kind, name) == 3 && (kind == 'T' || kind == 't'))
            out[name] = addr;
    }
    pclose(p);
    return out;
}

struct Publication {
    std::string name;
    bool present;
};

// The table, as the build reads it: the 17 groups and then the rest.
std::vector<std::vector<Publication>> table_groups(std::vector<std::string> *variables)
{
    std::ifstream in(std::string(QIB_SOURCE_DIR) + "/src/plugins/api/publications.txt");
    std::vector<std::vector<Publication>> groups;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string first, second;
        words >> first >> second;
        if (first == "group")
            groups.emplace_back();
        else if (first == "var")
            variables->push_back(second);
        else if (!groups.empty())
            groups.back().push_back({first, second != "-"});
    }
    return groups;
}

// Every function include/qib declares for plug-ins (the kernel-only parts left out).
std::set<std::string> declared_functions()
{
    std::set<std::string> out;
    std::regex decl(R"(QIB_API\s+([^;{()]*?)\b(\w+)\s*\()");
    for (const auto &e : std::filesystem::directory_iterator(std::string(QIB_SOURCE_DIR) + "/include/qib")) {
        std::string text = slurp(e.path().string());
        text = std::regex_replace(text, std::regex(R"(/\*[\s\S]*?\*/)"), " ");
        std::string kept;
        int skipping = 0; // depth of #if blocks inside a kernel-only block
        for (const std::string &l : lines_of(text)) {
            if (skipping) {
                if (l.rfind("#if", 0) == 0)
                    ++skipping;
                else if (l.rfind("#endif", 0) == 0 || (skipping == 1 && l.rfind("#else", 0) == 0))
                    --skipping;
                continue;
            }
            if (l.rfind("#ifdef QIB_BUILDING_KERNEL", 0) == 0) {
                skipping = 1;
                continue;
            }
            if (l.rfind("#define", 0) == 0)
                continue;
            kept += l + "\n";
        }
        for (std::sregex_iterator it(kept.begin(), kept.end(), decl), end; it != end; ++it)
            if ((*it)[1].str().find("extern") == std::string::npos)
                out.insert((*it)[2].str());
    }
    return out;
}

TEST(plugin_api_e2e, start_up_hands_a_library_its_setters_in_table_order)
{
    PluginScene s;
    std::string record = s.dir() + "/record.txt";
    setenv("QIB_API_LIBRARY", QIB_RECORDER_LIB, 1);
    setenv("QIB_RECORDER_OUT", record.c_str(), 1);
    ProcResult r = s.run({std::string(QIB_FIXTURES) + "/player/list.pat"});
    unsetenv("QIB_API_LIBRARY");
    unsetenv("QIB_RECORDER_OUT");
    ASSERT_FALSE(r.timed_out) << r.err;
    EXPECT_NE(r.out.find("l: 1 2 3"), std::string::npos) << r.out << r.err;

    std::vector<std::pair<std::string, unsigned long>> got;
    for (const std::string &l : lines_of(slurp(record))) {
        char name[100];
        unsigned long v = 0;
        if (std::sscanf(l.c_str(), "%99s %lx", name, &v) == 2)
            got.emplace_back(name, v);
    }
    ASSERT_EQ(got.size(), 7u) << slurp(record);
    EXPECT_EQ(got[0], std::make_pair(std::string("abi_set"), 1ul));
    EXPECT_EQ(got[1].first, "base");
    unsigned long base = got[1].second;
    auto syms = program_symbols();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"outlet_int", "outlet_int"}, {"gensym", "gensym"},         {"post", "post"},
        {"error", "qib_error"},       {"outlet_int", "outlet_int"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto &[setter, kernel] = expected[i];
        EXPECT_EQ(got[i + 2].first, setter);
        ASSERT_TRUE(syms.count(kernel)) << kernel;
        EXPECT_EQ(got[i + 2].second - base, syms[kernel]) << setter;
    }
}

TEST(plugin_api_e2e, the_library_exports_every_name_under_its_version)
{
    std::vector<std::string> variables;
    auto groups = table_groups(&variables);
    ASSERT_EQ(groups.size(), 18u);
    std::size_t pairs = 0;
    std::set<std::string> distinct;
    for (std::size_t g = 0; g < 17; ++g)
        for (const Publication &p : groups[g]) {
            ++pairs;
            distinct.insert(p.name);
        }
    EXPECT_EQ(pairs, 753u);
    EXPECT_EQ(distinct.size(), 748u);

    void *lib = dlopen(QIB_API_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    EXPECT_NE(dlvsym(lib, "abi_set", "QIBAPI_1"), nullptr);
    std::set<std::string> names;
    for (const auto &g : groups)
        for (const Publication &p : g)
            names.insert(p.name);
    for (const std::string &d : declared_functions())
        names.insert(d);
    for (const std::string &n : names) {
        EXPECT_NE(dlvsym(lib, n.c_str(), "QIBAPI_1"), nullptr) << n;
        EXPECT_NE(dlvsym(lib, ("fset_" + n).c_str(), "QIBAPI_1"), nullptr) << n;
    }
    for (const std::string &v : variables)
        EXPECT_NE(dlvsym(lib, v.c_str(), "QIBAPI_1"), nullptr) << v;
    dlclose(lib);
}

std::string s_reported;

void record_error(const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    s_reported += buf;
    s_reported += "\n";
}

double twice(double x, int n) { return x * 2 + n; }

// The stubs jump to what a setter stored, passing every register on: variadic calls with floats
// and double results arrive whole. An empty slot reports its name and answers 0.
TEST(plugin_api_e2e, stubs_forward_calls_and_empty_slots_answer_zero)
{
    void *lib = dlopen(QIB_API_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto set = [&](const char *name, void *fn) {
        auto setter = reinterpret_cast<void (*)(void *)>(
            dlvsym(lib, (std::string("fset_") + name).c_str(), "QIBAPI_1"));
        ASSERT_NE(setter, nullptr) << name;
        setter(fn);
    };
    auto post_stub = reinterpret_cast<void (*)(const char *, ...)>(dlvsym(lib, "post", "QIBAPI_1"));
    auto float_stub = reinterpret_cast<double (*)(double, int)>(dlvsym(lib, "atom_getfloat", "QIBAPI_1"));
    auto gensym_stub = reinterpret_cast<void *(*)(const char *)>(dlvsym(lib, "gensym", "QIBAPI_1"));
    ASSERT_TRUE(post_stub && float_stub && gensym_stub);

    // Nothing published yet: the report goes to standard error, the answer is 0.
    testing::internal::CaptureStderr();
    void *sym = gensym_stub("x");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(sym, nullptr);
    EXPECT_EQ(err, "API function gensym not published\n");

    set("error", reinterpret_cast<void *>(&record_error));
    set("post", reinterpret_cast<void *>(&record_error));
    set("atom_getfloat", reinterpret_cast<void *>(&twice));
    s_reported.clear();
    post_stub("%s %d %f", "x", 3, 2.5);
    EXPECT_DOUBLE_EQ(float_stub(1.25, 3), 5.5);
    EXPECT_EQ(gensym_stub("y"), nullptr);
    EXPECT_EQ(s_reported, "x 3 2.500000\nAPI function gensym not published\n");

    set("atom_getfloat", nullptr); // back to the empty slot: 0 in the float register too
    testing::internal::CaptureStderr();
    EXPECT_EQ(float_stub(1.25, 3), 0.0);
    testing::internal::GetCapturedStderr();
    set("error", nullptr);
    set("post", nullptr);
    dlclose(lib);
}

TEST(plugin_api_e2e, without_a_library_the_program_starts_and_ends)
{
    PluginScene s;
    setenv("QIB_API_LIBRARY", (s.dir() + "/no-such-library.so").c_str(), 1);
    ProcResult r = s.run({std::string(QIB_FIXTURES) + "/player/list.pat"}, {"--trace-startup"});
    unsetenv("QIB_API_LIBRARY");
    ASSERT_FALSE(r.timed_out) << r.err;
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
    EXPECT_NE(r.out.find("l: 1 2 3"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("qib: machoglue_init\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("qib: machoglue_close\n"), std::string::npos) << r.err;
}

// An external's calls into the patcher, the focus box, the walkers and the assistance text all
// reach the kernel (the last does nothing, silently).
TEST(plugin_api_e2e, patcher_calls)
{
    PluginScene s;
    s.add_bundle(QIB_TEST_BUNDLES, "patchcalls");
    std::string pat = s.write_patcher(
        "calls.pat",
        {"newex patchcalls", "newex loadbang", "newex delay 20", "message \\; qib quit", "newex delay 5"},
        {{1, 0, 4, 0}, {4, 0, 0, 0}, {1, 0, 2, 0}, {2, 0, 3, 0}}); // the calls once the window shows
    ProcResult r = s.run({pat});
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
    EXPECT_NE(r.out.find("patchcalls: port 1 focus 1 walked 1 assist untouched\n"), std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(r.out.find("not published"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("not published"), std::string::npos) << r.err;
}

// An external calls the path, lookup and resource-file functions through the library: a file
// found along the search path, its sidecar's resource fork opened and read, its dates, its
// folder as a path id and that folder's subfolders walked. None of them is a stub.
TEST(plugin_api_e2e, file_calls)
{
    PluginScene s;
    s.add_bundle(QIB_TEST_BUNDLES, "filecalls");
    s.write_file("res.dat", "data");
    const std::string fork = qib::test::resource_file(QIB_FOURCC('S', 'T', 'R', ' '), 128, "\x05hello");
    s.write_file("._res.dat", qib::test::appledouble(QIB_FOURCC('T', 'E', 'X', 'T'), 0, fork));
    std::filesystem::create_directories(s.dir() + "/sub/inner");
    std::string pat = s.write_patcher(
        "files.pat", {"newex filecalls", "newex loadbang", "newex delay 20", "message \\; qib quit"},
        {{1, 0, 2, 0}, {2, 0, 3, 0}});
    ProcResult r = s.run({pat});
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("not published"), std::string::npos) << r.out << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m,
                                  std::regex("filecalls: found 0 opened 0 has 1 dates 0 1 genpath 1 eachdo "
                                             "([0-9]+) closed 0")))
        << r.out << r.err;
    EXPECT_GE(std::stol(m[1].str()), 2) << r.out; // sub and sub/inner at least
}

} // namespace
