// The registries that give a timeline its vocabulary: actions (what a track runs: a patcher
// file, an external class or a built-in kind of track), data types and their editors. Also the
// subsystem's one-time set-up, the scan of the "tiAction" folder, and making and freeing a
// track's action object.
#include <cstdio>
#include <cstring>

#include "files/loader.h"
#include "files/upcalls.h"
#include "kernel/live.h"
#include "kernel/method_table.h"
#include "patcher/screen.h"
#include "toolkit/cursors.h"
#include "timeline/timeline.h"
#include "timeline/tl_window.h"

namespace qib::tl {
namespace {

// Keeps two global linked lists, one of actions and one of data types with their editors, and
// turns an action's name into a live object for a track. timeline_init registers the marker track,
// scans the action folder and loads the editor plug-ins; editors enter their list through
// editor_register. action_new asks action_find, which looks in the list and then on disk, and
// registers what it finds there. timeline_checkActionDir repeats the scan when the folder's date
// has moved on. Linked entries are refilled in place and never freed here, so pointers to them
// stay good.
constexpr t_fourcc kText = QIB_FOURCC('T', 'E', 'X', 'T');
constexpr t_fourcc kBinary = QIB_FOURCC('q', 'i', 'b', 'b');
constexpr t_fourcc kExtFat = QIB_FOURCC('i', 'L', 'a', 'F');
constexpr t_fourcc kExtX = QIB_FOURCC('i', 'L', 'a', 'X');
constexpr t_fourcc kExtAny = QIB_FOURCC('?', '?', '?', '?');

// Actions are added at the tail, so a walk from s_actions meets them in the order of their first
// registration.
t_action *s_actions = nullptr, *s_actions_tail = nullptr;
t_datatype *s_datatypes = nullptr;
short s_folder = 0;
uint32_t s_folder_date = 0;
bool s_editors_inited = false;

// Splits files into external classes and the rest: action_find takes the rest for patchers, while
// register_file accepts only kBinary among them.
bool is_external(t_fourcc type) { return type == kExtFat || type == kExtX; }

void register_file(const char *name, short path, t_fourcc type)
{
    t_action *a = nullptr;
    if (is_external(type)) {
        if (g_qib_debug)
            post("registering external action class %s", name);
        a = action_register(gensym(name), path, kActionExternal);
    } else if (type == kBinary) {
        if (g_qib_debug)
            post("registering action %s", name);
        a = action_register(gensym(name), path, kActionPatcher);
    }
    // Set only now, because action_register clears ac_auto for both types used above.
    if (a)
        a->ac_auto = true;
}

// Can be repeated: a file already listed gets its entry refilled by action_register, not a second
// one. If the folder has never been found, s_folder stays 0 and the later date checks do nothing.
void scan_folder()
{
    short folder = nameinpath("tiAction");
    if (!folder)
        return;
    s_folder = folder;
    path_getmoddate(folder, &s_folder_date);
    t_folderstate *f = path_openfolder(folder);
    if (!f)
        return;
    char name[QIB_MAX_FILENAME_CHARS];
    t_fourcc type = 0;
    while (path_foldernextfile(f, &type, name, 0))
        register_file(name, folder, type);
    path_closefolder(f);
}

void load_editor_plugins()
{
    static const char *const kEditors[] = {"efunc", "emovie", "edetonate", "etable"};
    t_fourcc types[8];
    short count = 0;
    typelist_make(types, 2, &count); // the external types
    for (const char *ed : kEditors) {
        char name[QIB_MAX_FILENAME_CHARS];
        std::snprintf(name, sizeof name, "%s", ed);
        short path = 0;
        t_fourcc type = 0;
        if (locatefile_extended(name, &path, &type, types, count))
            continue;
        char object[QIB_MAX_FILENAME_CHARS] = {0};
        if (!nametab_objectname(name, object))
            std::snprintf(object, sizeof object, "%s", ed);
        g_files_up.external_load(name, path, gensym(object));
    }
}

} // namespace

void timeline_init()
{
    gensym("#TP");
    t_action *marker = action_register(gensym("Marker Track"), 0, kActionBuiltIn);
    if (marker) {
        marker->ac_auto = true;
        // The icon must follow the registration, which puts action_icon_default into the entry.
        marker->ac_icon = marker_icon;
    }
    scan_folder();
    symbol_setthing(gensym("#TA"), nullptr);
    load_editor_plugins();
}

// Prefers the entry whose folder equals *vol; failing that, it returns the first of that name and
// overwrites *vol with its folder. Asked for folder 5 when the only entry has 3, it returns that
// entry and sets *vol to 3. A null vol asks for the name alone, and an unknown name gives null
// with *vol untouched.
t_action *action_search(t_symbol *name, short *vol)
{
    t_action *first = nullptr;
    for (t_action *a = s_actions; a; a = a->ac_next) {
        if (a->ac_name != name)
            continue;
        if (vol && a->ac_vol == *vol)
            return a;
        if (!first)
            first = a;
    }
    if (first && vol)
        *vol = first->ac_vol;
    return first;
}

// Since action_search falls back to the name alone, a known name is refilled and moved to the new
// folder, so the list never gets a second entry for it. Refilling also resets the icon and
// ac_auto, which callers set afterwards.
t_action *action_register(t_symbol *name, short vol, short type, const char *file)
{
    if (!file)
        file = name->s_name;
    short found = vol;
    t_action *a = action_search(name, &found);
    bool fresh = false;
    if (a) {
        if (g_qib_debug)
            post("re-registering %s (%d,%d)", name->s_name, vol, found);
    } else {
        a = reinterpret_cast<t_action *>(getbytes(sizeof(t_action)));
        if (!a) {
            qib_error("not enough memory for Timeline Action class %s", name->s_name);
            return nullptr;
        }
        std::memset(a, 0, sizeof(t_action));
        fresh = true;
    }
    a->ac_name = name;
    a->ac_icon = action_icon_default;
    a->ac_class = nullptr;
    a->ac_vol = vol;
    a->ac_type = type;
    a->ac_auto = false;
    if (type == kActionExternal) {
        if (g_files_up.external_load(file, vol, name) && g_qib_debug)
            post("Loading external action %s", name->s_name);
    } else if (type == kActionPatcher) {
        short binary = 0;
        if (vol < 0 && isqibfile(file, vol, &binary) != 0) {
            qib_error("timeline: error loading action %s", name->s_name);
            if (fresh)
                freebytes(a, sizeof(t_action));
            return nullptr;
        }
    } else if (type == kActionBuiltIn) {
        a->ac_auto = true;
    }
    // A new entry is linked only after the failure returns above, so a failed one can be freed
    // without unlinking it.
    if (fresh) {
        if (s_actions_tail)
            s_actions_tail->ac_next = a;
        else
            s_actions = a;
        s_actions_tail = a;
    }
    return a;
}

t_action *action_find(t_symbol *name, short *vol)
{
    if (t_action *a = action_search(name, vol))
        return a;
    // Reached only for a name not yet registered. The file found is registered at once, so the
    // next request ends in action_search.
    const t_fourcc types[] = {kExtFat, kExtX, kExtAny, kBinary, kText};
    char filename[QIB_MAX_FILENAME_CHARS];
    std::snprintf(filename, sizeof filename, "%s", name->s_name);
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(filename, &path, &type, types, 5))
        return nullptr;
    if (vol)
        *vol = path;
    return action_register(name, path, is_external(type) ? kActionExternal : kActionPatcher, filename);
}

