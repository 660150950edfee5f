// Saving a patcher through its own "saveto", the message the window object sends: documents
// opened the way the command line opens them are written back through the file layer's safe
// save, byte for byte, in the format they were read in.
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "program_fixture.h"

#include "app/startup.h"
#include "patcher/patcher.h"

namespace qib::test {
namespace {

std::string fixture(const std::string &name) { return slurp(std::string(QIB_FIXTURES) + "/patcher/" + name); }

class patcher_save_e2e : public ProgramTest {
protected:
    // Puts the fixture into the scratch folder and opens it as a document.
    t_patcher *open(const std::string &name, const std::string &bytes)
    {
        spill(dir_ + "/" + name, bytes);
        return static_cast<t_patcher *>(app_opendocument(dir_ + "/" + name));
    }
    static long saveto(t_patcher *p, const char *name, short vol)
    {
        method m = zgetfn(&p->p_ob, gensym("saveto"));
        if (!m)
            return -1;
        return static_cast<long>(reinterpret_cast<intptr_t>(
            reinterpret_cast<void *(*)(void *, char *, long)>(m)(p, const_cast<char *>(name), vol)));
    }
};

// The subpatcher of the document's "p add" box.
t_patcher *inner(t_patcher *p)
{
    for (t_box *b = p->p_box; b; b = b->b_next)
        if (ispatcher(b->b_firstin))
            return reinterpret_cast<t_patcher *>(b->b_firstin);
    return nullptr;
}

// Writes into the folder fail while one lives: the folder is made read-only, or, for root, whom
// permission bits do not stop, the process may not write more than a byte into any file.
class FailingWrites {
public:
    explicit FailingWrites(const std::string &dir) : dir_(dir)
    {
        if (geteuid() != 0) {
            chmod(dir_.c_str(), 0500);
            return;
        }
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit one = old_;
        one.rlim_cur = 1;
        setrlimit(RLIMIT_FSIZE, &one);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FailingWrites()
    {
        if (geteuid() != 0) {
            chmod(dir_.c_str(), 0700);
            return;
        }
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    std::string dir_;
    rlimit old_{};
    void (*old_handler_)(int) = SIG_DFL;
};

// document_binary.pat holds the lines of document.pat in the binary format, as the writer puts
// them; document.pat is written by hand, line for line as the writer puts them.
TEST_F(patcher_save_e2e, text_and_binary_documents_save_back_to_their_own_bytes)
{
    short vol = scratch_folder();
    for (const char *file : {"document.pat", "document_binary.pat"}) {
        const std::string bytes = fixture(file);
        t_patcher *p = open(file, bytes);
        ASSERT_TRUE(p) << file << "\n" << text();
        EXPECT_EQ(saveto(p, "copy.pat", vol), 0) << file << "\n" << text();
        EXPECT_EQ(slurp(dir_ + "/copy.pat"), bytes) << file;
        freeobject(p);
    }
    EXPECT_EQ(text(), "");
}

// The save-as dialog records the format chosen in the window; the next save writes that one.
TEST_F(patcher_save_e2e, a_binary_document_is_saved_as_text_when_asked)
{
    short vol = scratch_folder();
    t_patcher *p = open("document_binary.pat", fixture("document_binary.pat"));
    ASSERT_TRUE(p) << text();
    p->p_wind->w_bin = 0;
    EXPECT_EQ(saveto(p, "as_text.pat", vol), 0) << text();
    EXPECT_EQ(slurp(dir_ + "/as_text.pat"), fixture("document.pat"));
    freeobject(p);
}

// A save that fails says so, leaves the old file as it was and no stray file beside it, and
// cleans nothing: neither the patcher nor the subpatcher whose lines it holds. The same save
// into a folder that can be written goes through and cleans both.
TEST_F(patcher_save_e2e, a_failed_save_keeps_the_old_file_and_the_changes)
{
    short vol = scratch_folder();
    const std::string bytes = fixture("document.pat");
    t_patcher *p = open("document.pat", bytes);
    ASSERT_TRUE(p) << text();
    t_patcher *sub = inner(p);
    ASSERT_TRUE(sub);
    // What an edit will do once patchers can be edited.
    p->p_wind->w_dirty = sub->p_wind->w_dirty = true;
    {
        FailingWrites fail(dir_);
        EXPECT_NE(saveto(p, "document.pat", vol), 0);
    }
    EXPECT_NE(text().find("document.pat: error"), std::string::npos) << text();
    EXPECT_EQ(slurp(dir_ + "/document.pat"), bytes);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
    EXPECT_TRUE(p->p_wind->w_dirty);
    EXPECT_TRUE(sub->p_wind->w_dirty);

    EXPECT_EQ(saveto(p, "document.pat", vol), 0) << text();
    EXPECT_EQ(slurp(dir_ + "/document.pat"), bytes);
    EXPECT_FALSE(p->p_wind->w_dirty);
    EXPECT_FALSE(sub->p_wind->w_dirty);
    freeobject(p);
}

} // namespace
} // namespace qib::test
