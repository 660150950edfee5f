// What the user-interface boxes share: drawing through the redraw pattern (the patcher's port made
// current, nothing drawn while the box cannot be seen), palette and box colours, the value
// protocol of the newer object model, and a box's part in a preset being stored. Main thread,
// except where a function says otherwise.
#pragma once

#include <vector>

#include <qib/qib.h>

#include "kernel/classes.h"
#include "kernel/critical.h"
#include "kernel/method_table.h"
#include "kernel/registry.h"
#include "patcher/box.h"
#include "patcher/boxcolor.h"
#include "patcher/patchbox.h"
#include "patcher/screen.h"
#include "platform/gfx/draw.h"

namespace qib::ui {

// Draws through fn with the box's patcher port current, unless the patcher has no shown window
// or the box cannot be seen; answers whether there was a port.
template <class F> bool draw_in_port(t_box *b, F &&fn)
{
    void *old = b->b_patcher ? patcher_setport(b->b_patcher) : nullptr;
    if (!old)
        return false;
    if (!box_nodraw(b)) {
        // A patcher shown inside a box draws only within that box.
        gfx::RgnHandle saved = nullptr;
        if (b->b_patcher->p_vnewobj && !patcher_window_shown(b->b_patcher)) {
            saved = gfx::NewRgn();
            gfx::GetClip(saved);
            patcher_clip(b->b_patcher);
        }
        fn();
        box_enddraw(b);
        if (saved) {
            gfx::SetClip(saved);
            gfx::DisposeRgn(saved);
        }
    }
    patcher_restoreport(old);
    return true;
}

// The colours the boxes draw with: a palette entry by index, a box-colour table entry, a colour
// of the boxes' own.
void fore(long index);
void back(long index);
void fore_rgb(const t_rgbcolor &c);
void back_rgb(const t_rgbcolor &c);
void box_fore(t_box *b);
t_rgbcolor palette_rgb(long index);

gfx::Rect rect_of(const t_boxrect &r, int inset = 0);

// "modified" to the clients of the newer object model. Any thread.
void notify_modified(void *x);

// The value protocol: one long or one float atom (allocated when the caller gives none).
long getvalueof_atom(const t_atom &value, long *ac, t_atom **av);

// Appends (object, class name, selector, value) to the buffer bound to "_preset" while a preset
// stores its slot; nothing otherwise.
void preset_store(void *x, t_symbol *selector, const t_atom &value);

// Registers the classes' "#N" names and answers the "#P" keyword lines (start-up, once).
void register_ui_objects();
// Gives the class of table its palette maker and files it with the box classes, so that a patcher
// making a box by the class's name ("toggle") makes it with the maker.
void ui_class_finish(t_messlist *table, method maker);
void *uibox_line(t_patcher *p, t_symbol *keyword, long argc, t_atom *argv);

} // namespace qib::ui

namespace qib::ui {

// A mouse drag for a box (wind_drag); a box freed while its drag runs calls box_drag_forget, which
// ends the drag without calling it again.
void box_drag(void *owner, method fn, t_point pt);
void box_drag_forget(void *owner);

// "#P" ["hidden"] name: the head of a box line.
void box_line_words(std::vector<t_atom> &line, t_symbol *name, bool hidden);

} // namespace qib::ui
