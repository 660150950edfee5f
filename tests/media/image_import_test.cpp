// Image import: PNG, JPEG and GIF files made from one PPM by the system's own converters, classic
// pictures made by our recorder, damaged files of each kind, and the off-screen buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <qib/qib_media.h>

#include "platform/files/posix_fs.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/picture.h"
#include "platform/host/host.h"
#include "program_fixture.h"

namespace qib::test {
namespace {

namespace gfx = qib::gfx;

// The sides differ, so swapped width and height fail the size checks.
constexpr int kW = 23, kH = 17;

// A picture of at most 256 colours: bands of eight colours with a diagonal.
std::uint32_t colour_at(int x, int y)
{
    // Eight bands and the black diagonal make nine colours, few enough for a GIF palette to hold
    // them exactly.
    static const std::uint32_t kBands[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00,
                                           0x00FFFF, 0xFF00FF, 0x808080, 0x102030};
    if (x == y)
        return 0x000000;
    // Bands are 3 pixels wide and step on by one colour every 5 rows: (5, 2) gives 1 + 0, green,
    // and (7, 3) gives 2 + 0, blue.
    return kBands[(x / 3 + y / 5) % 8];
}

std::string ppm()
{
    // With 255 as the largest sample each channel takes one byte, and rows have no padding: 13
    // header bytes and 23 * 17 * 3 = 1173 of pixels.
    std::string s = "P6\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            std::uint32_t c = colour_at(x, y);
            // The cast keeps only the low byte, so each shift needs no mask.
            s += char(c >> 16);
            s += char(c >> 8);
            s += char(c);
        }
    return s;
}

class ImageImport : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        path_ = scratch_folder();
        // GoogleTest skips the test body after a fatal failure in SetUp, so no test runs without
        // its folder.
        ASSERT_NE(path_, 0);
        spill(dir_ + "/in.ppm", ppm());
    }
    // Runs a converter in the scratch folder; false when it fails.
    bool make(const std::string &command)
    {
        std::string cmd = "cd '" + dir_ + "' && " + command + " 2>/dev/null";
        // The steps are joined by &&, so a missing folder, a missing tool or a failing converter
        // all give a non-zero status.
        return std::system(cmd.c_str()) == 0;
    }
    // Opens the file into a new world; the world, or null with the error in err.
    gfx::GrafPort *open(const char *name, short &err, t_qti_extra *p = nullptr)
    {
        // On success the caller owns the world and has to dispose of it.
        t_gworld gp = nullptr;
        err = qtimage_open(name, path_, &gp, p);
        return static_cast<gfx::GrafPort *>(gp);
    }
    // The mean difference of every channel from the PPM's pixels.
    static double mean_error(const gfx::GrafPort *w)
    {
        double sum = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                std::uint32_t a = gfx::GetPixelRGB(w, x, y), b = colour_at(x, y);
                // The shifts 0, 8 and 16 take blue, green and red; the top byte is left out.
                for (int s = 0; s < 24; s += 8)
                    sum += std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF));
            }
        // The differences are absolute and cannot cancel out, so a mean of 0 means that all 391
        // pixels match.
        return sum / (kW * kH * 3);
    }
    short path_ = 0;
};

using image_import_e2e = ImageImport;

TEST_F(image_import_e2e, png_gif_and_jpeg_import_to_the_picture)
{
    ASSERT_TRUE(make("pnmtopng in.ppm > a.png"));
    ASSERT_TRUE(make("ppmtogif in.ppm > a.gif"));
    // Sampling 1x1 keeps the colour channels at full resolution; with fewer colour samples the
    // sharp band edges would smear and raise the mean error.
    ASSERT_TRUE(make("convert in.ppm -sampling-factor 1x1 -quality 100 a.jpg"));
    for (const char *name : {"a.png", "a.gif", "a.jpg"}) {
        short err = 0;
        gfx::GrafPort *w = open(name, err);
        ASSERT_EQ(err, 0) << name << ": " << text();
        ASSERT_NE(w, nullptr) << name;
        EXPECT_EQ(w->pm.width, kW) << name;
        EXPECT_EQ(w->pm.height, kH) << name;
        // JPEG is lossy even at quality 100, so it gets a tolerance; PNG and GIF must match
        // exactly.
        if (std::strcmp(name, "a.jpg") == 0)
            EXPECT_LT(mean_error(w), 4.0) << name;
        else
            EXPECT_EQ(mean_error(w), 0.0) << name;
        t_rect r{};
        EXPECT_EQ(qtimage_getrect(name, path_, &r, nullptr), 0) << name;
        EXPECT_EQ(r.bottom, kH);
        EXPECT_EQ(r.right, kW);
        gfx::DisposeGWorld(w);
    }
}

