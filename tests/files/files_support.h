// A fresh temporary tree per test, with the boot volume named "Root".
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <dirent.h>
#include <unistd.h>

#include "qib_test.h"

#include "files/paths.h"
#include "platform/files/posix_fs.h"

namespace qib::test {

// Fixture that gives each test its own tree on disk and a known volume name, so path names can be
// written out in full in the expectations.
class FilesTest : public KernelTest {
public:
    static std::string slurp(const std::string &posix)
    {
        std::ifstream in(posix, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

protected:
    std::string root; // canonical POSIX path of the tree

    void SetUp() override
    {
        KernelTest::SetUp();
        set_boot_volume_name("Root");
        set_volumes({});
        char templ[] = "/tmp/qib-files-test-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        char buf[4096];
        // The temporary folder may be reached through a symbolic link, so the resolved path is
        // kept; otherwise names returned by the layer might not match root.
        ASSERT_NE(realpath(templ, buf), nullptr);
        root = buf;
    }
    void TearDown() override
    {
        // root stays empty when SetUp stops early, and then there is nothing to remove.
        if (!root.empty()) {
            // Entries can't be removed from a folder without write permission, so it is restored
            // first.
            chmod_all(root);
            fs::remove_tree(root);
        }
    }
    static void chmod_all(const std::string &p)
    {
        std::system(("chmod -R u+w '" + p + "' 2>/dev/null").c_str());
    }

    std::string at(const std::string &rel) const { return root + "/" + rel; }
    void mkdirs(const std::string &rel) const { std::system(("mkdir -p '" + at(rel) + "'").c_str()); }
    void write(const std::string &rel, const std::string &bytes) const
    {
        std::ofstream(at(rel), std::ios::binary) << bytes;
    }
    // With no argument this gives the id of the tree's root.
    short folder(const std::string &rel = "") const { return path_register(rel.empty() ? root : at(rel)); }
    // Path name of the tree's root in slash style, "Root:/tmp/..."
    std::string root_name() const { return "Root:" + root; }
};

} // namespace qib::test
