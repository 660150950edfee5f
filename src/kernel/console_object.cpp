/*
 * Builds the "post" class and its single object on first request, joining the window layer's
 * handlers, fetched through the upcalls, to kernel methods that forward to the plain post_
 * functions. Setup runs once, inside obj_new, so the handler table must be filled in before the
 * first console_object() call; changes made to it later don't reach the class.
 */
#include "kernel/console_object.h"

#include <qib/qib_kernel.h>

#include <mutex>

#include "kernel/console.h"
#include "kernel/method_table.h"
#include "kernel/upcalls.h"

namespace qib {

namespace {

t_messlist *s_post_class = nullptr;
t_object *s_post_object = nullptr;
std::once_flag s_once;

void *post_cut_m(t_object *)
{
    post_cut();
    return nullptr;
}
void *post_clr_m(t_object *)
{
    post_clr();
    return nullptr;
}
void *post_copy_m(t_object *)
{
    post_copy();
    return nullptr;
}
void *post_saveto_m(t_object *, const char *name, long vol)
{
    // The answer travels in the pointer itself: 0 comes back as null and 1 as address 1, so
    // callers read it as a number and must not follow it.
    return reinterpret_cast<void *>(post_saveto(name, static_cast<short>(vol)));
}

void add(method fn, const char *sel)
{
    if (fn)
        addmess(fn, sel, ARG_DIRECT, 0);
}

void post_class_setup(long)
{
    const ConsoleWindowMethods &w = *g_kernel_up.console_window_methods();
    c_new(gensym("post"), nullptr, sizeof(t_object), 0, 0);
    add(w.update, "update");
    add(w.click, "click");
    add(w.font, "font");
    add(w.scroll, "scroll");
    add(w.wsize, "wsize");
    add(w.close, "close");
    add(w.chkmenu, "chkmenu");
    add_direct<&post_cut_m>("cut");
    add_direct<&post_clr_m>("clr");
    add_direct<&post_copy_m>("copy");
    add_direct<&post_saveto_m>("saveto");
    add(w.key, "key");
}

} // namespace

t_object *console_object()
{
    // Tested before the once flag is touched, so a call made before the console exists returns
    // null without using up the one chance to build the object.
    if (!console_exists())
        return nullptr;
    std::call_once(s_once, [] {
        s_post_object =
            static_cast<t_object *>(obj_new(&s_post_class, reinterpret_cast<method>(post_class_setup)));
    });
    return s_post_object;
}

bool console_has_text() { return !console_lines().empty(); }

} // namespace qib
