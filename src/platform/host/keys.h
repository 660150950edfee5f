// Linux key numbers (the kernel's input event codes, as X11 key codes minus 8) mapped to the
// classic key codes and characters the kernel expects, and Linux modifier keys to modifier bits.
#pragma once

#include <cstdint>

namespace qib::host {

struct ClassicKey {
    uint8_t key_code = 0xFF; // 0xFF: no classic key
    uint8_t character = 0;   // Mac Roman; 0 when the key gives none
    uint16_t modifier = 0;   // the modifier bit of a modifier key
};

// The key for a Linux key number with shift up or down. Letters are lower case without shift.
ClassicKey classic_key(int linux_code, bool shift);

// Modifier bits: Ctrl is the command key, Alt the option key, Super the control key.
uint16_t classic_modifiers(bool ctrl, bool shift, bool alt, bool super, bool caps);

} // namespace qib::host
