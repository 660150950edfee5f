// The splash window and the about box: picture 344 of the program's resources, the version line
// and, while one of them is the status window, each start-up status line drawn in the strip at
// its bottom. The about box belongs to a small owner object of its own, which lets go of the
// status window when the box is closed. Main thread only.
#include <algorithm>
#include <cstdio>
#include <string>

#include "app/splash.h"
#include "kernel/classes.h"
#include "kernel/method_table.h"
#include "kernel/version.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/picture.h"
#include "platform/resources/resources.h"
#include "platform/text/text.h"
#include "toolkit/syswindow.h"
#include "toolkit/window.h"
#include "toolkit/window_port.h"

namespace qib {

// The window status lines are drawn in, or null when there is none; sysabout_draw drops lines
// while it is null.
host::NativeWindow *g_qib_splash = nullptr;

namespace {

constexpr gfx::RGBColor kStripGrey{63232, 63232, 63232};

// ob stays the first field, since obj_new's result is used directly as an AboutOwner. wind becomes
// null as soon as closing begins.
struct AboutOwner {
    t_object ob;
    t_wind *wind;
};

t_messlist *s_about_class = nullptr;
AboutOwner *s_about = nullptr;
// Kept because a redraw paints the picture over the strip, and draw_all then has to put the line
// back.
std::string s_shown_line; // the line last drawn in the status window

// False when the picture is missing, unreadable or has no area; the callers then make no window.
bool picture_size(int *width, int *height)
{
    std::span<const uint8_t> pic = resources::picture(resources::kSysaboutPicture);
    gfx::Rect frame{};
    if (pic.empty() || !gfx::picture_frame(pic.data(), pic.size(), &frame))
        return false;
    *width = frame.width();
    *height = frame.height();
    return *width > 0 && *height > 0;
}

// With the window's port current: the line in the strip 33..400 across, 18..4 above the bottom.
void draw_strip(gfx::GrafPort *port, const std::string &line)
{
    gfx::Rect bounds;
    gfx::GetPortBounds(port, &bounds);
    // With bounds.left 0 and bounds.bottom 300, the strip runs from 33 to 400 across and 282 to
    // 296 down, and the text's baseline is at 292.
    gfx::Rect strip{static_cast<int16_t>(bounds.bottom - 18), static_cast<int16_t>(bounds.left + 33),
                    static_cast<int16_t>(bounds.bottom - 4), static_cast<int16_t>(bounds.left + 400)};
    gfx::RGBColor fg, bg;
    gfx::GetForeColor(&fg);
    gfx::GetBackColor(&bg);
    gfx::RGBBackColor(&kStripGrey);
    gfx::EraseRect(&strip);
    gfx::RGBForeColor(&gfx::kBlack);
    gfx::TextFont(3);
    gfx::TextSize(9);
    gfx::TextFace(0);
    gfx::TextMode(gfx::srcOr);
    // At most 255 bytes are drawn, and the clip cuts whatever still runs past the strip's right
    // edge.
    gfx::ClipRect(&strip);
    gfx::MoveTo(strip.left, static_cast<int16_t>(strip.bottom - 4));
    gfx::DrawText(line.data(), 0, static_cast<int16_t>(std::min<size_t>(line.size(), 255)));
    // Opened to the whole port again, or the next draw_all would paint its picture only inside the
    // strip.
    gfx::ClipRect(&bounds);
    gfx::RGBForeColor(&fg);
    gfx::RGBBackColor(&bg);
    gfx::QDFlushPortBuffer(port);
}

template <typename F> void in_native_port(host::NativeWindow *nw, F fn)
{
    with_port(host::host().drawing_port(nw), fn);
}
void draw_all(host::NativeWindow *nw)
{
    in_native_port(nw, [](gfx::GrafPort *port) {
        std::span<const uint8_t> pic = resources::picture(resources::kSysaboutPicture);
        gfx::Rect bounds;
        gfx::GetPortBounds(port, &bounds);
        gfx::Rect frame{};
        gfx::picture_frame(pic.data(), pic.size(), &frame);
        // The picture keeps its own size at the window's top left corner; it is not scaled to the
        // window.
        gfx::Rect at{bounds.top, bounds.left, static_cast<int16_t>(bounds.top + frame.height()),
                     static_cast<int16_t>(bounds.left + frame.width())};
        gfx::draw_picture_bytes(pic.data(), pic.size(), at);
        if (!s_shown_line.empty())
            draw_strip(port, s_shown_line);
        gfx::QDFlushPortBuffer(port);
    });
}

void *about_update(AboutOwner *x)
{
    if (x->wind && x->wind->w_vis && x->wind->w_wptr)
        draw_all(x->wind->w_wptr);
    return nullptr;
}

// Closing the box: later status lines are dropped again, and the next "About" makes a new box.
void *about_close(AboutOwner *x)
{
    // Every pointer to the window is dropped before it is freed, so an update arriving meanwhile
    // finds x->wind null and draws nothing. The comparison reads w->w_wptr, so it too must come
    // before the free.
    t_wind *w = x->wind;
    x->wind = nullptr;
    if (w && g_qib_splash == w->w_wptr)
        g_qib_splash = nullptr;
    if (s_about == x)
        s_about = nullptr;
    if (w)
        freeobject(&w->w_ob);
    freeobject(&x->ob);
    return nullptr;
}

void about_setup(long)
{
    c_new(gensym("sysabout"), nullptr, sizeof(AboutOwner), 0, 0);
    add_direct<&about_update>("update");
    add_direct<&about_close>("close");
}

host::NativeWindow *show_about(int width, int height)
{
    // A box still visible is used again, so a second request makes no second owner.
    if (s_about && s_about->wind && s_about->wind->w_vis) {
        wind_vis(s_about->wind);
        return s_about->wind->w_wptr;
    }
    const t_rect &screen = host::host().screens().front().bounds;
    // Centred on the first screen: a picture 400 wide on a screen running from 0 to 1024 gets left
    // 312.
    short left = static_cast<short>(screen.left + (host::width(screen) - width) / 2);
    short top = static_cast<short>(screen.top + (host::height(screen) - height) / 2);
    auto *x = static_cast<AboutOwner *>(obj_new(&s_about_class, to_method(about_setup)));
    if (!x)
        return nullptr;
    x->wind = wind_new(x, left, top, static_cast<short>(left + width), static_cast<short>(top + height),
                       WIND_CLOSE);
    // s_about is not yet set here, so freeing the owner leaves no stale pointer behind.
    if (!x->wind) {
        freeobject(&x->ob);
        return nullptr;
    }
    wind_settitle(x->wind, "", 0);
    wind_vis(x->wind);
    s_about = x;
    return x->wind->w_wptr;
}

host::NativeWindow *show_splash(int width, int height)
{
    const t_rect &screen = host::host().screens().front().bounds;
    // The splash is one pixel smaller each way than the picture: 480 by 300 gives a window of 479
    // by 299.
    int w = width - 1, h = height - 1;
    int left = screen.left + (host::width(screen) - w) / 2, top = screen.top + (host::height(screen) - h) / 2;
    t_rect r = host::make_rect(top, left, top + h, left + w);
    host::NativeWindow *nw = nullptr;
    makewindow(nullptr, &r, "", 0, 0, 1, kWindKindPlain, 0, nullptr, &nw);
    return nw;
}

} // namespace

std::string sysabout_getversion()
{
    const char *v = version_string();
    // An empty version gives an empty line, not a bare "Version ".
    return v && *v ? std::string("Version ") + v : std::string();
}

// Returns the window only for the splash; the about box gives null even on success, and stays the
// status window until closed.
void *sysabout_show(short about)
{
    int width = 0, height = 0;
    if (!picture_size(&width, &height))
        return nullptr;
    host::NativeWindow *nw = about ? show_about(width, height) : show_splash(width, height);
    if (!nw)
        return nullptr;
    host::host().select_window(nw);
    // Cleared first, or draw_all would show the last line of an earlier window.
    s_shown_line.clear();
    draw_all(nw);
    // Set before the version is posted, because a line needs a status window to be drawn in.
    g_qib_splash = nw;
    std::string version = sysabout_getversion();
    sysabout_post("%s", version.c_str());
    if (about)
        return nullptr;
    g_qib_splash = nullptr;
    return nw;
}

void *splash_begin()
{
    auto *nw = static_cast<host::NativeWindow *>(sysabout_show(0));
    // sysabout_show has cleared the pointer, so it is set again here for the start-up lines that
    // follow. It stays null if no window could be made.
    g_qib_splash = nw;
    return nw;
}

// Posts the version line under the same condition as the visible splash, but makes no window.
void splash_begin_unseen()
{
    int width = 0, height = 0;
    if (!picture_size(&width, &height))
        return;
    std::string version = sysabout_getversion();
    sysabout_post("%s", version.c_str());
}

// Calling it again does no harm: start-up does so, and the second call finds the pointer null.
void splash_end()
{
    if (g_qib_splash && host::host().is_window(g_qib_splash))
        sysabout_close(g_qib_splash);
    g_qib_splash = nullptr;
}

void sysabout_close(void *window)
{
    auto *nw = static_cast<host::NativeWindow *>(window);
    if (!nw)
        return;
    if (g_qib_splash == nw)
        g_qib_splash = nullptr;
    // A window that is already gone is passed over, not closed twice.
    if (host::host().is_window(nw))
        syswindow_close(nw);
}

void sysabout_draw(const char *line)
{
    if (!g_qib_splash || !host::host().is_window(g_qib_splash))
        return;
    // Stored before drawing, as the lambda captures nothing and reads it from here. A null line
    // counts as empty and just blanks the strip.
    s_shown_line = line ? line : "";
    in_native_port(g_qib_splash, [](gfx::GrafPort *port) { draw_strip(port, s_shown_line); });
}

} // namespace qib
