// The menu-bar object's script: the "#X" lines that build its menus, and the same lines written
// back when the patcher is saved.
#include "objects/ui/menubar.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "objects/class_util.h"
#include "toolkit/upcalls.h"

namespace qib::ui {
namespace {

// Turns script lines into system menus and turns the finished menus back into the same kind of
// lines. An about line opens the script by setting m_seenScript; file, edit, menutitle and item
// lines are refused without it, and menubar_end completes the standard menus, sets m_built and
// closes the script again. In between, e_temp and e_extra track item positions while e_itemMap
// records the code of a scripted item under its item number. menubar_savescript walks those maps,
// so positions counted here must agree with the numbering of the real menu.
t_symbol *sym_X()
{
    static t_symbol *s = gensym("#X");
    return s;
}

// The words of a message as one item text.
std::string text_of(long argc, const t_atom *argv)
{
    std::string t;
    char num[64];
    for (long i = 0; i < argc; ++i) {
        if (i)
            t += ' ';
        const t_atom &a = argv[i];
        if (a.a_type == A_SYM && a.a_w.w_sym)
            t += a.a_w.w_sym->s_name;
        else if (a.a_type == A_LONG)
            std::snprintf(num, sizeof num, "%ld", static_cast<long>(a.a_w.w_long)), t += num;
        else if (a.a_type == A_FLOAT)
            std::snprintf(num, sizeof num, "%g", static_cast<double>(a.a_w.w_float)), t += num;
    }
    return t;
}

// An item text as the words of a line: whole numbers as numbers, anything else as symbols.
void words_of(std::vector<t_atom> &out, const std::string &text)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos)
            end = text.size();
        std::string w = text.substr(at, end - at);
        at = end + 1;
        if (w.empty())
            continue;
        t_atom a;
        char *stop = nullptr;
        long n = std::strtol(w.c_str(), &stop, 10);
        // The whole word has to be consumed to count as a number: 12 and -5 become longs, while
        // 12a, 1.5 and a lone minus sign stay symbols.
        if (stop && *stop == 0 && (std::isdigit(static_cast<unsigned char>(w[0])) || w.size() > 1))
            objects::set_long(a, n);
        else
            objects::set_sym(a, gensym(w.c_str()));
        out.push_back(a);
    }
}

// The text of an item as a script line gives it: its text, with "/" and its command key.
std::string item_script_text(t_menu m, short item)
{
    if (!m || item < 1 || item > static_cast<short>(m->items.size()))
        return {};
    const host::MenuItem &it = m->items[size_t(item) - 1];
    std::string t = it.text;
    // The command key is held apart from the text, so an item Open with key O is written as
    // Open/O.
    if (it.command_key) {
        t += '/';
        t += static_cast<char>(it.command_key);
    }
    return t;
}

// True means refused and reported, and the caller must stop. menubar_apple sets m_seenScript and
// menubar_end clears it, so the lines that ask here work between those two.
bool refused_before_script(MenuBar *x, t_symbol *s)
{
    if (x->m_seenScript)
        return false;
    qib_error("menubar: %s message can't occur now", s->s_name);
    return true;
}

void bad_arguments(t_symbol *s) { qib_error("menubar: %s: bad or missing arguments", s->s_name); }

// Replaces an existing application menu, so a second about line takes over from the first. The
// about text has to be item 1, because menubar_savescript reads it from there.
void make_apple(MenuBar *x, const std::string &text)
{
    EachMenu *e = menubar_menu(x, kMenuBarApple);
    if (e->e_menu)
        sysmenu_dispose(e->e_menu);
    // Menu IDs run in blocks of 100 with the instance number added: 5000 here, 5100 File, 5200
    // Edit, 5300 Window, and 5800 for own menu 5. An instance number of 100 or more would run into
    // the next block.
    e->e_menuID = static_cast<short>(5000 + x->m_instance);
    e->e_menu = sysmenu_new(e->e_menuID, "\x14");
    sysmenu_appenditem(e->e_menu, text.c_str());
    sysmenu_appendseparator(e->e_menu);
    sysmenu_appendaccessories(e->e_menu);
    e->e_temp = sysmenu_itemcount(e->e_menu) + 1;
}

