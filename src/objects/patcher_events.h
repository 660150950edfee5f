// Patcher events as messages: the loadbang, closebang and freebang objects, the subscribers of
// the error object, and the key and activation objects. Main thread unless a comment says otherwise.
#pragma once

#include <qib/qib.h>

namespace qib {
// Set by the option "noloadbangdisable": command and shift held while loading no longer
// suppress loadbang.
extern char qib_noLBDisable;
} // namespace qib

namespace qib::objects {

// Keyboard events reach every key (down) or keyup object: modifiers, then key code, then the
// character, right to left.
void key_event(bool down, long modifiers, long keycode, long character);
// True once the first key object has been made (its outlets are never taken away).
bool key_outlets_exist();

} // namespace qib::objects

QIB_EXTERN_C_BEGIN
QIB_API void patcher_actobj(void *patcher, long state);
QIB_API t_class *closebang_getclass(void);
QIB_API t_class *freebang_getclass(void);
QIB_API long opened_load(const char *path, long type);
QIB_API void error_dispatch(const char *text);
QIB_API void *error_subscribe(t_object *x);
QIB_API void error_unsubscribe(t_object *x);
QIB_EXTERN_C_END
