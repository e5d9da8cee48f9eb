// Accelerator tables: keys that stand for commands. A table is loaded from
// the compiled-in accelerator resources (resources/accelerators.cpp) and
// named by a non-zero number; translating a key message through it sends
// the matching command to a window.
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

// The modifier flags of an entry, with their Windows values.
constexpr uint8_t PACCEL_VIRTKEY = 0x01;  // the key is a virtual-key code
constexpr uint8_t PACCEL_SHIFT = 0x04;
constexpr uint8_t PACCEL_CONTROL = 0x08;
constexpr uint8_t PACCEL_ALT = 0x10;

struct PAccelEntry {
  uint8_t flags;  // PACCEL_*
  uint16_t key;   // virtual-key code (or character without PACCEL_VIRTKEY)
  uint16_t command;
};

using AccelId = uint32_t;  // 0: no table

// Loads accelerator resource id; 0 when there is none.
AccelId paccel_load(uint16_t resource_id);
void paccel_free(AccelId table);
// The entries of a loaded table, in resource order; null with count 0 for
// an unknown table.
const PAccelEntry* paccel_entries(AccelId table, int32_t* count);
// For MSG_KEYDOWN and MSG_SYSKEYDOWN: the first entry whose key and
// modifiers (Shift, Ctrl and Alt as they are down now, exactly) match is
// sent to the window as MSG_COMMAND (wparam: command | 1 << 16, lparam 0),
// or as MSG_SYSCOMMAND when the command is a system command (0xF000 and
// above); true when one matched. Any other message, no match, or a window
// that is gone: false. Character entries (without PACCEL_VIRTKEY) match no
// key message.
bool paccel_translate(WindowId window, AccelId table, const PMessage& message);
