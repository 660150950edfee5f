#include "files_support.h"

#include <csignal>
#include <cstring>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/xattr.h>

#include "files/toolfile.h"

namespace {

using qib::test::FilesTest;
class files_save : public FilesTest {};

short save(short path, const char *name, const std::string &bytes, t_fourcc type = 0)
{
    t_filehandle fh;
    short err = sysfile_savebegin(name, path, type, 0, &fh);
    if (err)
        return err;
    long n = static_cast<long>(bytes.size());
    err = sysfile_write(fh, &n, bytes.data());
    if (err) {
        sysfile_saveabort(fh);
        return err;
    }
    return sysfile_savecommit(fh);
}

std::vector<std::string> leftovers(const std::string &dir)
{
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (auto *e = readdir(d))
            if (std::strstr(e->d_name, ".save-"))
                out.emplace_back(e->d_name);
        closedir(d);
    }
    return out;
}

TEST_F(files_save, a_failing_write_leaves_the_old_file)
{
    write("doc", "old contents");
    qib::fs::fail_write_after(0);
    EXPECT_EQ(save(folder(), "doc", "new contents"), -34);
    qib::fs::fail_write_after(-1);
    EXPECT_EQ(slurp(at("doc")), "old contents");
    EXPECT_TRUE(leftovers(root).empty());

    // The same through a tool file: the write error is kept and the commit refuses.
    t_toolfile *t = toolfile_new("doc", folder(), QIB_FOURCC('q', 'i', 'b', 'b'));
    ASSERT_NE(t, nullptr);
    qib::fs::fail_write_after(0);
    std::string big(2000, 'n');
    EXPECT_LT(toolfile_fwrite(t, big.data(), 2000), 2000);
    qib::fs::fail_write_after(-1);
    EXPECT_NE(toolfile_commit(t), 0);
    freeobject(t);
    EXPECT_EQ(slurp(at("doc")), "old contents");
    EXPECT_TRUE(leftovers(root).empty());
}

TEST_F(files_save, a_full_file_size_limit_leaves_the_old_file)
{
    write("doc", "old contents");
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit lim = old;
    lim.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    short err = save(folder(), "doc", std::string(1000, 'n'));
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(err, -34);
    EXPECT_EQ(slurp(at("doc")), "old contents");
    EXPECT_TRUE(leftovers(root).empty());
}

// A binbuf written over a file without write permission says the file is read-only, in text and
// in the binary format, and the file keeps its bytes. The save refuses a file with no write bit
// at all even for the superuser, so this holds when the tests run as root.
TEST_F(files_save, binbuf_write_over_a_read_only_file_says_so)
{
    short d = folder();
    write("locked.txt", "keep");
    chmod(at("locked.txt").c_str(), 0444);
    t_binbuf *b = binbuf_new();
    t_atom a[1];
    atom_setlong(a, 7);
    binbuf_insert(b, nullptr, 1, a);
    for (short binary : {0, 1}) {
        qib::console_clear();
        EXPECT_NE(binbuf_write(b, "locked.txt", d, binary), 0);
        EXPECT_EQ(lines(),
                  (std::vector<std::string>{"\u2022 error: locked.txt: can't write, the file is read-only"}))
            << "binary " << binary;
        EXPECT_EQ(slurp(at("locked.txt")), "keep");
    }
    // A failure that is not about the file keeps the error code.
    qib::console_clear();
    EXPECT_NE(binbuf_write(b, "x.txt", 31000, 0), 0);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_NE(lines()[0].find("x.txt: error "), std::string::npos) << lines()[0];
    freeobject(reinterpret_cast<t_object *>(b));
}

