// A window and its owner end to end on the headless host: clicks, scrolling, growing, and
// closing a dirty window through the save sheet.
#include "windows_fixture.h"

#include <algorithm>

#include <linux/input-event-codes.h>

namespace qib::test {
namespace {

constexpr long kDocFlags = WIND_VIS | WIND_GROW | WIND_HSCROLL | WIND_VSCROLL | WIND_CLOSE;

class windows_e2e : public WindowsTest {};

bool logged(const std::vector<std::string> &log, const std::string &line)
{
    return std::find(log.begin(), log.end(), line) != log.end();
}

TEST_F(windows_e2e, owner_gets_clicks_scrolls_sizes_and_saves_on_close)
{
    Logger *x = open(100, 100, 400, 300, kDocFlags);
    t_wind *w = x->w;
    host::NativeWindow *nw = w->w_wptr;
    ASSERT_NE(nw, nullptr);
    host_->flush_updates();
    EXPECT_TRUE(host_->is_visible(nw));
    EXPECT_EQ(host_->window_list().front(), nw);
    EXPECT_EQ(host_->title(nw), "Untitled");
    EXPECT_TRUE(logged(log_, "activate 1"));
    EXPECT_TRUE(logged(log_, "update"));

    // A content click reaches the owner at its local point, with the modifiers.
    log_.clear();
    host_->click(global(w, 50, 60), QIB_MOD_SHIFT);
    EXPECT_EQ(log_, (std::vector<std::string>{"click 50 60 0 512"}));

    // The vertical bar's down arrow scrolls by the grain once there is a range.
    wind_setsmax(w, 0, 100);
    log_.clear();
    host_->click(global(w, 292, 178));
    EXPECT_EQ(log_, (std::vector<std::string>{"scroll 0 10"}));
    EXPECT_EQ(w->w_yoffset, 10);

    // Growing by 100 x 50: the owner halves the width it is offered.
    x->halve_width = true;
    log_.clear();
    host_->drag(global(w, 295, 195), global(w, 395, 245));
    EXPECT_TRUE(logged(log_, "wsize 200 250")) << ::testing::PrintToString(log_);
    EXPECT_EQ(host::width(host_->content_bounds(nw)), 200);
    EXPECT_EQ(w->w_x2 - w->w_x1, 200);

    // A dirty titled window: Cancel keeps it open, Save writes under the full name, then closes.
    std::string name(120, 'n');
    name += ".pat";
    wind_filename(w, name.c_str(), -3, 0);
    EXPECT_EQ(host_->title(nw).size(), 79u);
    x->dirty = 1;
    x->okclose_answer = 0;
    log_.clear();
    host_->answer(host::ScriptedAnswer::press("Cancel"));
    host_->close_window(nw);
    ASSERT_TRUE(host_->is_window(nw));
    EXPECT_TRUE(host_->is_visible(nw));
    EXPECT_FALSE(logged(log_, "close"));
    ASSERT_EQ(host_->asked().size(), 1u);
    EXPECT_EQ(host_->asked()[0].sheet_of, nw);
    EXPECT_NE(host_->asked()[0].text.find("Save changes to logger"), std::string::npos);

    log_.clear();
    host_->answer(host::ScriptedAnswer::press("Save"));
    host_->close_window(nw);
    ASSERT_GE(log_.size(), 2u);
    EXPECT_EQ(log_[log_.size() - 2], "saveto " + name + " -3");
    EXPECT_EQ(log_.back(), "close");
    EXPECT_FALSE(host_->is_window(nw));
    EXPECT_TRUE(unanswered_.empty());
}

TEST_F(windows_e2e, typed_text_reaches_the_active_window_as_keys)
{
    Logger *x = open(100, 100, 300, 200, WIND_VIS | WIND_CLOSE);
    host_->flush_updates();
    log_.clear();
    host_->key(KEY_A, QIB_MOD_SHIFT);
    EXPECT_EQ(log_, (std::vector<std::string>{"key 65 512 0"}));
    log_.clear();
    host_->key(KEY_UP);
    EXPECT_EQ(log_, (std::vector<std::string>{"key 30 0 126"}));
    // Command keys are left for the menus.
    log_.clear();
    host_->text("q", QIB_MOD_CMD, 0x0C);
    EXPECT_TRUE(log_.empty());
    freeobject(x->w);
    freeobject(x);
}

} // namespace
} // namespace qib::test
