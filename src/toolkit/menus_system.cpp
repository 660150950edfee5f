// Menus over the host's menu model, and the program's resources.
#include "toolkit/menus_system.h"

#include "toolkit/tempres.h"
#include "files/resfiles.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <span>
#include <string>

#include <qib/qib_flow.h>

#include "platform/resources/resources.h"

namespace qib {

short g_qib_helpitem = 0;
t_object *g_qib_menutarget = nullptr;
std::vector<host::Menu *> g_qib_menulist;
char g_qib_wantqibmenus = 0;
char g_qib_wantpreempt = 0;

// Holds plain pointers and owns none of the menus: deleting a save frees the list alone, and a
// menu may be disposed while a save still names it.
struct MenuBarSave {
    std::vector<host::Menu *> menus;
};

namespace {

// With the terminating zero this makes the 256 bytes callers must provide for text coming out.
constexpr size_t kTextMax = 255;

host::Host &H() { return host::host(); }

// Asks the host whether the pointer is one of its menus before anything reads through it, so null
// and handles the host doesn't know are turned away.
bool live(t_menu m) { return m && H().is_menu(m); }

// Turns a 1-based item number into a pointer: item 1 is items[0], while 0 or one past the last
// gives null. The pointer goes into the vector, so it must not be kept across an insertion or
// removal of items.
host::MenuItem *item_at(t_menu m, short item)
{
    if (!live(m) || item < 1 || item > static_cast<short>(m->items.size()))
        return nullptr;
    return &m->items[size_t(item) - 1];
}

// strnlen stops at 255, so longer text is cut and nothing past that is read. Null counts as empty
// text.
std::string bounded(const char *text)
{
    if (!text)
        return {};
    return std::string(text, strnlen(text, kTextMax));
}

void copy_out(char *dst, const std::string &s)
{
    if (!dst)
        return;
    size_t n = std::min(s.size(), kTextMax);
    std::memcpy(dst, s.data(), n);
    dst[n] = 0;
}

// Tells the host that a menu's contents differ. Functions here that edit items directly must call
// it after the edit is complete.
void changed(t_menu m)
{
    if (live(m))
        H().menu_changed(m);
}

// Keeps plain text from being mistaken for notation: "-6 dB" becomes " -6 dB", and empty text
// becomes one space. A lone "-" passes unchanged.
std::string literal(std::string text)
{
    if (text.empty())
        return " ";
    if (text.size() >= 2 && text[0] == '-')
        return " " + text;
    return text;
}

// One item of the menu notation: "(" disables, a leading "-" is a separator line, "/X" a
// command key, "!X" a mark, "^N" an icon, "<S" a style (not kept).
host::MenuItem parse_raw(const std::string &spec)
{
    host::MenuItem it;
    std::string text;
    for (size_t i = 0; i < spec.size(); ++i) {
        char c = spec[i];
        bool has_next = i + 1 < spec.size();
        switch (c) {
        case '(':
            it.enabled = false;
            break;
        case '/':
            // The key is consumed together with its slash, so "Open/O" leaves the text "Open" with
            // the key O. A marker at the very end has nothing to consume and is dropped.
            if (has_next)
                it.command_key = static_cast<uint8_t>(spec[++i]);
            break;
        case '!':
            if (has_next)
                it.mark = static_cast<uint8_t>(spec[++i]);
            break;
        case '^':
            // The icon is the character's distance from '0', so "^3" stores 3.
            if (has_next)
                it.icon = static_cast<int16_t>(static_cast<uint8_t>(spec[++i]) - '0');
            break;
        case '<':
            if (has_next)
                ++i;
            break;
        default:
            text += c;
            break;
        }
    }
    // Tested once the markers have been taken out, which is how "(-" still counts as a separator.
    // Whatever follows the "-" is discarded.
    if (!text.empty() && text[0] == '-') {
        it.separator = true;
        it.enabled = false;
        text.clear();
    }
    it.text = text;
    return it;
}

// Counts the items at the ends of the tree: an item with a submenu is replaced by that submenu's
// count. Three items, one of them opening a menu of four, give 2 + 4 = 6. If the submenu's id
// finds no menu, the item counts as one.
short subcount(t_menu m, int depth)
{
    if (!live(m))
        return 0;
    int n = 0;
    for (const host::MenuItem &it : m->items) {
        host::Menu *sub = it.submenu ? H().menu_from_id(it.submenu) : nullptr;
        // A menu that holds itself further down would count forever: stop at a sane depth.
        if (sub && depth < 16)
            n += subcount(sub, depth + 1);
        else
            ++n;
    }
    // Capped so that a large total can't wrap negative in a short.
    return static_cast<short>(std::min(n, 32767));
}

struct FontSetting {
    short font = 0, size = 0;
};
// Keyed by menu address, so sysmenu_dispose must erase the entry, or a later menu allocated at the
// same address would inherit it.
std::map<const host::Menu *, FontSetting> s_fonts;

// One tracked menu and one queue element serve the whole program; a new sysmenu_track call
// replaces the previous menu.
t_menu s_tracked = nullptr;
t_qelem *s_track_qelem = nullptr;

} // namespace

void sysmenu_appenditem(t_menu menu, const char *text)
{
    if (!live(menu))
        return;
    std::string t = bounded(text);
    // A slash just before the last character is taken as a command key, so "Open/O" goes the raw
    // way, where ";" also splits items. Text starting with a digit is exempt, which keeps "3/4"
    // literal.
    if (t.size() >= 2 && t[t.size() - 2] == '/' && !std::isdigit(static_cast<unsigned char>(t[0]))) {
        sysmenu_appendrawitem(menu, t.c_str());
        return;
    }
    // The "x" is a placeholder: the item has to exist before sysmenu_processitemtext can find it
    // by number, replace the text and report the change.
    menu->items.push_back(host::MenuItem{"x"});
    sysmenu_processitemtext(menu, static_cast<short>(menu->items.size()), t.c_str());
}

void sysmenu_appendrawitem(t_menu menu, const char *text)
{
    if (!live(menu))
        return;
    std::string t = bounded(text);
    size_t start = 0;
    // Each piece between semicolons becomes an item: "A;B" adds two. Empty text still adds one
    // blank item, and a trailing semicolon adds a blank one at the end. The host hears of the
    // change once, after the last.
    for (;;) {
        size_t semi = t.find(';', start);
        menu->items.push_back(
            parse_raw(t.substr(start, semi == std::string::npos ? std::string::npos : semi - start)));
        if (semi == std::string::npos)
            break;
        start = semi + 1;
    }
    changed(menu);
}

void sysmenu_appendseparator(t_menu menu) { sysmenu_appendrawitem(menu, "(-"); }

void sysmenu_insertitem(t_menu menu, short after, const char *text)
{
    if (!live(menu))
        return;
    // An after of 0 or less inserts at the front and one beyond the end appends. With after 2 the
    // item lands at index 2, which makes it item 3.
    size_t at = static_cast<size_t>(std::clamp<int>(after, 0, static_cast<int>(menu->items.size())));
    menu->items.insert(menu->items.begin() + static_cast<long>(at), host::MenuItem{"x"});
    sysmenu_processitemtext(menu, static_cast<short>(at + 1), text);
}

// Sets the text by the literal rule and turns a separator back into an ordinary item. The enabled
// state, mark and key stay as they were.
void sysmenu_processitemtext(t_menu menu, short item, const char *text)
{
    if (host::MenuItem *it = item_at(menu, item)) {
        it->text = literal(bounded(text));
        it->separator = false;
        changed(menu);
    }
}

// Stores the text as given, without the literal rule, and leaves the separator flag alone.
void sysmenu_settext(t_menu menu, short item, const char *text)
{
    if (host::MenuItem *it = item_at(menu, item)) {
        it->text = bounded(text);
        changed(menu);
    }
}

void sysmenu_gettext(t_menu menu, short item, char *text)
{
    // A missing item still writes an empty string, so the caller's buffer is set either way.
    host::MenuItem *it = item_at(menu, item);
    copy_out(text, it ? it->text : std::string());
}

void sysmenu_gettitle(t_menu menu, char *title) { copy_out(title, live(menu) ? menu->title : std::string()); }

short sysmenu_itemcount(t_menu menu) { return live(menu) ? static_cast<short>(menu->items.size()) : 0; }

short sysmenu_itemsubcount(t_menu menu) { return subcount(menu, 0); }

void sysmenu_deleteitem(t_menu menu, short item)
{
    // Used purely as the range check; the erase then works from the zero-based index.
    if (item_at(menu, item)) {
        menu->items.erase(menu->items.begin() + (item - 1));
        changed(menu);
    }
}

void sysmenu_deleteallitems(t_menu menu)
{
    if (live(menu)) {
        menu->items.clear();
        changed(menu);
    }
}

void sysmenu_deleteitemsfrom(t_menu menu, short from)
{
    if (live(menu) && from >= 1 && from <= static_cast<short>(menu->items.size())) {
        // Keeps the items before from: with five items, from 3 leaves items 1 and 2, and from 1
        // empties the menu.
        menu->items.resize(size_t(from) - 1);
        changed(menu);
    }
}

void sysmenu_setitem(t_menu menu, short item, short enable)
{
    // Item 0 must be caught first, since item_at rejects it.
    if (live(menu) && item == 0) {
        menu->enabled = enable != 0;
        changed(menu);
    } else if (host::MenuItem *it = item_at(menu, item)) {
        it->enabled = enable != 0;
        changed(menu);
    }
}

void sysmenu_checkitem(t_menu menu, short item, short check)
{
    if (host::MenuItem *it = item_at(menu, item)) {
        // Unticking clears whatever mark the item has, including one set through sysmenu_setmark.
        it->mark = check ? host::kCheckMark : 0;
        changed(menu);
    }
}

void sysmenu_setmark(t_menu menu, short item, short mark)
{
    if (host::MenuItem *it = item_at(menu, item)) {
        it->mark = static_cast<uint8_t>(mark);
        changed(menu);
    }
}

void sysmenu_getmark(t_menu menu, short item, short *mark)
{
    host::MenuItem *it = item_at(menu, item);
    // For an item that opens a submenu the answer is the submenu's id, not a mark.
    if (mark)
        *mark = it ? (it->submenu ? it->submenu : it->mark) : 0;
}

void sysmenu_setcmd(t_menu menu, short item, short cmd)
{
    if (host::MenuItem *it = item_at(menu, item)) {
        // 27 is what sysmenu_getcmd answers for an item with a submenu. Storing it as 0 means a
        // value read there and set back doesn't become a real key.
        it->command_key = static_cast<uint8_t>(cmd == 27 ? 0 : cmd);
        changed(menu);
    }
}

void sysmenu_getcmd(t_menu menu, short item, short *cmd)
{
    host::MenuItem *it = item_at(menu, item);
    if (cmd)
        *cmd = it ? (it->submenu ? 27 : it->command_key) : 0;
}

void sysmenu_seticon(t_menu menu, short item, short icon)
{
    if (host::MenuItem *it = item_at(menu, item)) {
        it->icon = icon;
        changed(menu);
    }
}

void sysmenu_assignsubmenu(t_menu menu, short item, t_menu sub)
{
    host::MenuItem *it = item_at(menu, item);
    if (!it || !live(sub))
        return;
    H().insert_menu(sub, -1);
    // The link is the submenu's id, not its pointer; sysmenu_getsubmenu and subcount look it up
    // again at each use and cope when no menu answers to it.
    it->submenu = sub->id;
    it->command_key = 0;
    changed(menu);
}

short sysmenu_getsubmenu(t_menu menu, short item, t_menu *sub)
{
    host::MenuItem *it = item_at(menu, item);
    host::Menu *m = it && it->submenu ? H().menu_from_id(it->submenu) : nullptr;
    if (sub)
        *sub = m;
    return m ? 1 : 0;
}

void sysmenu_appendaccessories(t_menu) {}

t_menu sysmenu_new(short id, const char *title) { return H().new_menu(id, bounded(title)); }

t_menu sysmenu_getnew(short id)
{
    const resources::MenuResource *r = resources::menu(id);
    if (!r)
        return nullptr;
    t_menu m = H().new_menu(id, std::string(r->title));
    for (int i = 0; i < r->count; ++i)
        m->items.push_back(parse_raw(std::string(r->items[i])));
    return m;
}

void sysmenu_dispose(t_menu menu)
{
    if (!live(menu))
        return;
    // The module's own references go before the host disposes of the menu, so neither the font
    // table nor the tracking state keeps a dead address.
    s_fonts.erase(menu);
    if (s_tracked == menu)
        s_tracked = nullptr;
    H().dispose_menu(menu);
}

void sysmenu_insert(t_menu menu, short before_id) { H().insert_menu(menu, before_id); }
void sysmenu_insertsubmenu(t_menu menu) { H().insert_menu(menu, -1); }

void sysmenu_delete(short id)
{
    if (t_menu m = H().menu_from_id(id))
        H().remove_menu(m);
}

void sysmenu_deletemh(t_menu menu)
{
    if (live(menu))
        H().remove_menu(menu);
}

short sysmenu_getid(t_menu menu) { return live(menu) ? menu->id : 0; }
t_menu sysmenu_menufromid(short id) { return H().menu_from_id(id); }

// Takes a copy of the current list, which later bar changes don't affect. The caller owns it and
// frees it with sysmenu_disposebar.
MenuBarSave *sysmenu_getbar() { return new MenuBarSave{H().menu_bar()}; }

void sysmenu_setbar(MenuBarSave *bar)
{
    if (!bar)
        return;
    // Menus disposed since the bar was saved are left out here. The save itself is neither changed
    // nor freed, so it can be set again.
    std::vector<host::Menu *> menus;
    for (host::Menu *m : bar->menus)
        if (live(m))
            menus.push_back(m);
    H().set_menu_bar(menus);
}

void sysmenu_disposebar(MenuBarSave *bar) { delete bar; }
MenuBarSave *sysmenu_getnewbar(short id)
{
    std::span<const int16_t> ids;
    if (!resources::menubar(id, &ids))
        return nullptr;
    auto *bar = new MenuBarSave;
    // Ids are looked up now, so the menus must be created before this call; one made later isn't
    // added to the returned bar.
    for (int16_t m : ids)
        if (t_menu menu = H().menu_from_id(m))
            bar->menus.push_back(menu);
    return bar;
}
void sysmenu_clearbar() { H().set_menu_bar({}); }
void sysmenu_drawbar() { H().draw_menu_bar(); }
void sysmenu_hilite(short id) { H().hilite_menu(id); }

void sysmenu_setfont(t_menu menu, short *font, short *size)
{
    if (!live(menu) || !font || !size)
        return;
    // Swaps the setting with the caller's values. A menu seen for the first time starts with a
    // zeroed entry, so the first call hands back 0 and 0. The copy in old has to be taken before f
    // is overwritten.
    FontSetting &f = s_fonts[menu];
    FontSetting old = f;
    f.font = *font;
    f.size = *size;
    *font = old.font;
    *size = old.size;
}

long sysmenu_popup(t_menu menu, short top, short left, short item)
{
    if (!live(menu))
        return 0;
    // The choice goes to the caller only: the host answers it here and sends no command event.
    return H().popup_menu(menu, host::make_point(left, top), item);
}

long sysmenu_popupitem() { return 0; }

// Nothing is held open in this host between events, so no item is ever under the mouse.
long sysmenu_trackeditem(t_menu menu) { return live(menu) && menu == s_tracked ? (long(menu->id) << 16) : 0; }

void sysmenu_track(t_menu menu, method fn)
{
    s_tracked = menu;
    if (fn) {
        // The old element is freed before its only pointer is replaced. A null fn frees it as well
        // and leaves nothing for sysmenu_keeptracking to set.
        if (s_track_qelem)
            qelem_free(s_track_qelem);
        s_track_qelem = qelem_new(nullptr, fn);
        qelem_set(s_track_qelem);
    } else if (s_track_qelem) {
        qelem_free(s_track_qelem);
        s_track_qelem = nullptr;
    }
}

void sysmenu_keeptracking()
{
    // Sets the existing element again, and does nothing when no function is being tracked.
    if (s_track_qelem)
        qelem_set(s_track_qelem);
}

// The item is the low 16 bits and the menu id sits above them. With id 5 the tracked value is 5 <<
// 16 = 327680, whose low half is 0: no item.
short sysmenu_gettrackitem() { return static_cast<short>(sysmenu_trackeditem(s_tracked) & 0xFFFF); }

// There is no system Help menu here: both answer the menu-not-found error.
short sysmenu_gethelp(t_menu *menu)
{
    if (menu)
        *menu = nullptr;
    return -1;
}

short sysmenu_sethelptext(const char *) { return -1; }

void sysmenu_accessory(short) {}
void sysmenu_restorehook() {}
short sysmenu_systemedit(short) { return 0; }
short sysmenu_sethook(void *) { return 0; }

void sysres_getstring(short id, short index, char *s)
{
    const std::string_view *t = resources::string(id, index);
    copy_out(s, t ? std::string(*t) : std::string());
}

// The temporary resource file, once in the chain, is searched before the program's own table.
short sysres_check(uint32_t type, short id)
{
    return (tempres_in_chain() && tempres_get(type, id, nullptr)) || resources::exists(type, id) ? 1 : 0;
}
short sysres_checkind(uint32_t type, short index)
{
    // Indexes run through the temporary file first and carry on into the program's table. With 3
    // temporary resources of the type, index 2 is found there and index 5 asks the table for its
    // second.
    int temp = tempres_in_chain() ? tempres_count(type) : 0;
    if (index >= 1 && index <= temp)
        return 1;
    return resources::id_at(type, index - temp, nullptr) ? 1 : 0;
}
short sysres_checknamed(uint32_t type, const char *name)
{
    if (!name)
        return 0;
    // Both lookups cut the name at 255 characters, so names alike up to that point are treated as
    // the same.
    if (tempres_in_chain() && tempres_get_named(type, bounded(name), nullptr))
        return 1;
    return resources::exists_named(type, bounded(name)) ? 1 : 0;
}
short sysres_check1(short refnum, uint32_t type, short id)
{
    // Refnum 0 means the program's table. Otherwise an open resource file's map gives the final
    // answer, and the temporary file is tried when there is no such map, whether or not it is in
    // the chain.
    if (refnum == 0)
        return resources::exists(type, id) ? 1 : 0;
    if (const fs::ResourceMap *m = resfile_map(refnum))
        return m->find(type, id) ? 1 : 0;
    return refnum == tempres_refnum() && tempres_get(type, id, nullptr) ? 1 : 0;
}

} // namespace qib
