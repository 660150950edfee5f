/* patchcalls: on bang, calls the patcher and box functions a user-interface external uses
 * (colours, the drawing port, the focus box, the walk of every patcher, the assistance text) and
 * says what they answered. */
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
    finder_addclass("Tests", "patchcalls");
}