TEST_F(image_import_e2e, a_matrix_scales_and_moves_and_odd_boxes_fail_cleanly)
{
    ASSERT_TRUE(make("pnmtopng in.ppm > a.png"));
    t_qti_extra *p = qti_extra_new();
    ASSERT_NE(p, nullptr);
    // Scale 2 and move by (3, 4), in 16.16 fixed point.
    const int32_t m[9] = {2 << 16, 0, 0, 0, 2 << 16, 0, 3 << 16, 4 << 16, 1 << 30};
    qti_extra_scalemode_set(p, 1);
    EXPECT_EQ(qti_extra_matrix_set(p, m), 0);
    short err = 0;
    gfx::GrafPort *w = open("a.png", err, p);
    ASSERT_EQ(err, 0);
    // The world runs from the origin to the far corner of the moved image, so the offset counts:
    // 49 by 38 pixels.
    EXPECT_EQ(w->pm.width, 3 + 2 * kW);
    EXPECT_EQ(w->pm.height, 4 + 2 * kH);
    // Source pixel (5, 2) lands at (13, 8).
    EXPECT_EQ(gfx::GetPixelRGB(w, 3 + 2 * 5, 4 + 2 * 2), colour_at(5, 2));
    gfx::DisposeGWorld(w);

    // Mirroring and huge matrices, inverted and enormous boxes: a world or an error, never a crash.
    const int32_t odd[][9] = {{-(1 << 16), 0, 0, 0, 1 << 16, 0, 0, 0, 1 << 30},
                              {0x7FFFFFFF, 0, 0, 0, 0x7FFFFFFF, 0, 0, 0, 1 << 30},
                              {0, 0, 0, 0, 0, 0, -(100 << 16), -(100 << 16), 1 << 30}};
    // Either outcome passes, but a world has to be disposed of and an error has to leave the
    // pointer null.
    for (const auto &o : odd) {
        qti_extra_matrix_set(p, o);
        t_gworld gp = nullptr;
        if (qtimage_open("a.png", path_, &gp, p) == 0)
            gfx::DisposeGWorld(static_cast<gfx::GrafPort *>(gp));
        else
            EXPECT_EQ(gp, nullptr);
    }
    // Mode 2 places the image by the rectangle, so the boxes below take over from the matrix.
    qti_extra_scalemode_set(p, 2);
    // The edges are top, left, bottom, right: an inverted box, a huge one, one whose sides of
    // 65535 do not fit a signed 16-bit number, and an empty one.
    const t_rect boxes[] = {
        {10, 10, 0, 0}, {0, 0, 32767, 32767}, {-32768, -32768, 32767, 32767}, {5, 5, 5, 5}};
    for (const t_rect &b : boxes) {
        qti_extra_rect_set(p, &b);
        t_gworld gp = nullptr;
        if (qtimage_open("a.png", path_, &gp, p) == 0)
            gfx::DisposeGWorld(static_cast<gfx::GrafPort *>(gp));
        else
            EXPECT_EQ(gp, nullptr);
    }
    qti_extra_free(p);
}

