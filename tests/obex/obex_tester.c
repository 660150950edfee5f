/* "obex_tester": a sample class of the object model that exercises every calling form. Written
 * in C against the public headers only, as a plug-in would be; nothing in the system makes one. */
#include <stddef.h>

#include <qib/qib.h>

/* The instance holds the object header, the table pointer the class finds by offset, and one field
   for each attribute. */
typedef struct _obex_tester {
    t_object ob;
    void *obex;
    unsigned char attrchar;
    t_atom_long attrint;
    t_atom_float attrfloat;
    t_symbol *attrsym;
    t_atom_long attrintarray[4];
} t_obex_tester;

/* The only function here with external linkage; calling it once makes the class available by name. */
void obex_tester_init(void);

/* Set by obex_tester_init and read by the constructor, which cannot allocate an instance without
   it. */
static t_class *s_obex_tester_class;

/* Writes into the caller's atom if both a count and a pointer are passed in. Otherwise it
   allocates one atom, which the caller then has to free. The post comes first, so even a refused
   call shows on the console. */
static t_qib_err obex_tester_attrchar_get(t_obex_tester *x, void *attr, long *ac, t_atom **av)
{
    (void)attr;
    post("attrchar custom getter");
    if (!ac || !av)
        return QIB_ERR_INVALID_PTR;
    if (!(*ac && *av)) {
        *av = (t_atom *)getbytes(sizeof(t_atom));
        /* When memory runs out the count is set to 0, so the caller does not read an atom that
           does not exist. */
        if (!*av) {
            *ac = 0;
            return QIB_ERR_OUT_OF_MEM;
        }
    }
    *ac = 1;
    atom_setlong(*av, x->attrchar);
    return QIB_ERR_NONE;
}

static t_qib_err obex_tester_attrchar_set(t_obex_tester *x, void *attr, long ac, t_atom *av)
{
    (void)attr;
    post("attrchar custom setter");
    /* An empty call leaves the value unchanged and still succeeds. The mask keeps the low eight
       bits, so 300 is stored as 44. */
    if (ac > 0 && av)
        x->attrchar = (unsigned char)(atom_getlong(av) & 0xFF);
    return QIB_ERR_NONE;
}

static void obex_tester_attributes(t_class *c)
{
    /* This attribute has its own getter and setter. The others pass NULL for both and are read and
       written directly at their offsets. */
    class_addattr(c,
                  attr_offset_new("attrchar", gensym("char"), 0, (method)obex_tester_attrchar_get,
                                  (method)obex_tester_attrchar_set, (long)offsetof(t_obex_tester, attrchar)));
    class_addattr(
        c, attr_offset_new("attrint", gensym("long"), 0, NULL, NULL, (long)offsetof(t_obex_tester, attrint)));
    class_addattr(c, attr_offset_new("attrfloat", gensym("float32"), 0, NULL, NULL,
                                     (long)offsetof(t_obex_tester, attrfloat)));
    class_addattr(c, attr_offset_new("attrsym", gensym("symbol"), 0, NULL, NULL,
                                     (long)offsetof(t_obex_tester, attrsym)));
    class_addattr(c, attr_offset_array_new("attrintarray", gensym("long"), 4, 0, NULL, NULL, 0,
                                           (long)offsetof(t_obex_tester, attrintarray)));
}

/* Accepts ordinary arguments followed by "@" arguments. "foo @attrint 5" sets attrsym to foo and
   attrint to 5. */
static void *obex_tester_new(t_symbol *s, long ac, t_atom *av)
{
    t_obex_tester *x = (t_obex_tester *)object_alloc(s_obex_tester_class);
    long first;
    (void)s;
    if (!x)
        return NULL;
    /* Counts the arguments before the first "@" name, so an attribute name is never mistaken for
       the initial symbol. */
    first = attr_args_offset(ac, av);
    x->attrsym = (first > 0 && av[0].a_type == A_SYM) ? av[0].a_w.w_sym : gensym("");
    x->attrchar = 0;
    x->attrint = 0;
    x->attrfloat = 0;
    x->attrintarray[0] = 0;
    x->attrintarray[1] = 10;
    x->attrintarray[2] = 20;
    x->attrintarray[3] = 30;
    /* Has to follow the defaults above, which would otherwise overwrite the values given as
       arguments. */
    attr_args_process(x, ac, av);
    return x;
}