void finish_file(MenuBar *x)
{
    EachMenu *e = menubar_menu(x, kMenuBarFile);
    if (e->e_extra)
        sysmenu_appendseparator(e->e_menu);
    // Taken after the optional separator. With every standard item present the first scripted one
    // is 8; two scripted items fill 8 and 9, the separator is 10 and m_msNum becomes 11.
    x->m_msNum = static_cast<short>(sysmenu_itemcount(e->e_menu) + 1);
    x->m_midiItem = x->m_qibItem = x->m_quitItem = 0;
    if (g_toolkit_up.menu_midisetup() && !(x->m_suMode & 4)) {
        sysmenu_appenditem(e->e_menu, "Midi Setup");
        x->m_midiItem = sysmenu_itemcount(e->e_menu);
        sysmenu_appendseparator(e->e_menu);
    }
    if (!g_toolkit_up.singleplay()) {
        sysmenu_appenditem(e->e_menu, "Qib Menus");
        x->m_qibItem = sysmenu_itemcount(e->e_menu);
    }
    // Linux has no application menu of the system to hold Quit: it stays in the File menu.
    sysmenu_appendseparator(e->e_menu);
    sysmenu_appenditem(e->e_menu, "Quit/Q");
    x->m_quitItem = sysmenu_itemcount(e->e_menu);
}

void finish_edit(MenuBar *x)
{
    EachMenu *e = menubar_menu(x, kMenuBarEdit);
    bool overdrive = !(x->m_suMode & 1), resume = !(x->m_suMode & 2);
    if (e->e_numitems && (overdrive || resume))
        sysmenu_appendseparator(e->e_menu);
    // This replaces the running count kept by menubar_edit. With scripted items at 9 and 10 and a
    // separator at 11 it is 12, so the save loop also meets the separator and relies on its map
    // entry being 0 to skip it.
    x->m_odNum = static_cast<short>(sysmenu_itemcount(e->e_menu) + 1);
    x->m_overdriveItem = x->m_resumeItem = 0;
    if (overdrive) {
        sysmenu_appenditem(e->e_menu, "Overdrive");
        x->m_overdriveItem = sysmenu_itemcount(e->e_menu);
        sysmenu_checkitem(e->e_menu, x->m_overdriveItem, g_qib_wantpreempt);
    }
    if (resume) {
        sysmenu_appenditem(e->e_menu, "Resume");
        x->m_resumeItem = sysmenu_itemcount(e->e_menu);
        sysmenu_setitem(e->e_menu, x->m_resumeItem, 0);
    }
}

void build_windows(MenuBar *x)
{
    EachMenu *e = menubar_menu(x, kMenuBarWindow);
    if (e->e_menu)
        return;
    e->e_menuID = static_cast<short>(5300 + x->m_instance);
    e->e_menu = sysmenu_new(e->e_menuID, "Window");
    sysmenu_appenditem(e->e_menu, "Under Construction");
}

// The own-menu line shared by "item" and "append": menu n, code, text from the third word.
void *own_item(MenuBar *x, t_symbol *s, long argc, t_atom *argv, const char *illegal)
{
    if (argc <= 2 || argv[0].a_type != A_LONG || argv[1].a_type != A_LONG) {
        bad_arguments(s);
        return nullptr;
    }
    long n = argv[0].a_w.w_long, code = argv[1].a_w.w_long;
    if (n < kMenuBarFirstOwn || n > x->m_numMenus) {
        qib_error(illegal, n);
        return nullptr;
    }
    EachMenu *e = menubar_menu(x, static_cast<short>(n));
    // A menu exists once its menutitle line has run, so that line has to come before its items.
    if (!e->e_menu) {
        qib_error("menubar: %s: menu %ld not initialized", s->s_name, n);
        return nullptr;
    }
    // The map keeps the low byte of the code, so 256 is recorded as 0 and 257 as 1. Saving takes 0
    // to mean an unscripted item and leaves it out, hence the warning.
    if (menubar_additem(x, e, static_cast<short>(code), argc - 2, argv + 2, s->s_name) && (code & 0xFF) == 0)
        qib_warn("menubar: %s: an item recorded with 0 is not saved", s->s_name);
    return nullptr;
}

} // namespace

