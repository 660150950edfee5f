// The include graph between the folders of src/ follows the layer order, lowest first: platform,
// kernel, message, flow, obex, files, media, toolkit, patcher, objects (midi, timeline, plugins and
// sketch beside it), app, main.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "layer_check.h"

namespace {

using qib::test::check_layers;
using qib::test::describe;
using qib::test::LayerViolation;

// What the box classes of src/objects/ still include from lower layers besides <qib/...>.
const std::set<std::string> kBoxAllowed = {
    "kernel/trunc_long.h",   // the one float-to-integer rule of messages
    "kernel/method_table.h", // boxes register their methods through the typed helpers
    "kernel/classes.h",      // the class record boxes build, not yet in include/qib/
    "kernel/registry.h",     // built-in box constructors register under "#N"
    "kernel/console.h",      // error-catching boxes subscribe to the console's errors
    "kernel/critical.h",     // setclock changes its clock lists inside the clock region
    "flow/clock.h",          // setclock keeps clock lists of its own
    "flow/sched.h",          // setclock hands its clocks back to the scheduler
    "flow/send_inline.h",    // the counters, operators and fan-outs send the quick way inline
    "flow/send_list.h",      // pack and route send their lists the quick way inline
    "flow/fanout.h",         // bangbang, trigger and unpack fire their outlets through the fan-out road
    "flow/named_road.h",     // send and a name's carrier reach the receives through the named road
    "flow/proxy.h",          // pack stores numbers from its cold inlets without a proxy pass
    "kernel/thread.h",       // the error box hands reports from other threads to the main thread
    "files/loader.h",        // pcontrol loads patcher files by name
    "patcher/lines.h",       // the active boxes reach the boxes of their patcher through its walker
    "platform/host/host.h",  // loadbang reads the held modifier keys from the host
    "toolkit/window.h",      // table windows read their window's geometry, file and save state
    "files/paths.h",         // table dialogs turn a chosen path into a folder
    "patcher/upcalls.h",     // the table editor's Edit menu uses the program's clipboard
    "platform/gfx/draw.h",   // the table editor draws its graph
    "platform/text/text.h",  // the table editor writes its labels
    // The routing, named and patcher control objects:
    "flow/inletoutlet.h",        // grab takes the output of an object bound to a name
    "patcher/walkers.h",         // the named objects' pop-up lists the users of a name everywhere
    "toolkit/menus_system.h",    // in a pop-up menu
    "patcher/patcher.h",         // pcontrol acts on the patchers wired to it
    "patcher/window_settings.h", // thispatcher answers for its patcher and saves its window
    "files/load_context.h",      // thispatcher takes the patcher being built
    "toolkit/find.h",            // findwindow feeds the program's one search state
    "patcher/inspector.h",       // thisobject takes the object its inspector is loaded for
    "patcher/notify.h",          // and watches it through the notification list
    // The user-interface boxes (objects/ui/):
    "patcher/box.h",          // they draw through the box header's calls
    "patcher/boxcolor.h",     // the box colour table and the palette
    "patcher/patchbox.h",     // the box-line readers and the one-line save format
    "patcher/screen.h",       // the patcher port, the focus box and drawing a box at once
    "patcher/save.h",         // a number box writes its font line
    "kernel/live.h",          // the picture box checks its holder is still there
    "toolkit/drag.h",         // clicks go on as mouse drags
    "toolkit/cursors.h",      // a number box drag keeps the hidden pointer on the screen
    "toolkit/drawutils.h",    // strings cut to a width, the text state
    "platform/gfx/picture.h", // the picture box plays outside picture bytes
    "platform/gfx/region.h",  // and clips them to its box
    "kernel/handles.h",       // the preset names the boxes it stores by weak handles
    "toolkit/upcalls.h",      // the menu-bar object hands the standard menu items to the program
    "toolkit/editor.h",       // and edits its script in a text window
    // The value objects:
    "toolkit/console_window.h", // print shows the console window on a double click
};

const std::string kFixtures = std::string(QIB_FIXTURES) + "/layering/";

TEST(layering, src_includes_only_its_own_and_lower_layers)
{
    std::vector<LayerViolation> v = check_layers(QIB_SOURCE_DIR, kBoxAllowed);
    EXPECT_TRUE(v.empty()) << v.size() << " includes against the layer order:\n" << describe(v);
}

// The kernel reaches the object model only through its upcalls: it includes neither the object
// model's public header nor the one that gathers every public header.
TEST(layering, the_kernel_includes_no_public_object_model_header)
{
    namespace fs = std::filesystem;
    static const std::regex public_re(R"(^\s*#\s*include\s*<qib/(qib_obex|qib)\.h>)");
    std::string found;
    for (const auto &e : fs::directory_iterator(fs::path(QIB_SOURCE_DIR) / "kernel")) {
        std::ifstream in(e.path());
        std::string line;
        for (int n = 1; std::getline(in, line); ++n)
            if (std::regex_search(line, public_re))
                found += e.path().filename().string() + ":" + std::to_string(n) + ": " + line + "\n";
    }
    EXPECT_EQ(found, "");
}

TEST(layering, a_clean_fixture_tree_passes)
{
    std::vector<LayerViolation> v = check_layers(kFixtures + "clean", {"kernel/core.h"});
    EXPECT_TRUE(v.empty()) << describe(v);
}

TEST(layering, a_faulty_fixture_tree_names_each_file_line_and_include)
{
    const std::vector<LayerViolation> expected = {
        {"faulty/kernel/core.cpp", 3, "flow/clock.h", "kernel may not include flow, a higher layer"},
        {"faulty/kernel/core.cpp", 4, "runtime/old.h", "'runtime' is no folder of the layer order"},
        {"faulty/kernel/core.cpp", 5, "../../outside.h", "reaches outside the source tree"},
        {"faulty/objects/box.cpp", 2, "flow/clock.h",
         "box classes include only <qib/...>, objects/ and the allowed headers"},
        {"faulty/objects/box.cpp", 3, "midi/port.h", "objects may not include midi, which lies beside it"},
        {"faulty/runtime/old.h", 0, "", "the file lies in no folder of the layer order"},
    };
    std::vector<LayerViolation> v = check_layers(kFixtures + "faulty", {"kernel/core.h"});
    EXPECT_EQ(v, expected) << describe(v);
}

} // namespace
