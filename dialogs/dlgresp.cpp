// The Response Type dialog.
#include "dialogs/dlgresp.h"

#include "core/mem32.h"
#include "dialogs/dlgnode.h"
#include "flowline/map2.h"
#include "flowline/maputil.h"
#include "model/ans.h"
#include "model/node.h"
#include "model/title.h"
#include "platform/pres.h"
#include "desk/winda.h"
#include "desk/wnd.h"

namespace {

// Response types.
constexpr int16_t kDlgrespTextEntry = 2;
constexpr int16_t kDlgrespKeypress = 6;
constexpr int16_t kDlgrespConditional = 8;
constexpr int16_t kDlgrespTimeLimit = 9;
constexpr int16_t kDlgrespTriesLimit = 10;
constexpr int16_t kDlgrespFirstOptions = 116;  // response options dialogs 116 to 125
constexpr int16_t kDlgrespLastOptions = 125;
constexpr int32_t kDlgrespFirstSymbol = 120;   // statics 120 to 129 show icons 130 to 139
constexpr int32_t kDlgrespSymbolCount = 10;
constexpr int32_t kDlgrespSymbolIcon = 130;

// The fifth number of a row is a response type, from 2 to 11, and the third is the radio's
// control. The row for control 10 carries 6, the keypress type, so a click there selects 6.
constexpr DialogItem kDlgrespItems[] = {
    {DLG_ITEM_RADIO, 0, 9, 0, 2, 0},   {DLG_ITEM_RADIO, 0, 4, 0, 3, 0},  {DLG_ITEM_RADIO, 0, 6, 0, 4, 0},
    {DLG_ITEM_RADIO, 0, 7, 0, 5, 0},   {DLG_ITEM_RADIO, 0, 10, 0, 6, 0}, {DLG_ITEM_RADIO, 0, 3, 0, 7, 0},
    {DLG_ITEM_RADIO, 0, 8, 0, 8, 0},   {DLG_ITEM_RADIO, 0, 12, 0, 9, 0}, {DLG_ITEM_RADIO, 0, 11, 0, 10, 0},
    {DLG_ITEM_RADIO, 0, 5, 0, 11, 0},  {DLG_ITEM_END, 0, 0, 0, 0, 0},
};

// The handler's own data: the type at opening.
struct DlgrespData {
  // Needed because a radio click overwrites the type on the icon at once. OK goes back to this
  // value before making the real change.
  int16_t opening_type;
};

// The own data lies directly behind the framework's DialogWindowData, which is why data + 1
// reaches it. A window with too little own data gives nullptr, and callers must test for that.
DlgrespData* dlgresp_data(WindowId dialog) {
  DialogWindowData* data = dlg_get_window_data(dialog);
  if (!data || data->own_size < static_cast<int32_t>(sizeof(DlgrespData))) return nullptr;
  return reinterpret_cast<DlgrespData*>(data + 1);
}

const DialogItem* dlgresp_items(WindowId dialog) {
  const DialogWindowData* data = dlg_get_window_data(dialog);
  return data ? data->items : nullptr;
}

// What follows a change of type made by a click.
void dlgresp_type_changed(NodeId icon, int16_t before, int16_t after) {
  map2_invalidate_band(0, icon);
  if (after == kDlgrespTimeLimit || after == kDlgrespTriesLimit) node_set_attr(icon, NODE_ATTR_BRANCHING, 1);
  if (after == kDlgrespTimeLimit || after == kDlgrespTriesLimit || after == kDlgrespTextEntry ||
      after == kDlgrespKeypress) {
    node_set_attr(icon, NODE_ATTR_PERPETUAL, 0);
  }
  // The title is touched only when the conditional type is entered or left. Leaving it with an
  // empty title supplies "Untitled", while the title on the map is refreshed in both directions.
  if (before == kDlgrespConditional || after == kDlgrespConditional) {
    if (after != kDlgrespConditional) {
      // Only the first character is looked at, to tell an empty title from a filled one, so a
      // short buffer is enough.
      char title[8] = {};
      title_get_title(icon, title, sizeof title);
      if (title[0] == '\0') title_set_title(icon, "Untitled");
    }
    maputil_refresh_icon_title(icon);
  }
}

// After the dialog closed: the title of the single selected icon of a front
// map opens for editing.
void dlgresp_edit_selected_title() {
  const WindowId front = wnd_get_front_window();
  if (!front || wnd_get_kind(front) != WND_KIND_MAP) return;
  const NodeId map = maputil_get_window_map_icon(front);
  NodeId selected[2] = {};
  // Room for two icons is enough to tell a single selection from a larger one. Any count but 1
  // opens nothing.
  if (maputil_get_selection(static_cast<int32_t>(map >> 16), selected, 2) == 1) maputil_begin_title_edit(selected[0]);
}

}  // namespace

