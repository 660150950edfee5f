// The box editors. Their patchers hold [thisobject] boxes like an inspector's; the one setter
// record is the open editor's owner and frees itself when that patcher is freed, so a later open
// loads the file again.
#include "patcher/objectsetter.h"

#include <qib/qib.h>

#include "kernel/live.h"
#include "kernel/method_table.h"
#include "patcher/inspector.h"
#include "patcher/notify.h"
#include "patcher/patcher.h"

namespace qib {
namespace {

// Opens a small editor patcher for one object, or moves the open one to another object. The record
// ties the two together: objectsetter_open stores it in the editor's p_assoc, and freeing the
// editor sends it "pclose", which clears s_objectnamer_instance and frees the record.
// objectsetter_patcher is the test for an open editor, and its answer decides between rebinding
// and loading.
struct ObjectSetter {
    t_object o_ob;
    t_patcher *o_editpatcher;
    t_patcher *o_parentpatcher;
    t_box *o_parentbox;
};

t_messlist *s_objectnamer_class = nullptr;
ObjectSetter *s_objectnamer_instance = nullptr;

void *objectnamer_pclose(ObjectSetter *x, t_patcher *)
{
    if (s_objectnamer_instance == x)
        s_objectnamer_instance = nullptr;
    freeobject(&x->o_ob);
    return nullptr;
}

void c_objectnamer(long)
{
    c_new(gensym("objectname"), nullptr, sizeof(ObjectSetter), 0, 0);
    add_direct<&objectnamer_pclose>("pclose");
}

void front(t_patcher *p)
{
    static t_symbol *ps_front = gensym("front");
    typedmess(&p->p_ob, ps_front, 0, nullptr);
}

// The file is not read again, so loadbang is sent by hand once the new binding is in place. With
// no box the editor stays where it is on screen.
void objectnamer_rebind(ObjectSetter *x, void *object, t_patcher *p, t_box *b)
{
    x->o_parentpatcher = p;
    x->o_parentbox = b;
    t_patcher *e = x->o_editpatcher;
    notify_newauto(object);
    patcher_rebind(e, gensym("thisobject"), object, p, b);
    front(e);
    if (b)
        inspector_movepatcher(b, e);
    static t_symbol *ps_loadbang = gensym("loadbang");
    typedmess(&e->p_ob, ps_loadbang, 0, nullptr);
}

} // namespace

// The record is checked before its o_editpatcher is read.
t_patcher *objectsetter_patcher()
{
    ObjectSetter *x = s_objectnamer_instance;
    return x && live_contains(x) && live_contains(x->o_editpatcher) ? x->o_editpatcher : nullptr;
}

t_patcher *objectsetter_open(void *object, t_patcher *p, t_box *b, const char *filename)
{
    if (!object || !live_contains(object))
        return nullptr;
    if (t_patcher *e = objectsetter_patcher()) {
        objectnamer_rebind(s_objectnamer_instance, object, p, b);
        return e;
    }
    // The entry must exist before the file loads, because notify_enlist does nothing for an owner
    // that has none.
    notify_newauto(object);
    t_patcher *e = inspector_load(filename, object, p, b);
    if (!e) {
        post("no %.200s for %.200s", filename, ob_name(object)->s_name);
        return nullptr;
    }
    auto *x =
        static_cast<ObjectSetter *>(obj_new(&s_objectnamer_class, reinterpret_cast<method>(c_objectnamer)));
    if (!x)
        return e;
    x->o_editpatcher = e;
    x->o_parentpatcher = p;
    x->o_parentbox = b;
    s_objectnamer_instance = x;
    // patcher_free sends "pclose" to p_assoc; without this link the record would outlive its
    // editor.
    e->p_assoc = &x->o_ob;
    front(e);
    if (b)
        inspector_movepatcher(b, e);
    return e;
}

void objectnamer_open(void *object, t_patcher *p, t_box *b)
{
    objectsetter_open(object, p, b, "Name Object");
}
void objectimage_open(void *object, t_patcher *p, t_box *b)
{
    objectsetter_open(object, p, b, "Object Image");
}

} // namespace qib