// e_temp must equal the number the appended item will get, as the code is stored under it before
// the append. A full menu is reported and left untouched.
bool menubar_additem(MenuBar *x, EachMenu *e, short code, long argc, t_atom *argv, const char *who)
{
    (void)x;
    if (e->e_temp < 1 || e->e_temp > kMenuBarMaxItems) {
        qib_error("menubar: %s: no room for more than %d items in a menu", who, kMenuBarMaxItems);
        return false;
    }
    e->e_itemMap[e->e_temp] = static_cast<uint8_t>(code & 0xFF);
    sysmenu_appenditem(e->e_menu, text_of(argc, argv).c_str());
    ++e->e_temp;
    return true;
}

// The first call fixes the standard items from m_newNum, m_openNum, m_close and m_saveasNum; later
// calls return at once. Script lines that change those have to precede the first file line.
void menubar_buildfile(MenuBar *x)
{
    EachMenu *e = menubar_menu(x, kMenuBarFile);
    if (e->e_menu)
        return;
    e->e_menuID = static_cast<short>(5100 + x->m_instance);
    e->e_menu = sysmenu_new(e->e_menuID, "File");
    short item = 1;
    x->m_newItem = x->m_openItem = x->m_closeItem = x->m_saveasItem = 0;
    if (x->m_newNum) {
        sysmenu_appenditem(e->e_menu, "New/N");
        x->m_newItem = item++;
    }
    if (x->m_openNum) {
        sysmenu_appenditem(e->e_menu, "Open/O");
        x->m_openItem = item++;
    }
    if (x->m_close) {
        sysmenu_appenditem(e->e_menu, "Close/W");
        x->m_closeItem = item++;
    }
    if (item > 1) {
        sysmenu_appendseparator(e->e_menu);
        ++item;
    }
    if (x->m_saveasNum) {
        sysmenu_appenditem(e->e_menu, "Save/S");
        // m_saveasItem is the number of Save, with Save As directly after it. In a full menu Save
        // is 5, and item ends at 8 once Save As and the separator are counted.
        x->m_saveasItem = item++;
        sysmenu_appenditem(e->e_menu, "Save As\xc9");
        sysmenu_appendseparator(e->e_menu);
        item += 2;
    }
    // In this menu e_temp stays at the first scripted position and e_extra counts from there,
    // unlike Edit and the own menus, where e_temp advances with each item.
    e->e_temp = item;
    e->e_extra = 0;
}

// The separator included, this makes seven items, so e_temp is 8. The save loop's start at 9
// depends on this layout plus the separator menubar_edit adds.
void menubar_buildedit(MenuBar *x)
{
    EachMenu *e = menubar_menu(x, kMenuBarEdit);
    if (e->e_menu)
        return;
    e->e_menuID = static_cast<short>(5200 + x->m_instance);
    e->e_menu = sysmenu_new(e->e_menuID, "Edit");
    for (const char *t : {"Undo/Z", "Redo"})
        sysmenu_appenditem(e->e_menu, t);
    sysmenu_appendseparator(e->e_menu);
    for (const char *t : {"Cut/X", "Copy/C", "Paste/V", "Clear"})
        sysmenu_appenditem(e->e_menu, t);
    e->e_temp = static_cast<short>(sysmenu_itemcount(e->e_menu) + 1);
    e->e_numitems = 0;
}

void *menubar_apple(MenuBar *x, t_symbol *s, long argc, t_atom *argv)
{
    if (argc < 1) {
        bad_arguments(s);
        return nullptr;
    }
    x->m_seenScript = 1;
    x->m_aboutword = s;
    make_apple(x, text_of(argc, argv));
    return nullptr;
}

