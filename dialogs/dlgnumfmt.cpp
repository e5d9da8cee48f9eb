// The Number Format dialog.
#include "dialogs/dlgnumfmt.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "desk/wnd.h"
#include "dialogs/dlgctl.h"
#include "dialogs/dlgstyle.h"
#include "flowline/tbattrib.h"
#include "graphics/tbobj.h"
#include "script/fmtnum.h"

namespace {

// Edits a packed number-format word through check boxes, radio buttons and two number fields, with
// a live example. Loading reads the word from Define Styles if that window is open, otherwise from
// the text attributes, and fills the controls from it. Each accepted change rebuilds the whole
// word from the controls into g_dlgnumfmt and formats the sample again. Notifications raised by
// the handler's own writes are ignored through the filling flag, and the word is stored only when
// the dialog closes with OK.
constexpr double kDlgnumfmtSample = 99998.7654321111;
constexpr size_t kDlgnumfmtExampleLimit = 131;
constexpr int32_t kDlgnumfmtMaxDigits = 10;
// Places are stored less one in five bits, so 1 to 32 exactly fills the range 0 to 31.
constexpr int32_t kDlgnumfmtMaxPlaces = 32;
constexpr int32_t kDlgnumfmtShownPlaces = 10;
constexpr uint32_t kDlgnumfmtDigitsMask = 0x1F;
constexpr uint32_t kDlgnumfmtTrailing = 0x80;
constexpr uint32_t kDlgnumfmtPointMask = 0x300;
constexpr uint32_t kDlgnumfmtShowDecimals = 0x800;
constexpr uint32_t kDlgnumfmtThousandsMask = 0x3000;
constexpr uint32_t kDlgnumfmtShowSeparator = 0x8000;
constexpr uint32_t kDlgnumfmtPlacesMask = 0x1F0000;
constexpr int32_t kDlgnumfmtPlacesShift = 16;
constexpr uint32_t kDlgnumfmtLeadingOn = 0x200000;
constexpr uint32_t kDlgnumfmtLeadingMask = 0x600000;
// The bits dlgnumfmt_build clears before it sets them again from the controls. A field given a
// control must be added here, or its old bits would be merged with the new ones.
constexpr uint32_t kDlgnumfmtControlled = kDlgnumfmtDigitsMask | kDlgnumfmtTrailing | kDlgnumfmtPointMask |
                                          kDlgnumfmtShowDecimals | kDlgnumfmtThousandsMask | kDlgnumfmtShowSeparator |
                                          kDlgnumfmtPlacesMask | kDlgnumfmtLeadingMask;
// The radio runs: first control and the values of its three buttons.
constexpr int32_t kDlgnumfmtPointRadio = 5;
constexpr int32_t kDlgnumfmtThousandsRadio = 13;

struct DlgnumfmtState {
  // The format as last read or rebuilt; it also supplies the bits that no control shows.
  uint32_t word = 0;
  int32_t filling = 0;  // set while the handler writes into the controls
};
DlgnumfmtState g_dlgnumfmt;

// Asked anew at each read and store, so the window open at that moment decides where the word
// comes from or goes.
bool dlgnumfmt_styles_open() { return wnd_find_kind(DLGSTYLE_WINDOW_KIND) != 0; }

uint32_t dlgnumfmt_read_word() {
  if (dlgnumfmt_styles_open()) return dlgstyle_get_number_format();
  TextAttributes attributes{};
  tbattrib_get_attributes(&attributes, TBATTRIB_NUMBER_FORMAT);
  return static_cast<uint32_t>(attributes.number_format);
}

void dlgnumfmt_store_word(uint32_t word) {
  if (dlgnumfmt_styles_open()) {
    dlgstyle_set_number_format(word);
    return;
  }
  TextAttributes attributes{};
  tbattrib_get_attributes(&attributes, TBATTRIB_NUMBER_FORMAT);
  attributes.number_format = static_cast<int32_t>(word);
  tbattrib_set_attributes(&attributes, TBATTRIB_NUMBER_FORMAT);
}

// A word of 0x40000 holds 4 in bits 16 to 20 and so means 5 places; 0 means 1 place.
int32_t dlgnumfmt_places_of(uint32_t word) {
  return static_cast<int32_t>((word & kDlgnumfmtPlacesMask) >> kDlgnumfmtPlacesShift) + 1;
}

// The number an edit holds; empty is 0 and *empty set; not a number -1.
int32_t dlgnumfmt_field(WindowId dialog, int32_t id, bool* empty) {
  char text[32] = {};
  dlg_get_item_text(dialog, id, text, sizeof text);
  *empty = text[0] == 0;
  if (*empty) return 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // Text left over after the digits, as in "12a", makes the whole field invalid.
  if (*end != 0) return -1;
  // Negative numbers become -1, the same as no number at all, and the upper bound keeps the value
  // within 32 bits.
  return static_cast<int32_t>(std::clamp<long>(value, -1, 100000));
}

// The flag is a plain switch and not a counter: this call clears it, so it must not be used
// between another function's setting and clearing of the flag.
void dlgnumfmt_set_field(WindowId dialog, int32_t id, int32_t value) {
  g_dlgnumfmt.filling = 1;
  dlg_set_item_int(dialog, id, value);
  g_dlgnumfmt.filling = 0;
}

void dlgnumfmt_show_example(WindowId dialog) {
  g_dlgnumfmt.filling = 1;
  dlg_set_item_text(dialog, DLGNUMFMT_EXAMPLE, dlgnumfmt_example(g_dlgnumfmt.word).c_str());
  g_dlgnumfmt.filling = 0;
}

void dlgnumfmt_fill(WindowId dialog, uint32_t word) {
  g_dlgnumfmt.filling = 1;
  const bool leading = (word & kDlgnumfmtLeadingMask) != 0;
  dlg_set_check(dialog, DLGNUMFMT_SHOW_DECIMALS, (word & kDlgnumfmtShowDecimals) ? 1 : 0);
  // A two-bit value of 3 has no button of its own and shows as the third: 0x300 gives 3, is
  // limited to 2 and checks control 7. The next rebuild then writes 0x200.
  dlg_check_radio(dialog, kDlgnumfmtPointRadio, kDlgnumfmtPointRadio + 2,
                  kDlgnumfmtPointRadio + static_cast<int32_t>(std::min<uint32_t>((word & kDlgnumfmtPointMask) >> 8, 2)));
  dlg_set_item_int(dialog, DLGNUMFMT_DIGITS, static_cast<int32_t>(word & kDlgnumfmtDigitsMask));
  dlg_set_check(dialog, DLGNUMFMT_TRAILING, (word & kDlgnumfmtTrailing) ? 1 : 0);
  dlg_set_check(dialog, DLGNUMFMT_LEADING, leading ? 1 : 0);
  dlg_set_item_int(dialog, DLGNUMFMT_PLACES, dlgnumfmt_places_of(word));
  // The places can be edited only while leading zeros are on, though their number is shown either
  // way.
  dlg_enable_item(dialog, DLGNUMFMT_PLACES, leading ? 1 : 0);
  dlg_set_check(dialog, DLGNUMFMT_SHOW_SEPARATOR, (word & kDlgnumfmtShowSeparator) ? 1 : 0);
  dlg_check_radio(
      dialog, kDlgnumfmtThousandsRadio, kDlgnumfmtThousandsRadio + 2,
      kDlgnumfmtThousandsRadio + static_cast<int32_t>(std::min<uint32_t>((word & kDlgnumfmtThousandsMask) >> 12, 2)));
  g_dlgnumfmt.filling = 0;
}

// Gives the position of the checked button in its run of three, or 0 when none is checked.
int32_t dlgnumfmt_radio_value(WindowId dialog, int32_t first) {
  for (int32_t i = 0; i < 3; ++i) {
    if (dlg_get_check(dialog, first + i)) return i;
  }
  return 0;
}

// The word from the controls; the bits no control shows are kept.
uint32_t dlgnumfmt_build(WindowId dialog) {
  uint32_t word = g_dlgnumfmt.word & ~kDlgnumfmtControlled;
  bool empty = false;
  // An empty field and one that is not a number both count as 0 digits; 15 counts as 10.
  const int32_t digits = std::clamp(dlgnumfmt_field(dialog, DLGNUMFMT_DIGITS, &empty), 0, kDlgnumfmtMaxDigits);
  word |= static_cast<uint32_t>(digits);
  if (dlg_get_check(dialog, DLGNUMFMT_TRAILING)) word |= kDlgnumfmtTrailing;
  word |= static_cast<uint32_t>(dlgnumfmt_radio_value(dialog, kDlgnumfmtPointRadio)) << 8;
  if (dlg_get_check(dialog, DLGNUMFMT_SHOW_DECIMALS)) word |= kDlgnumfmtShowDecimals;
  word |= static_cast<uint32_t>(dlgnumfmt_radio_value(dialog, kDlgnumfmtThousandsRadio)) << 12;
  if (dlg_get_check(dialog, DLGNUMFMT_SHOW_SEPARATOR)) word |= kDlgnumfmtShowSeparator;
  // An empty or invalid field counts as 1 place, stored as 0; 5 places are stored as 0x40000. The
  // places are kept even while leading zeros are off.
  const int32_t places = std::clamp(dlgnumfmt_field(dialog, DLGNUMFMT_PLACES, &empty), 1, kDlgnumfmtMaxPlaces);
  word |= static_cast<uint32_t>(places - 1) << kDlgnumfmtPlacesShift;
  // Both leading-zero bits were cleared above and only bit 21 is set again.
  if (dlg_get_check(dialog, DLGNUMFMT_LEADING)) word |= kDlgnumfmtLeadingOn;
  return word;
}

// A typed value out of range is replaced by the nearest bound (not a
// number: the lower one) and the field's text selected.
void dlgnumfmt_correct(WindowId dialog, int32_t id, int32_t low, int32_t high) {
  bool empty = false;
  const int32_t value = dlgnumfmt_field(dialog, id, &empty);
  // An empty field is left alone so that the user can clear it and type a new number. With the
  // bounds 0 and 10, a typed 15 becomes 10 and "x" becomes 0.
  if (empty || (value >= low && value <= high)) return;
  dlgnumfmt_set_field(dialog, id, value > high ? high : low);
  dlg_select_item_text(dialog, id, 0, -1);
}

}  // namespace