TEST_F(image_import_e2e, options_fit_the_image_into_a_rectangle_or_the_callers_world)
{
    ASSERT_TRUE(make("pnmtopng in.ppm > a.png"));
    t_qti_extra *p = qti_extra_new();
    ASSERT_NE(p, nullptr);
    // Top 5, left 10, bottom 39, right 56: exactly twice the image, so source pixel (4, 1) lands
    // at (18, 7).
    t_rect box{5, 10, 5 + 2 * kH, 10 + 2 * kW};
    EXPECT_EQ(qti_extra_scalemode_set(p, 2), 0);
    EXPECT_EQ(qti_extra_rect_set(p, &box), 0);
    short err = 0;
    gfx::GrafPort *w = open("a.png", err, p);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(w->pm.width, 10 + 2 * kW); // from (0, 0) to the box's corner
    EXPECT_EQ(gfx::GetPixelRGB(w, 10 + 2 * 4, 5 + 2 * 1), colour_at(4, 1));
    EXPECT_EQ(gfx::GetPixelRGB(w, 2, 2), 0xFFFFFFu); // erased outside the box
    gfx::DisposeGWorld(w);

    // Mode 3 draws into the caller's world, scaled to its rectangle.
    gfx::Rect r{0, 0, 34, 46};
    // The rectangle is 46 wide and 34 high, so each source pixel fills a block of 2 by 2.
    gfx::GWorldPtr mine = nullptr;
    ASSERT_EQ(gfx::NewGWorld(&mine, 32, &r), gfx::noErr);
    qti_extra_scalemode_set(p, 3);
    t_gworld gp = mine;
    EXPECT_EQ(qtimage_open("a.png", path_, &gp, p), 0);
    // The same pointer has to come back: the world stays the caller's and is disposed of once,
    // below.
    EXPECT_EQ(gp, mine);
    // The + 1 picks the far corner of the block: (15, 7) for source pixel (7, 3).
    EXPECT_EQ(gfx::GetPixelRGB(mine, 2 * 7 + 1, 2 * 3 + 1), colour_at(7, 3));
    gfx::DisposeGWorld(mine);

    // The starting values differ from the expected 3 and 0, so a getter that writes nothing is
    // caught.
    long mode = 0;
    double t = 1;
    int32_t m[9];
    EXPECT_EQ(qti_extra_scalemode_get(p, &mode), 0);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(qti_extra_time_get(p, &t), 0);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(qti_extra_matrix_get(p, m), 0);
    // No matrix was set on these options; the default scale is 1.0 in 16.16 fixed point.
    EXPECT_EQ(m[0], 0x10000);
    EXPECT_EQ(qti_extra_flags_get(nullptr, &mode), -1);
    EXPECT_EQ(qti_extra_time_get(p, nullptr), -1);
    qti_extra_free(p);
    qti_extra_free(nullptr);
}

TEST_F(image_import_e2e, an_animated_gif_shows_the_frame_at_the_time)
{
    // Three one-colour frames of 100 ms each.
    ASSERT_TRUE(make("convert -size 4x4 xc:red -size 4x4 xc:lime -size 4x4 xc:blue -set delay 10 anim.gif"));
    t_qti_extra *p = qti_extra_new();
    // A negative time shows the first frame, 150 falls in the second (100 to 200), and 5000, past
    // the end at 300, stays on the last instead of starting over.
    struct {
        double ms;
        std::uint32_t rgb;
    } cases[] = {{-5, 0xFF0000}, {0, 0xFF0000}, {150, 0x00FF00}, {250, 0x0000FF}, {5000, 0x0000FF}};
    for (auto &c : cases) {
        qti_extra_time_set(p, c.ms);
        short err = 0;
        gfx::GrafPort *w = open("anim.gif", err, p);
        ASSERT_EQ(err, 0) << c.ms;
        EXPECT_EQ(gfx::GetPixelRGB(w, 1, 1), c.rgb) << c.ms;
        gfx::DisposeGWorld(w);
    }
    qti_extra_free(p);
}