namespace {
// Zero or less becomes -1, and large numbers are capped at what a short holds. Saving writes -1 as
// 0, which comes back through here as -1.
short file_number(long n) { return n > 0 ? static_cast<short>(std::min(n, 32767L)) : short(-1); }
} // namespace

void *menubar_open(MenuBar *x, long n) { return x->m_openNum = file_number(n), nullptr; }
void *menubar_newitem(MenuBar *x, long n) { return x->m_newNum = file_number(n), nullptr; }
void *menubar_saveas(MenuBar *x, long n) { return x->m_saveasNum = file_number(n), nullptr; }
void *menubar_closeitem(MenuBar *x) { return x->m_close = 1, nullptr; }

void *menubar_file(MenuBar *x, t_symbol *s, long argc, t_atom *argv)
{
    if (refused_before_script(x, s))
        return nullptr;
    if (argc < 2 || argv[0].a_type != A_LONG) {
        bad_arguments(s);
        return nullptr;
    }
    menubar_buildfile(x);
    EachMenu *e = menubar_menu(x, kMenuBarFile);
    int item = e->e_temp + e->e_extra;
    if (item > kMenuBarMaxItems) {
        qib_error("menubar: %s: no room for more than %d items in a menu", s->s_name, kMenuBarMaxItems);
        return nullptr;
    }
    e->e_itemMap[item] = static_cast<uint8_t>(argv[0].a_w.w_long & 0xFF);
    ++e->e_extra;
    sysmenu_appenditem(e->e_menu, text_of(argc - 1, argv + 1).c_str());
    return nullptr;
}

void *menubar_edit(MenuBar *x, t_symbol *s, long argc, t_atom *argv)
{
    if (refused_before_script(x, s))
        return nullptr;
    if (argc < 2 || argv[0].a_type != A_LONG) {
        bad_arguments(s);
        return nullptr;
    }
    EachMenu *e = menubar_menu(x, kMenuBarEdit);
    // The first edit line builds the menu and adds a separator as item 8, which moves e_temp to 9.
    // A script without edit lines gets the menu from menubar_end, without that separator.
    if (!e->e_menu) {
        menubar_buildedit(x);
        sysmenu_appendseparator(e->e_menu);
        ++e->e_temp;
    }
    if (menubar_additem(x, e, static_cast<short>(argv[0].a_w.w_long), argc - 1, argv + 1, s->s_name)) {
        ++x->m_odNum;
        ++e->e_numitems;
    }
    return nullptr;
}

void *menubar_menutitle(MenuBar *x, t_symbol *s, long argc, t_atom *argv)
{
    if (refused_before_script(x, s))
        return nullptr;
    if (argc < 2 || argv[0].a_type != A_LONG) {
        bad_arguments(s);
        return nullptr;
    }
    long n = argv[0].a_w.w_long;
    if (n < kMenuBarFirstOwn || n > x->m_numMenus)
        return nullptr;
    EachMenu *e = menubar_menu(x, static_cast<short>(n));
    if (e->e_menu) {
        post("already taken");
        return nullptr;
    }
    e->e_menuID = static_cast<short>(5300 + 100 * n + x->m_instance);
    e->e_menu = sysmenu_new(e->e_menuID, text_of(argc - 1, argv + 1).c_str());
    e->e_temp = 1;
    return nullptr;
}

void *menubar_item(MenuBar *x, t_symbol *s, long argc, t_atom *argv)
{
    if (refused_before_script(x, s))
        return nullptr;
    return own_item(x, s, argc, argv, "menubar: item: %ld illegal as item number");
}

// Unlike item, this does not ask for an open script, so it can extend an own menu after
// menubar_end. What it adds is saved as item lines.
void *menubar_append(MenuBar *x, t_symbol *s, long argc, t_atom *argv)
{
    return own_item(x, s, argc, argv, "menubar: append: %ld illegal as item number");
}

