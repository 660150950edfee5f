// Every name of the plug-in table reaches a kernel function, except the names whose functions
// belong to a part of the program not built yet: those are listed here by what they wait for.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// Names still marked unpublished in src/plugins/api/publications.txt, each group under the step
// that brings their functions. A name leaves this list when its line loses its "-".
const std::set<std::string> kWaiting = {
    // The patcher and kernel completion: box headers, patchers, cords, fonts and the focus box.
    "isbpatcher",
    "object_subpatcher",
    "patcher_dirty",
    "patcher_selectbox",
    "patcher_deselectbox",
    "patcher_resolvebox",
    "patcher_resolvebox_ex",
    "patcher_resolvepatcher",
    "patcher_resolveobj",
    "patcher_uniqueboxname",
    "patcher_boxname",
    "patcher_setboxname",
    "box_hilite",
    "box_savefont",
    "patcher_saveboxfont",
    "patcher_setfont",
    "patcher_getboxfont",
    "patcher_layerobj",
    "patcher_orderobj",
    "patcher_ignoreobj",
    "patcher_showobj",
    "patcher_sizeobj",
    "patcher_moveobj",
    "patcher_colorconnectobj",
    "patcher_disconnectobj",
    "patcher_getnamedbox",
    "patcher_newdefault",
    // The user-interface boxes: the patcher box, graphic windows and sprites.
    "gwind_new",
    "gwind_get",
    "gwind_setport",
    "sprite_new",
    "sprite_rect",
    "sprite_newpriority",
    // Presets.
    "preset_store",
    "preset_set",
    "preset_int",
    // The inspector and its notifications.
    "inspector_open",
    "notify_new",
    "notify_enlist",
    "notify_update",
    "notify_free",
    // The timeline: its messages, editors, events and tracks.
    "message_patcherRegister",
    "message_register",
    "editor_register",
    "message_unregister",
    "message_patcherUnregister",
    "event_spool",
    "event_schedule",
    "track_clipBegin",
    "track_posToMS",
    "track_clipEnd",
    "track_setport",
    "track_drawTime",
    "event_offsetRect",
    "event_avoidRect",
    "event_save",
    "event_new",
    "event_box",
    // Not built as functions of their own: the object model's variadic calls, which the header
    // gives as macros over the counted forms (object_new_n ...) that plug-ins call, and a filter
    // whose arguments nothing gives.
    "linklist_methodall",
    "linklist_methodindex",
    "hashtab_methodall",
    "object_new",
    "object_method",
    "attr_filter_clip_new",
};

TEST(plugin_api, publications_complete)
{
    std::ifstream in(std::string(QIB_SOURCE_DIR) + "/src/plugins/api/publications.txt");
    ASSERT_TRUE(in) << "publications.txt not found";
    std::string line, unexpected;
    std::set<std::string> unpublished;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name, second, rest;
        if (!(words >> name) || name[0] == '#' || name == "group" || name == "var")
            continue;
        if (words >> second && second == "-" && !(words >> rest)) {
            unpublished.insert(name);
            if (!kWaiting.count(name))
                unexpected += " " + name;
        }
    }
    EXPECT_EQ(unexpected, "") << "names marked unpublished that wait for no open step";
    std::string published;
    for (const std::string &w : kWaiting)
        if (!unpublished.count(w))
            published += " " + w;
    EXPECT_EQ(published, "") << "names published now: take them off the waiting list";
}

} // namespace
