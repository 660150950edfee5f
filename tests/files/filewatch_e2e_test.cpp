// The file watcher in the running program on the manual clock, the file-usage lines and the code
// fragment resource's members.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

#include "headless_program.h"

#include "platform/timer/timesource.h"

namespace {

// t_object comes first, so a pointer to the Owner is also a pointer to the object that messages
// are sent to.
struct Owner {
    t_object ob;
    int changed;
    std::string last;
};

// Counts the calls and keeps the last name and path id, so a test can check both how often and
// with what it was told.
void *owner_filechanged(Owner *x, char *name, short path)
{
    ++x->changed;
    x->last = std::string(name) + " " + std::to_string(path);
    return nullptr;
}

// The class is registered on the first call and reused by later tests in the same process.
t_messlist *owner_class()
{
    static t_messlist *c = nullptr;
    if (!c) {
        c_setup(nullptr, nullptr, 0, nullptr);
        c_new(gensym("watchowner"), nullptr, sizeof(Owner), 0, 0);
        addmess(reinterpret_cast<method>(owner_filechanged), "filechanged", A_CANT, 0);
        c_install(&c);
    }
    return c;
}

class filewatch_e2e : public qib::test::HeadlessProgram {
protected:
    void SetUp() override
    {
        HeadlessProgram::SetUp();
        // Time now moves only when a test advances it, so the checks fall at known moments and no
        // test has to wait.
        qib::manual_clock_enable(qib::time_now_ms());
        owner_ = static_cast<Owner *>(c_newobject(owner_class()));
        // c_newobject hands out raw memory and runs no C++ constructor, so the string is
        // constructed in place before its first use.
        new (&owner_->last) std::string;
        owner_->changed = 0;
        write_file("watched.txt", "one");
        set_mtime(1700000000, 0);
    }
    void TearDown() override
    {
        // The watcher holds a pointer to the owner and must go first. The string is then destroyed
        // by hand, since freeobject knows nothing of it.
        if (w_)
            filewatcher_free(w_);
        owner_->last.~basic_string();
        freeobject(owner_);
        qib::manual_clock_disable();
        HeadlessProgram::TearDown();
    }
    void set_mtime(time_t sec, long nsec)
    {
        timespec ts[2] = {{sec, nsec}, {sec, nsec}};
        ASSERT_EQ(utimensat(AT_FDCWD, (dir_ + "/watched.txt").c_str(), ts, 0), 0);
    }
    // The program's timers and its low-priority queue over ms of manual time.
    void run(double ms)
    {
        // The clock moves first, so that work the timers queue is there when pass() runs the
        // queue.
        host_->advance(ms);
        pass();
    }
    Owner *owner_ = nullptr;
    void *w_ = nullptr;
};

TEST_F(filewatch_e2e, a_change_of_time_or_size_is_told_once_at_the_next_check)
{
    w_ = filewatcher_new(&owner_->ob, folder_, "watched.txt");
    ASSERT_NE(w_, nullptr);
    filewatcher_start(w_);
    // Starting takes the file's present state as the baseline, so an unchanged file causes no
    // call.
    run(10);
    EXPECT_EQ(owner_->changed, 0);

    set_mtime(1700000100, 0); // forward, once
    run(1500);
    EXPECT_EQ(owner_->changed, 1);
    EXPECT_EQ(owner_->last, "watched.txt " + std::to_string(folder_));
    // Several more checks pass without a second call, as the reported time has become the new
    // baseline.
    run(4000);
    EXPECT_EQ(owner_->changed, 1);

    // Two touches within one interval, then a size change in the same second and nanosecond.
    set_mtime(1700000200, 0);
    // Both touches fall between two checks, so the watcher sees one difference and calls once.
    set_mtime(1700000200, 500);
    run(1500);
    EXPECT_EQ(owner_->changed, 2);
    write_file("watched.txt", "one and more");
    // Writing moved the modification time, so it is put back to the value already seen. Only the
    // size differs now, 3 bytes against 12, and that alone must be noticed.
    set_mtime(1700000200, 500);
    run(1500);
    EXPECT_EQ(owner_->changed, 3);

    // Stopped, it hears nothing; started again, it compares from then on.
    filewatcher_stop(w_);
    set_mtime(1700000300, 0);
    run(4000);
    EXPECT_EQ(owner_->changed, 3);
    // The change made while stopped is never reported, because starting again takes a new
    // baseline.
    filewatcher_start(w_);
    run(4000);
    EXPECT_EQ(owner_->changed, 3);
}

TEST_F(filewatch_e2e, a_watcher_in_a_collective_never_calls_and_long_names_are_cut)
{
    // The file in dir_ does change below, but the watcher was given path 3 instead of folder_, so
    // it must stay silent.
    w_ = filewatcher_new(&owner_->ob, 3, "watched.txt");
    filewatcher_start(w_);
    set_mtime(1700000100, 0);
    run(5000);
    EXPECT_EQ(owner_->changed, 0);

    const std::string longname(600, 'n');
    EXPECT_EQ(filewatcher_new(&owner_->ob, folder_, longname.c_str()), nullptr); // no file has it
}

// Reads four bytes, high byte first, as unsigned so that values above 127 don't spread their sign.
// It does no bounds check: at + 4 must lie within the handle.
std::uint32_t be32(t_handle h, std::size_t at)
{
    auto *p = reinterpret_cast<unsigned char *>(*h) + at;
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

TEST_F(filewatch_e2e, fragment_members_are_added_found_and_read_within_the_handle)
{
    // The name is a length byte followed by its characters. The literal is split because 'a' is a
    // hex digit and "\x05a" would be read as one character.
    const unsigned char five[] = "\x05"
                                 "alpha";
    const unsigned char other[] = "\x03"
                                  "bet";
    t_handle h = nullptr;
    ASSERT_EQ(AddToCfrg(&h, 100, 2000, five, 1), 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(sysmem_handlesize(h), 32u + 48u); // 42 and six name bytes
    EXPECT_EQ(be32(h, 8), 1u);                  // version
    EXPECT_EQ(be32(h, 28), 1u);                 // member count
    EXPECT_EQ(std::memcmp(*h + 32, "pwpc", 4), 0);
    EXPECT_EQ(be32(h, 32 + 8), 0x03008000u);
    EXPECT_EQ((*h)[32 + 22], 2);
    // The upper half of this word is the 16-bit value at offset 40 of the member, its padded size:
    // 42 + 6 = 48.
    EXPECT_EQ(be32(h, 32 + 40) >> 16, 48u);

    ASSERT_EQ(AddToCfrg(&h, 100, 2000, five, 1), 0); // already there: unchanged
    EXPECT_EQ(sysmem_handlesize(h), 80u);
    ASSERT_EQ(AddToCfrg(&h, 3000, 10, other, 0), 0);
    EXPECT_EQ(be32(h, 28), 2u);
    EXPECT_EQ(sysmem_handlesize(h), 80u + 48u); // 42 + 4 padded to 48
    EXPECT_TRUE(FragExists(h, five));
    EXPECT_TRUE(FragExists(h, other));
    // "alp" is the start of "alpha" but a different name, so the lengths must match too.
    const unsigned char alp[] = "\x03"
                                "alp";
    EXPECT_FALSE(FragExists(h, alp));

    long index = 0, offset = 0, length = 0;
    unsigned char name[256];
    // Each successful call moves index on by one, so repeating the call walks the members until it
    // answers false.
    ASSERT_TRUE(ParseCfrg(h, &index, &offset, &length, name));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(offset, 100);
    EXPECT_EQ(length, 2000);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(name + 1), name[0]), "alpha");
    ASSERT_TRUE(ParseCfrg(h, &index, &offset, &length, name));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(name + 1), name[0]), "bet");
    EXPECT_EQ(offset, 3000);
    EXPECT_FALSE(ParseCfrg(h, &index, &offset, &length, name));

    // Cut anywhere, or claiming more members than it holds, it answers false past its bytes.
    for (std::size_t n = 0; n < sysmem_handlesize(h); ++n) {
        t_handle cut = sysmem_newhandle(n);
        if (n)
            std::memcpy(*cut, *h, n);
        // Below 80 bytes the first member is asked for, and from 80 on the second, which needs all
        // 128. The loop stops at 127, so each cut falls short of the member it asks for and the
        // answer must be false.
        long i = n < 80 ? 0 : 1;
        const bool whole = n >= (i ? 128u : 80u);
        EXPECT_EQ(ParseCfrg(cut, &i, &offset, &length, name) != 0, whole) << n;
        EXPECT_EQ(FragExists(cut, other) != 0, false) << n;
        sysmem_freehandle(cut);
    }
    (*h)[28] = (*h)[29] = (*h)[30] = (*h)[31] = '\xff';
    index = 2;
    EXPECT_FALSE(ParseCfrg(h, &index, &offset, &length, name));
    sysmem_freehandle(h);
}

// Each file-usage call appends one line that begins with "#CX".
TEST_F(filewatch_e2e, file_usage_lines_begin_with_cx)
{
    t_binbuf *b = binbuf_new();
    fileusage_addfile(b, 1, "a.aif", -3);
    fileusage_addfilename(b, 2, "b.txt");
    fileusage_addpathname(b, 0, "/x/y");
    fileusage_copyfolder(b, "Sounds", 1);
    fileusage_makefolder(b, "Data");
    fileusage_addfile(nullptr, 1, "ignored", 0); // no binbuf: nothing happens
    // The handle starts empty and binbuf_totext fills it; the text's length is taken from size.
    // Each entry ends with a semicolon and a CR.
    char **h = sysmem_newhandle(0);
    long size = 0;
    binbuf_totext(b, h, &size);
    EXPECT_EQ(std::string(*h, static_cast<std::size_t>(size)),
              "#CX addfile 1 a.aif -3;\r#CX addfilename 2 b.txt;\r#CX addpathname 0 /x/y;\r"
              "#CX copyfolder Sounds 1;\r#CX makefolder Data;\r");
    sysmem_freehandle(h);
    freeobject(b);
}

} // namespace
