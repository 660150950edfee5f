// The records behind the headless host's window and control handles.
#pragma once

#include "platform/gfx/port.h"
#include "platform/host/host.h"

namespace qib::host {

struct NativeWindow {
    WindowSpec spec;
    int wclass = kDocumentClass;
    Rect bounds{};      // content, global
    Rect user_bounds{}; // before zooming to the standard state
    bool zoomed = false;
    std::string title;
    bool visible = false;
    bool hilited = false;
    bool modified = false;
    void *refcon = nullptr;
    Handler handler;
    Rect update{}; // bounds of the pending update (local); empty when none
    bool updating = false;
    gfx::GWorldPtr port = nullptr; // the content, pixel (0, 0) at the content's top-left
    // Whether someone has read the window's pixels: until then its port has none and nothing is
    // drawn into it (see HeadlessHost::window_port).
    bool pixels = false;
};

struct Control {
    NativeWindow *window = nullptr;
    Rect bounds{};
    int value = 0, min = 0, max = 0, view = 0;
    int hilite = 0;
    bool visible = true;
};

// Scroll-bar geometry: arrows of 16 pixels at each end, a thumb between them.
struct BarLayout {
    bool vertical;
    int start, end;             // along the bar
    int thumb_start, thumb_end; // empty when the bar has no range
};
BarLayout bar_layout(const Control &c);
int bar_part(const Control &c, Point local);

} // namespace qib::host
