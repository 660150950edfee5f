// Menus and the clipboard of the headless host: menus are plain records that tests read;
// picks and command keys are injected and arrive as command events, as on a desktop.
#include <algorithm>
#include <cctype>

#include "platform/host/headless/headless_host.h"

namespace qib::host {
namespace {

void erase_menu(std::vector<Menu *> &v, const Menu *m)
{
    // Only the list entry goes; the menu itself belongs to menus_.
    v.erase(std::remove(v.begin(), v.end(), m), v.end());
}

// Bytes from 128 up match only themselves, while 'q' and 'Q' both become 'Q'.
uint8_t fold(uint8_t c) { return c < 128 ? static_cast<uint8_t>(std::toupper(c)) : c; }

} // namespace

Menu *HeadlessHost::new_menu(int16_t id, const std::string &title)
{
    auto m = std::make_unique<Menu>();
    m->id = id;
    m->title = title;
    menus_.push_back(std::move(m));
    return menus_.back().get();
}

void HeadlessHost::dispose_menu(Menu *m)
{
    if (!is_menu(m))
        return;
    // Both lists hold plain pointers, so they must drop the menu before the erase below destroys
    // it.
    remove_menu(m);
    menus_.erase(std::find_if(menus_.begin(), menus_.end(), [m](const auto &p) { return p.get() == m; }));
}

bool HeadlessHost::is_menu(const Menu *m) const
{
    // Compares addresses without reading through m, so a pointer to a disposed menu can still be
    // asked about.
    return m && std::any_of(menus_.begin(), menus_.end(), [m](const auto &p) { return p.get() == m; });
}

void HeadlessHost::insert_menu(Menu *m, int16_t before_id)
{
    if (!is_menu(m))
        return;
    // Taking it out first makes a second insert a move, and comes before the search so that the
    // position found stays valid.
    remove_menu(m);
    if (before_id == -1) {
        hierarchical_.push_back(m);
        return;
    }
    // An id of 0 matches nothing, so the search gives the end of the bar, as an absent id does.
    auto at = std::find_if(bar_.begin(), bar_.end(),
                           [before_id](Menu *b) { return before_id && b->id == before_id; });
    bar_.insert(at, m);
}

void HeadlessHost::remove_menu(Menu *m)
{
    erase_menu(bar_, m);
    erase_menu(hierarchical_, m);
}

void HeadlessHost::set_menu_bar(const std::vector<Menu *> &bar)
{
    bar_.clear();
    for (Menu *m : bar)
        if (is_menu(m) && std::find(bar_.begin(), bar_.end(), m) == bar_.end())
            bar_.push_back(m);
}

Menu *HeadlessHost::menu_from_id(int16_t id) const
{
    // The bar comes first, so it wins when both lists hold the same id.
    for (const auto *list : {&bar_, &hierarchical_})
        for (Menu *m : *list)
            if (m->id == id)
                return m;
    return nullptr;
}

void HeadlessHost::populate(Menu *m)
{
    if (!is_menu(m) || !m->handler)
        return;
    Event e;
    e.cls = kClassMenu;
    e.kind = kMenuPopulate;
    e.menu = m;
    e.menu_id = m->id;
    e.when = ticks();
    // Calling a copy keeps the function alive even if it replaces the menu's handler or disposes
    // of the menu.
    Handler h = m->handler; // the handler may change the menu
    h(e);
}

int HeadlessHost::popup_menu(Menu *m, Point, int)
{
    populate(m);
    last_popup_items_.clear();
    // Asked again because the populate handler may have disposed of the menu.
    if (is_menu(m))
        for (const MenuItem &it : m->items)
            last_popup_items_.push_back(it.text);
    int item = 0;
    // An answer is used up even when the checks below turn it down; with none left the result is
    // 0.
    if (!popup_answers_.empty()) {
        item = popup_answers_.front();
        popup_answers_.pop_front();
    }
    if (!is_menu(m) || item < 1 || item > static_cast<int>(m->items.size()))
        return 0;
    const MenuItem &it = m->items[size_t(item) - 1];
    if (!it.enabled || it.separator)
        return 0;
    // Menu 5, item 3 gives 5 * 65536 + 3 = 327683.
    return (m->id << 16) | item;
}

bool HeadlessHost::pick_menu(int16_t menu_id, int16_t item)
{
    pump();
    Menu *m = menu_from_id(menu_id);
    if (!m)
        return false;
    populate(m);
    // Checked after populating, since the handler may have removed the menu or changed its items.
    if (!is_menu(m) || !m->enabled || item < 1 || item > static_cast<int>(m->items.size()))
        return false;
    const MenuItem &it = m->items[size_t(item) - 1];
    if (!it.enabled || it.separator)
        return false;
    command(0, menu_id, item);
    return true;
}

bool HeadlessHost::menu_key(uint8_t character, uint16_t modifiers)
{
    pump();
    // Handlers may change the bar, so a copy is walked here; the search below reads bar_ as they
    // left it.
    std::vector<Menu *> bar = bar_;
    for (Menu *m : bar)
        populate(m);
    for (Menu *m : bar_) {
        if (!m->enabled)
            continue;
        for (size_t i = 0; i < m->items.size(); ++i) {
            const MenuItem &it = m->items[i];
            // A command_key of 0 means none, so it cannot match a character of 0. The first match
            // in bar order wins.
            if (it.command_key && fold(it.command_key) == fold(character) && it.enabled && !it.separator) {
                Event e;
                e.cls = kClassCommand;
                e.kind = kCommandProcess;
                e.menu_id = m->id;
                e.menu_item = static_cast<int16_t>(i + 1);
                e.modifiers = modifiers;
                inject(e);
                flush_updates();
                return true;
            }
        }
    }
    return false;
}

bool HeadlessHost::clipboard_get(const std::string &mime, std::string &bytes) const
{
    // A missing type leaves bytes untouched.
    auto it = clipboard_.find(mime);
    if (it == clipboard_.end())
        return false;
    bytes = it->second;
    return true;
}

} // namespace qib::host
