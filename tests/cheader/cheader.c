/* Compiled as strict C11 to prove that plug-ins can include the public headers. */
#include <qib/qib.h>

_Static_assert(sizeof(t_atom) == 16, "atoms are 16 bytes");
_Static_assert(sizeof(t_atom_long) == 4, "message integers are 32 bits");
_Static_assert(sizeof(void *) == sizeof(t_ptr_int), "pointer-sized integers");

void cheader_uses(void);
void cheader_uses(void)
{
    t_atom a;
    a.a_type = A_LONG;
    a.a_w.w_long = 3;
    post("%d", (int)a.a_w.w_long);
    error("%s", gensym("x")->s_name);
}
#include "../obex/probe_plugin.h"
int cheader_probe(void);
int cheader_probe(void) { return probe_setup() + probe_walkthrough(); }
