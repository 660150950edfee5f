#include "runtime/kernel.h"

#include <cstring>
#include <string>

#include <qib/qib_message.h>

#include "runtime/compat.h"
#include "runtime/console.h"
#include "runtime/registry.h"
#include "runtime/sched.h"
#include "runtime/symbols.h"
#include <qib/qib_obex.h>

namespace qib {
namespace {

// The console shows atoms of postatom as the message-text writer appends them.
std::string appendatom_text(const t_atom *a)
{
    std::size_t room = 80 + (a->a_type == A_SYM && a->a_w.w_sym ? std::strlen(a->a_w.w_sym->s_name) : 0);
    std::string buf(room, '\0');
    appendatom(a, buf.data());
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

} // namespace

void kernel_init()
{
    compat_init();
    g_console_atom_text = appendatom_text;
    mess_init();
    post_init();
    registry_init();
    flow_init();
    obex_init();
}

const char *version_string() { return "0.1.0"; }

} // namespace qib