// Only a regular file (or nothing) is ever replaced, once links are followed to their end.
TEST_F(files_save, special_files_and_endless_links_are_never_replaced)
{
    short d = folder();
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/null", at("to-null").c_str()), 0);
    ASSERT_EQ(symlink("loop-b", at("loop-a").c_str()), 0);
    ASSERT_EQ(symlink("loop-a", at("loop-b").c_str()), 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sock_path = at("sock");
    if (sock_path.size() < sizeof addr.sun_path) {
        std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
        ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    }
    struct Case {
        const char *name;
        mode_t type; // what must still stand there
    };
    const Case cases[] = {{"fifo", S_IFIFO}, {"to-null", S_IFLNK}, {"loop-a", S_IFLNK}, {"sock", S_IFSOCK}};
    for (const Case &c : cases) {
        struct stat st;
        if (lstat(at(c.name).c_str(), &st) != 0)
            continue; // no socket where the path is too long for one
        EXPECT_EQ(save(d, c.name, "new"), -5000) << c.name;
        ASSERT_EQ(lstat(at(c.name).c_str(), &st), 0) << c.name;
        EXPECT_EQ(st.st_mode & S_IFMT, c.type) << c.name;
    }
    close(sock);
    struct stat null_st;
    ASSERT_EQ(stat("/dev/null", &null_st), 0);
    EXPECT_TRUE(S_ISCHR(null_st.st_mode));
    EXPECT_TRUE(leftovers(root).empty());

    // A link to nothing makes the file it names; the link stays.
    ASSERT_EQ(symlink("made", at("dangling").c_str()), 0);
    ASSERT_EQ(save(d, "dangling", "new"), 0);
    EXPECT_EQ(slurp(at("made")), "new");
}

TEST_F(files_save, read_only_files_links_and_metadata)
{
    short d = folder();
    write("locked", "keep");
    chmod(at("locked").c_str(), 0444);
    EXPECT_EQ(save(d, "locked", "new"), -5000);
    write("src", "new bytes");
    EXPECT_EQ(path_overwritefile("src", d, "locked", 0), -5000);
    EXPECT_NE(text().find("locked: file is read-only"), std::string::npos);
    EXPECT_EQ(slurp(at("locked")), "keep");

    mkdirs("real");
    write("real/target", "old");
    ASSERT_EQ(symlink("real/target", at("alias").c_str()), 0);
    ASSERT_EQ(save(d, "alias", "through the link"), 0);
    struct stat st;
    ASSERT_EQ(lstat(at("alias").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(slurp(at("real/target")), "through the link");

    write("typed", "v1");
    chmod(at("typed").c_str(), 0640);
    if (setxattr(at("typed").c_str(), "user.qib.probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "no extended attributes here";
    t_fileinfo set = {QIB_FOURCC('q', 'i', 'b', 'b'), QIB_FOURCC('a', 'b', 'c', 'd'), 0, 0};
    ASSERT_EQ(path_setfileinfo("typed", d, &set), 0);
    qib::fs::set_crdate(at("typed"), 1234567);
    ASSERT_EQ(save(d, "typed", "v2", QIB_FOURCC('q', 'i', 'b', 'b')), 0);
    t_fileinfo info;
    ASSERT_EQ(path_fileinfo("typed", d, &info), 0);
    EXPECT_EQ(info.type, set.type);
    EXPECT_EQ(info.creator, set.creator);
    uint32_t cr = 0;
    ASSERT_EQ(path_getfilecreationdate("typed", d, &cr), 0);
    EXPECT_EQ(cr, 1234567u);
    ASSERT_EQ(stat(at("typed").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(slurp(at("typed")), "v2");

    // path_overwritefile replaces through the same save and reports what it did.
    ASSERT_EQ(path_overwritefile("src", d, "typed", QIB_FOURCC('T', 'E', 'X', 'T')), 0);
    EXPECT_EQ(slurp(at("typed")), "new bytes");
    EXPECT_EQ(path_overwritefile("nothing", d, "typed", 0), -43);
    EXPECT_NE(text().find("nothing: error -43 renaming file"), std::string::npos);
}

} // namespace
