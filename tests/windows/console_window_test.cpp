// The console window draws the console's lines; checked on a PNG snapshot read back from disk.
#include "windows_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/console_window.h"
#include "platform/gfx/port.h"
#include "platform/images/png.h"
#include "platform/text/text.h"
#include "runtime/qelem.h"

namespace qib::test {
namespace {

class windows_e2e_console : public WindowsTest {};

// True at the first pure black pixel; greys, such as the banner's, do not count. The upper bounds
// are exclusive: x0 = 4 and x1 = 10 looks at columns 4 to 9.
bool has_ink(const gfx::GrafPort *p, int x0, int x1, int y0, int y1)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (gfx::GetPixelRGB(p, x, y) == 0x000000)
                return true;
    return false;
}

TEST_F(windows_e2e_console, draws_its_lines_into_a_snapshot)
{
    const std::string texts[] = {"first line", "second", "third and the last"};
    for (const std::string &t : texts)
        post("%s", t.c_str());
    post_show();
    t_wind *w = post_getwind();
    ASSERT_NE(w, nullptr);
    host_->flush_updates();

    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/qib-console-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/console.png";
    std::string why;
    ASSERT_TRUE(host_->snapshot_png(w->w_wptr, path, &why)) << why;
    gfx::GWorldPtr shot = images::read_png(path, &why);
    ASSERT_NE(shot, nullptr) << why;
    // The picture is already in memory, and rmdir needs the folder to be empty.
    std::remove(path.c_str());
    rmdir(dir);

    EXPECT_EQ(shot->pm.width, 360);
    EXPECT_EQ(gfx::GetPixelRGB(shot, 200, 5), 0xEAEAEAu);  // the banner band
    EXPECT_EQ(gfx::GetPixelRGB(shot, 200, 17), 0x000000u); // the line under it
    gfx::FontInfo fi = gfx::text::metrics(3, 9, 0);
    // Row r starts at 19 + r * line, so a line height of 12 would put the three rows at 19, 31 and
    // 43.
    int line = fi.ascent + fi.descent + fi.leading;
    for (int r = 0; r < 3; ++r) {
        const std::string &t = texts[r];
        int wd = gfx::text::width(3, 9, 0, reinterpret_cast<const unsigned char *>(t.data()), t.size());
        int top = 19 + r * line;
        EXPECT_TRUE(has_ink(shot, 4, 4 + wd, top, top + line)) << "row " << r;
        // Starts two pixels past the measured width, leaving a small margin at the end of the
        // text, and stops at 300, short of the 360-pixel picture's right edge.
        EXPECT_FALSE(has_ink(shot, 4 + wd + 2, 300, top, top + line)) << "row " << r;
    }
    // Nothing below the last line.
    EXPECT_FALSE(has_ink(shot, 0, 300, 19 + 3 * line, 300));
    gfx::DisposeGWorld(shot);

    // A line posted later arrives through the redraw element.
    post("%s", "fourth");
    host_->flush_updates();
    // Runs the queued redraw element; the flush after it then draws what the element asked for, so
    // the new line is looked for only after both.
    sched_dequeue();
    host_->flush_updates();
    gfx::GrafPort *port = host_->window_port(w->w_wptr);
    // Row index 3, the strip found empty in the snapshot, now read from the live window's port.
    int top = 19 + 3 * line;
    EXPECT_TRUE(has_ink(port, 4, 60, top, top + line));
}

} // namespace
} // namespace qib::test
