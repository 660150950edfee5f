// A slider's inspector on the Qt host, with the program started in this process on the tests'
// own X server and the shipped inspectors in its application folder: the inspector is a real
// window, and a number typed into it reaches the slider.
#include <QApplication>
#include <QElapsedTimer>

#include "app/eventloop.h"
#include "kernel/live.h"
#include "patcher/inspector.h"
#include "patcher/patcher.h"
#include "platform/host/qt/qt_host.h"
#include "qt_e2e_fixture.h"
#include "toolkit/window.h"

namespace qib::test {
namespace {

// Runs the program's loop (Qt's events and the program's timers) until `ok` holds or the time
// is up; the X tools run in between, so the events they cause are handled here.
bool pump_until(const std::function<bool()> &ok, int timeout_ms = 15000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeout_ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (ok())
            return true;
    }
    return false;
}

TEST_F(qt_e2e, inspector)
{
    fs::create_directories(dir_ / "app" / "patchers");
    for (const auto &e : fs::directory_iterator(fs::path(QIB_FIXTURES) / ".." / ".." / "patchers"))
        fs::copy(e.path(), dir_ / "app" / "patchers" / e.path().filename(), fs::copy_options::recursive);
    InProcessQt program(x_, dir_);
    ASSERT_TRUE(program.ok()) << program.why();

    std::ofstream(dir_ / "slide.pat", std::ios::binary)
        << "qib v2;\r#N vpatcher 100 100 300 300;\r#P slider 20 20 15 128 0 1;\r#P pop;\r";
    auto *p = static_cast<t_patcher *>(app_opendocument((dir_ / "slide.pat").string()));
    ASSERT_NE(p, nullptr);
    t_box *slider = p->p_box;
    ASSERT_NE(slider, nullptr);
    // What the program's Get Info does for the box.
    method info = zgetfn(&slider->b_ob, gensym("info"));
    ASSERT_NE(info, nullptr);
    reinterpret_cast<void *(*)(void *)>(info)(&slider->b_ob);
    t_patcher *insp = inspector_searchpatcher(slider);
    ASSERT_NE(insp, nullptr);

    std::string id;
    ASSERT_TRUE(pump_until([&] {
        auto ids = find_windows(x_, "^slider Inspector$");
        if (!ids.empty())
            id = ids.front();
        return !id.empty();
    })) << "the inspector's window never showed";
    // Its Range number box (at 100, 30 in the patcher) shows the slider's 128 once the state
    // is in; then a click on it and digits typed with Return set the slider's range.
    const int world_height = insp->p_wind->w_y2 - insp->p_wind->w_y1;
    Geometry g = window_geometry(x_, id);
    const int bar = g.height - world_height;
    x_run(x_, {"xdotool", "mousemove", "--window", id, "110", std::to_string(bar + 37)});
    pump_until(
        [&] {
            return x_run(x_, {"xdotool", "getwindowfocus", "-f"}).find(id) != std::string::npos;
        },
        3000);
    x_run(x_, {"xdotool", "click", "1"});
    pump_until([] { return false; }, 200);
    x_run(x_, {"xdotool", "type", "50"});
    x_run(x_, {"xdotool", "key", "Return"});
    EXPECT_TRUE(pump_until([&] {
        return live_contains(slider) && slider->b_rect.bottom - slider->b_rect.top == 57;
    })) << "the slider is "
        << slider->b_rect.bottom - slider->b_rect.top << " high";
}

} // namespace
} // namespace qib::test
