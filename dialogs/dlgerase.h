// The Erase icon's options dialog (103): the author clicks objects in the
// presentation window shown behind it; each is erased on the screen at once
// and added to the icon's erase list (property 11: 4-byte entries, the
// 16-bit icon number in the icon's file and the 16-bit role). The dialog
// previews the erase with Replay, removes entries, and inverts the list
// ("Erase All Icons Except", mode 1).
//
// Invariants: a list entry's item data is role << 16 | icon number; no two
// entries have the same data; entries naming no live icon are neither
// listed nor printed, and a trailing part of an entry is ignored.
#pragma once

#include <cstdint>
#include <vector>

#include "dialogs/dlg.h"

constexpr int32_t DLGERASE_DIALOG = 103;
constexpr int32_t DLGERASE_REPLAY = 3;
constexpr int32_t DLGERASE_EXCEPT = 5;
constexpr int32_t DLGERASE_REMOVE = 6;
constexpr int32_t DLGERASE_LIST = 7;
constexpr uint16_t DLGERASE_LIST_PROPERTY = 11;

struct DlgeraseEntry {
  NodeId icon;
  int16_t role;
};

int32_t dlgerase_handler(int32_t message, DialogMessage* block);
// The live entries of the icon's erase list, in stored order.
std::vector<DlgeraseEntry> dlgerase_read_list(NodeId icon);
// Erases the icon's listed objects with its stored transition and shows
// them again (Replay).
void dlgerase_preview(NodeId icon);
// The height of a list line for a line spacing of the list's font.
int32_t dlgerase_item_height(int32_t line_spacing);
