// Navigation Setup.
#include "dialogs/dlgnavset.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/fs.h"
#include "core/fspec.h"
#include "core/fspglue.h"
#include "core/mem32.h"
#include "core/message.h"
#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/nodeprop.h"
#include "dialogs/dlgctl.h"
#include "dialogs/exhsdlg.h"
#include "graphics/mainwin.h"
#include "model/hypertxt.h"
#include "model/node.h"
#include "platform/pctl.h"
#include "platform/pgdi.h"

namespace {

// Edits a file's navigation settings, which are kept as properties and attributes on its root
// node. Loading fills nine label fields, the page count and the path of the words-to-ignore file,
// and saves what Cancel has to restore. OK writes the labels and the count back and reloads the
// ignored words. The highlight colour takes another path: the colour chooser reads and sets it
// through messages to this same handler, so it reaches the root before OK.
constexpr int32_t kDlgnavsetTextLimit = 40;
constexpr int32_t kDlgnavsetPagesLimit = 5;
constexpr int32_t kDlgnavsetPathRoom = 40;
// A stored count of 0 appears as 999, and since OK stores the number shown, confirming the dialog
// unchanged turns 0 into 999.
constexpr int32_t kDlgnavsetShownForNone = 999;
constexpr int32_t kDlgnavsetMostPages = 32767;
constexpr uint32_t kDlgnavsetColourCommand = 606;

// Ties a text field to the root property that holds its label. Loading, storing and
// dlgnavset_field_of share the one table, so a new label needs just a new row.
struct DlgnavsetField {
  int32_t control;
  uint16_t property;
};
constexpr DlgnavsetField kDlgnavsetFields[] = {
    {11, 42}, {3, 43}, {4, 44}, {5, 45}, {6, 46}, {7, 47}, {8, 48}, {9, 57}, {10, 58},
};

constexpr DialogItem kDlgnavsetItems[] = {
    {DLG_ITEM_CHECK, 0, DLGNAVSET_CLOSE_ON_SELECT, static_cast<int32_t>(DLGNAVSET_ATTR_CLOSE_ON_SELECT), 0, 0},
    {DLG_ITEM_CHECK, 0, DLGNAVSET_HIGHLIGHT, static_cast<int32_t>(DLGNAVSET_ATTR_HIGHLIGHT), 0, 0},
    {DLG_ITEM_END, 0, 0, 0, 0, 0},
};

// What Cancel puts back: the words-to-ignore name (absent: -1 length) and
// Close When Page Is Selected.
struct DlgnavsetData {
  int32_t ignored_length;  // -1: there was no property
  char ignored[260];
  int16_t close_on_select;
};

// The dialog's own bytes lie directly behind its window data, hence data + 1. A block without room
// for the struct gives null, which callers must test.
DlgnavsetData* dlgnavset_data(WindowId dialog) {
  DialogWindowData* data = dlg_get_window_data(dialog);
  if (!data || data->own_size < static_cast<int32_t>(sizeof(DlgnavsetData))) return nullptr;
  return reinterpret_cast<DlgnavsetData*>(data + 1);
}

// The name is copied into path before the spec is freed, and the result is shortened to 40
// characters to fit its line.
std::string dlgnavset_ignored_path(NodeId root) {
  SpecRoot* spec = hypertxt_find_ignored_file(ndworld_node_world(root));
  if (!spec) return "File not Loaded";
  char path[1024] = {};
  fspglue_get_display_name(spec, path, sizeof path, 2);
  fspglue_free_spec(spec);
  return fspec_shorten_path(path, kDlgnavsetPathRoom);
}

void dlgnavset_loaded(WindowId dialog, NodeId root) {
  for (const DlgnavsetField& f : kDlgnavsetFields) {
    dlg_limit_text(dialog, f.control, kDlgnavsetTextLimit);
    dlg_set_item_text(dialog, f.control, exhsdlg_get_label_text(f.property).c_str());
  }
  dlg_limit_text(dialog, DLGNAVSET_MAX_PAGES, kDlgnavsetPagesLimit);
  // Read as unsigned and then capped: a stored -1 becomes 65535 and is shown as 32767.
  int32_t pages = static_cast<uint16_t>(node_get_attr(root, DLGNAVSET_ATTR_MAX_PAGES));
  if (pages == 0) pages = kDlgnavsetShownForNone;
  if (pages > kDlgnavsetMostPages) pages = kDlgnavsetMostPages;
  dlg_set_item_int(dialog, DLGNAVSET_MAX_PAGES, pages);
  dlg_set_item_text(dialog, DLGNAVSET_IGNORE_PATH, dlgnavset_ignored_path(root).c_str());
  if (DlgnavsetData* data = dlgnavset_data(dialog)) {
    uint16_t length = 0;
    const uint8_t* stored = ndgroup_find_prop(root, NODE_PROP_IGNORED_WORDS_FILE, &length);
    // -1 keeps an absent property apart from an empty one of length 0, so that a revert deletes
    // the first and writes back the second. The copy is held to the size of the buffer.
    data->ignored_length = stored ? std::min<int32_t>(length, sizeof data->ignored) : -1;
    if (stored) std::memcpy(data->ignored, stored, static_cast<size_t>(data->ignored_length));
    data->close_on_select = node_get_attr(root, DLGNAVSET_ATTR_CLOSE_ON_SELECT);
  }
}

void dlgnavset_revert(WindowId dialog, NodeId root) {
  const DlgnavsetData* data = dlgnavset_data(dialog);
  if (!data) return;
  if (data->ignored_length < 0) {
    ndgroup_delete_prop(root, NODE_PROP_IGNORED_WORDS_FILE);
  } else {
    ndgroup_set_prop(root, NODE_PROP_IGNORED_WORDS_FILE, data->ignored, static_cast<uint32_t>(data->ignored_length));
  }
  node_set_attr(root, DLGNAVSET_ATTR_CLOSE_ON_SELECT, data->close_on_select);
}

void dlgnavset_store(WindowId dialog, NodeId root) {
  for (const DlgnavsetField& f : kDlgnavsetFields) {
    char text[kDlgnavsetTextLimit + 1] = {};
    dlg_get_item_text(dialog, f.control, text, sizeof text);
    // The terminating zero is stored too, so an emptied label becomes a property of one byte
    // rather than none.
    ndgroup_set_prop(root, f.property, text, static_cast<uint32_t>(std::strlen(text) + 1));
  }
  char digits[16] = {};
  dlg_get_item_text(dialog, DLGNAVSET_MAX_PAGES, digits, sizeof digits);
  char* end = nullptr;
  const long pages = std::strtol(digits, &end, 10);
  // Text without a leading number, or a negative one, leaves the old count alone. 40000 is cut to
  // 32767, which is the most the 16-bit attribute holds.
  if (end != digits && pages >= 0) {
    node_set_attr(root, DLGNAVSET_ATTR_MAX_PAGES, static_cast<int16_t>(pages > kDlgnavsetMostPages ? kDlgnavsetMostPages : pages));
  }
  // Reloads the words so that they match the file named on the root now.
  hypertxt_load_ignored_words(ndworld_node_world(root));
}

// Swaps the red and blue bytes for the platform: a stored 0x00112233 is painted as 0x00332211.
void dlgnavset_draw_swatch(NodeId root, const DialogDrawItem& item) {
  const uint32_t rgb = dlgnavset_colour(root);
  // The stored value is 0x00RRGGBB; the platform's colours are 0x00BBGGRR.
  const uint32_t colour = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
  pctl_fill(item.dc, item.rect, colour);
}

}  // namespace

