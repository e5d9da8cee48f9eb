// Show Connections (161): the references from, to and within an icon, one
// row each, with a jump to either end, a layout that follows resizing and a
// placement kept in the file.
//
// Invariants: no two rows are identical; references found in trigger lists
// are never listed; a stored placement shorter than 8 bytes is ignored and
// never makes the dialog smaller than it opens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/nodeattr.h"
#include "dialogs/dlg.h"
#include "platform/pgdi.h"

constexpr int32_t DLGCONN_DIALOG = 161;
constexpr int32_t DLGCONN_TITLE = 9;
constexpr int32_t DLGCONN_FROM = 3;
constexpr int32_t DLGCONN_TO = 4;
constexpr int32_t DLGCONN_WITHIN = 5;
constexpr int32_t DLGCONN_LIST = 6;
constexpr int32_t DLGCONN_GO_FROM = 7;
constexpr int32_t DLGCONN_GO_TO = 8;
constexpr int32_t DLGCONN_HEAD_FROM = 10;
constexpr int32_t DLGCONN_HEAD_TO = 11;
constexpr int32_t DLGCONN_HEAD_TYPE = 12;
constexpr AttrId DLGCONN_ATTR_FROM = 0x02020410;
constexpr AttrId DLGCONN_ATTR_TO = 0x02020520;
constexpr AttrId DLGCONN_ATTR_WITHIN = 0x02020308;
constexpr uint16_t DLGCONN_PROP_PLACE = 61;

struct ConnectionRow {
  NodeId from;  // the referring icon
  NodeId to;    // the referred icon
  NodeId named_by;  // the icon whose type names the connection
  int16_t kind;
};

// The rows for the subject with the three choices, each added once.
void dlgconn_fill_rows(NodeId subject, bool from, bool to, bool within, std::vector<ConnectionRow>* rows);
// The row's text: from title, CR, to title, CR, the kind's text.
std::string dlgconn_row_text(const ConnectionRow& row);

// The control rectangles resizing moves, in the order of the controls
// named (headers 10, 11, 12, the list 6, buttons 7, 8 and Done 1).
struct ConnectionLayout {
  PRect head_from, head_to, head_type, list, go_from, go_to, done;
};
// Moves and sizes the rectangles for a change of the client size.
void dlgconn_resize_layout(ConnectionLayout* layout, int32_t dw, int32_t dh);

int32_t dlgconn_handler(int32_t message, DialogMessage* block);