TEST_F(image_import_e2e, a_picture_file_draws_at_the_origin_whatever_its_frame)
{
    gfx::Rect wr{0, 0, 100, 100};
    gfx::GWorldPtr rec = nullptr;
    ASSERT_EQ(gfx::NewGWorld(&rec, 32, &wr), gfx::noErr);
    // Drawing goes to the current port, so the world has to be current before the recording
    // starts.
    gfx::SetGWorld(rec, nullptr);
    // The frame is 30 wide and 20 high with its corner at (50, 40); the fill covers its first 10
    // by 10 pixels.
    gfx::Rect frame{40, 50, 60, 80}, fill{40, 50, 50, 60};
    gfx::PicHandle pic = gfx::OpenPicture(&frame);
    gfx::PaintRect(&fill);
    gfx::ClosePicture();
    // A picture file begins with a 512-byte header, and the picture data follow it.
    std::string file(512, '\0');
    // The bytes are copied out before KillPicture releases them.
    file.append(reinterpret_cast<const char *>(pic->data.data()), pic->data.size());
    gfx::KillPicture(pic);
    gfx::DisposeGWorld(rec);
    spill(dir_ + "/p.pict", file);
    fs::set_type(dir_ + "/p.pict", QIB_FOURCC('P', 'I', 'C', 'T'));

    t_rect r{};
    ASSERT_EQ(qtimage_getrect("p.pict", path_, &r, nullptr), 0);
    // The rectangle query gives the frame as stored, while the opened world below is only as large
    // as the frame, 80 - 50 by 60 - 40, and starts at the origin.
    EXPECT_EQ(r.top, 40);
    EXPECT_EQ(r.right, 80);
    short err = 0;
    gfx::GrafPort *w = open("p.pict", err);
    ASSERT_EQ(err, 0) << text();
    EXPECT_EQ(w->pm.width, 30);
    EXPECT_EQ(w->pm.height, 20);
    // (2, 2) lies in the fill once the frame's corner has moved to (0, 0); (20, 15) lies outside
    // it.
    EXPECT_EQ(gfx::GetPixelRGB(w, 2, 2), 0x000000u);
    EXPECT_EQ(gfx::GetPixelRGB(w, 20, 15), 0xFFFFFFu);
    gfx::DisposeGWorld(w);
}

TEST_F(image_import_e2e, damaged_files_answer_errors_and_leave_the_world_pointer)
{
    ASSERT_TRUE(make("pnmtopng in.ppm > a.png && ppmtogif in.ppm > a.gif"));
    ASSERT_TRUE(make("convert in.ppm -quality 90 a.jpg"));
    for (const char *name : {"a.png", "a.gif", "a.jpg"}) {
        std::string bytes = slurp(dir_ + "/" + name);
        std::string corrupt = bytes;
        // The first 20 bytes stay, so the file still begins like its kind and the damage is met
        // further in. XOR with a non-zero value changes every byte it touches.
        for (std::size_t i = 20; i < corrupt.size(); i += 7)
            corrupt[i] = char(corrupt[i] ^ 0x5A);
        for (const std::string &bad : {bytes.substr(0, bytes.size() / 2), corrupt}) {
            spill(dir_ + "/bad", bad);
            // The damaged copy keeps the extension of its source, so "a.png" gives "bad.png"; the
            // second round replaces the file of the first.
            std::string bad_name = std::string("bad") + std::strrchr(name, '.');
            std::rename((dir_ + "/bad").c_str(), (dir_ + "/" + bad_name).c_str());
            t_gworld gp = nullptr;
            EXPECT_NE(qtimage_open(bad_name.c_str(), path_, &gp, nullptr), 0) << name;
            EXPECT_EQ(gp, nullptr) << name;
        }
    }
    // Not an image and not a picture: the picture reader answers -1.
    spill(dir_ + "/x.txt", "hello");
    t_gworld gp = nullptr;
    EXPECT_EQ(qtimage_open("x.txt", path_, &gp, nullptr), -1);
    // A missing file has its own code, -43, the classic file-not-found error, apart from the -1
    // for contents that cannot be read.
    EXPECT_EQ(qtimage_open("missing.png", path_, &gp, nullptr), -43);
    EXPECT_EQ(gp, nullptr);
    // A picture file too short for its frame.
    spill(dir_ + "/short.pict", std::string(515, '\0'));
    // After the 512-byte header only 3 bytes are left, fewer than the 8 that a frame of four
    // 16-bit edges takes.
    fs::set_type(dir_ + "/short.pict", QIB_FOURCC('P', 'I', 'C', 'T'));
    t_rect r{};
    EXPECT_EQ(qtimage_getrect("short.pict", path_, &r, nullptr), -1);
}

