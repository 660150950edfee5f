// Dialog items drawn into the dialog's port: inverted and greyed items, the default button's ring,
// pop-up menus on an item, the port itself and the text cursor over editable fields.
#include <qib/qib_kernel.h>
#include <qib/qib_toolkit.h>

#include "platform/gfx/draw.h"
#include "toolkit/cursors.h"
#include "toolkit/dialogutils.h"
#include "toolkit/menus_system.h"

using namespace qib;

namespace qib {
namespace {

gfx::Rect to_gfx(const t_rect &r) { return {r.top, r.left, r.bottom, r.right}; }

// A positive `by` moves every edge outward: 10, 10, 30, 70 (top, left, bottom, right) grown by 4
// becomes 6, 6, 34, 74.
t_rect grown(t_rect r, short by)
{
    r.top = static_cast<short>(r.top - by);
    r.left = static_cast<short>(r.left - by);
    r.bottom = static_cast<short>(r.bottom + by);
    r.right = static_cast<short>(r.right + by);
    return r;
}

// Runs `draw` with the dialog's port current; nothing happens for a dialog without one.
template <typename F> void in_port(t_dialog &dlg, F draw)
{
    if (!dlg.port)
        return;
    // The caller's port is put back after drawing, so code that was drawing elsewhere goes on in
    // its own port.
    gfx::GrafPtr saved = nullptr;
    gfx::GetPort(&saved);
    gfx::SetPort(dlg.port);
    draw();
    gfx::SetPort(saved);
}

} // namespace

void dialog_grey(t_dialog &dlg, const t_rect &r)
{
    in_port(dlg, [&] {
        gfx::PenState pen;
        gfx::GetPenState(&pen);
        gfx::PenPat(&gfx::kGrayPat);
        // patBic clears only the pixels under the pattern's set bits, so the item still shows
        // through. The item must therefore be drawn before it is greyed.
        gfx::PenMode(gfx::patBic);
        gfx::Rect g = to_gfx(r);
        gfx::PaintRect(&g);
        gfx::SetPenState(&pen);
    });
}

} // namespace qib

extern "C" {

// `top` and `bottom` are offsets added to the item's edges, not coordinates: for an item from 20
// to 40, the values 2 and -2 invert 22 to 38. A second call with the same values restores the
// pixels.
void InvertDlgItem(t_dialog *dlg, short item, short top, short bottom)
{
    DialogItem *it = dlg ? dlg->item(item) : nullptr;
    if (!it)
        return;
    t_rect r = it->rect;
    r.top = static_cast<short>(r.top + top);
    r.bottom = static_cast<short>(r.bottom + bottom);
    in_port(*dlg, [&] {
        gfx::Rect g = to_gfx(r);
        gfx::InvertRect(&g);
    });
}

void HiliteDefaultButton(t_dialog *dlg)
{
    if (!dlg)
        return;
    dlg->default_item = g_dlg_default;
    // Nothing is drawn here. The area marked reaches 4 pixels past the button, the same margin
    // EraseDlgDefault uses, so that the ring outside the item's rectangle is drawn again too.
    if (DialogItem *it = dlg->item(g_dlg_default))
        dlg->invalid.push_back(grown(it->rect, 4));
}

void EraseDlgDefault(t_dialog *dlg, short which)
{
    DialogItem *it = dlg ? dlg->item(which) : nullptr;
    if (!it)
        return;
    in_port(*dlg, [&] {
        gfx::PenState pen;
        gfx::GetPenState(&pen);
        // The foreground colour is not covered by SetPenState, so it is saved and put back
        // separately.
        gfx::RGBColor fg = dlg->port->fg;
        gfx::PenNormal();
        gfx::PenSize(3, 3);
        gfx::RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
        gfx::RGBForeColor(&white);
        // Frames are drawn inside their rectangle, so a 3-pixel pen on a rectangle grown by 4
        // covers the ring and leaves one pixel between it and the button.
        gfx::Rect g = to_gfx(grown(it->rect, 4));
        gfx::FrameRoundRect(&g, 16, 16);
        gfx::RGBForeColor(&fg);
        gfx::SetPenState(&pen);
    });
}

short DlgMenuSelect(t_dialog *dlg, host::Menu *menu, short *val, short itemNumber, short id)
{
    DialogItem *it = dlg ? dlg->item(itemNumber) : nullptr;
    if (!it || !menu || !val)
        return 0;
    // The item's top-left plus a pixel, in global coordinates.
    short top = static_cast<short>(it->rect.top + 1), left = static_cast<short>(it->rect.left + 1);
    if (dlg->port) {
        // Local to global: an item top of 20 gives 21, and with pixOrigin.v 0 and globalPos.v 100
        // the menu opens at 121.
        top = static_cast<short>(top - dlg->port->pixOrigin.v + dlg->port->globalPos.v);
        left = static_cast<short>(left - dlg->port->pixOrigin.h + dlg->port->globalPos.h);
    }
    const long picked = sysmenu_popup(menu, top, left, *val);
    // The high word is the menu's id and the low word the item: 0x00800003 is item 3 of menu 128.
    // No choice, or one from a menu with another id, leaves *val as it was.
    if (picked == 0 || (picked >> 16) != id)
        return 0;
    *val = static_cast<short>(picked & 0xFFFF);
    return 1;
}

// The port stays set after the call, so a caller that needs the earlier one must save it first.
void SetDialogPtrPort(t_dialog *dlg)
{
    if (dlg && dlg->port)
        gfx::SetPort(dlg->port);
}

void GetDialogPtrPortRect(t_dialog *dlg, t_rect *r)
{
    if (!r)
        return;
    *r = {};
    if (dlg && dlg->port)
        *r = {dlg->port->portRect.top, dlg->port->portRect.left, dlg->port->portRect.bottom,
              dlg->port->portRect.right};
}

// The I-beam over an editable text field, the arrow elsewhere.
void DlgTextCursor(t_dialog *dlg)
{
    if (!dlg || !dlg->port)
        return;
    host::Point g = host::host().mouse_location();
    // The reverse of the conversion in DlgMenuSelect, since item rectangles are local to the port.
    short v = static_cast<short>(g.v - dlg->port->globalPos.v + dlg->port->pixOrigin.v);
    short h = static_cast<short>(g.h - dlg->port->globalPos.h + dlg->port->pixOrigin.h);
    for (const DialogItem &it : dlg->items)
        if (it.editable && v >= it.rect.top && v < it.rect.bottom && h >= it.rect.left && h < it.rect.right) {
            wind_setcursor(3);
            return;
        }
    wind_setcursor(1);
}

void util_dialog(void *x)
{
    // InitDialogUtils stores StandardDialogFilter under this same symbol, so whichever call comes
    // later decides what a lookup finds.
    symbol_setthing(gensym("Psst! Want a Filter Proc?"), static_cast<t_object *>(x));
}

} // extern "C"
