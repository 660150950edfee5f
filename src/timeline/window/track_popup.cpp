// A track's modes with the status texts they post, and its two pop-up menus: the event list,
// which locates the timeline to a chosen event, and the add-event menu, which lists the messages
// the track's action registered and makes a new event of the chosen kind. Main thread only.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "timeline/window/tl_geometry.h"
#include "timeline/window/window.h"
#include "toolkit/menus_system.h"

namespace qib::tl {

using namespace tlw;

namespace {

constexpr short kPopupId = 3096;

// Opens the menu at pt, which is relative to the window, by adding the window's origin. The same
// two variables go to sysmenu_setfont by address before and after, so the second call passes on
// whatever the first left in them. The answer packs the menu id in the high 16 bits and the item
// number in the low 16.
long show_popup(t_tltrack *tr, t_menu m, t_point pt)
{
    t_wind *w = tr->tr_parent->tl_wind;
    short font = 3, size = 10;
    sysmenu_setfont(m, &font, &size);
    long r = sysmenu_popup(m, static_cast<short>(w->w_y1 + pt.v), static_cast<short>(w->w_x1 + pt.h), 1);
    sysmenu_setfont(m, &font, &size);
    return r;
}

// Modes 3 to 8 work on events and keep the selection; entering any other mode drops it.
bool unselects(short mode) { return mode <= 2 || mode >= 9; }

} // namespace

std::string track_modeText(t_tltrack *tr, short mode)
{
    char buf[64] = "";
    // tr_number counts from 0 and the texts from 1, so track 0 reads as "Track 1".
    long n = tr->tr_number + 1;
    switch (mode) {
    case 0:
        return "Idle";
    case 1: {
        long sel = timeline_selectedTrackCount(tr->tr_parent);
        if (sel > 1)
            std::snprintf(buf, sizeof buf, "%ld Tracks Selected", sel);
        else
            std::snprintf(buf, sizeof buf, "Track %ld Selected", n);
        return buf;
    }
    case 2:
        std::snprintf(buf, sizeof buf, "Edit Track %ld Name", n);
        return buf;
    case 3:
        std::snprintf(buf, sizeof buf, "Select Event in Track %ld", n);
        return buf;
    case 4:
        std::snprintf(buf, sizeof buf, "Edit Event in Track %ld", n);
        return buf;
    case 5:
        std::snprintf(buf, sizeof buf, "Add Event to Track %ld", n);
        return buf;
    case 6:
        std::snprintf(buf, sizeof buf, "Move Event in Track %ld", n);
        return buf;
    case 7:
        std::snprintf(buf, sizeof buf, "Drag Select Event in Track %ld", n);
        return buf;
    case 8:
        std::snprintf(buf, sizeof buf, "Resize Event in Track %ld", n);
        return buf;
    case 9:
        return "Dormant";
    case 10:
        return "Play";
    default:
        return "";
    }
}

// Switches the track's mode, posts the matching status text and answers the mode it replaced. Both
// the old and the new mode are needed, because some steps run only when a mode is entered or left,
// and setting the same mode again must not repeat them.
short track_modeControl(t_tltrack *tr, short mode)
{
    if (!tr) {
        bug("timeline: null track mode control");
        return 0;
    }
    t_timeline *tl = tr->tr_parent;
    timeline_modeControl(tl, mode == 1 ? 4 : 1);
    short previous = tr->tr_mode;
    if (unselects(mode))
        track_unselectAllEvents(tr);
    tr->tr_mode = mode;
    // Going from 2 to 2 leaves a name edit running; only a real change of mode ends it.
    if (previous == 2 && mode != 2)
        track_disableNameEdit(tr);
    if (previous == 1 && mode != 1)
        timeline_unhiliteAll(tl);
    if (mode == 1 && previous != 1)
        timeline_spoolTrack(tl, tr, 0x008, 0);
    std::string text = track_modeText(tr, mode);
    timeline_post(tl, text.c_str());
    return previous;
}

// Sets mode 3 even when the track has no events, and then shows no menu. Otherwise it lists the
// events in list order and keeps their start times in a parallel vector, so the choice is resolved
// without reading the events again after the menu closes.
void track_eventList(t_tltrack *tr, t_point pt)
{
    if (!tr)
        return;
    track_modeControl(tr, 3);
    if (!tr->tr_event)
        return;
    t_timeline *tl = tr->tr_parent;
    t_menu m = sysmenu_new(kPopupId, "Events");
    sysmenu_appenditem(m, "(Locate To Event:");
    std::vector<long> starts;
    for (t_event *e = tr->tr_event; e; e = e->e_next) {
        char when[64] = "", item[700];
        mSecsToTimeFormat(tl, e->e_start, when);
        char described[512] = "";
        if (event_call_describe(e, described)) {
            described[511] = 0;
            std::snprintf(item, sizeof item, "%s   %s", when, described);
        } else {
            std::string label = e->e_label ? e->e_label->s_name : "";
            // A label longer than 30 bytes keeps its first 30 and gains one byte that marks the
            // cut.
            if (label.size() > 30)
                label = label.substr(0, 30) + "\xC9";
            std::snprintf(item, sizeof item, "%s   %s (%s)", when, label.c_str(),
                          e->e_dataType ? e->e_dataType->s_name : "");
        }
        // The buffer is larger than the longest line put in it; the menu gets at most 255
        // characters of that line.
        item[255] = 0;
        sysmenu_appenditem(m, item);
        starts.push_back(e->e_start);
    }
    long r = show_popup(tr, m, pt);
    sysmenu_dispose(m);
    short k = static_cast<short>(r & 0xFFFF);
    if (k < 1)
        return;
    // The heading is item 1, so the first event is item 2: choosing item 5 gives starts[3].
    size_t idx = k >= 2 ? static_cast<size_t>(k - 2) : 0;
    if (idx < starts.size())
        timeline_locate(tl, starts[idx] + tl->tl_timeOffset);
}

// Builds the menu from the track's message list, turns the choice back into a message and an
// editor, and has track_eventMenu make the event at pt. A choice without an editor, like no choice
// at all, puts the track back in mode 0.
void track_popup(t_tltrack *tr, t_point pt)
{
    if (!tr)
        return;
    struct Entry {
        t_messagelist *ml;
        t_menu sub; // null: the item itself is the choice
    };
    t_menu m = sysmenu_new(kPopupId, "Add Event");
    std::vector<Entry> entries; // one per item of the main menu, separators included (ml null)
    std::vector<t_menu> subs;
    // Submenu ids run from 245 to 252, so at most eight submenus are made. The id is also how the
    // chosen submenu is recognised later.
    short next_sub = 245;
    static t_symbol *ps_marker = gensym("marker");
    for (t_messagelist *ml = tr->tr_messageList; ml; ml = ml->ml_next) {
        // A marker message is set off by a separator unless it comes first. The separator takes up
        // an item number, so it needs its own entry to keep item n at entries[n - 1].
        if (ml->ml_name == ps_marker && !entries.empty()) {
            sysmenu_appendseparator(m);
            entries.push_back({nullptr, nullptr});
        }
        t_datatype *dt = ml->ml_type;
        long editors = dt ? dt->dt_editCount : 0;
        char item[256];
        if (editors < 2) {
            if (ml->ml_objName)
                std::snprintf(item, sizeof item, "%s:%s:%s", ml->ml_name->s_name,
                              dt && dt->dt_edit ? dt->dt_edit->ed_name->s_name : "", ml->ml_objName->s_name);
            else
                std::snprintf(item, sizeof item, "%s", ml->ml_name->s_name);
            sysmenu_appenditem(m, item);
            entries.push_back({ml, nullptr});
            continue;
        }
        std::snprintf(item, sizeof item, "%s", ml->ml_name->s_name);
        sysmenu_appenditem(m, item);
        t_menu sub = nullptr;
        // Once the ids are used up, a message with several editors stays a plain item, and
        // choosing it takes the first editor.
        if (next_sub <= 252) {
            sub = sysmenu_new(next_sub++, ml->ml_name->s_name);
            for (t_editor *ed = dt->dt_edit; ed; ed = ed->ed_next)
                sysmenu_appenditem(sub, ed->ed_name->s_name);
            sysmenu_insertsubmenu(sub);
            // The item was just appended, so the item count is its number.
            sysmenu_assignsubmenu(m, sysmenu_itemcount(m), sub);
            subs.push_back(sub);
        }
        entries.push_back({ml, sub});
    }
    long r = entries.empty() ? 0 : show_popup(tr, m, pt);
    // An answer of 245 * 65536 + 3 means item 3 of submenu 245. With no entries r is 0, which
    // counts as no choice.
    short menu = static_cast<short>((r >> 16) & 0xFFFF), item = static_cast<short>(r & 0xFFFF);
    t_messagelist *chosen = nullptr;
    t_editor *editor = nullptr;
    if (item >= 1) {
        if (menu == kPopupId) {
            if (static_cast<size_t>(item) <= entries.size() && entries[size_t(item) - 1].ml) {
                chosen = entries[size_t(item) - 1].ml;
                editor = chosen->ml_type ? chosen->ml_type->dt_edit : nullptr;
            }
        } else {
            for (const Entry &en : entries)
                if (en.sub && sysmenu_getid(en.sub) == menu) {
                    chosen = en.ml;
                    t_editor *ed = chosen->ml_type ? chosen->ml_type->dt_edit : nullptr;
                    // The submenu was filled in the order of this list, so item 3 is reached in
                    // two steps from the first editor.
                    for (short k = 1; ed && k < item; ++k)
                        ed = ed->ed_next;
                    editor = ed;
                }
        }
    }
    // The submenus can go only now, since the search above asks them for their ids. Each id is
    // likewise read before its menu is disposed of.
    for (t_menu sub : subs) {
        sysmenu_delete(sysmenu_getid(sub));
        sysmenu_dispose(sub);
    }
    sysmenu_dispose(m);
    if (!chosen || !editor) {
        track_modeControl(tr, 0);
        return;
    }
    void *old = track_setport(tr);
    t_event *made = track_eventMenu(chosen, tr, editor, pt);
    wind_restoreport(old);
    if (made) {
        track_modeControl(tr, made->e_editable ? kTrModeEvent : kTrModeEvents);
        // Passes the new event's end time: a start of 4000 and a duration of 500 give 4500.
        timeline_adjustdisplaysize(tr->tr_parent, static_cast<long>(made->e_start) + made->e_duration);
    } else {
        track_modeControl(tr, kTrModeIdle);
    }
    wind_vis(tr->tr_parent->tl_wind);
}

} // namespace qib::tl
