// The resource table. Texts are Mac Roman ("\xc9" is the ellipsis).
#include "platform/resources/resources.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <vector>

namespace qib::resources {
namespace {

// Items use the Mac Menu Manager's notation: "/N" gives the command key, a leading "(" disables
// the item and "(-" is a dividing line. A hex escape swallows any hex digits after it, so a letter
// from a to f cannot directly follow \xc9.
constexpr std::string_view kAppleItems[] = {"About Qib\xc9"};
// Linux has no application menu of the system, so Quit stays in the File menu.
constexpr std::string_view kFileItems[] = {
    "New Text/N",  "Open\xc9/O", "Close/W",        "(-", "Save/S",
    "Save As\xc9", "(-",         "MIDI Setup\xc9", "(-", "Quit/Q",
};
constexpr std::string_view kEditItems[] = {
    "Undo/Z", "Redo",      "(-",      "Cut/X", "Copy/C",      "Paste/V",       "Clear",
    "(-",     "Overdrive", "(Resume", "(-",    "(Find\xc9/F", "(Find Again/G",
};
constexpr std::string_view kSaveTypeItems[] = {"Normal"};
// The timeline window's display pop-up and its time-format submenu (item 1 carries it).
constexpr std::string_view kTimelineDisplayItems[] = {
    "Time Format",       "Collapse Selected Tracks", "Collapse All Tracks",  "Expand Selected Tracks",
    "Expand All Tracks", "Show Mute Icons",          "Scroll While Playing",
};
constexpr std::string_view kTimelineFormatItems[] = {
    "Milliseconds", "Beats", "Frames (24 fps)", "Frames (25 fps)", "Frames (30 fps)",
};

// Counts come from std::size, so an item added to an array is counted by itself. Ids must be
// unique, as find_id stops at the first match, and the order of the rows is the order id_at
// numbers them in.
constexpr MenuResource kMenus[] = {
    {328, "\x14", kAppleItems, int(std::size(kAppleItems))},
    {329, "File", kFileItems, int(std::size(kFileItems))},
    {330, "Edit", kEditItems, int(std::size(kEditItems))},
    {147, "Format", kSaveTypeItems, int(std::size(kSaveTypeItems))},
    {4200, "Display", kTimelineDisplayItems, int(std::size(kTimelineDisplayItems))},
    {142, "Time Format", kTimelineFormatItems, int(std::size(kTimelineFormatItems))},
};

// Bar 3001, which a menu-bar object starts from, holds no menus of the program's own: the object
// inserts all of its menus itself.
struct MenuBarEntry {
    int16_t id;
    std::span<const int16_t> menus;
};
constexpr MenuBarEntry kMenuBars[] = {{3001, {}}};

// Rows of one list must stay together, because for_each_id reports a list each time the number
// changes from one row to the next. Indexes may have gaps: error -43 is looked up as 43, "file not
// found", while 41 has no row and string answers null.
struct StringEntry {
    int16_t list;
    int index;
    std::string_view text;
};

// 5277 is keyed by the negated file error code.
constexpr StringEntry kStrings[] = {
    {4005, 1, "qib: a runtime for patchers"},
    {4009, 1, "Save changes to %s \"%s\" before closing?"},
    {4011, 1, "qib"},
    {4012, 1, "Qib"},
    // The timeline's zoom levels, 1 (widest) to 10.
    {4200, 1, "Zoom 1: 2 pixels a second"},
    {4200, 2, "Zoom 2: 4 pixels a second"},
    {4200, 3, "Zoom 3: 8 pixels a second"},
    {4200, 4, "Zoom 4: 20 pixels a second"},
    {4200, 5, "Zoom 5: 40 pixels a second"},
    {4200, 6, "Zoom 6: 80 pixels a second"},
    {4200, 7, "Zoom 7: 200 pixels a second"},
    {4200, 8, "Zoom 8: 400 pixels a second"},
    {4200, 9, "Zoom 9: 800 pixels a second"},
    {4200, 10, "Zoom 10: 2000 pixels a second"},
    {5277, 33, "directory full"},
    {5277, 34, "disk full"},
    {5277, 35, "no such volume"},
    {5277, 36, "I/O error"},
    {5277, 37, "bad file name"},
    {5277, 38, "file not open"},
    {5277, 39, "end of file"},
    {5277, 40, "position before the start of the file"},
    {5277, 42, "too many files open"},
    {5277, 43, "file not found"},
    {5277, 44, "volume is write-protected"},
    {5277, 45, "file is locked"},
    {5277, 46, "volume is locked"},
    {5277, 47, "file is busy"},
    {5277, 48, "a file of that name already exists"},
    {5277, 49, "file is already open for writing"},
    {5277, 50, "bad parameter"},
    {5277, 51, "bad file reference"},
    {5277, 53, "volume not available"},
    {5277, 54, "permission denied"},
    {5277, 61, "not open for writing"},
    {5277, 108, "out of memory"},
    {5277, 120, "folder not found"},
    {5277, 5000, "access denied"},
};

// Read when "qiboptions.txt" / "runoptions.txt" is missing: the code's defaults stand,
// except that the console window is shown at start.
constexpr std::string_view kPref333 = "qib setoption qibwindowvisible 1;";
constexpr std::string_view kPref334 = "";

struct PrefEntry {
    int16_t id;
    // A pointer, so that pref_text can hand it out as it is and keep null for an unknown id.
    const std::string_view *text;
};
constexpr PrefEntry kPrefs[] = {{333, &kPref333}, {334, &kPref334}};

constexpr std::string_view kSaveButtons[] = {"Save", "Cancel", "Don't Save"};
constexpr std::string_view kOkButton[] = {"OK"};
constexpr std::string_view kSaveNoCancel[] = {"Save", "Don't Save"};
// The number after each button array is its length, written by hand, so it must change along with
// the array.
constexpr AlertResource kAlerts[] = {
    {1010, 2, kSaveButtons, 3, 1, 2},
    {1011, 0, kOkButton, 1, 1, 0},
    {1020, 2, kSaveNoCancel, 2, 1, 0},
};

// Builds a full set of sixteen rows at compile time. Rows not given stay zero and any beyond the
// sixteenth are dropped without an error.
constexpr std::array<uint16_t, 16> rows(std::initializer_list<uint16_t> r)
{
    std::array<uint16_t, 16> a{};
    size_t i = 0;
    for (uint16_t v : r)
        if (i < a.size())
            a[i++] = v;
    return a;
}

constexpr CursorResource kCursors[] = {
    // hand
    {400,
     rows({0x0180, 0x1A70, 0x2648, 0x264A, 0x1249, 0x1249, 0x6809, 0x9801, 0x8802, 0x4002, 0x2002, 0x2004,
           0x1004, 0x0808, 0x0408, 0x0408}),
     rows({0x0180, 0x1BF0, 0x3FF8, 0x3FFA, 0x1FFF, 0x1FFF, 0x6FFF, 0xFFFF, 0xFFFE, 0x7FFE, 0x3FFE, 0x3FFC,
           0x1FFC, 0x0FF8, 0x07F8, 0x07F8}),
     1, 7},
    // pencil
    {401,
     rows({0x0000, 0x0030, 0x0048, 0x0088, 0x0110, 0x0220, 0x0440, 0x0880, 0x1100, 0x2200, 0x6400, 0x7800,
           0x7000, 0x6000, 0x4000, 0x0000}),
     rows({0x0030, 0x0078, 0x00FC, 0x01FC, 0x03F8, 0x07F0, 0x0FE0, 0x1FC0, 0x3F80, 0x7F00, 0xFE00, 0xFC00,
           0xF800, 0xF000, 0xE000, 0xC000}),
     14, 1},
    // blank
    {777, {}, {}, 0, 0},
    // four-way grow
    {1000,
     rows({0x0100, 0x0380, 0x07C0, 0x0100, 0x0100, 0x2108, 0x610C, 0xFFFE, 0x610C, 0x2108, 0x0100, 0x0100,
           0x07C0, 0x0380, 0x0100, 0x0000}),
     rows({0x0380, 0x07C0, 0x0FE0, 0x07C0, 0x3398, 0x739C, 0xFFFE, 0xFFFF, 0xFFFE, 0x739C, 0x3398, 0x07C0,
           0x0FE0, 0x07C0, 0x0380, 0x0100}),
     7, 7},
    // diagonal grow
    {1001,
     rows({0x0000, 0x7C00, 0x7800, 0x7000, 0x6800, 0x4400, 0x0200, 0x0100, 0x0080, 0x0044, 0x002C, 0x001C,
           0x003C, 0x007C, 0x0000, 0x0000}),
     rows({0xFE00, 0xFE00, 0xFC00, 0xF800, 0xFC00, 0xEE00, 0xC700, 0x0380, 0x01C6, 0x00EE, 0x007E, 0x003E,
           0x007E, 0x00FE, 0x00FE, 0x0000}),
     7, 7},
    // two-way grow (left and right)
    {1002,
     rows({0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x2008, 0x6008, 0xFFFE, 0x600C, 0x2008, 0x0000, 0x0000,
           0x0000, 0x0000, 0x0000, 0x0000}),
     rows({0x0000, 0x0000, 0x0000, 0x0000, 0x701C, 0xF01E, 0xFFFF, 0xFFFF, 0xFFFF, 0xF01E, 0x701C, 0x0000,
           0x0000, 0x0000, 0x0000, 0x0000}),
     7, 7},
};

// Picture 344: a light grey card with a dark band across the top holding two boxes joined by a
// cord and the program's name, framed in black. The bottom strip stays plain grey: the splash
// window writes its status lines there.
class PictureBytes {
public:
    // Begins a version 2 QuickDraw picture. The drawing methods then append opcodes in the order
    // they are called, later shapes covering earlier ones, and finish must come last.
    explicit PictureBytes(int16_t height, int16_t width)
    {
        word(0); // the size word, filled in at the end
        rect(0, 0, height, width);
        // The version opcode and version 2, which make every later opcode a full word.
        word(0x0011), word(0x02FF);
        // The extended header: its opcode and version, a reserved word, then 72 dots an inch
        // across and down as 16.16 fixed-point numbers, 0x0048 being 72.
        word(0x0C00), word(0xFFFE), word(0), word(0x0048), word(0), word(0x0048), word(0);
        rect(0, 0, height, width);
        word(0), word(0);
    }
    // Stays in force for all that follows until the next colour call.
    void colour(uint16_t r, uint16_t g, uint16_t b) { word(0x001A), word(r), word(g), word(b); }
    void paint_rect(int16_t t, int16_t l, int16_t b, int16_t r) { word(0x0031), rect(t, l, b, r); }
    void frame_rect(int16_t t, int16_t l, int16_t b, int16_t r) { word(0x0030), rect(t, l, b, r); }
    void frame_oval(int16_t t, int16_t l, int16_t b, int16_t r) { word(0x0050), rect(t, l, b, r); }
    // Callers give h before v, but the picture format stores points with v first, so the two are
    // swapped on the way out. line and text do the same.
    void pen_size(int16_t h, int16_t v) { word(0x0007), word(uint16_t(v)), word(uint16_t(h)); }
    void line(int16_t h1, int16_t v1, int16_t h2, int16_t v2)
    {
        word(0x0020), word(uint16_t(v1)), word(uint16_t(h1)), word(uint16_t(v2)), word(uint16_t(h2));
    }
    void text(int16_t font, int16_t size, int16_t h, int16_t v, std::string_view t)
    {
        word(0x0003), word(uint16_t(font));
        word(0x000D), word(uint16_t(size));
        word(0x0028), word(uint16_t(v)), word(uint16_t(h));
        // The length is a single byte, so a text may have at most 255 characters.
        bytes_.push_back(uint8_t(t.size()));
        bytes_.insert(bytes_.end(), t.begin(), t.end());
        // Opcodes must start on an even byte. "qib" takes 1 + 3 = 4 bytes and needs no filler,
        // while the 22 characters of "a runtime for patchers" take 23 and get one.
        if (bytes_.size() % 2)
            bytes_.push_back(0);
    }
    // Closes the picture and gives its bytes away, leaving the builder spent, so it is called
    // once.
    std::vector<uint8_t> finish()
    {
        word(0x00FF);
        // Patches the size word after the end opcode so that it counts that too. The button
        // picture has 40 bytes of header, 8 of colour, 10 of oval and 2 of end: 60, stored as
        // 0x00, 0x3C. Only the low 16 bits of a larger size would fit.
        bytes_[0] = uint8_t(bytes_.size() >> 8), bytes_[1] = uint8_t(bytes_.size());
        return std::move(bytes_);
    }

private:
    // High byte first, as the format wants whatever the machine's own order: 0x02FF goes out as
    // 0x02, 0xFF.
    void word(uint16_t w) { bytes_.push_back(uint8_t(w >> 8)), bytes_.push_back(uint8_t(w)); }
    void rect(int16_t t, int16_t l, int16_t b, int16_t r)
    {
        word(uint16_t(t)), word(uint16_t(l)), word(uint16_t(b)), word(uint16_t(r));
    }
    std::vector<uint8_t> bytes_;
};

const std::vector<uint8_t> &sysabout_picture()
{
    // Built on the first call and kept for the rest of the run, so the span that picture hands out
    // stays valid.
    static const std::vector<uint8_t> bytes = [] {
        PictureBytes p(180, 420);
        p.colour(63232, 63232, 63232);
        p.paint_rect(0, 0, 180, 420);
        p.colour(0x2A2A, 0x3C3C, 0x6E6E);
        p.paint_rect(0, 0, 96, 420);
        p.colour(0xFFFF, 0xFFFF, 0xFFFF);
        p.paint_rect(26, 30, 44, 70);
        p.paint_rect(58, 110, 76, 150);
        p.pen_size(2, 2);
        // Runs from the bottom edge of the first box (v 44) to the top edge of the second (v 58).
        p.line(40, 44, 120, 58);
        p.text(3, 36, 180, 64, "qib");
        p.text(3, 10, 182, 84, "a runtime for patchers");
        // Back to one pixel, or the frame below would be drawn two pixels thick.
        p.pen_size(1, 1);
        p.colour(0, 0, 0);
        // Drawn last, since the band and the background reach the same edges and would cover it.
        p.frame_rect(0, 0, 180, 420);
        return p.finish();
    }();
    return bytes;
}

// One-bit rows, leftmost pixel first, painted in the current colour at (h, v).
void paint_bits(PictureBytes &p, int16_t h, int16_t v, std::initializer_list<std::string_view> rows)
{
    int16_t y = v;
    for (std::string_view row : rows) {
        // Each '1' becomes a rectangle one pixel square and anything else leaves what lies
        // beneath. With h = 9, the row "11000001" paints columns 9, 10 and 16.
        for (size_t x = 0; x < row.size(); ++x)
            if (row[x] == '1')
                p.paint_rect(y, int16_t(h + x), int16_t(y + 1), int16_t(h + x + 1));
        ++y;
    }
}

std::vector<uint8_t> button_picture()
{
    PictureBytes p(9, 9);
    p.colour(0, 0, 0);
    p.frame_oval(0, 0, 9, 9);
    return p.finish();
}

std::vector<uint8_t> toggle_picture()
{
    PictureBytes p(9, 9);
    p.colour(0, 0, 0);
    // The ends are 8, not 9, because the pen hangs one pixel right of and below its coordinates,
    // which fills the 9 by 9 picture exactly.
    p.line(0, 0, 8, 8);
    p.line(8, 0, 0, 8);
    return p.finish();
}

std::vector<uint8_t> triangle_picture()
{
    // Two states side by side, each 5 pixels wide: black from column 0 and blue from column 5,
    // both from the same mask.
    PictureBytes p(11, 10);
    const std::initializer_list<std::string_view> mask = {
        "10000", "11000", "11100", "11110", "11111", "11110", "11101", "11010", "10100", "01000", "10000"};
    p.colour(0, 0, 0);
    paint_bits(p, 0, 0, mask);
    p.colour(0, 0, 0xFFFF);
    paint_bits(p, 5, 0, mask);
    return p.finish();
}

// The preset's cells: empty, stored, current, then the clicked forms of stored and of storing.
std::vector<uint8_t> preset_picture(bool four_bit)
{
    // Five cells 9 pixels apart, so cell n starts at column 9 * n. The bits fill 8 by 8 pixels of
    // each, leaving the last column and the bottom row unpainted.
    PictureBytes p(9, 45);
    const std::initializer_list<std::string_view> empty = {"00000001", "00000001", "00000001", "00000001",
                                                           "00000001", "00000001", "00000001", "11111111"};
    const std::initializer_list<std::string_view> stored = {"11000001", "11000001", "00000001", "00000001",
                                                            "00000001", "00000001", "00000001", "11111111"};
    const std::initializer_list<std::string_view> current = {"11000001", "11000001", "00000101", "00001101",
                                                             "00011101", "00111101", "00000001", "11111111"};
    p.colour(0, 0, 0);
    paint_bits(p, 0, 0, empty);
    paint_bits(p, 9, 0, stored);
    paint_bits(p, 18, 0, current);
    uint16_t grey = four_bit ? 0x8888 : 0x7777;
    p.colour(grey, grey, grey);
    // The two clicked cells get their background first, so that the black bits painted further
    // down lie on top of it.
    p.paint_rect(0, 27, 8, 35);
    p.colour(four_bit ? 0xDDDD : 0xCCCC, 0, 0);
    p.paint_rect(0, 36, 8, 44);
    // Needed because the red of the last cell's background is still the current colour.
    p.colour(0, 0, 0);
    paint_bits(p, 27, 0, stored);
    paint_bits(p, 36, 0, empty);
    return p.finish();
}

struct PictureEntry {
    int16_t id;
    // Null sends picture to sysabout_picture, which keeps its own bytes. The lambdas in the table
    // capture nothing, which lets them convert to this plain pointer.
    std::vector<uint8_t> (*build)();
};
const PictureEntry kPictures[] = {
    {kButtonPicture, button_picture},
    {kTogglePicture, toggle_picture},
    {kSysaboutPicture, nullptr}, // sysabout_picture
    {kPresetPicture, [] { return preset_picture(false); }},
    {kNumberTrianglePicture, triangle_picture},
    {kPresetPicture4Bit, [] { return preset_picture(true); }},
};

// Searches any table whose rows have an id, from the top, and answers a pointer into the table
// itself, or null. The tables are static, so the pointer holds for the whole run.
template <typename T, size_t N> const T *find_id(const T (&table)[N], int16_t id)
{
    auto it = std::find_if(std::begin(table), std::end(table), [id](const T &e) { return e.id == id; });
    return it == std::end(table) ? nullptr : &*it;
}

} // namespace

const MenuResource *menu(int16_t id) { return find_id(kMenus, id); }

// Both numbers must match: list 4200 with index 3 gives "Zoom 3: 8 pixels a second", and index 11
// gives null.
const std::string_view *string(int16_t list, int index)
{
    for (const StringEntry &e : kStrings)
        if (e.list == list && e.index == index)
            return &e.text;
    return nullptr;
}

const std::string_view *pref_text(int16_t id)
{
    const PrefEntry *p = find_id(kPrefs, id);
    return p ? p->text : nullptr;
}

const AlertResource *alert(int16_t id) { return find_id(kAlerts, id); }
const CursorResource *cursor(int16_t id) { return find_id(kCursors, id); }

// An unknown id gives an empty span. Otherwise the bytes belong to this code and callers only look
// at them.
std::span<const uint8_t> picture(int16_t id)
{
    const PictureEntry *e = find_id(kPictures, id);
    if (!e)
        return {};
    if (!e->build) {
        const std::vector<uint8_t> &b = sysabout_picture();
        return {b.data(), b.size()};
    }
    // Each is built once, on first use; the table is constant from then on.
    static std::vector<uint8_t> built[std::size(kPictures)];
    // One flag for each picture: threads asking for the same one wait for a single build, and
    // different pictures do not hold each other up. If a build throws, its flag stays unset and
    // the next call tries again.
    static std::once_flag once[std::size(kPictures)];
    // The row's position in kPictures picks its slot in both arrays, which are sized from that
    // table.
    size_t at = size_t(e - kPictures);
    std::call_once(once[at], [&] { built[at] = e->build(); });
    return {built[at].data(), built[at].size()};
}

// The result tells a known bar with no menus, such as 3001, from an unknown one, for which *menus
// is left untouched. menus may be null when only the answer matters.
bool menubar(int16_t id, std::span<const int16_t> *menus)
{
    const MenuBarEntry *e = find_id(kMenuBars, id);
    if (e && menus)
        *menus = e->menus;
    return e != nullptr;
}

namespace {

// Calls f with each id of one type in table order, the common ground of exists and id_at. A type
// not listed here makes no calls, so both then answer false.
template <typename F> void for_each_id(uint32_t type, F &&f)
{
    if (type == kTypeMenu)
        for (const auto &e : kMenus)
            f(e.id);
    else if (type == kTypePref)
        for (const auto &e : kPrefs)
            f(e.id);
    else if (type == kTypeAlert)
        for (const auto &e : kAlerts)
            f(e.id);
    else if (type == kTypeCursor)
        for (const auto &e : kCursors)
            f(e.id);
    else if (type == kTypePalette) {
        int n = 0;
        const PaletteResource *all = palettes(&n);
        for (int i = 0; i < n; ++i)
            f(all[i].id);
    } else if (type == kTypePicture) {
        for (const auto &e : kPictures)
            f(e.id);
    } else if (type == kTypeMenuBar) {
        for (const auto &e : kMenuBars)
            f(e.id);
    } else if (type == kTypeStringList) {
        // Reports a list only where its number differs from the row before, so the table yields
        // six ids: 4005, 4009, 4011, 4012, 4200 and 5277. Starting from 0 means that 0 cannot
        // serve as a list number.
        int16_t last = 0;
        for (const auto &e : kStrings)
            if (e.list != last)
                f(last = e.list);
    }
}

} // namespace

bool exists(uint32_t type, int16_t id)
{
    bool found = false;
    for_each_id(type, [&](int16_t i) { found = found || i == id; });
    return found;
}

// Counts from 1: index 2 of the menus is 329, the File menu. Zero, a negative index or one past
// the end finds nothing and leaves *id alone.
bool id_at(uint32_t type, int index, int16_t *id)
{
    int n = 0;
    bool found = false;
    for_each_id(type, [&](int16_t i) {
        if (++n == index && !found) {
            found = true;
            if (id)
                *id = i;
        }
    });
    return found;
}

// The tables are searched by number, so no name ever matches.
bool exists_named(uint32_t, std::string_view) { return false; }

} // namespace qib::resources
