// The menu and resource calls plug-ins reach by name: C entry points over the menu layer, the
// handle being the menu model's own menu.
#include <qib/qib.h>

#include "toolkit/menus_system.h"

namespace {
// Both casts only relabel the pointer, so a plug-in's handle is the host menu's own address.
// Nothing is checked here; the functions in namespace qib receive the handle as it came.
qib::t_menu m(t_sysmenu menu) { return reinterpret_cast<qib::t_menu>(menu); }
t_sysmenu c(qib::t_menu menu) { return reinterpret_cast<t_sysmenu>(menu); }
} // namespace

extern "C" {

// The qib:: prefix matters throughout this block: it picks the menu layer's function over the
// global one of the same name being defined.
void sysmenu_appenditem(t_sysmenu menu, const char *text) { qib::sysmenu_appenditem(m(menu), text); }
void sysmenu_appendrawitem(t_sysmenu menu, const char *text) { qib::sysmenu_appendrawitem(m(menu), text); }
void sysmenu_appendseparator(t_sysmenu menu) { qib::sysmenu_appendseparator(m(menu)); }
void sysmenu_settext(t_sysmenu menu, short item, const char *text)
{
    qib::sysmenu_settext(m(menu), item, text);
}
// The caller's buffer must hold 256 bytes, up to 255 of text plus the terminating zero, and the
// same goes for sysmenu_gettitle and sysres_getstring.
void sysmenu_gettext(t_sysmenu menu, short item, char *text) { qib::sysmenu_gettext(m(menu), item, text); }
void sysmenu_gettitle(t_sysmenu menu, char *title) { qib::sysmenu_gettitle(m(menu), title); }
short sysmenu_itemcount(t_sysmenu menu) { return qib::sysmenu_itemcount(m(menu)); }
void sysmenu_deleteitem(t_sysmenu menu, short item) { qib::sysmenu_deleteitem(m(menu), item); }
void sysmenu_deleteallitems(t_sysmenu menu) { qib::sysmenu_deleteallitems(m(menu)); }
void sysmenu_setitem(t_sysmenu menu, short item, short enable)
{
    qib::sysmenu_setitem(m(menu), item, enable);
}
void sysmenu_checkitem(t_sysmenu menu, short item, short check)
{
    qib::sysmenu_checkitem(m(menu), item, check);
}
t_sysmenu sysmenu_new(short id, const char *title) { return c(qib::sysmenu_new(id, title)); }
void sysmenu_dispose(t_sysmenu menu) { qib::sysmenu_dispose(m(menu)); }
void sysmenu_insertsubmenu(t_sysmenu menu) { qib::sysmenu_insertsubmenu(m(menu)); }
void sysmenu_delete(short id) { qib::sysmenu_delete(id); }
// Takes the menu out by handle where sysmenu_delete goes by id. Neither drops the menu's stored
// font setting; sysmenu_dispose does.
void sysmenu_deletemh(t_sysmenu menu) { qib::sysmenu_deletemh(m(menu)); }
short sysmenu_getid(t_sysmenu menu) { return qib::sysmenu_getid(m(menu)); }
t_sysmenu sysmenu_menufromid(short id) { return c(qib::sysmenu_menufromid(id)); }
// font and size are read and then overwritten with the previous setting, so passing the same two
// variables again restores it.
void sysmenu_setfont(t_sysmenu menu, short *font, short *size) { qib::sysmenu_setfont(m(menu), font, size); }
long sysmenu_popup(t_sysmenu menu, short top, short left, short item)
{
    return qib::sysmenu_popup(m(menu), top, left, item);
}

void sysres_getstring(short id, short index, char *s) { qib::sysres_getstring(id, index, s); }
short sysres_check(uint32_t type, short id) { return qib::sysres_check(type, id); }
short sysres_checkind(uint32_t type, short index) { return qib::sysres_checkind(type, index); }
short sysres_checknamed(uint32_t type, const char *name) { return qib::sysres_checknamed(type, name); }
// Unlike sysres_check, this looks in the one file that refnum selects.
short sysres_check1(short refnum, uint32_t type, short id) { return qib::sysres_check1(refnum, type, id); }

} // extern "C"
