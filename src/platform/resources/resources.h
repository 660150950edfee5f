// The program's own resources: menus, string lists, preference texts, alerts, cursors and
// pictures, compiled into the program. Lookups answer null (or false) for what is not in the table;
// nothing here is ever written. Any thread (the table is constant).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace qib::resources {

constexpr uint32_t fourcc(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}
constexpr uint32_t kTypeMenu = fourcc("MENU");
constexpr uint32_t kTypeStringList = fourcc("STR#");
constexpr uint32_t kTypePref = fourcc("PREF");
constexpr uint32_t kTypeAlert = fourcc("ALRT");
constexpr uint32_t kTypeCursor = fourcc("CURS");
constexpr uint32_t kTypePalette = fourcc("pltt");
constexpr uint32_t kTypePicture = fourcc("PICT");
constexpr uint32_t kTypeMenuBar = fourcc("MBAR");

// The picture of the splash window and the about box.
constexpr int16_t kSysaboutPicture = 344;
// The boxes' small pictures: the button's ring and the toggle's cross (9 by 9), the number box's
// triangle (two 5 by 11 cells: normal, highlighted) and the preset's slots (five 9 by 9 cells:
// empty, stored, current, clicked, clicked to store; 8902 for 4-bit screens).
constexpr int16_t kButtonPicture = 501, kTogglePicture = 502, kPresetPicture = 8900,
                  kNumberTrianglePicture = 8901, kPresetPicture4Bit = 8902;

// A menu: item texts in the menu resource's own notation (a leading "(" disables the item,
// "(-" is a separator line, "/X" at the end gives the command key X); Mac Roman.
struct MenuResource {
    int16_t id;
    std::string_view title;
    const std::string_view *items;
    int count;
};

struct AlertResource {
    int16_t id;
    int kind; // 0 stop, 1 note, 2 caution
    const std::string_view *buttons;
    int count;
    int default_button;
    int cancel_button; // 0: none
};

// A 16x16 one-bit cursor: rows top first, bit 15 the leftmost pixel.
struct CursorResource {
    int16_t id;
    std::array<uint16_t, 16> data;
    std::array<uint16_t, 16> mask;
    int16_t hot_v, hot_h;
};

const MenuResource *menu(int16_t id);
// Item `index` (from 1) of a string list; null when the list or the item is missing.
const std::string_view *string(int16_t list, int index);
// A preference text: message text evaluated in place of a missing settings file.
const std::string_view *pref_text(int16_t id);
const AlertResource *alert(int16_t id);
const CursorResource *cursor(int16_t id);
// A picture's bytes in the classic picture format (version 2, no file header); empty when the
// table has no picture of that id.
std::span<const uint8_t> picture(int16_t id);

// A colour palette: entries with 16-bit components, selected by index (palette.cpp).
struct PaletteColor {
    uint16_t red, green, blue;
};
struct PaletteResource {
    int16_t id;
    const PaletteColor *colors;
    int count;
};
const PaletteResource *palette(int16_t id);
// The palettes of the table, for listing their ids.
const PaletteResource *palettes(int *count);

// A menu bar resource: the ids of its menus, in bar order; false when the table has no such bar.
bool menubar(int16_t id, std::span<const int16_t> *menus);

// Whether a resource of the type and id is present (without building anything from it).
bool exists(uint32_t type, int16_t id);
// The id of the index-th (from 1) resource of a type, or false when there are fewer.
bool id_at(uint32_t type, int index, int16_t *id);
// Named resources: the table names none, so this answers false.
bool exists_named(uint32_t type, std::string_view name);

} // namespace qib::resources
