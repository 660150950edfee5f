// One fuzz input for the text box widget and its text-editing record. Shared by the libFuzzer
// target (fuzz/textbox_fuzz.cpp) and the replay test (tests/toolkit).
//
// Input: byte 0 picks the width (20 to 275 pixels), byte 1 the font (Geneva 9 or Monaco 10)
// and the fixed line count (0 to 3); the bytes up to the first zero are the text, the rest are
// operations (keys, clicks, shift-clicks, selections, paste of the remaining bytes as clipboard
// text, setting the text again). Checks: the selection lies in the text, the text is at most
// 32,767 bytes, the line starts rise strictly inside the text, and the view is as high as the
// line count says.
#pragma once

#include <cstdint>
#include <string>

#include <qib/qib.h>

#include "platform/gfx/port.h"
#include "platform/host/host.h"
#include "toolkit/textbox.h"

namespace qib::fuzz {

inline long textbox_fuzz_change(void *, t_textbox *, t_rect *, long) { return 0; }

inline std::string textbox_check(t_textbox *t, int numlines_given)
{
    const te::Record *r = t->hTE;
    if (!r)
        return "record lost";
    int n = r->teLength();
    if (r->text.size() > 32767)
        return "text longer than 32767";
    if (r->selStart < 0 || r->selStart > r->selEnd || r->selEnd > n)
        return "selection outside the text";
    if (r->lineStarts.empty() || r->lineStarts[0] != 0)
        return "no first line";
    for (size_t i = 1; i < r->lineStarts.size(); ++i)
        if (r->lineStarts[i] <= r->lineStarts[i - 1] || r->lineStarts[i] > n)
            return "line starts out of order";
    long lines = textbox_linecount(t);
    long want = lines * r->lineHeight - (r->txFont == 3 && r->txSize == 9 ? 1 : 0);
    if (!numlines_given && r->viewRect.height() != want && r->viewRect.bottom != 32767)
        return "view height " + std::to_string(r->viewRect.height()) + " for " + std::to_string(lines) +
               " lines";
    return "";
}

inline std::string textbox_one(const std::uint8_t *data, std::size_t size)
{
    static gfx::GWorldPtr world = [] {
        gfx::GWorldPtr w = nullptr;
        gfx::Rect b{0, 0, 200, 300};
        gfx::NewGWorld(&w, 32, &b);
        return w;
    }();
    if (size < 2)
        return "";
    gfx::SetPort(world);
    int width = 20 + data[0];
    bool geneva = data[1] & 1;
    short lines = static_cast<short>((data[1] >> 1) & 3);
    t_rect r = host::make_rect(10, 10, 30, 10 + width);
    t_textbox *t = textbox_new(nullptr, &r, geneva ? 3 : 4, geneva ? 9 : 10,
                               reinterpret_cast<method>(textbox_fuzz_change), nullptr, 0, 1, lines);
    std::size_t i = 2;
    std::size_t end = i;
    while (end < size && data[end])
        ++end;
    textbox_setbuffer(t, reinterpret_cast<const char *>(data + i), static_cast<long>(end - i));
    textbox_active(t, 1);
    std::string fault = textbox_check(t, lines);
    for (i = end + 1; i < size && fault.empty(); ++i) {
        std::uint8_t op = data[i];
        std::uint8_t arg = i + 1 < size ? data[i + 1] : 0;
        switch (op % 8) {
        case 0:
            textbox_key(t, static_cast<short>(arg));
            ++i;
            break;
        case 1:
        case 2:
            textbox_click(t, host::make_point(arg, i + 2 < size ? data[i + 2] : 0), op % 8 == 2 ? 0x200 : 0);
            i += 2;
            break;
        case 3:
            textbox_select(t, arg, static_cast<short>(arg + (op >> 3)));
            ++i;
            break;
        case 4: {
            std::string clip(reinterpret_cast<const char *>(data + i + 1), size - i - 1);
            host::host().clipboard_put(host::kMimeText, clip);
            textbox_paste(t);
            i = size;
            break;
        }
        case 5:
            textbox_toscrap(t);
            textbox_delete(t);
            break;
        case 6: {
            short w = 0;
            textbox_fixwidth(t, &w);
            break;
        }
        default:
            textbox_draw(t);
            textbox_idle(t);
            break;
        }
        fault = textbox_check(t, lines);
    }
    char buf[64];
    textbox_gettext(t, buf, sizeof buf);
    textbox_free(t);
    gfx::SetPort(nullptr);
    return fault;
}

} // namespace qib::fuzz
