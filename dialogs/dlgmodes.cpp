// The Modes dialog.
#include "dialogs/dlgmodes.h"

#include <algorithm>
#include <cstring>

#include "dialogs/cusbit.h"
#include "dialogs/dlgctl.h"
#include "engine/extextq.h"
#include "platform/pctl.h"
#include "platform/ptext.h"
#include "platform/pwin.h"

namespace {

// Lets the user pick a drawing mode and applies it to the text-entry field at each choice, not on
// OK. The handler lays out the controls, saves the field's mode in the dialog's own data, gives
// the picture its four areas and checks the radio button of the current mode. From then on a
// notification from a radio button or an area is turned into a mode and set at once, while a
// revert sets the saved mode again.
constexpr int32_t kDlgmodesBitmap = 18;
constexpr int32_t kDlgmodesPictureWidth = 41;
constexpr int32_t kDlgmodesPictureHeight = 129;
constexpr int32_t kDlgmodesBand = 33;

// The handler's own data: 6 bytes, the ready flag and the mode saved when
// the dialog opened.
#pragma pack(push, 1)
struct DlgmodesData {
  // Zero while the loaded message sets up the picture and the radios, so that a notification
  // arriving meanwhile can't change the field's mode.
  int16_t ready;
  int32_t saved;
};
#pragma pack(pop)
static_assert(sizeof(DlgmodesData) == 6, "the Modes dialog's own data is 6 bytes");

DlgmodesData* dlgmodes_data(WindowId dialog) { return static_cast<DlgmodesData*>(dlg_get_own_data(dialog)); }

// The picture's areas, 3 to 6 from the top.
constexpr PRect kDlgmodesAreas[] = {{0, 0, 40, 32}, {0, 32, 40, 64}, {0, 64, 40, 96}, {0, 96, 40, 129}};

// Works outwards from the picture: the radios go to its right, the two buttons below it, and the
// window is then sized to what was placed.
void dlgmodes_layout(WindowId dialog) {
  const PTextBaseUnits units = ptext_dialog_base_units();
  // Five dialog units in pixels, as a base unit spans 4 units across and 8 down. Base units of 8
  // by 16 give bx = 40 / 4 = 10 and by = 80 / 8 = 10.
  const int32_t bx = units.x * 5 / 4, by = units.y * 5 / 8;
  dlg_set_item_rect(dialog, DLGMODES_PICTURE,
                    {bx, by, bx + kDlgmodesPictureWidth, by + kDlgmodesPictureHeight});
  int32_t right = bx + kDlgmodesPictureWidth;
  for (int32_t id = DLGMODES_FIRST_RADIO; id <= DLGMODES_LAST_RADIO; ++id) {
    PRect r{};
    if (!dlg_get_item_rect(dialog, id, &r)) continue;
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    const int32_t left = 2 * bx + kDlgmodesPictureWidth;
    // Centres the radio in its band: for id 5 and h = 13 the top is by + 2 * 33 + 10 = by + 76.
    const int32_t top = by + (id - DLGMODES_FIRST_RADIO) * kDlgmodesBand + (kDlgmodesBand - h) / 2;
    dlg_set_item_rect(dialog, id, {left, top, left + w, top + h});
    right = std::max(right, left + w);
  }
  PRect ok{}, cancel{};
  dlg_get_item_rect(dialog, DLG_ID_OK, &ok);
  dlg_get_item_rect(dialog, DLG_ID_CANCEL, &cancel);
  const int32_t ok_top = 2 * by + kDlgmodesPictureHeight;
  const PRect new_ok{bx, ok_top, bx + ok.right - ok.left, ok_top + ok.bottom - ok.top};
  dlg_set_item_rect(dialog, DLG_ID_OK, new_ok);
  const int32_t cancel_left = new_ok.right + bx + 4;
  dlg_set_item_rect(dialog, DLG_ID_CANCEL,
                    {cancel_left, ok_top, cancel_left + cancel.right - cancel.left, ok_top + cancel.bottom - cancel.top});
  // The client area: bx beyond the picture and the buttons, by below OK.
  PRect window{}, client{};
  pwin_get_rect(dialog, &window);
  pwin_get_client_rect(dialog, &client);
  // The part of the window outside its client area; it is added back below because the position
  // call takes the outer size.
  const int32_t frame_x = (window.right - window.left) - (client.right - client.left);
  const int32_t frame_y = (window.bottom - window.top) - (client.bottom - client.top);
  PRect placed{};
  dlg_window_rect_in_main(dialog, &placed);
  pwin_set_pos(dialog, placed.left, placed.top, right + bx + frame_x, new_ok.bottom + by + frame_y);
}

}  // namespace

int32_t dlgmodes_mode_of(int32_t control) {
  constexpr int32_t kModes[] = {4, 1, 2, 3};
  if (control < DLGMODES_FIRST_RADIO || control > DLGMODES_LAST_RADIO) return 0;
  return kModes[control - DLGMODES_FIRST_RADIO];
}

int32_t dlgmodes_radio_of(int32_t mode) {
  switch (mode) {
    case 0:
    case 4: return 3;
    case 1: return 4;
    case 2: return 5;
    case 3: return 6;
    default: return 0;
  }
}

int32_t dlgmodes_handler(int32_t message, DialogMessage* block) {
  const WindowId dialog = block->dialog;
  switch (message) {
    case DLG_MSG_OWN_DATA_SIZE: return static_cast<int32_t>(sizeof(DlgmodesData));
    case DLG_MSG_PLACE: {
      dlgmodes_layout(dialog);
      break;
    }
    case DLG_MSG_LOAD:
      if (DlgmodesData* data = dlgmodes_data(dialog)) data->saved = extextq_get_field_mode();
      return 1;
    case DLG_MSG_REVERT:
      if (const DlgmodesData* data = dlgmodes_data(dialog)) extextq_set_field_mode(data->saved);
      return 1;
    case DLG_MSG_LOADED: {
      DlgmodesData* data = dlgmodes_data(dialog);
      if (!data) return 0;
      data->ready = 0;
      dlg_send_custom(dialog, DLGMODES_PICTURE, CUSBIT_LOAD_BITMAP, kDlgmodesBitmap, 0);
      for (int32_t i = 0; i < 4; ++i) {
        PRect area = kDlgmodesAreas[i];
        const int32_t param = pctl_rect_param(&area);
        const int32_t added = dlg_send_custom(dialog, DLGMODES_PICTURE, CUSBIT_ADD_AREA,
                                              static_cast<uint32_t>(DLGMODES_FIRST_RADIO + i), param);
        // Released before the result is tested, so the early return for a refused area leaves no
        // parameter behind.
        pctl_release_param(param);
        if (!added) return 0;
      }
      const int32_t radio = dlgmodes_radio_of(extextq_get_field_mode());
      dlg_check_radio(dialog, DLGMODES_FIRST_RADIO, DLGMODES_LAST_RADIO, radio);
      data->ready = 1;
      return 1;
    }
    case DLG_MSG_NOTIFY: {
      const DlgmodesData* data = dlgmodes_data(dialog);
      const int32_t mode = dlgmodes_mode_of(block->control);
      // Controls without a mode, OK and Cancel among them, go on to the default handler, as does a
      // choice made before ready is set.
      if (!data || !data->ready || mode == 0) break;
      dlg_check_radio(dialog, DLGMODES_FIRST_RADIO, DLGMODES_LAST_RADIO, block->control);
      extextq_set_field_mode(mode);
      return 0;
    }
    default: break;
  }
  return dlg_default_handler(message, block, nullptr);
}