// #TL, #TR and #TA are bound to the timeline, the track and the name while the object is made,
// then put back, so that a nested call doesn't lose the outer bindings. #TA carries a symbol cast
// to an object pointer and must not be used as an object. Null comes back for the marker track as
// well as on failure.
t_object *action_new(t_timeline *x, t_tltrack *t, t_symbol *name, short vol)
{
    static t_symbol *ps_TL = gensym("#TL"), *ps_TR = gensym("#TR"), *ps_TA = gensym("#TA");
    static t_symbol *ps_marker = gensym("marker"), *ps_markertrack = gensym("Marker Track");
    t_object *was_tl = symbol_thing(ps_TL), *was_tr = symbol_thing(ps_TR), *was_ta = symbol_thing(ps_TA);
    symbol_setthing(ps_TL, &x->tl_p.p_ob);
    symbol_setthing(ps_TR, &t->tr_ob);
    symbol_setthing(ps_TA, reinterpret_cast<t_object *>(name));
    if (!s_editors_inited) {
        // The flag is set before the call, so that an action_new made from inside it would not
        // start the editors twice.
        s_editors_inited = true;
        builtin_editors_init();
    }
    message_register(ps_marker, ps_marker, nullptr, nullptr, t);
    t_object *made = nullptr;
    if (name != ps_markertrack) {
        short found = vol;
        t_action *a = action_find(name, &found);
        if (!a) {
            qib_error("Action %s not found", name->s_name);
        } else if (a->ac_type == kActionPatcher) {
            t_atom hatch[10];
            crosshatch(hatch);
            // The patcher is loaded by name alone, so its folder becomes the default for the load
            // and the old default returns right after. Folder 0 leaves the default as it is.
            short was_default = path_getdefault();
            if (a->ac_vol)
                path_setdefault(a->ac_vol, 0);
            void *r = newload_object(name, 10, hatch);
            path_setdefault(was_default, 0);
            if (r && is_live_object(r) && ispatcher(r)) {
                auto *p = static_cast<t_patcher *>(r);
                p->p_tl = 1;
                p->p_parent = &t->tr_ob;
                if (p->p_wind)
                    p->p_wind->w_refcount = 1;
                made = &p->p_ob;
            } else if (r && is_live_object(r)) {
                made = static_cast<t_object *>(r);
            }
        } else if (a->ac_type == kActionExternal) {
            made = static_cast<t_object *>(newinstance(name, 0, nullptr));
        }
        // The "actionIcon" method is not called here: its address becomes the icon function for
        // the whole action, until the action is registered again.
        if (made && a)
            if (method icon = zgetfn(made, gensym("actionIcon")))
                a->ac_icon = reinterpret_cast<t_tlicon>(icon);
    }
    symbol_setthing(ps_TL, was_tl);
    symbol_setthing(ps_TR, was_tr);
    symbol_setthing(ps_TA, was_ta);
    arrowcursor();
    return made;
}

