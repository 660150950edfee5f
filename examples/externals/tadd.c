/* tadd: adds its argument (or the number last given to its right inlet) to every number that
 * reaches its left inlet. An external on the older object model: setup, addint, addinx. */
#include <qib/qib.h>

typedef struct tadd {
    t_object ob;
    long addend;
    t_outlet *out;
} t_tadd;

static t_messlist *tadd_class;

static void *tadd_new(long addend)
{
    t_tadd *x = (t_tadd *)newobject(tadd_class);
    if (!x)
        return NULL;
    intin(x, 1);
    x->out = outlet_new(x, "int");
    x->addend = addend;
    return x;
}

static void tadd_int(t_tadd *x, long n)
{
    /* Message integers wrap at 32 bits. */
    outlet_int(x->out, (t_atom_long)(int32_t)((uint32_t)n + (uint32_t)x->addend));
}

static void tadd_in1(t_tadd *x, long n) { x->addend = n; }

QIB_EXT_MAIN()
{
    setup(&tadd_class, (method)tadd_new, 0L, (long)sizeof(t_tadd), 0L, A_DEFLONG, 0);
    addint((method)tadd_int);
    addinx((method)tadd_in1, 1);
}