std::string dlgnumfmt_example(uint32_t word) {
  const bool more = (word & kDlgnumfmtLeadingMask) != 0 && dlgnumfmt_places_of(word) > kDlgnumfmtShownPlaces;
  // Only the local copy of the word is shortened: 20 places are formatted as 10 with "..." in
  // front, while the dialog's word still asks for 20.
  if (more) {
    word = (word & ~kDlgnumfmtPlacesMask) | static_cast<uint32_t>(kDlgnumfmtShownPlaces - 1) << kDlgnumfmtPlacesShift;
  }
  char text[FMTNUM_TEXT_SIZE] = {};
  fmtnum_format_real(kDlgnumfmtSample, word, text);
  std::string example = more ? std::string("...") + text : std::string(text);
  if (example.size() > kDlgnumfmtExampleLimit) example.resize(kDlgnumfmtExampleLimit);
  return example;
}

uint32_t dlgnumfmt_word() { return g_dlgnumfmt.word; }

int32_t dlgnumfmt_handler(int32_t message, DialogMessage* block) {
  const WindowId dialog = block->dialog;
  switch (message) {
    case DLG_MSG_LOADED:
      g_dlgnumfmt.word = dlgnumfmt_read_word();
      dlgnumfmt_fill(dialog, g_dlgnumfmt.word);
      dlgnumfmt_show_example(dialog);
      break;
    case DLG_MSG_NOTIFY: {
      // While filling is set the controls may be only partly written, and a rebuild now would read
      // a mixture of old and new values.
      if (g_dlgnumfmt.filling || block->control == DLG_ID_OK || block->control == DLG_ID_CANCEL) break;
      if (block->code != DLG_CODE_CHANGED && block->code != DLG_CODE_CLICKED) break;
      // Corrections come before the rebuild below, so the field and the word agree on the limited
      // value.
      if (block->control == DLGNUMFMT_DIGITS && block->code == DLG_CODE_CHANGED) {
        dlgnumfmt_correct(dialog, DLGNUMFMT_DIGITS, 0, kDlgnumfmtMaxDigits);
      } else if (block->control == DLGNUMFMT_PLACES && block->code == DLG_CODE_CHANGED &&
                 dlg_get_check(dialog, DLGNUMFMT_LEADING)) {
        dlgnumfmt_correct(dialog, DLGNUMFMT_PLACES, 1, kDlgnumfmtMaxPlaces);
      } else if (block->control == DLGNUMFMT_LEADING) {
        const int32_t on = dlg_get_check(dialog, DLGNUMFMT_LEADING);
        dlg_enable_item(dialog, DLGNUMFMT_PLACES, on);
        // The word has not been rebuilt yet, so this brings back the last accepted places over
        // whatever the field held.
        dlgnumfmt_set_field(dialog, DLGNUMFMT_PLACES, dlgnumfmt_places_of(g_dlgnumfmt.word));
      } else if (block->code != DLG_CODE_CLICKED) {
        // Changes not taken above, such as one in the places field while leading zeros are off, go
        // to the default handler and leave the word alone.
        break;
      }
      g_dlgnumfmt.word = dlgnumfmt_build(dialog);
      dlgnumfmt_show_example(dialog);
      return 0;
    }
    case DLG_MSG_CLOSING:
      if (block->control == DLG_ID_OK) {
        // Stored as the controls show it (bit 22 becomes bit 21).
        g_dlgnumfmt.word = dlgnumfmt_build(dialog);
        dlgnumfmt_store_word(g_dlgnumfmt.word);
      }
      break;
    default: break;
  }
  return dlg_default_handler(message, block, nullptr);
}
