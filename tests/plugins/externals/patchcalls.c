/* patchcalls: on bang, calls the patcher and box functions a user-interface external uses
 * (colours, the drawing port, the focus box, the walk of every patcher, the assistance text) and
 * says what they answered; then the font, highlight and selection calls of boxes and the object
 * model's uncounted calls, each reached by name. */
#include <qib/qib.h>

typedef struct patchcalls {
    t_object ob;
    t_patcher *patcher;
} t_patchcalls;

static t_messlist *patchcalls_class;

static long count_patcher(t_patcher *p, void *arg)
{
    (void)p;
    ++*(long *)arg;
    return 0;
}

static void patchcalls_bang(t_patchcalls *x)
{
    t_patcher *p = x->patcher;
    long walked = 0;
    char assist[64] = "untouched";
    void *old = patcher_setport(p);
    if (old)
        box_color(patcher_firstbox(p));
    hilite_settarget(p, patcher_firstbox(p));
    t_box *focus = hilite_box();
    hilite_settarget(p, NULL);
    patcher_eachdo(count_patcher, &walked);
    assist_string(3000, 1, 0, 1, 1, assist);
    post("patchcalls: port %ld focus %ld walked %ld assist %s", (long)(old != NULL),
         (long)(focus == patcher_firstbox(p)), walked, assist);
}

static void patchcalls_more(t_patchcalls *x)
{
    t_patcher *p = x->patcher;
    t_box *b = patcher_firstbox(p);
    t_atom font[2];
    double size = 0;
    long index = 0, ac = 0, lac = 0, listed = 0, found = 0;
    t_atom *av = NULL, *lav = NULL;
    void *filter, *made;
    t_linklist *list;
    short num;
    box_hilite(b, 1);
    post("patchcalls: hilite %ld", (long)b->b_hilited);
    box_hilite(b, 0);
    box_hilite((t_box *)&index, 1); /* not a box: nothing is written */
    patcher_dirty(p);
    patcher_selectbox(p, b);
    patcher_deselectbox(p, b);
    atom_setsym(font, gensym("Geneva"));
    atom_setfloat(font + 1, 14);
    patcher_setfont(p, 2, font);
    num = patcher_getboxfont(p, -7, &size);
    patcher_saveboxfont(p, &index, num, 9); /* not a binbuf: nothing is written */
    box_savefont(b, &index);
    post("patchcalls: font %ld size %ld sub %ld", (long)(num != -7), (long)size,
         (long)(object_subpatcher((t_object *)x, &index, NULL) != NULL));
    filter = attr_filter_clip_new();
    made = (object_new)(gensym("nobox"), gensym("attr_filter_clip"));
    (object_method)(filter, gensym("getvalueof"), &ac, &av);
    list = linklist_new();
    linklist_append(list, made);
    (linklist_methodall)(list, gensym("getvalueof"), &lac, &lav);
    listed = lac;
    if (lav)
        freebytes(lav, (long)sizeof(t_atom) * lac);
    lav = NULL;
    found = (linklist_methodindex)(list, 5, gensym("getvalueof"), &lac, &lav) != NULL;
    if (lav)
        freebytes(lav, (long)sizeof(t_atom) * lac);
    post("patchcalls: filter %ld made %ld getvalueof %ld %s list %ld index %ld table %ld",
         (long)(filter != NULL), (long)(made != NULL), ac, ac == 1 ? atom_getsym(av)->s_name : "-", listed,
         found, (long)(hashtab_methodall)(NULL, gensym("getvalueof")));
    if (av)
        freebytes(av, (long)sizeof(t_atom) * ac);
    linklist_chuck(list);
    object_free(made);
    object_free(filter);
}

static void *patchcalls_new(void)
{
    t_patchcalls *x = (t_patchcalls *)newobject(patchcalls_class);
    x->patcher = (t_patcher *)gensym("#P")->s_thing;
    return x;
}

QIB_EXT_MAIN()
{
    setup(&patchcalls_class, (method)patchcalls_new, 0L, (long)sizeof(t_patchcalls), 0L, 0);
    addbang((method)patchcalls_bang);
    addmess((method)patchcalls_more, "more", 0);
    finder_addclass("Tests", "patchcalls");
}
