/* nadd: the same adder on the newer object model: class_new, class_addmethod and class_register
 * in the "box" name space. Its arguments arrive as atoms; the right inlet sets the addend. */
#include <qib/qib.h>

typedef struct nadd {
    t_object ob;
    long addend;
    t_outlet *out;
} t_nadd;

static t_class *nadd_class;

static void *nadd_new(t_symbol *s, long argc, t_atom *argv)
{
    t_nadd *x = (t_nadd *)object_alloc(nadd_class);
    (void)s;
    if (!x)
        return NULL;
    intin(x, 1);
    x->out = outlet_new(x, "int");
    x->addend = argc > 0 ? (long)atom_getlong(argv) : 0;
    return x;
}

static void nadd_int(t_nadd *x, long n)
{
    outlet_int(x->out, (t_atom_long)(int32_t)((uint32_t)n + (uint32_t)x->addend));
}

static void nadd_in1(t_nadd *x, long n) { x->addend = n; }

QIB_EXT_MAIN()
{
    t_class *c = class_new("nadd", (method)nadd_new, (method)NULL, (long)sizeof(t_nadd), (method)NULL, A_GIMME, 0);
    class_addmethod(c, (method)nadd_int, "int", A_LONG, 0);
    class_addmethod(c, (method)nadd_in1, "in1", A_LONG, 0);
    class_register(gensym("box"), c);
    nadd_class = c;
}