int32_t dlgnavset_field_of(uint16_t property) {
  for (const DlgnavsetField& f : kDlgnavsetFields) {
    if (f.property == property) return f.control;
  }
  return 0;
}

// Puts the value together from its lowest byte up, the order in which the set-colour message
// writes it: 33 22 11 00 gives 0x00112233. A missing property or one under 4 bytes gives the
// default.
uint32_t dlgnavset_colour(NodeId root) {
  uint16_t length = 0;
  const uint8_t* stored = ndgroup_find_prop(root, DLGNAVSET_PROP_COLOUR, &length);
  if (!stored || length < 4) return DLGNAVSET_DEFAULT_COLOUR;
  return static_cast<uint32_t>(stored[0] | stored[1] << 8 | stored[2] << 16 | stored[3] << 24);
}

int32_t dlgnavset_handler(int32_t message, DialogMessage* block) {
  const WindowId dialog = block->dialog;
  const auto root = static_cast<NodeId>(block->context);
  switch (message) {
    case DLG_MSG_ITEM_TABLE:
      block->pointer = mem32_new_locked_copy(kDlgnavsetItems, sizeof kDlgnavsetItems);
      return 1;
    case DLG_MSG_OWN_DATA_SIZE: return static_cast<int32_t>(sizeof(DlgnavsetData));
    case DLG_MSG_LOADED: {
      // The default handler loads the dialog first; the fields are filled only if that succeeded.
      const int32_t loaded = dlg_default_handler(message, block, dlg_get_item_table(dialog));
      if (loaded) dlgnavset_loaded(dialog, root);
      return loaded;
    }
    case DLG_MSG_REVERT: dlgnavset_revert(dialog, root); return 1;
    case DLG_MSG_CLOSING:
      if (block->control == DLG_ID_OK) dlgnavset_store(dialog, root);
      return dlg_default_handler(message, block, dlg_get_item_table(dialog));
    case DLG_MSG_GET_COLOR: return static_cast<int32_t>(dlgnavset_colour(root));
    case DLG_MSG_SET_COLOR: {
      const auto rgb = static_cast<uint32_t>(block->value);
      const uint8_t bytes[4] = {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16),
                                static_cast<uint8_t>(rgb >> 24)};
      ndgroup_set_prop(root, DLGNAVSET_PROP_COLOUR, bytes, sizeof bytes);
      // The colour can be set with no dialog window, and then there is no swatch to repaint.
      if (dialog) dlg_invalidate_item(dialog, DLGNAVSET_SWATCH, 0);
      return 0;
    }
    case DLG_MSG_NOTIFY:
      if (block->control == DLGNAVSET_SWATCH) {
        if (block->code == DLG_CODE_DRAW) {
          dlgnavset_draw_swatch(root, *static_cast<const DialogDrawItem*>(block->pointer));
        } else if (block->code == DLG_CODE_CLICKED) {
          // The colour chooser asks this dialog for the colour (38) and
          // stores the chosen one through it (39).
          pwin_send(mainwin_get(), MSG_COMMAND, kDlgnavsetColourCommand, 0);
          // A click on the swatch also turns highlighting on, in the box and on the root alike, so
          // the two agree before OK.
          dlg_set_check(dialog, DLGNAVSET_HIGHLIGHT, 1);
          node_set_attr(root, DLGNAVSET_ATTR_HIGHLIGHT, 1);
        }
        return 0;
      }
      return dlg_default_handler(message, block, dlg_get_item_table(dialog));
    default: return dlg_default_handler(message, block, dlg_get_item_table(dialog));
  }
}
