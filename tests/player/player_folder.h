// What the player tests share: a folder of the test's own for the documents they write (removed
// when the test ends), a text patcher built box by box, and whether the build runs under a
// sanitizer.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QIB_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QIB_TEST_SANITIZED 1
#endif
#endif

namespace qib::test {

// A text patcher built box by box; cords name boxes in the order they were added.
class Patch {
public:
    int box(const std::string &text, bool message = false)
    {
        boxes_.push_back((message ? "#P message 50 " : "#P newex 50 ") +
                         std::to_string(50 + 20 * boxes_.size()) + " 60 196617 " + text + ";");
        return static_cast<int>(boxes_.size()) - 1;
    }
    void connect(int from, int outlet, int to, int inlet) { cords_.push_back({from, outlet, to, inlet}); }
    // "ready: bang" on standard output when `from` bangs. A console line goes out when the next
    // one starts, so a second line follows it.
    void announce(int from)
    {
        int bb = box("bangbang 2");
        int ready = box("print ready");
        int go = box("print go");
        connect(from, 0, bb, 0);
        connect(bb, 1, ready, 0);
        connect(bb, 0, go, 0);
    }
    std::string text() const
    {
        std::string s = "qib v2;#N vpatcher 20 40 420 340;";
        for (const std::string &b : boxes_)
            s += b;
        // The file numbers boxes from the last one made.
        const int last = static_cast<int>(boxes_.size()) - 1;
        for (const auto &c : cords_)
            s += "#P connect " + std::to_string(last - c[0]) + " " + std::to_string(c[1]) + " " +
                 std::to_string(last - c[2]) + " " + std::to_string(c[3]) + ";";
        return s + "#P pop;";
    }

private:
    std::vector<std::string> boxes_;
    std::vector<std::array<int, 4>> cords_;
};

// A fixture with a new temporary folder, named from `prefix`, for each test.
class PlayerFolder : public ::testing::Test {
protected:
    explicit PlayerFolder(const char *prefix) : prefix_(prefix) {}

    void SetUp() override
    {
        std::string templ = (std::filesystem::temp_directory_path() / (prefix_ + "-XXXXXX")).string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    // Writes the file into the folder and answers its path.
    std::string write(const std::string &name, const std::string &bytes)
    {
        std::string p = path(name);
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    std::string write(const std::string &name, const Patch &p) { return write(name, p.text()); }

    std::string dir_;

private:
    std::string prefix_;
};

} // namespace qib::test
