#include "menus_fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/fontmap.h"
#include "app/options.h"
#include "patcher/boxcolor.h"
#include "toolkit/syswindow.h"
#include "app/eventloop.h"
#include "kernel/classes.h"
#include "platform/timer/timesource.h"

namespace qib::test {
namespace {

t_messlist *s_doc_class = nullptr, *s_text_class = nullptr, *s_app_class = nullptr;
// Made by the first SetUp and kept for the rest of the process; later tests only bind it to "qib"
// again.
t_object *s_app_standin = nullptr;

// Frees the window but not the Doc, which stays in docs_ until TearDown. Clearing w lets a test
// see the close and keeps TearDown from freeing the window again.
void *doc_close(Doc *x)
{
    x->log->push_back("close");
    freeobject(reinterpret_cast<t_object *>(x->w));
    x->w = nullptr;
    return nullptr;
}

void *doc_msg(Doc *x, const char *what)
{
    x->log->push_back(what);
    return nullptr;
}
void *doc_copy(Doc *x) { return doc_msg(x, "copy"); }
void *doc_paste(Doc *x) { return doc_msg(x, "paste"); }

// Documents offer every editing item.
void *doc_chkmenu(Doc *, t_menuinfo *info)
{
    info->i_cut = info->i_paste = 1;
    return nullptr;
}

void doc_methods()
{
    addmess(reinterpret_cast<method>(doc_chkmenu), "chkmenu", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(doc_close), "close", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(doc_copy), "copy", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(doc_paste), "paste", ARG_DIRECT, 0);
}

void doc_setup(long)
{
    // Documents stand for patchers: the window object tells a patcher by its class name.
    c_new(gensym("patcher"), nullptr, sizeof(Doc), 0, 0);
    doc_methods();
}

// Same struct and methods under another class name, so the window is not taken for a patcher's and
// is listed as "notes (text)".
void text_setup(long)
{
    c_new(gensym("text"), nullptr, sizeof(Doc), 0, 0);
    doc_methods();
}

// The application object's messages that settings files in these tests use.
void *app_setoption(t_object *, t_symbol *, short argc, t_atom *argv)
{
    // The keyword is split from its values: "setoption allwindowsactive 1" comes with argc 2 and
    // goes on as the keyword, a count of 1 and a pointer to the 1.
    if (argc >= 1 && argv[0].a_type == A_SYM)
        menu_setoption_keyword(argv[0].a_w.w_sym, static_cast<short>(argc - 1), argv + 1);
    return nullptr;
}

void *app_boxcolor(t_object *, t_symbol *, short argc, t_atom *argv)
{
    if (argc >= 4)
        boxcolor_setcolor(atom_toint(&argv[0]), atom_toint(&argv[1]), atom_toint(&argv[2]),
                          atom_toint(&argv[3]), 0);
    return nullptr;
}

void *app_fontmap(t_object *x, t_symbol *, short argc, t_atom *argv)
{
    // Both names must be symbols; a message with a number in either place is dropped silently.
    if (argc >= 2 && argv[0].a_type == A_SYM && argv[1].a_type == A_SYM)
        fontmap_add(x, argv[0].a_w.w_sym, argv[1].a_w.w_sym);
    return nullptr;
}

void *app_savefontmap(t_object *x, t_symbol *, short argc, t_atom *argv)
{
    if (argc >= 2 && argv[0].a_type == A_SYM && argv[1].a_type == A_SYM)
        fontmap_addsave(x, argv[0].a_w.w_sym, argv[1].a_w.w_sym);
    return nullptr;
}

void app_setup(long)
{
    c_new(gensym("qibstandin"), nullptr, sizeof(t_object), 0, 0);
    addmess(reinterpret_cast<method>(app_setoption), "setoption", ARG_GIMME, 0);
    addmess(reinterpret_cast<method>(app_boxcolor), "boxcolor", ARG_GIMME, 0);
    addmess(reinterpret_cast<method>(app_fontmap), "fontmap", ARG_GIMME, 0);
    addmess(reinterpret_cast<method>(app_savefontmap), "savefontmap", ARG_GIMME, 0);
}

} // namespace

void MenusTest::SetUp()
{
    KernelTest::SetUp();
    manual_clock_enable(0.0);
    host_ = std::make_unique<host::HeadlessHost>();
    host::set_host(host_.get());
    // An unexpected question fails the test but still gets a button, cancel where there is one, so
    // the code that asked can carry on.
    host_->set_unanswered([](const host::AlertSpec &spec) {
        ADD_FAILURE() << "a question was left unanswered: " << spec.text;
        return spec.cancel_button ? spec.cancel_button : spec.default_button;
    });
    app_setup_handlers(); // the program's own application handler
    if (const char *x = std::getenv("XDG_CONFIG_HOME")) {
        had_xdg_ = true;
        // Copied before setenv below, which may invalidate the pointer from getenv. had_xdg_ tells
        // an unset variable from an empty one.
        saved_xdg_ = x;
    }
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/qib-menus-XXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    std::filesystem::create_directories(dir_ + "/qib");
    saved_qib_ = symbol_thing(gensym("qib"));
    if (!s_app_standin)
        s_app_standin = static_cast<t_object *>(obj_new(&s_app_class, reinterpret_cast<method>(app_setup)));
    symbol_setthing(gensym("qib"), s_app_standin);
    g_qib_activelock = 0;
}

void MenusTest::TearDown()
{
    for (Doc *d : docs_) {
        if (!is_live_object(d))
            continue;
        // A document closed by its test has a null w here. Otherwise the window goes first, while
        // the owner it was made with still exists.
        if (d->w && is_live_object(d->w))
            freeobject(reinterpret_cast<t_object *>(d->w));
        freeobject(reinterpret_cast<t_object *>(d));
    }
    // The windows are gathered before any is hidden, so the walk does not depend on what
    // wind_invis does to the list; each is checked again before its turn.
    size_t it = 0;
    std::vector<t_wind *> left;
    for (t_wind *w = syswindow_first(it); w; w = syswindow_next(it))
        left.push_back(w);
    for (t_wind *w : left)
        if (wind_is_live(w))
            wind_invis(w);
    menu_free();
    g_qib_activelock = 0;
    g_qib_activewind = nullptr;
    symbol_setthing(gensym("qib"), saved_qib_);
    std::filesystem::remove_all(dir_);
    if (had_xdg_)
        setenv("XDG_CONFIG_HOME", saved_xdg_.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    // The global host pointer is cleared before the host it points to is destroyed.
    host::set_host(nullptr);
    host_.reset();
    manual_clock_disable();
}

std::string MenusTest::pref_path(const std::string &name) const { return dir_ + "/qib/" + name; }

void MenusTest::write_pref(const std::string &name, const std::string &text)
{
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    // Binary mode keeps line ends as given.
    std::ofstream(pref_path(name), std::ios::binary) << text;
}

Doc *MenusTest::open_doc(const std::string &filename, bool text_window)
{
    auto *d = static_cast<Doc *>(text_window ? obj_new(&s_text_class, reinterpret_cast<method>(text_setup))
                                             : obj_new(&s_doc_class, reinterpret_cast<method>(doc_setup)));
    // The handlers write through log without checking it, so it is set before the window exists.
    d->log = &log_;
    d->w = wind_new(d, 100, 100, 400, 300, WIND_CLOSE | WIND_GROW);
    wind_filename(d->w, filename.c_str(), 0, 0);
    wind_vis(d->w);
    docs_.push_back(d);
    return d;
}

std::vector<std::string> MenusTest::items(short menu_id) const
{
    std::vector<std::string> out;
    host::Menu *m = host_->menu_from_id(menu_id);
    if (!m)
        return out;
    for (const host::MenuItem &it : m->items) {
        if (it.separator) {
            out.push_back("-");
            continue;
        }
        // Only the check mark shows in the string; a dirty window's 0xD7 leaves no trace, so tests
        // read that mark from the item itself.
        std::string s = it.mark == host::kCheckMark ? "[x] " : "";
        s += it.text;
        if (it.command_key)
            s += std::string("/") + char(it.command_key);
        if (!it.enabled)
            s += " (off)";
        out.push_back(s);
    }
    return out;
}

bool MenusTest::enabled(short menu_id, short item) const
{
    host::Menu *m = host_->menu_from_id(menu_id);
    // Items count from 1, so item 10 reads items[9]. An unknown menu or an item out of range gives
    // false, just like a disabled item.
    return m && item >= 1 && item <= short(m->items.size()) && m->items[size_t(item) - 1].enabled;
}

} // namespace qib::test
