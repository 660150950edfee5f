/*
 * Runs the file layer against real files in a temporary tree and compares its answers with what is
 * on disk. FilesTest makes the tree, and folder() turns a place in it into the short id that the
 * path_ calls take. Those calls give file handles, folder listings and t_toolfile streams, which
 * the tests read or write and then close or free. write() and slurp() reach the same files through
 * plain C++ streams, which gives a second view that does not pass through the code under test.
 * Many checks pin an exact error number or byte string, so a changed return code shows up here.
 */
#include "files_support.h"

#include <cstring>
#include <vector>

#include "files/toolfile.h"

namespace {

using qib::test::FilesTest;
class files_e2e : public FilesTest {};

TEST_F(files_e2e, folders_get_one_path_id_each)
{
    mkdirs("a/b");
    ASSERT_EQ(symlink((root + "/a/b").c_str(), at("link").c_str()), 0);
    // Ids of real folders are below zero and 0 means there is no such folder, so a caller can tell
    // the two apart by sign. One folder must keep one id however it is spelled, or comparing ids
    // would not tell whether two paths are the same place.
    short id = folder("a/b");
    EXPECT_LT(id, 0);
    EXPECT_EQ(folder("a/b"), id);
    EXPECT_EQ(folder("link"), id); // through the link: the same folder
    EXPECT_EQ(folder("a/./b/../b"), id);
    EXPECT_NE(folder("a"), id);
    EXPECT_EQ(folder("nothing"), 0);
}

TEST_F(files_e2e, path_names_in_every_style_name_the_same_folder)
{
    mkdirs("a/b");
    write("a/b/f.txt", "x");
    short id = folder("a/b");
    char name[QIB_MAX_PATH_CHARS];
    ASSERT_EQ(path_topathname(id, "f.txt", name), 0);
    EXPECT_EQ(std::string(name), root_name() + "/a/b/f.txt");
    ASSERT_EQ(path_topathname(id, "", name), 0);
    EXPECT_EQ(std::string(name), root_name() + "/a/b"); // the folder itself, no file part

    std::string colon = "Root" + root + "/a/b/f.txt", back = root_name() + "/a/b/f.txt";
    // root starts with a slash, so replacing each one gives "Root:tmp:...:a:b:f.txt", with a
    // single colon after the volume name.
    std::replace(colon.begin(), colon.end(), '/', ':');
    // The first five characters are "Root:", so the change starts just after them and gives
    // "Root:\tmp\...".
    std::replace(back.begin() + 5, back.end(), '/', '\\');
    // Besides the separators, the list covers a plain POSIX path, a volume name in lower case, and
    // "a/x/../b", where a/x does not exist: ".." has to be resolved in the text, as asking the
    // disk for a/x would fail.
    for (const std::string &spelling :
         {root_name() + "/a/b/f.txt", colon, back, root + "/a/b/f.txt", root_name() + "/a/x/../b/./f.txt",
          std::string("root:") + root + "/a/b/f.txt"}) {
        SCOPED_TRACE(spelling);
        short p = 0;
        char file[QIB_MAX_FILENAME_CHARS];
        ASSERT_EQ(path_frompathname(spelling.c_str(), &p, file), 0);
        EXPECT_EQ(p, id);
        EXPECT_STREQ(file, "f.txt");
    }
    short p = 0;
    char file[QIB_MAX_FILENAME_CHARS];
    EXPECT_EQ(path_frompathname("Nowhere:/a/b", &p, file), -1); // unknown volume
    ASSERT_EQ(path_frompathname((root_name() + "/a/b").c_str(), &p, file), 0);
    EXPECT_EQ(p, id); // a folder: itself, with an empty name
    EXPECT_STREQ(file, "");
    // Here the parent folder is missing, which is -43; the unknown volume above is -1.
    EXPECT_EQ(path_frompathname((root_name() + "/a/missing/f").c_str(), &p, file), -43);
}

TEST_F(files_e2e, names_joined_to_a_folder_stay_one_component)
{
    mkdirs("d/sub");
    write("outside", "secret");
    short d = folder("d");
    t_filehandle fh;
    // These three names would mean the folder itself or its parent if they were simply joined to
    // the path. The handle starts out unset, so the null check also proves that a refused open
    // writes to it.
    for (const char *bad : {"..", ".", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(path_opensysfile(bad, d, &fh, 1), 0);
        EXPECT_EQ(fh, nullptr);
    }
    // "../outside" has a '/' after other characters: a single file name in that folder.
    EXPECT_EQ(path_opensysfile("../outside", d, &fh, 1), -43);
    // A '/' in a classic name is a ':' on disk.
    ASSERT_EQ(path_createsysfile("a/b", d, QIB_FOURCC('T', 'E', 'X', 'T'), &fh), 0);
    sysfile_close(fh);
    EXPECT_EQ(access(at("d/a:b").c_str(), F_OK), 0);
    // The listing turns the ':' on disk back into '/', so a name it returns can be passed straight
    // to an open call in the same folder.
    t_folderstate *it = path_openfolder(d);
    ASSERT_NE(it, nullptr);
    std::vector<std::string> seen;
    char name[QIB_MAX_FILENAME_CHARS];
    t_fourcc type;
    while (path_foldernextfile(it, &type, name, 0))
        seen.emplace_back(name);
    path_closefolder(it);
    EXPECT_EQ(seen, (std::vector<std::string>{"a/b", "sub"}));
}

TEST_F(files_e2e, folder_listing_skips_metadata_and_escapes_names_mac_roman_lacks)
{
    mkdirs("f/x");
    write("f/.DS_Store", "");
    write("f/._p.txt", "");
    write("f/p.txt", "");
    write("f/\xe4\xb8\xad.txt", ""); // no Mac Roman form: listed escaped
    write("f/caf\xc3\xa9", "");
    // On disk the name is 250 + 3 = 253 bytes, which the file system accepts. Escaped, the last
    // character takes eight bytes (0xD7, six hex digits, 0xD7), which makes 258.
    write("f/" + std::string(250, 'x') + "\xe4\xb8\xad", ""); // its escaped form is over 255
    t_folderstate *it = path_openfolder(folder("f"));
    ASSERT_NE(it, nullptr);
    std::vector<std::pair<std::string, t_fourcc>> seen;
    char name[QIB_MAX_FILENAME_CHARS];
    t_fourcc type;
    while (path_foldernextfile(it, &type, name, 0))
        seen.emplace_back(name, type);
    path_closefolder(it);
    // The comparison depends on order: names come in byte order, with 0xD7 last. The type follows
    // the extension, so "caf\x8e", which has none, gets 0, and a folder gets 'fold'. The literal
    // is split after \xD7 because a hex escape would otherwise run on into E4B8AD.
    std::vector<std::pair<std::string, t_fourcc>> want = {{"caf\x8e", 0},
                                                          {"p.txt", QIB_FOURCC('T', 'E', 'X', 'T')},
                                                          {"x", QIB_FOURCC('f', 'o', 'l', 'd')},
                                                          {"\xD7"
                                                           "E4B8AD\xD7.txt",
                                                           QIB_FOURCC('T', 'E', 'X', 'T')}};
    EXPECT_EQ(seen, want);
    EXPECT_NE(text().find("skipped a file name too long for its escaped form"), std::string::npos);
    // A folder that holds nothing but metadata must end at the first call, just as an empty one
    // would.
    mkdirs("empty");
    write("empty/.DS_Store", "");
    it = path_openfolder(folder("empty"));
    EXPECT_FALSE(path_foldernextfile(it, &type, name, 0));
    path_closefolder(it);
}

// Line ends: the file mixes CR, LF and CRLF, with a CR ending the first 1,024-byte block.
std::string mixed_text()
{
    // These 25 bytes hold each kind of line end, an empty line and an LF followed by a lone CR,
    // which counts as two line ends, unlike CRLF.
    std::string s = "one\r\ntwo\rthree\nfour\r\n\r\n\n\r";
    while (s.size() < 1023)
        s += 'x';
    // The padding stops at 1,023 bytes, so this CR is byte 1,023 and its LF is byte 1,024,
    // counting from 0. A converter working in 1,024-byte blocks must remember the CR across the
    // boundary.
    s += "\r\nafter the block\rlast";
    return s;
}

// Runs the shell commands on a copy of the text and returns what they leave. They must work in
// place on tool.txt, the fixed name used here. The stream is a temporary, so the file is closed
// and complete before the tools start.
std::string convert_with(const std::string &root, const std::string &in, const char *tools)
{
    std::string p = root + "/tool.txt";
    std::ofstream(p, std::ios::binary) << in;
    std::string cmd = std::string("cd '") + root + "' && " + tools + " > /dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        return "<tool failed>";
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Reads a whole file through the layer with the line ends chosen by flags. Failures come back as
// marker strings, so they show up in the caller's comparison. A max of 0 sets no limit.
std::string read_text(short path, const char *name, long flags, long long max = 0)
{
    t_filehandle fh;
    if (path_opensysfile(name, path, &fh, 1))
        return "<open failed>";
    // The handle starts empty and the read sizes it, so its size afterwards is the length of the
    // text. No terminating zero is relied on.
    t_handle h = sysmem_newhandle(0);
    short err = sysfile_readtextfile(fh, h, max, flags);
    sysfile_close(fh);
    std::string out(*h, sysmem_handlesize(h));
    sysmem_freehandle(h);
    return err ? "<read failed>" : out;
}

TEST_F(files_e2e, text_line_ends_match_the_dos2unix_tools)
{
    write("in.txt", mixed_text());
    short d = folder();
    std::string lf = read_text(d, "in.txt", TEXT_LB_UNIX), crlf = read_text(d, "in.txt", TEXT_LB_PC),
                cr = read_text(d, "in.txt", TEXT_LB_MAC);
    EXPECT_EQ(read_text(d, "in.txt", 0), mixed_text());
    EXPECT_EQ(cr, read_text(d, "in.txt", TEXT_LB_NATIVE));
    EXPECT_EQ(lf.find('\r'), std::string::npos);
    EXPECT_EQ(lf.substr(lf.size() - 21), "\nafter the block\nlast"); // the split CRLF counts once
    if (std::system("command -v dos2unix > /dev/null && command -v mac2unix > /dev/null") != 0)
        GTEST_SKIP() << "dos2unix tools not installed";
    // The first tool handles the CRLF pairs and the second the lone CRs, which leaves LF
    // everywhere. The PC and Mac results are then made from that uniform text.
    const char *to_lf = "dos2unix -q tool.txt && mac2unix -q tool.txt";
    EXPECT_EQ(lf, convert_with(root, mixed_text(), to_lf));
    EXPECT_EQ(crlf,
              convert_with(root, mixed_text(), (std::string(to_lf) + " && unix2dos -q tool.txt").c_str()));
    EXPECT_EQ(cr,
              convert_with(root, mixed_text(), (std::string(to_lf) + " && unix2mac -q tool.txt").c_str()));

    // Writing: each line end becomes the chosen one, and the old longer file is cut.
    write("out.txt", std::string(5000, 'z'));
    t_filehandle fh;
    ASSERT_EQ(path_opensysfile("out.txt", d, &fh, 3), 0);
    // The handle carries a final zero as a C string does. The expected file has no zero byte, so
    // the writer must leave it out.
    std::string src = mixed_text() + '\0';
    t_handle h = sysmem_newhandle(src.size());
    std::memcpy(*h, src.data(), src.size());
    ASSERT_EQ(sysfile_writetextfile(fh, h, TEXT_LB_PC), 0);
    sysfile_close(fh);
    sysmem_freehandle(h);
    EXPECT_EQ(slurp(at("out.txt")), crlf);
}

TEST_F(files_e2e, text_edge_cases)
{
    short d = folder();
    write("four.txt", "a\r\nb\rc\nd");
    EXPECT_EQ(read_text(d, "four.txt", TEXT_LB_UNIX), "a\nb\nc\nd");
    EXPECT_EQ(read_text(d, "four.txt", TEXT_LB_PC), "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(read_text(d, "four.txt", 16), "a\rb\rc\rd"); // no known bit: native
    // The maximum counts converted bytes and never splits a CRLF.
    EXPECT_EQ(read_text(d, "four.txt", TEXT_LB_PC, 4), "a\r\nb");
    EXPECT_EQ(read_text(d, "four.txt", TEXT_LB_PC, 5), "a\r\nb");
    EXPECT_EQ(read_text(d, "four.txt", 0, 3), "a\r\n");
    write("empty.txt", "");
    EXPECT_EQ(read_text(d, "empty.txt", TEXT_LB_UNIX), "");
}

TEST_F(files_e2e, windows_and_memory_handles)
{
    std::string bytes;
    for (int i = 0; i < 100; ++i)
        bytes += static_cast<char>(i);
    write("data", bytes);
    t_filehandle fh;
    ASSERT_EQ(path_opensysfile("data", folder(), &fh, 1), 0);
    // A window has to lie wholly inside the file: 95 + 10 is 105, past the 100 bytes. A refused
    // window leaves the handle usable, as the next accepted call shows.
    EXPECT_NE(sysfile_subfile(fh, 95, 10), 0); // past the end of the file
    EXPECT_NE(sysfile_subfile(fh, 1LL << 40, 1), 0);
    // From here positions count from the window's start, so position 0 is byte 20 of the file and
    // the end is 10.
    ASSERT_EQ(sysfile_subfile(fh, 20, 10), 0);
    char buf[128];
    long n = 100;
    // A read that crosses the window's end gives the bytes there are and returns 0. Only the next
    // read, which gets nothing, returns -39. A plain file differs, as shown further down.
    EXPECT_EQ(sysfile_read(fh, &n, buf), 0);
    EXPECT_EQ(n, 10);
    EXPECT_EQ(buf[0], 20);
    n = 100;
    EXPECT_EQ(sysfile_read(fh, &n, buf), -39);
    EXPECT_EQ(n, 0);
    long long pos;
    EXPECT_EQ(sysfile_setpos(fh, SYSFILE_FROMMARK, -3), 0); // steps back from the end
    sysfile_getpos(fh, &pos);
    EXPECT_EQ(pos, 7);
    // Positions outside the window are pulled to its nearest end: -5 becomes 0 and 500 becomes 10.
    sysfile_setpos(fh, SYSFILE_FROMSTART, -5);
    sysfile_getpos(fh, &pos);
    EXPECT_EQ(pos, 0);
    sysfile_setpos(fh, SYSFILE_FROMSTART, 500);
    sysfile_getpos(fh, &pos);
    EXPECT_EQ(pos, 10);
    // Four back from the end is position 6, which is byte 20 + 6 = 26 of the file, and each byte
    // holds its own index.
    sysfile_setpos(fh, SYSFILE_FROMLEOF, -4);
    n = 1;
    sysfile_read(fh, &n, buf);
    EXPECT_EQ(buf[0], 26);
    long long eof;
    sysfile_geteof(fh, &eof);
    EXPECT_EQ(eof, 10);
    sysfile_close(fh);

    // A plain file reports a short read at its end as -39 with the bytes it got.
    ASSERT_EQ(path_opensysfile("data", folder(), &fh, 1), 0);
    sysfile_setpos(fh, SYSFILE_FROMSTART, 98);
    n = 10;
    EXPECT_EQ(sysfile_read(fh, &n, buf), -39);
    EXPECT_EQ(n, 2);
    sysfile_close(fh);

    char mem[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(sysfile_openptrsize(mem, 8, 0, &fh), 0);
    EXPECT_NE(sysfile_subfile(fh, 6, 3), 0);
    ASSERT_EQ(sysfile_subfile(fh, 2, 4), 0);
    n = 10;
    EXPECT_EQ(sysfile_read(fh, &n, buf), 0);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(buf[0], 3);
    n = 10;
    EXPECT_EQ(sysfile_read(fh, &n, buf), -39);
    // Memory given by the caller has a fixed size of 8, so the end can't be moved to 9.
    EXPECT_NE(sysfile_seteof(fh, 9), 0);
    sysfile_close(fh);
    EXPECT_EQ(mem[0], 1); // the caller's data is left alone
}

TEST_F(files_e2e, tool_file_streams)
{
    std::string bytes;
    for (int i = 0; i < 1300; ++i)
        bytes += static_cast<char>((i * 7) & 0xFF);
    short d = folder();
    t_toolfile *w = toolfile_new("tool.bin", d, QIB_FOURCC('q', 'i', 'b', 'b'));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(toolfile_fwrite(w, bytes.data(), 1300), 1300);
    EXPECT_EQ(access(at("tool.bin").c_str(), F_OK), -1); // nothing replaced before the commit
    // Freeing the writer is what commits: the file appears under its real name only now.
    freeobject(w);
    EXPECT_EQ(slurp(at("tool.bin")), bytes);

    t_toolfile *r = toolfile_new("tool.bin", d, 0);
    ASSERT_NE(r, nullptr);
    std::string back;
    // toolfile_getc gives bytes as 0 to 255 and -1 at the end. The data includes values above 127,
    // which would stop this loop early if they came back as negative numbers.
    for (int c; (c = toolfile_getc(r)) >= 0;)
        back += static_cast<char>(c);
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(toolfile_getc(r), -1);
    EXPECT_EQ(toolfile_seek(r, 0), 0);
    EXPECT_EQ(toolfile_getc(r), 0);
    EXPECT_EQ(toolfile_seek(r, 1296), 0);
    char four[10];
    EXPECT_EQ(toolfile_fread(r, four, 10), 4);
    EXPECT_EQ(toolfile_seek(r, 100), 0);
    // Drops what lies before the current position: with 1,300 bytes and the mark at 100, 1,200
    // remain, and the old byte 100 becomes byte 0.
    ASSERT_EQ(toolfile_burp(r), 0);
    EXPECT_EQ(toolfile_tell(r), 0);
    EXPECT_EQ(toolfile_length(r), 1200);
    EXPECT_EQ(toolfile_getc(r), static_cast<unsigned char>(bytes[100]));
    toolfile_freedata(r);
    freeobject(r);

    // Memory streams: 1,300 bytes written leave a handle of 1,300 bytes.
    t_handle h = sysmem_newhandle(3);
    // The stream only borrows the handle. Freeing the stream sets the final size and leaves the
    // handle to the caller, who frees it further down.
    t_toolfile *m = toolfile_tohandle(h);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(toolfile_fwrite(m, bytes.data(), 1300), 1300);
    freeobject(m);
    ASSERT_EQ(sysmem_handlesize(h), 1300u);
    EXPECT_EQ(std::string(*h, 1300), bytes);

    // A claimed size past the handle is clamped to it.
    m = toolfile_fromhandle(h, 1 << 20);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(toolfile_length(m), 1300);
    EXPECT_EQ(toolfile_seek(m, 5000), 0);
    EXPECT_EQ(toolfile_getc(m), -1);
    freeobject(m);
    sysmem_freehandle(h);

    // Eleven bytes: 6 as a big-endian long, 6 as a little-endian long, 7 as a big-endian short,
    // and one byte too few for a second short. The counts returned are whole values, not bytes.
    const unsigned char nums[] = {0, 0, 0, 6, 6, 0, 0, 0, 0, 7, 7};
    h = sysmem_newhandle(sizeof nums);
    std::memcpy(*h, nums, sizeof nums);
    m = toolfile_fromhandle(h, sizeof nums);
    int32_t l[2];
    int16_t s[2];
    EXPECT_EQ(toolfile_longfrombigendian(m, l, 1), 1);
    EXPECT_EQ(l[0], 6);
    EXPECT_EQ(toolfile_longfromlittleendian(m, l, 1), 1);
    EXPECT_EQ(l[0], 6);
    EXPECT_EQ(toolfile_shortfrombigendian(m, s, 2), 1); // one whole value, then the end
    EXPECT_EQ(s[0], 7);
    freeobject(m);
    sysmem_freehandle(h);
}

TEST_F(files_e2e, folders_are_made_and_removed_safely)
{
    short d = folder();
    write("plain", "keep me");
    short np = 0;
    // A file of that name is an error and is left untouched, while a folder of that name counts as
    // success and gives the same id.
    EXPECT_EQ(path_createfolder(d, "plain", &np), -48);
    EXPECT_EQ(slurp(at("plain")), "keep me");
    ASSERT_EQ(path_createfolder(d, "sub", &np), 0);
    short again = 0;
    ASSERT_EQ(path_createfolder(d, "sub", &again), 0);
    EXPECT_EQ(again, np);
    mkdirs("victim");
    write("victim/v", "v");
    ASSERT_EQ(symlink(at("victim").c_str(), at("sub/link").c_str()), 0);
    EXPECT_EQ(path_deletefolder(d, "sub"), 0); // the link goes, not what it points to
    EXPECT_EQ(slurp(at("victim/v")), "v");
    EXPECT_EQ(path_deletefolder(0, nullptr), -1);
    // The root of the file system is refused just as id 0 is, so a null name can't turn into
    // deleting everything.
    EXPECT_EQ(path_deletefolder(qib::path_register("/"), nullptr), -1);

    mkdirs("src/inner");
    write("src/a", "A");
    write("src/inner/b", "B");
    // The link points back to src from inside it, so a copy that followed it would never end.
    ASSERT_EQ(symlink(at("src").c_str(), at("src/inner/loop").c_str()), 0);
    short copy = 0;
    ASSERT_EQ(path_copyfolder(folder("src"), d, "copy", 1, &copy), 0);
    EXPECT_EQ(slurp(at("copy/a")), "A");
    EXPECT_EQ(slurp(at("copy/inner/b")), "B");
    EXPECT_EQ(access(at("copy/inner/loop").c_str(), F_OK), -1); // the cycle is not followed
    // The target lies inside the source, where the copy would keep meeting its own output.
    EXPECT_EQ(path_copyfolder(folder("src"), folder("src/inner"), "deeper", 1, &copy), -1);
}

TEST_F(files_e2e, file_information_and_temporary_files)
{
    short d = folder();
    write("t.bin", "abc");
    t_fileinfo info;
    t_fileinfo set = {QIB_FOURCC('q', 'i', 'b', 'b'), QIB_FOURCC('q', 'i', 'b', '2'), 0, 0};
    ASSERT_EQ(path_setfileinfo("t.bin", d, &set), 0);
    ASSERT_EQ(path_fileinfo("t.bin", d, &info), 0);
    EXPECT_EQ(info.type, set.type);
    EXPECT_EQ(info.creator, set.creator);
    EXPECT_EQ(info.flags, 0);
    ASSERT_EQ(path_fileinfo("", d, &info), 0);
    EXPECT_EQ(info.flags, QIB_FILEINFO_FOLDER);
    EXPECT_EQ(info.type, QIB_FOURCC('f', 'o', 'l', 'd'));
    EXPECT_EQ(path_fileinfo("missing", d, &info), -43);

    // Type and creator from an AppleDouble sidecar when no attribute is stored.
    write("side", "x");
    // The explicit lengths keep the zero bytes in the strings. The header is 8 + 16 + 14 = 38
    // bytes, matching the entry's offset 0x26; its length 0x20 covers the type, the creator and 24
    // zeros.
    std::string ad = std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + std::string(16, '\0') +
                     std::string("\x00\x01\x00\x00\x00\x09\x00\x00\x00\x26\x00\x00\x00\x20", 14) +
                     "TEXTttxt" + std::string(24, '\0');
    write("._side", ad);
    ASSERT_EQ(path_fileinfo("side", d, &info), 0);
    EXPECT_EQ(info.type, QIB_FOURCC('T', 'E', 'X', 'T'));
    EXPECT_EQ(info.creator, QIB_FOURCC('t', 't', 'x', 't'));
    // Forty bytes keep the header but only two of the 32 bytes it promises, so the entry must be
    // checked against the real size. "side" has no extension, which leaves the type 0.
    write("._side", ad.substr(0, 40)); // truncated: ignored
    ASSERT_EQ(path_fileinfo("side", d, &info), 0);
    EXPECT_EQ(info.type, 0u);

    short tp;
    char tn[QIB_MAX_FILENAME_CHARS];
    ASSERT_EQ(path_copytotempfile(d, "t.bin", &tp, tn), 0);
    std::string tmp_folder = *qib::path_folder(tp);
    struct stat st;
    ASSERT_EQ(stat(tmp_folder.c_str(), &st), 0);
    // Only the owner may enter the temporary folder, and the copy keeps the extension and the
    // stored type.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(std::string(tn).substr(std::strlen(tn) - 4), ".bin");
    ASSERT_EQ(path_fileinfo(tn, tp, &info), 0);
    EXPECT_EQ(info.type, set.type);
    path_deletetempfiles();
    EXPECT_EQ(path_fileinfo(tn, tp, &info), -43);
}

} // namespace
