// Patcher events as messages: the queue of patchers awaiting loadbang, the subscribers of the
// error object, and the key and activation objects. Main thread unless a comment says otherwise.
#pragma once

#include <qib/qib.h>

namespace qib::objects {

// Filled by the patcher: loadbang of one patcher (preset boxes first, then the others, newest
// first, at most once per event pass). Null until the patcher is present.
extern void (*g_patcher_loadbang_hook)(void *patcher);
// Filled by the patcher: calls fn for the object of each of the patcher's own boxes.
extern void (*g_patcher_each_object_hook)(void *patcher, void (*fn)(t_object *obj, void *arg), void *arg);
// Read by loadbang: command and shift held down, and the "noloadbangdisable" option.
extern bool (*g_loadbang_keys_disable_hook)();
} // namespace qib::objects

namespace qib {
// Set by the option "noloadbangdisable": command and shift held while loading no longer
// suppress loadbang.
extern char qib_noLBDisable;
} // namespace qib

namespace qib::objects {

// Keyboard events reach every key (down) or keyup object: modifiers, then key code, then the
// character, right to left.
void key_event(bool down, long modifiers, long keycode, long character);

} // namespace qib::objects

QIB_EXTERN_C_BEGIN
QIB_API void patcher_queueloadbang(void *patcher);
QIB_API void loadbang_clearqueue(void);
QIB_API void loadbang_dequeue(void);
QIB_API void patcher_actobj(void *patcher, long state);
QIB_API t_class *closebang_getclass(void);
QIB_API t_class *freebang_getclass(void);
QIB_API long opened_load(const char *path, long type);
QIB_API void error_dispatch(const char *text);
QIB_API void *error_subscribe(t_object *x);
QIB_API void error_unsubscribe(t_object *x);
QIB_EXTERN_C_END