void action_free(t_object *o)
{
    if (o && is_live_object(o))
        freeobject(o);
}

// Returns 0 when closing may go on (nothing to save, changes dropped, or "saveto" sent) and -1
// when the user cancels. The patcher is shown first, so the user sees what the question is about.
long track_actionSave(t_tltrack *t)
{
    if (!t->tr_action || !ispatcher(t->tr_action))
        return 0;
    auto *p = reinterpret_cast<t_patcher *>(t->tr_action);
    patcher_vis(p);
    short choice = wind_advise(t->tr_parent->tl_wind, "Save changes to %s \"%s\" before closing?",
                               "action patcher", p->p_wind ? p->p_wind->w_name : "");
    if (choice == WIND_DONTSAVE)
        return 0;
    if (choice != WIND_SAVE)
        return -1;
    if (method m = zgetfn(t->tr_action, gensym("saveto")))
        call_method<void *(void *, const char *, long)>(m, t->tr_action, t->tr_actionName->s_name, t->tr_vol);
    return 0;
}

const t_action *action_first() { return s_actions; }

void timeline_checkActionDir()
{
    if (!s_folder)
        return;
    uint32_t date = 0;
    // scan_folder stores the new date, so one change to the folder causes one new scan.
    if (path_getmoddate(s_folder, &date) == 0 && date > s_folder_date) {
        if (g_qib_debug)
            post("%c tiAction directory modified", '\xA5');
        scan_folder();
    }
}

// ---- Data types and editors ----

t_datatype *dataType_find(t_symbol *name)
{
    for (t_datatype *d = s_datatypes; d; d = d->dt_next)
        if (d->dt_name == name)
            return d;
    return nullptr;
}

t_editor *editor_find(t_datatype *dt, t_symbol *name)
{
    for (t_editor *e = dt ? dt->dt_edit : nullptr; e; e = e->ed_next)
        if (e->ed_name == name)
            return e;
    return nullptr;
}

} // namespace qib::tl

using namespace qib;
using namespace qib::tl;

extern "C" void editor_register(t_symbol *datatype, t_symbol *name, t_editor_newfn newfn,
                                t_editor_menufn menufn, t_editor_updatefn updatefn)
{
    if (!datatype || !name)
        return;
    // Types and editors are pushed at the front, so dt_edit is the editor registered last, the one
    // track_event falls back to. A second registration of the same editor for a type is ignored
    // and the first stays in force.
    t_datatype *dt = dataType_find(datatype);
    if (!dt) {
        dt = reinterpret_cast<t_datatype *>(getbytes(sizeof(t_datatype)));
        if (!dt) {
            qib_error("not enough memory for new data type");
            return;
        }
        // The editor list and its count must start at zero, since editor_find walks the one and
        // the code below increments the other.
        std::memset(dt, 0, sizeof(t_datatype));
        dt->dt_name = datatype;
        dt->dt_next = s_datatypes;
        s_datatypes = dt;
    }
    if (editor_find(dt, name))
        return;
    auto *ed = reinterpret_cast<t_editor *>(getbytes(sizeof(t_editor)));
    if (!ed) {
        qib_error("not enough memory for Timeline Editor class %s", name->s_name);
        return;
    }
    ed->ed_name = name;
    ed->ed_newFN = newfn;
    ed->ed_menuFN = menufn;
    ed->ed_updateFN = updatefn;
    ed->ed_dataType = dt;
    ed->ed_next = dt->dt_edit;
    dt->dt_edit = ed;
    dt->dt_editCount++;
    if (g_qib_debug)
        post("timeline: editor %s for data type %s", name->s_name, datatype->s_name);
}
