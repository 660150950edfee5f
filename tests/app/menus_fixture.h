// A fresh headless host per test with a temporary preferences folder, an application handler
// that turns menu commands into picks the way the event loop does, a stand-in bound to `qib`
// for the application object's messages, and owners that stand for documents.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qib_test.h"

#include "app/menus.h"
#include "toolkit/window.h"
#include "platform/host/headless/headless_host.h"

namespace qib::test {

struct Doc {
    t_object ob;
    t_wind *w;
    std::vector<std::string> *log;
};

class MenusTest : public KernelTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file into the program's preferences folder.
    void write_pref(const std::string &name, const std::string &text);
    std::string pref_path(const std::string &name) const;
    // A visible document window titled by its file name; `text_window` owners are not patchers.
    Doc *open_doc(const std::string &filename, bool text_window = false);

    // The items of a menu as "text", with "[x]" for a check mark, "-" for a separator, "/K"
    // for a command key and "(off)" for a disabled item.
    std::vector<std::string> items(short menu_id) const;
    bool enabled(short menu_id, short item) const;

    std::unique_ptr<host::HeadlessHost> host_;
    std::string dir_;
    std::vector<std::string> log_;
    std::vector<Doc *> docs_;
    std::string saved_xdg_;
    t_object *saved_qib_ = nullptr;
    bool had_xdg_ = false;
};

} // namespace qib::test