void *menubar_end(MenuBar *x)
{
    if (x->m_built)
        return nullptr;
    // An end with no about line before it builds nothing and just releases "#X".
    // menubar_savescript writes such a lone end line for an object that was not built.
    if (!x->m_seenScript) {
        menubar_unbindx(x);
        return nullptr;
    }
    if (!menubar_menu(x, kMenuBarApple)->e_menu)
        make_apple(x, "(About This Qib-based Application");
    // The two build calls return at once if script lines already made the menu. The finish calls
    // append below the scripted items, so they must come after and run once, which the m_built
    // test ensures.
    menubar_buildfile(x);
    finish_file(x);
    menubar_buildedit(x);
    finish_edit(x);
    build_windows(x);
    x->m_built = 1;
    menubar_unbindx(x);
    x->m_seenScript = 0;
    return nullptr;
}

// The order of lines matters on reading back: the about line opens the script, and open, newitem,
// saveas and closeitem have to come before any file line, which would fix the standard items.
void menubar_savescript(MenuBar *x, t_binbuf *w)
{
    auto line = [&](std::vector<t_atom> &words) {
        binbuf_insert(w, nullptr, static_cast<short>(words.size()), words.data());
    };
    auto start = [&](t_symbol *sel) {
        std::vector<t_atom> v(2);
        objects::set_sym(v[0], sym_X());
        objects::set_sym(v[1], sel);
        return v;
    };
    if (!x->m_noPrefix)
        binbuf_vinsert(w, "ssll", gensym("#N"), gensym("menubar"), static_cast<long>(x->m_numMenus),
                       static_cast<long>(x->m_suMode));
    if (!x->m_built) {
        binbuf_vinsert(w, "ss", sym_X(), gensym("end"));
        return;
    }
    EachMenu *apple = menubar_menu(x, kMenuBarApple);
    std::vector<t_atom> v = start(x->m_aboutword ? x->m_aboutword : gensym("about"));
    words_of(v, item_script_text(apple->e_menu, 1));
    line(v);
    for (auto [sel, n] : {std::pair{"open", x->m_openNum}, std::pair{"newitem", x->m_newNum},
                          std::pair{"saveas", x->m_saveasNum}})
        if (n)
            binbuf_vinsert(w, "ssl", sym_X(), gensym(sel), static_cast<long>(n < 0 ? 0 : n));
    if (x->m_close)
        binbuf_vinsert(w, "ss", sym_X(), gensym("closeitem"));
    // A menu_number of 0 leaves that word out, as file and edit lines carry none; own menus start
    // at 5, so 0 is free for this.
    auto coded = [&](t_symbol *sel, long menu_number, EachMenu *e, short item) {
        std::vector<t_atom> words = start(sel);
        t_atom a;
        if (menu_number) {
            objects::set_long(a, menu_number);
            words.push_back(a);
        }
        objects::set_long(a, e->e_itemMap[item]);
        words.push_back(a);
        words_of(words, item_script_text(e->e_menu, item));
        line(words);
    };
    EachMenu *file = menubar_menu(x, kMenuBarFile);
    for (short i = file->e_temp; i < file->e_temp + file->e_extra && i <= kMenuBarMaxItems; ++i)
        if (file->e_itemMap[i])
            coded(gensym("file"), 0, file, i);
    EachMenu *edit = menubar_menu(x, kMenuBarEdit);
    // Item 9 is the first scripted one. Without edit lines m_odNum is 8 and the loop does not run.
    for (short i = 9; i < x->m_odNum && i <= kMenuBarMaxItems; ++i)
        if (edit->e_itemMap[i])
            coded(gensym("edit"), 0, edit, i);
    for (short n = kMenuBarFirstOwn; n <= x->m_numMenus; ++n) {
        EachMenu *e = menubar_menu(x, n);
        if (!e->e_menu)
            continue;
        std::vector<t_atom> t = start(gensym("menutitle"));
        t_atom a;
        objects::set_long(a, n);
        t.push_back(a);
        words_of(t, e->e_menu->title);
        line(t);
        for (short i = 1; i < e->e_temp && i <= kMenuBarMaxItems; ++i)
            if (e->e_itemMap[i])
                coded(gensym("item"), n, e, i);
    }
    binbuf_vinsert(w, "ss", sym_X(), gensym("end"));
}

} // namespace qib::ui
