// Loading patchers from files and names: a fixture with the patcher, the objects and the loader
// up, the fixtures folder on the search path and everything loaded freed afterwards.
#pragma once

#include <string>
#include <vector>

#include <qib/qib_files.h>

#include "app/qibobject.h"
#include "files/loader.h"
#include "files/paths.h"
#include "files/search_paths.h"
#include "objects/objects.h"
#include "patcher/patcher.h"
#include "qib_test.h"

namespace qib {
void patcher_init();
}

#include <cstring>
#include <optional>

#include "toolkit/editor.h"
#include "toolkit/window.h"

namespace qib::test {

// The text of the text window in front titled `title` (freed afterwards); nullopt without one.
inline std::optional<std::string> take_text_window(const char *title)
{
    host::NativeWindow *nw = host::host().front_document();
    t_wind *w = nw ? syswindow_wind(nw) : nullptr;
    if (!w || !is_editor(w->w_assoc) || std::strcmp(w->w_name, title) != 0)
        return std::nullopt;
    auto *x = reinterpret_cast<t_ed *>(w->w_assoc);
    std::string text = x->e_txn->text();
    freeobject(&x->e_ob);
    return text;
}

class LoaderTest : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        patcher_init();
        objects_init();
        loader_init();
        qibobject_init();
        path_reset_lists();
        folder_ = path_register(std::string(QIB_FIXTURES) + "/loader");
        path_build(&g_path_pathlist_search, folder_, 0);
        console_clear();
    }
    void TearDown() override
    {
        for (auto it = loaded_.rbegin(); it != loaded_.rend(); ++it)
            if (is_live_object(*it))
                freeobject(*it);
        loaded_.clear();
        path_reset_lists();
    }
    t_patcher *keep(void *p)
    {
        if (p)
            loaded_.push_back(p);
        return static_cast<t_patcher *>(p);
    }
    static std::vector<t_box *> boxes(t_patcher *p)
    {
        std::vector<t_box *> out;
        for (t_box *b = p ? p->p_box : nullptr; b; b = b->b_next)
            out.push_back(b);
        return out;
    }
    static std::string text_of(t_box *b)
    {
        auto *t = static_cast<t_atombuf *>(b->b_binbuf);
        if (!t)
            return "";
        char buf[2048];
        atoms_totext_sized(buf, sizeof buf, t->a_argc, t->a_argv);
        return buf;
    }
    short folder_ = 0;
    std::vector<void *> loaded_;
};

} // namespace qib::test