int32_t dlgresp_handler(int32_t message, DialogMessage* block) {
  const WindowId dialog = block->dialog;
  const auto icon = static_cast<NodeId>(block->context);
  switch (message) {
    case DLG_MSG_ITEM_TABLE:
      block->pointer = mem32_new_locked_copy(kDlgrespItems, sizeof kDlgrespItems);
      return 1;
    case DLG_MSG_OWN_DATA_SIZE: return static_cast<int32_t>(sizeof(DlgrespData));
    case DLG_MSG_KIND: return DLG_KIND_BLOCKING;
    case DLG_MSG_ADJUST_STATE: return 0;  // the presentation window stays as it is
    case DLG_MSG_LOADED: {
      const int32_t loaded = dlgnode_base_handler(message, block, dlgresp_items(dialog));
      if (DlgrespData* data = dlgresp_data(dialog)) data->opening_type = node_get_attr(icon, NODE_ATTR_RESPONSE_TYPE);
      for (int32_t i = 0; i < kDlgrespSymbolCount; ++i) {
        size_t size = 0;
        // A static keeps its template look when the program has no icon resource for it; the size
        // is not used.
        if (pres_find_resource(RES_TYPE_ICON, static_cast<uint16_t>(kDlgrespSymbolIcon + i), &size)) {
          pwin_set_icon(pwin_get_item(dialog, kDlgrespFirstSymbol + i), kDlgrespSymbolIcon + i);
        }
      }
      return loaded;
    }
    case DLG_MSG_NOTIFY: {
      const DialogItem* items = dlgresp_items(dialog);
      if (block->control == DLG_ID_OK) {
        const DlgrespData* data = dlgresp_data(dialog);
        // The clicked radio has already put the chosen type on the icon. The opening type is
        // restored first so that ans_set_response_type sees the true change: opened as 2 and
        // clicked to 9, the icon goes back to 2 and is then changed to 9.
        const int16_t chosen = node_get_attr(icon, NODE_ATTR_RESPONSE_TYPE);
        if (data) {
          node_set_attr(icon, NODE_ATTR_RESPONSE_TYPE, data->opening_type);
          ans_set_response_type(icon, chosen);
        }
        dlgnode_base_handler(message, block, items);
        dlgresp_edit_selected_title();
        // The front window is asked for again after the dialog's own handling, since another may
        // be in front by now. If it is a response options dialog (116 to 125), it is reopened to
        // fit the type just set.
        const WindowId front = wnd_get_front_window();
        const int16_t kind = front ? wnd_get_kind(front) : 0;
        if (kind >= kDlgrespFirstOptions && kind <= kDlgrespLastOptions) {
          dlgnode_reopen_as(front, WINDA_CLASS_RESPONSE, 0);
        }
        return 0;
      }
      if (block->control == DLG_ID_CANCEL) {
        dlgnode_base_handler(message, block, items);
        dlgresp_edit_selected_title();
        return 0;
      }
      // The type is read on both sides of the base handler, which applies the click. Clicking the
      // radio that is already on leaves the two equal, and the follow-up work is skipped.
      const int16_t before = node_get_attr(icon, NODE_ATTR_RESPONSE_TYPE);
      const int32_t answer = dlgnode_base_handler(message, block, items);
      const int16_t after = node_get_attr(icon, NODE_ATTR_RESPONSE_TYPE);
      if (after != before) dlgresp_type_changed(icon, before, after);
      return answer;
    }
    default: return dlgnode_base_handler(message, block, dlgresp_items(dialog));
  }
}
