// The calls the toolkit makes up into the layers above it (the menu bar, the recent-files list,
// the drag machinery, the save dialog), in one table. Start-up fills it (wire_upcalls); until
// then every entry does the least a program without that part would. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include <qib/qib_window.h>

#include "platform/host/host.h"

namespace qib {

struct ToolkitUpcalls {
    // Whether a mouse drag is in progress. Unfilled: false.
    bool (*dragging)();
    // Cancels a drag in progress in the window's port. Unfilled: nothing.
    void (*abortdrag)(host::NativeWindow *w);
    // The save dialog: suggests `name`, starts in *vol; answers false for Cancel, else fills name
    // (up to 255 characters), *vol and *bin (left alone when `offer_format` is false). Unfilled:
    // Cancel (posts once that the dialog is not available).
    bool (*saveas_dialog)(char *name, short *vol, short *bin, bool offer_format);
    // Records a saved file in the recent-files list. Unfilled: nothing.
    short (*recent_add)(const char *name, short vol, uint32_t type);
    // The menu bar's File and Edit items for the active window, Edit items 1 and 2's texts, and
    // Edit item 1 alone. Unfilled: nothing.
    void (*menu_setfile)(short close_enabled, short other);
    void (*menu_setedit)(short undo, short redo, short cut, short paste);
    void (*menu_setundotext)(const char *undo, const char *redo);
    void (*menu_setundoitem)(const char *text, short on);
    // The clipboard's text (Mac Roman) for the text widgets: get answers false when it holds
    // none; put replaces what it holds; copied marks it as text a text box copied. Unfilled: no
    // clipboard (get answers false, the others do nothing).
    bool (*scrap_gettext)(std::string &text);
    void (*scrap_puttext)(const std::string &text);
    void (*scrap_copiedtext)();
    // What a menu-bar object that holds the menus hands back to the program's menus: the File
    // and Edit items' actions (by the program's own item numbers) with the window's port current,
    // a pick of the Window menu, rebuilding a Window menu's items, the program's populate handler
    // on a menu; whether MIDI set-up is offered (a driver, and not turned off); whether the
    // program plays one document only. Unfilled: nothing (and false).
    void (*menu_rtfile)(t_wind *w, short item);
    void (*menu_rtedit)(t_wind *w, short item);
    void (*menu_dowind)(short item);
    void (*menu_buildwind)(host::Menu *menu);
    void (*menu_installhandler)(host::Menu *menu);
    bool (*menu_midisetup)();
    bool (*singleplay)();
};

extern ToolkitUpcalls g_toolkit_up;

} // namespace qib