// A decompression bomb (8000 x 8000 pixels in a file of a few kilobytes) is refused by the size
// its header gives, before any decoding; an image of the largest screen still opens.
TEST_F(image_import_e2e, an_image_larger_than_the_largest_screen_is_refused_before_decoding)
{
    // Each row is a zero filter byte and w black grey samples. Rows are compressed one by one, so
    // the script never holds the whole raw image.
    const char *script =
        "import struct, sys, zlib\n"
        "def png(path, w, h):\n"
        "    def chunk(t, d):\n"
        "        c = t + d\n"
        "        return struct.pack('>I', len(d)) + c + struct.pack('>I', zlib.crc32(c))\n"
        "    row = b'\\0' * (w + 1)\n"
        "    z = zlib.compressobj(9)\n"
        "    data = b''.join(z.compress(row) for _ in range(h)) + z.flush()\n"
        "    open(path, 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', "
        "w, h, 8, 0, 0, 0, 0)) + chunk(b'IDAT', data) + chunk(b'IEND', b''))\n"
        "png('bomb.png', 8000, 8000)\n"
        "png('screen.png', 7680, 4320)\n";
    spill(dir_ + "/make.py", script);
    ASSERT_TRUE(make("python3 make.py"));
    // The small file shows that the refusal below comes from the pixel count and not from the
    // file's length.
    ASSERT_LT(slurp(dir_ + "/bomb.png").size(), 200000u);
    short err = 0;
    // Cleared so that the message found below belongs to this open.
    console_clear();
    gfx::GrafPort *w = open("bomb.png", err);
    EXPECT_EQ(w, nullptr);
    EXPECT_NE(err, 0);
    // The limit is 7680 * 4320 = 33177600, and 8000 * 8000 = 64000000 lies above it.
    EXPECT_NE(text().find("bomb.png: image too large (8000 x 8000 pixels, at most 33177600)"),
              std::string::npos)
        << text();
    // This image has exactly the limit's pixel count, so the limit itself is still allowed.
    w = open("screen.png", err);
    ASSERT_NE(w, nullptr) << text();
    EXPECT_EQ(w->pm.width, 7680);
    EXPECT_EQ(w->pm.height, 4320);
    // The last pixel of the last row shows that the whole image was decoded.
    EXPECT_EQ(gfx::GetPixelRGB(w, 7679, 4319), 0u);
    gfx::DisposeGWorld(w);
}

TEST_F(image_import_e2e, a_handle_becomes_a_temporary_file_of_its_own)
{
    t_handle h = sysmem_newhandle(5);
    std::memcpy(*h, "bytes", 5);
    t_fspec a{}, b{};
    // The slash and the exclamation mark are dropped from the suffix, so "j/pg!" ends up as "jpg".
    ASSERT_EQ(handle2tempfile(&a, QIB_FOURCC('J', 'P', 'E', 'G'), h, "photo.j/pg!"), 0);
    ASSERT_EQ(handle2tempfile(&b, QIB_FOURCC('P', 'I', 'C', 'T'), h, nullptr), 0);
    // rfind from position 0 can only match at the start, so this tests the prefix.
    EXPECT_EQ(std::string(a.name).rfind("mtf_", 0), 0u);
    EXPECT_NE(std::string(a.name).find("-tmp.jpg"), std::string::npos); // suffix: letters and digits
    EXPECT_STRNE(a.name, b.name);
    char full[QIB_MAX_PATH_CHARS];
    ASSERT_EQ(path_topathname(b.path, b.name, full), 0);
    t_fileinfo info{};
    ASSERT_EQ(path_fileinfo(b.name, b.path, &info), 0);
    EXPECT_EQ(info.type, QIB_FOURCC('P', 'I', 'C', 'T'));
    t_filehandle fh = nullptr;
    ASSERT_EQ(path_opensysfile(b.name, b.path, &fh, 1), 0);
    long long eof = 0;
    sysfile_geteof(fh, &eof);
    EXPECT_EQ(eof, 512 + 5); // a picture file's header first
    sysfile_close(fh);
    // One handle served both calls and stayed the caller's, so it is freed once, here.
    sysmem_freehandle(h);
}

