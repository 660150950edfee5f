// An inlet or outlet box moved inside a subpatcher: the box that holds the subpatcher orders its
// inlets and outlets left to right by their boxes again and redraws its cord ends.
#include <vector>

#include <qib/qib_script.h>

#include "kernel/live.h"
#include "patcher/lines.h"
#include "patcher/patcher.h"
#include "patcher/patchline.h"

using namespace qib;

extern "C" {

void box_moveinlet(t_box *owner, struct inlet *in)
{
    if (!owner || !in || !live_contains(owner))
        return;
    box_inlet(owner, in);
    // The outlets whose cords now reach the owner at other inlets keep their order by position.
    t_patcher *parent = owner->b_patcher;
    if (!parent)
        return;
    std::vector<t_patchline *> cords = patcher_cordsat(parent, owner);
    for (t_patchline *l : cords)
        if (l->l_box2 == owner || (l->l_box2 && l->l_box2->b_selected))
            patchline_resortoutlet(l);
}

void box_moveoutlet(t_box *owner, struct outlet *out)
{
    if (!owner || !out || !live_contains(owner))
        return;
    box_outlet(owner, out);
}

} // extern "C"
