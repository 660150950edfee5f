/* uiext: a user-interface class (it has a menu function); its boxes are made by their patcher. */
#include <qib/qib.h>

static t_messlist *uiext_class;

static void *uiext_new(void) { return newobject(uiext_class); }
static void *uiext_menu(void) { return NULL; }

QIB_EXT_MAIN() { setup(&uiext_class, (method)uiext_new, 0L, (long)sizeof(t_object), (method)uiext_menu, 0); }