using offscreen_e2e = ProgramTest;

TEST_F(offscreen_e2e, a_buffer_follows_its_port)
{
    gfx::Rect r{0, 0, 30, 40};
    gfx::GWorldPtr port = nullptr;
    ASSERT_EQ(gfx::NewGWorld(&port, 32, &r), gfx::noErr);
    t_offscreen *o = off_new(port);
    ASSERT_NE(o, nullptr);
    auto *w = static_cast<gfx::GrafPort *>(off_world(o));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->pm.depth, 32);
    EXPECT_EQ(w->pm.width, 40);
    EXPECT_EQ(gfx::GetPixelRGB(w, 5, 5), 0xFFFFFFu);

    // Between PreparePort and CleanupPort drawing goes to the buffer; the port shows the ink only
    // after off_copy.
    PreparePort(o);
    gfx::Rect ink{0, 0, 10, 10};
    gfx::PaintRect(&ink);
    CleanupPort(o);
    off_copy(o);
    EXPECT_EQ(gfx::GetPixelRGB(port, 3, 3), 0x000000u);

    gfx::Rect bigger{0, 0, 60, 80};
    // UpdateGWorld may put another world in the variable, so from here on only grown is used and
    // disposed of.
    gfx::GWorldPtr grown = port;
    ASSERT_EQ(gfx::UpdateGWorld(&grown, 32, &bigger), gfx::noErr);
    // The new destination has to be set first, because off_size takes the buffer's size from it.
    off_setdest(o, grown);
    off_size(o);
    // Fetched again, since resizing may have replaced the buffer's world.
    w = static_cast<gfx::GrafPort *>(off_world(o));
    EXPECT_EQ(w->pm.width, 80);
    EXPECT_EQ(w->pm.height, 60);

    // The union of a and b is (-10, -10, 50, 70); it is then cut to the 30 by 40 of the first
    // port, although the buffer is larger by now.
    t_rect a{-10, -10, 20, 20}, b{10, 30, 50, 70}, m{};
    off_maxrect(o, &a, &b, &m);
    EXPECT_EQ(m.top, 0);
    EXPECT_EQ(m.left, 0);
    EXPECT_EQ(m.bottom, 30); // screenRect is the port's rectangle when the buffer was made
    EXPECT_EQ(m.right, 40);
    off_free(o);
    EXPECT_EQ(off_new(nullptr), nullptr);
    gfx::DisposeGWorld(grown);
}

TEST_F(offscreen_e2e, a_window_port_gets_a_buffer_of_its_size)
{
    // The edges come as left, top, right, bottom: 260 - 60 = 200 wide and 140 - 40 = 100 high.
    t_wind *win = wind_new(nullptr, 60, 40, 260, 140, 0);
    ASSERT_NE(win, nullptr);
    wind_vis(win);
    t_offscreen *o = off_new(wind_sysport(win));
    ASSERT_NE(o, nullptr);
    auto *w = static_cast<gfx::GrafPort *>(off_world(o));
    EXPECT_EQ(w->pm.width, 200);
    EXPECT_EQ(w->pm.height, 100);
    EXPECT_EQ(w->pm.depth, 32);
    // The buffer goes before the window whose port it was made for.
    off_free(o);
    wind_free(win);
}

} // namespace
} // namespace qib::test
