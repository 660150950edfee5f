// Printing on the Qt host: the page setup and print dialogs, and a job that renders each page's
// world to a printer or to a PDF file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/host/host.h"

namespace qib::gfx {
struct GrafPort;
}

namespace qib::host {

struct QtPrintJob {
    bool show_dialog = true; // the print dialog first; its Cancel ends the job
    std::string pdf;         // when not empty, the job goes to this PDF file (no dialog)
    // Pages asked for (the dialog may change them); held so the first is at least 1 and the last
    // at least the first.
    int first = 1, last = 9999;
    // Draws page `*page` into `port`, whose rectangle is the page in 72-dpi units (the printable
    // area, top-left at 0, 0); sets `*page` to -1 after the last page. The world is erased white.
    std::function<void(const Rect &page_rect, long *page, gfx::GrafPort *port)> draw;
    // Out: pages printed, and why the job failed (empty when it did not).
    int printed = 0;
    std::string error;
};

// A run of text a page drew, set as text on the printed page: where its baseline starts (in the
// page's pixels), its font, size, face and colour, the Mac Roman text and the clip it was drawn in.
struct PageTextRun {
    int x = 0, y = 0;
    int16_t font = 0, size = 0, face = 0;
    uint16_t red = 0, green = 0, blue = 0;
    int width = 0; // the run's width as the page's pixels measure it
    Rect clip{};
    std::string text;
};

// The first and last page of a print dialog's answer, as the print loop takes them.
std::pair<int, int> page_range(int first, int last);

} // namespace qib::host