/* The fields hold no memory of their own, so there is nothing to release. */
static void obex_tester_free(t_obex_tester *x) { (void)x; }

static void *obex_tester_cant(t_obex_tester *x)
{
    (void)x;
    post("obex tester CANT");
    return NULL;
}

static void *obex_tester_gimme(t_obex_tester *x, t_symbol *s, long ac, t_atom *av)
{
    (void)x;
    (void)s;
    (void)av;
    post("obex tester gimme: ac %ld", ac);
    return NULL;
}

/* Returns its value through rv, which it writes without a check. Typed sending refuses this
   calling form when no result atom is given, so rv is set when called that way. */
static t_qib_err obex_tester_gimmeback(t_obex_tester *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    t_atom_long v = ac > 0 ? atom_getlong(av) : 0;
    (void)x;
    (void)s;
    post("obex tester gimmeback av = %ld", (long)v);
    /* Squared in 64 bits, then wrapped to 32 as message integers do. */
    atom_setlong(rv, ac > 0 ? (t_atom_long)(uint32_t)((int64_t)v * (int64_t)v) : -1);
    return QIB_ERR_NONE;
}

static void *obex_tester_bang(t_obex_tester *x)
{
    (void)x;
    post("obex tester bang");
    return NULL;
}

static void *obex_tester_int(t_obex_tester *x, long n)
{
    (void)x;
    post("obex tester int %ld", (long)(t_atom_long)n);
    return NULL;
}

static void *obex_tester_float(t_obex_tester *x, double f)
{
    (void)x;
    post("obex tester float %f", f);
    return NULL;
}

static void *obex_tester_symbol(t_obex_tester *x, t_symbol *s)
{
    (void)x;
    post("obex tester symbol %s", s->s_name);
    return NULL;
}

/* Receives typed messages that match no other method and reports the selector they were sent with. */
static void *obex_tester_anything(t_obex_tester *x, t_symbol *s, long ac, t_atom *av)
{
    (void)x;
    (void)ac;
    (void)av;
    post("obex tester anything: %s", s->s_name);
    return NULL;
}

void obex_tester_init(void)
{
    t_class *c = class_new("obex_tester", (method)obex_tester_new, (method)obex_tester_free,
                           (long)sizeof(t_obex_tester), NULL, ARG_GIMME, 0);
    if (!c)
        return;
    /* Needed before any instance exists, since it tells the object model where to find the table
       pointer. */
    class_obexoffset_set(c, (long)offsetof(t_obex_tester, obex));
    class_addmethod(c, (method)obex_tester_cant, "cant", ARG_DIRECT, 0);
    class_addmethod(c, (method)obex_tester_gimme, "gimme", ARG_GIMME, 0);
    class_addmethod(c, (method)obex_tester_gimmeback, "gimmeback", ARG_GIMMEBACK, 0);
    class_addmethod(c, (method)obex_tester_bang, "bang", 0);
    /* The optional argument types let the message come without a value; the quick reference shows
       the default 0 for this one. */
    class_addmethod(c, (method)obex_tester_int, "int", ARG_LONG_OPT, 0);
    class_addmethod(c, (method)obex_tester_float, "float", ARG_FLOAT_OPT, 0);
    class_addmethod(c, (method)obex_tester_symbol, "symbol", ARG_SYM_OPT, 0);
    class_addmethod(c, (method)obex_tester_anything, "anything", ARG_GIMME, 0);
    obex_tester_attributes(c);
    /* Set before registration, because once the class can be found by name its constructor may
       run, and that reads this pointer. */
    s_obex_tester_class = c;
    class_register(gensym("nobox"), c);
}
