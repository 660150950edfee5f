/*
 * Looks a Linux key number up in one constant table to get its classic key code, its character for
 * the given shift state and its modifier bit, and packs held-modifier flags into the same bits.
 * Nothing is remembered between calls: finding a modifier key's row does not change later lookups,
 * so the caller keeps track of what is held and passes it in. Callers with an X11 key code
 * subtract 8 first.
 */
#include "platform/host/keys.h"

#include <linux/input-event-codes.h>

#include <qib/qib_window.h>

namespace qib::host {
namespace {

// One physical key. Modifier keys carry a bit and no characters, the other keys characters and no
// bit. A key whose character does not depend on shift repeats it in both columns.
struct Row {
    int linux_code;
    // Not unique: both Ctrl keys give 0x37, and Insert and Help both give 0x72, so a code cannot
    // be turned back into one Linux key. Codes stay below 0x80 because the host's key map is 16
    // bytes of 8 bits; the highest here, 0x7E, lands in byte 15, bit 6.
    uint8_t key_code;
    uint8_t plain;
    uint8_t shifted;
    uint16_t modifier;
};

// Characters of the special keys as the kernel's key handlers expect them.
constexpr uint8_t kHome = 1, kEnter = 3, kEnd = 4, kHelp = 5, kBackspace = 8, kTab = 9, kPageUp = 11,
                  kPageDown = 12, kReturn = 13, kFunction = 16, kEscape = 27, kLeft = 28, kRight = 29,
                  kUp = 30, kDown = 31, kDelete = 127;

// The order is by classic code, not by Linux number, so the table cannot be binary searched on its
// lookup key. Function keys all share one character and are told apart by key code alone.
constexpr Row kRows[] = {
    {KEY_A, 0x00, 'a', 'A', 0},
    {KEY_S, 0x01, 's', 'S', 0},
    {KEY_D, 0x02, 'd', 'D', 0},
    {KEY_F, 0x03, 'f', 'F', 0},
    {KEY_H, 0x04, 'h', 'H', 0},
    {KEY_G, 0x05, 'g', 'G', 0},
    {KEY_Z, 0x06, 'z', 'Z', 0},
    {KEY_X, 0x07, 'x', 'X', 0},
    {KEY_C, 0x08, 'c', 'C', 0},
    {KEY_V, 0x09, 'v', 'V', 0},
    {KEY_B, 0x0B, 'b', 'B', 0},
    {KEY_Q, 0x0C, 'q', 'Q', 0},
    {KEY_W, 0x0D, 'w', 'W', 0},
    {KEY_E, 0x0E, 'e', 'E', 0},
    {KEY_R, 0x0F, 'r', 'R', 0},
    {KEY_Y, 0x10, 'y', 'Y', 0},
    {KEY_T, 0x11, 't', 'T', 0},
    {KEY_1, 0x12, '1', '!', 0},
    {KEY_2, 0x13, '2', '@', 0},
    {KEY_3, 0x14, '3', '#', 0},
    {KEY_4, 0x15, '4', '$', 0},
    {KEY_6, 0x16, '6', '^', 0},
    {KEY_5, 0x17, '5', '%', 0},
    {KEY_EQUAL, 0x18, '=', '+', 0},
    {KEY_9, 0x19, '9', '(', 0},
    {KEY_7, 0x1A, '7', '&', 0},
    {KEY_MINUS, 0x1B, '-', '_', 0},
    {KEY_8, 0x1C, '8', '*', 0},
    {KEY_0, 0x1D, '0', ')', 0},
    {KEY_RIGHTBRACE, 0x1E, ']', '}', 0},
    {KEY_O, 0x1F, 'o', 'O', 0},
    {KEY_U, 0x20, 'u', 'U', 0},
    {KEY_LEFTBRACE, 0x21, '[', '{', 0},
    {KEY_I, 0x22, 'i', 'I', 0},
    {KEY_P, 0x23, 'p', 'P', 0},
    {KEY_ENTER, 0x24, kReturn, kReturn, 0},
    {KEY_L, 0x25, 'l', 'L', 0},
    {KEY_J, 0x26, 'j', 'J', 0},
    {KEY_APOSTROPHE, 0x27, '\'', '"', 0},
    {KEY_K, 0x28, 'k', 'K', 0},
    {KEY_SEMICOLON, 0x29, ';', ':', 0},
    {KEY_BACKSLASH, 0x2A, '\\', '|', 0},
    {KEY_COMMA, 0x2B, ',', '<', 0},
    {KEY_SLASH, 0x2C, '/', '?', 0},
    {KEY_N, 0x2D, 'n', 'N', 0},
    {KEY_M, 0x2E, 'm', 'M', 0},
    {KEY_DOT, 0x2F, '.', '>', 0},
    {KEY_TAB, 0x30, kTab, kTab, 0},
    {KEY_SPACE, 0x31, ' ', ' ', 0},
    {KEY_GRAVE, 0x32, '`', '~', 0},
    {KEY_BACKSPACE, 0x33, kBackspace, kBackspace, 0},
    {KEY_ESC, 0x35, kEscape, kEscape, 0},
    {KEY_LEFTCTRL, 0x37, 0, 0, QIB_MOD_CMD},
    {KEY_RIGHTCTRL, 0x37, 0, 0, QIB_MOD_CMD},
    {KEY_LEFTSHIFT, 0x38, 0, 0, QIB_MOD_SHIFT},
    {KEY_CAPSLOCK, 0x39, 0, 0, QIB_MOD_CAPS},
    {KEY_LEFTALT, 0x3A, 0, 0, QIB_MOD_OPTION},
    {KEY_LEFTMETA, 0x3B, 0, 0, QIB_MOD_CONTROL},
    {KEY_RIGHTSHIFT, 0x3C, 0, 0, QIB_MOD_SHIFT},
    {KEY_RIGHTALT, 0x3D, 0, 0, QIB_MOD_OPTION},
    {KEY_RIGHTMETA, 0x3E, 0, 0, QIB_MOD_CONTROL},
    {KEY_KPDOT, 0x41, '.', '.', 0},
    {KEY_KPASTERISK, 0x43, '*', '*', 0},
    {KEY_KPPLUS, 0x45, '+', '+', 0},
    {KEY_NUMLOCK, 0x47, 27, 27, 0}, // the keypad's clear key
    {KEY_KPSLASH, 0x4B, '/', '/', 0},
    {KEY_KPENTER, 0x4C, kEnter, kEnter, 0},
    {KEY_KPMINUS, 0x4E, '-', '-', 0},
    {KEY_KPEQUAL, 0x51, '=', '=', 0},
    {KEY_KP0, 0x52, '0', '0', 0},
    {KEY_KP1, 0x53, '1', '1', 0},
    {KEY_KP2, 0x54, '2', '2', 0},
    {KEY_KP3, 0x55, '3', '3', 0},
    {KEY_KP4, 0x56, '4', '4', 0},
    {KEY_KP5, 0x57, '5', '5', 0},
    {KEY_KP6, 0x58, '6', '6', 0},
    {KEY_KP7, 0x59, '7', '7', 0},
    {KEY_KP8, 0x5B, '8', '8', 0},
    {KEY_KP9, 0x5C, '9', '9', 0},
    {KEY_F5, 0x60, kFunction, kFunction, 0},
    {KEY_F6, 0x61, kFunction, kFunction, 0},
    {KEY_F7, 0x62, kFunction, kFunction, 0},
    {KEY_F3, 0x63, kFunction, kFunction, 0},
    {KEY_F8, 0x64, kFunction, kFunction, 0},
    {KEY_F9, 0x65, kFunction, kFunction, 0},
    {KEY_F11, 0x67, kFunction, kFunction, 0},
    {KEY_F13, 0x69, kFunction, kFunction, 0},
    {KEY_F14, 0x6B, kFunction, kFunction, 0},
    {KEY_F10, 0x6D, kFunction, kFunction, 0},
    {KEY_F12, 0x6F, kFunction, kFunction, 0},
    {KEY_F15, 0x71, kFunction, kFunction, 0},
    {KEY_INSERT, 0x72, kHelp, kHelp, 0}, // where the help key sat
    {KEY_HELP, 0x72, kHelp, kHelp, 0},
    {KEY_HOME, 0x73, kHome, kHome, 0},
    {KEY_PAGEUP, 0x74, kPageUp, kPageUp, 0},
    {KEY_DELETE, 0x75, kDelete, kDelete, 0},
    {KEY_F4, 0x76, kFunction, kFunction, 0},
    {KEY_END, 0x77, kEnd, kEnd, 0},
    {KEY_F2, 0x78, kFunction, kFunction, 0},
    {KEY_PAGEDOWN, 0x79, kPageDown, kPageDown, 0},
    {KEY_F1, 0x7A, kFunction, kFunction, 0},
    {KEY_LEFT, 0x7B, kLeft, kLeft, 0},
    {KEY_RIGHT, 0x7C, kRight, kRight, 0},
    {KEY_DOWN, 0x7D, kDown, kDown, 0},
    {KEY_UP, 0x7E, kUp, kUp, 0},
};

} // namespace

// The character comes from this table whatever layout the user has set, and caps lock plays no
// part. KEY_2 with shift gives code 0x13 and '@'; KEY_LEFTCTRL gives 0x37, character 0 and
// QIB_MOD_CMD.
ClassicKey classic_key(int linux_code, bool shift)
{
    // The first match wins, so a second row for the same Linux number would never be reached.
    for (const Row &r : kRows)
        if (r.linux_code == linux_code)
            return {r.key_code, shift ? r.shifted : r.plain, r.modifier};
    // An unlisted key keeps the struct's default code 0xFF. Zero could not mean "none", since it
    // is the code of the A key.
    return {};
}

// Gives the same bits as the modifier rows of the table, so the two must be changed together. Ctrl
// with Shift, for example, gives QIB_MOD_CMD | QIB_MOD_SHIFT.
uint16_t classic_modifiers(bool ctrl, bool shift, bool alt, bool super, bool caps)
{
    // The operands of | are promoted to int, hence the cast back to 16 bits.
    return static_cast<uint16_t>((ctrl ? QIB_MOD_CMD : 0) | (shift ? QIB_MOD_SHIFT : 0) |
                                 (alt ? QIB_MOD_OPTION : 0) | (super ? QIB_MOD_CONTROL : 0) |
                                 (caps ? QIB_MOD_CAPS : 0));
}

} // namespace qib::host
