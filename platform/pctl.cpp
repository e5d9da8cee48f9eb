// The standard controls' shared ground: registration, texts and blocks
// passed by number, fonts, notices and the drawing helpers.
#include "platform/pctl.h"

#include <algorithm>
#include <array>
#include <climits>
#include <map>

#include "platform/pblt.h"
#include "platform/pbrush.h"
#include "platform/pbutton.h"
#include "platform/pcombo.h"
#include "platform/pcp1252.h"
#include "platform/pdc.h"
#include "platform/pedit.h"
#include "platform/plistbox.h"
#include "platform/ppaint.h"
#include "platform/pscrollbar.h"
#include "platform/pstatic.h"
#include "platform/ptext.h"
#include "platform/pwin.h"

namespace {

// Texts passed by number: the last few stay readable, enough for a message
// sent while another is being handled.
constexpr size_t kPctlTextSlots = 16;

// A stored 0 stands for no font of its own. The entry goes away at MSG_NCDESTROY, so a later
// window with the same id does not start with an old font.
std::map<WindowId, GdiId> g_pctl_fonts;  // the fonts MSG_SETFONT gave

// Number 0 marks a slot not yet used, since numbering starts at 1. The text is a copy, so the
// sender's buffer need not outlive the call that made the number.
struct PctlTextSlot {
  int32_t number = 0;
  std::string text;
};
std::array<PctlTextSlot, kPctlTextSlots> g_pctl_texts;
// Runs from 1 to INT32_MAX and then back to 1, which leaves 0 free to mean "no text" and keeps
// negative numbers out.
int32_t g_pctl_next_text = 1;

// Blocks passed by number: the last few stay reachable, enough for a
// message sent while another is being handled.
constexpr size_t kPctlBlockSlots = 32;
// The kind is stored beside the pointer so that a number made for one type of block is not read
// back as another type.
enum class PctlBlockKind : uint8_t { kNone, kTextOut, kRect, kIndexes, kScrollInfo, kMessage, kDraw, kMeasure, kDelete };
// The slot does not own the block. The pointer is good while the sender's object lives, which is
// why senders release the number before that object goes out of scope.
struct PctlBlockSlot {
  int32_t number = 0;
  PctlBlockKind kind = PctlBlockKind::kNone;
  void* block = nullptr;
};
std::array<PctlBlockSlot, kPctlBlockSlots> g_pctl_blocks;
int32_t g_pctl_next_block = 1;

// Files the block under the next number and returns the number, or 0 for a null block. The slot is
// the number modulo 32: number 33 lands in slot 1 and replaces number 1, whose lookup then fails
// instead of finding the newer block.
int32_t pctl_block_param(PctlBlockKind kind, void* block) {
  if (!block) return 0;
  int32_t number = g_pctl_next_block;
  g_pctl_next_block = number == INT32_MAX ? 1 : number + 1;
  g_pctl_blocks[static_cast<size_t>(number) % kPctlBlockSlots] = {number, kind, block};
  return number;
}

// Null unless the slot still holds this very number with the same kind, so a released, overwritten
// or mistyped number finds nothing and callers must test the result.
void* pctl_block(PctlBlockKind kind, int32_t lparam) {
  if (lparam <= 0) return nullptr;
  const PctlBlockSlot& slot = g_pctl_blocks[static_cast<size_t>(lparam) % kPctlBlockSlots];
  return slot.number == lparam && slot.kind == kind ? slot.block : nullptr;
}

}  // namespace

// This pair and the ones below wrap the numbered slots for one type each. The static_cast back is
// valid because both halves of a pair name the same kind.
int32_t pctl_text_out_param(std::string* out) { return pctl_block_param(PctlBlockKind::kTextOut, out); }
std::string* pctl_text_out_block(int32_t lparam) {
  return static_cast<std::string*>(pctl_block(PctlBlockKind::kTextOut, lparam));
}
int32_t pctl_rect_param(PRect* rect) { return pctl_block_param(PctlBlockKind::kRect, rect); }
PRect* pctl_rect_block(int32_t lparam) { return static_cast<PRect*>(pctl_block(PctlBlockKind::kRect, lparam)); }
int32_t pctl_index_param(std::vector<int32_t>* indexes) { return pctl_block_param(PctlBlockKind::kIndexes, indexes); }
std::vector<int32_t>* pctl_index_block(int32_t lparam) {
  return static_cast<std::vector<int32_t>*>(pctl_block(PctlBlockKind::kIndexes, lparam));
}
int32_t pctl_scroll_info_param(PCtlScrollInfo* info) { return pctl_block_param(PctlBlockKind::kScrollInfo, info); }
PCtlScrollInfo* pctl_scroll_info_block(int32_t lparam) {
  return static_cast<PCtlScrollInfo*>(pctl_block(PctlBlockKind::kScrollInfo, lparam));
}
// The const is cast away just to fit the slot's void pointer; pctl_message_block gives it back on
// reading.
int32_t pctl_message_param(const PMessage* message) {
  return pctl_block_param(PctlBlockKind::kMessage, const_cast<PMessage*>(message));
}
const PMessage* pctl_message_block(int32_t lparam) {
  return static_cast<const PMessage*>(pctl_block(PctlBlockKind::kMessage, lparam));
}
int32_t pctl_draw_item_param(PCtlDrawItem* block) { return pctl_block_param(PctlBlockKind::kDraw, block); }
PCtlDrawItem* pctl_draw_item_block(int32_t lparam) {
  return static_cast<PCtlDrawItem*>(pctl_block(PctlBlockKind::kDraw, lparam));
}
int32_t pctl_measure_item_param(PCtlMeasureItem* block) { return pctl_block_param(PctlBlockKind::kMeasure, block); }
PCtlMeasureItem* pctl_measure_item_block(int32_t lparam) {
  return static_cast<PCtlMeasureItem*>(pctl_block(PctlBlockKind::kMeasure, lparam));
}
int32_t pctl_delete_item_param(PCtlDeleteItem* block) { return pctl_block_param(PctlBlockKind::kDelete, block); }
PCtlDeleteItem* pctl_delete_item_block(int32_t lparam) {
  return static_cast<PCtlDeleteItem*>(pctl_block(PctlBlockKind::kDelete, lparam));
}

// Clears the slot if it still belongs to this number. When number 33 has already taken slot 1,
// releasing number 1 leaves 33 in place.
void pctl_release_param(int32_t lparam) {
  if (lparam <= 0) return;
  PctlBlockSlot& slot = g_pctl_blocks[static_cast<size_t>(lparam) % kPctlBlockSlots];
  if (slot.number == lparam) slot = {};
}

GdiId pctl_font(WindowId window) {
  auto it = g_pctl_fonts.find(window);
  return it != g_pctl_fonts.end() && it->second != 0 ? it->second : ptext_stock_font(PTextStock::kDialog);
}

bool pctl_has_focus(WindowId window) { return pwin_get_focus() == window; }

// The id is cut to 16 bits so that a negative one cannot spill into the notice: id -1 becomes
// 0xFFFF. With id 5 and notice 0x0300 the wparam is 0x03000005. A control without a parent tells
// nobody.
void pctl_notify(WindowId control, uint32_t notice) {
  WindowId parent = pwin_get_parent(control);
  if (parent == 0) return;
  uint32_t id = static_cast<uint32_t>(pwin_get_id(control)) & 0xFFFF;
  pwin_send(parent, MSG_COMMAND, id | notice << 16, static_cast<int32_t>(control));
}

void pctl_repaint(WindowId window) {
  ppaint_invalidate_rect(window, nullptr, true);
  ppaint_update_window(window);
}

// Drawing is held from before the reset until the last row is in, so the list is not redrawn for
// each row.
void pctl_list_fill(WindowId list, const std::vector<std::string>& rows) {
  pwin_send(list, MSG_SETREDRAW, 0, 0);
  pwin_send(list, PCTL_LB_RESETCONTENT, 0, 0);
  for (const std::string& row : rows) {
    // The number is made just before its own send. Numbering all the rows first would lose the
    // early ones, as the 17th text overwrites the slot of the first.
    const int32_t text = pctl_text_param(row.c_str());
    pwin_send(list, PCTL_LB_ADDSTRING, 0, text);
  }
  pwin_send(list, MSG_SETREDRAW, 1, 0);
}

// Multiple and extended lists need their own path because PCTL_LB_GETCURSEL answers the caret
// there, not the selection.
std::vector<int32_t> pctl_list_selection(WindowId list) {
  if (pwin_get_style(list) & (PCTL_LBS_MULTIPLESEL | PCTL_LBS_EXTENDEDSEL)) {
    std::vector<int32_t> selected;
    const int32_t count = pwin_send(list, PCTL_LB_GETSELCOUNT, 0, 0);
    if (count <= 0) return {};
    // The list box fills the local vector through this number, so the number is released before
    // the vector is returned.
    const int32_t param = pctl_index_param(&selected);
    pwin_send(list, PCTL_LB_GETSELITEMS, static_cast<uint32_t>(count), param);
    pctl_release_param(param);
    return selected;
  }
  const int32_t at = pwin_send(list, PCTL_LB_GETCURSEL, 0, 0);
  return at >= 0 ? std::vector<int32_t>{at} : std::vector<int32_t>{};
}

// The list box and the combo box use different message numbers for the same questions, so the
// window's class decides which set is sent. A negative count gives an empty text.
std::string pctl_list_rows_text(WindowId list) {
  const bool combo = pcp1252_equal_nocase(pwin_get_class(list), "combobox");
  const int32_t count = pwin_send(list, combo ? PCTL_CB_GETCOUNT : PCTL_LB_GETCOUNT, 0, 0);
  std::string lines;
  for (int32_t i = 0; i < count; ++i) {
    // A fresh row each time, so an entry whose text is not delivered adds an empty line instead of
    // repeating the one before.
    std::string row;
    const int32_t param = pctl_text_out_param(&row);
    pwin_send(list, combo ? PCTL_CB_GETLBTEXT : PCTL_LB_GETTEXT, static_cast<uint32_t>(i), param);
    pctl_release_param(param);
    lines += (i ? "\n" : "") + row;
  }
  return lines;
}

// Walks outwards from the control. Among A (marked), B, C and D (marked), asking for C steps back
// to A and forward to D, giving A, B, C. A control that its parent does not list is a group by
// itself.
std::vector<WindowId> pctl_group_of(WindowId control) {
  const std::vector<WindowId> siblings = pwin_children(pwin_get_parent(control));
  auto at = std::find(siblings.begin(), siblings.end(), control);
  if (at == siblings.end()) return {control};
  auto starts_group = [](WindowId w) { return (pwin_get_style(w) & PCTL_WS_GROUP) != 0; };
  auto first = at;
  while (first != siblings.begin() && !starts_group(*first)) --first;
  // Starts after the control, so that its own group mark does not end the group at once.
  auto last = at + 1;
  while (last != siblings.end() && !starts_group(*last)) ++last;
  return {first, last};
}

// The font is selected, not owned: the destructor deletes the device context alone, and the font
// must stay alive as long as the measure is used.
PctlMeasure::PctlMeasure(GdiId font) : dc_(pdc_create_memory(0)) { ptext_select_font(dc_, font); }
PctlMeasure::~PctlMeasure() { pdc_delete(dc_); }

// A count past the end is cut to what is left of the text. The test on start comes first, since
// the unsigned subtraction would wrap for a start beyond the end.
int32_t PctlMeasure::width(const std::string& text, size_t start, size_t count) const {
  if (count == 0 || start >= text.size()) return 0;
  count = std::min(count, text.size() - start);
  int32_t w = 0;
  int32_t h = 0;
  ptext_get_extent(dc_, text.data() + start, static_cast<int32_t>(count), &w, &h);
  return w;
}

int32_t PctlMeasure::height() const {
  PTextMetrics tm{};
  ptext_get_metrics(dc_, &tm);
  return tm.height;
}

// Right and bottom lie outside the filled area. An empty or inverted rectangle draws nothing, so
// callers may pass the result of their arithmetic unchecked.
void pctl_fill(GdiId dc, const PRect& r, ColorRef color) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  GdiId brush = pbrush_create_solid(color);
  pblt_fill_rect(dc, r, brush);
  pgdi_delete_object(brush);
}

// The top and left strips stop one pixel short, which gives the top-right and bottom-left corners
// to the second colour. For a 10 by 10 rectangle at 0 the top strip covers x 0 to 8, and the right
// strip covers x 9 from y 0 to 9.
void pctl_frame(GdiId dc, const PRect& r, ColorRef top_left, ColorRef bottom_right) {
  pctl_fill(dc, {r.left, r.top, r.right - 1, r.top + 1}, top_left);
  pctl_fill(dc, {r.left, r.top, r.left + 1, r.bottom - 1}, top_left);
  pctl_fill(dc, {r.left, r.bottom - 1, r.right, r.bottom}, bottom_right);
  pctl_fill(dc, {r.right - 1, r.top, r.right, r.bottom}, bottom_right);
}

// The table holds the top of each column. The columns run from x + 3 to x + 9, and the lowest one
// covers y + 7 to y + 9.
void pctl_check_mark(GdiId dc, int32_t x, int32_t y, ColorRef color) {
  static constexpr int32_t kPctlMarkTops[7] = {5, 6, 7, 6, 5, 4, 3};
  for (int32_t i = 0; i < 7; ++i) {
    pctl_fill(dc, {x + 3 + i, y + kPctlMarkTops[i], x + 4 + i, y + kPctlMarkTops[i] + 3}, color);
  }
}

// A rectangle too small for the inset comes out inverted, which pctl_fill ignores. A negative
// amount grows it.
PRect pctl_inset(const PRect& r, int32_t by) { return {r.left + by, r.top + by, r.right - by, r.bottom - by}; }

// Inverting twice restores the pixels, so the sides start one row down and are h - 2 tall:
// otherwise the corners would be inverted by both strips and vanish.
void pctl_focus_rect(GdiId dc, const PRect& r) {
  if (r.right - r.left < 2 || r.bottom - r.top < 2) return;
  static constexpr uint8_t kPctlDots[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  GdiId brush = pbrush_create_pattern_bytes(kPctlDots);
  GdiId old_brush = pdc_select_brush(dc, brush);
  ColorRef old_text = pdc_set_text_color(dc, 0x000000);  // 0 bits: black, left alone
  ColorRef old_back = pdc_set_bk_color(dc, 0xFFFFFF);    // 1 bits: white, inverting
  int32_t w = r.right - r.left;
  int32_t h = r.bottom - r.top;
  pblt_patblt(dc, r.left, r.top, w, 1, PBLT_PATINVERT);
  pblt_patblt(dc, r.left, r.bottom - 1, w, 1, PBLT_PATINVERT);
  pblt_patblt(dc, r.left, r.top + 1, 1, h - 2, PBLT_PATINVERT);
  pblt_patblt(dc, r.right - 1, r.top + 1, 1, h - 2, PBLT_PATINVERT);
  // Puts back the caller's colours and brush; the pattern brush must be out of the device context
  // before it is deleted.
  pdc_set_text_color(dc, old_text);
  pdc_set_bk_color(dc, old_back);
  pdc_select_brush(dc, old_brush);
  pgdi_delete_object(brush);
}

// "Save &As" gives the text "Save As" with mnemonic 5, and "A&&B" gives "A&B" with none. The first
// marked character wins; later single '&' signs are dropped without effect, as is one at the very
// end.
PctlLabel pctl_label(const std::string& raw) {
  PctlLabel out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '&') {
      if (i + 1 >= raw.size()) break;
      ++i;
      if (raw[i] != '&' && out.mnemonic < 0) out.mnemonic = static_cast<int32_t>(out.text.size());
    }
    out.text += raw[i];
  }
  return out;
}

bool pctl_has_mnemonic(const PctlLabel& label, uint8_t character) {
  if (label.mnemonic < 0 || static_cast<size_t>(label.mnemonic) >= label.text.size()) return false;
  const auto shown = static_cast<unsigned char>(label.text[static_cast<size_t>(label.mnemonic)]);
  return pcp1252_lower(shown) == pcp1252_lower(character);
}

// Leaves the text colour set in dc. The measure must hold the same font as dc, because the
// underline's place across comes from the measure and its height from dc's metrics.
void pctl_draw_label_part(GdiId dc, const PctlMeasure& m, const PctlLabel& label, size_t start, size_t count,
                          int32_t x, int32_t y, ColorRef color) {
  if (count == 0) return;
  pdc_set_text_color(dc, color);
  ptext_out(dc, x, y, label.text.data() + start, static_cast<int32_t>(count));
  if (label.mnemonic < 0) return;
  size_t at = static_cast<size_t>(label.mnemonic);
  // The mnemonic lies in another part of the label, such as another wrapped line, whose own call
  // underlines it.
  if (at < start || at >= start + count) return;
  PTextMetrics tm{};
  ptext_get_metrics(dc, &tm);
  // The text before the mnemonic within this part gives the left edge, so a mnemonic at start is
  // underlined from x itself.
  int32_t left = x + m.width(label.text, start, at - start);
  int32_t right = left + m.width(label.text, at, 1);
  pctl_fill(dc, {left, y + tm.ascent + 1, right, y + tm.ascent + 2}, color);
}

// Returns offsets into the text, not copies. If "one two" fits and "one two three" does not, the
// lines are {0, 7} and {8, 5}: the spaces at a break belong to neither line. Empty text gives one
// empty line, and a final line break adds an empty line after it.
std::vector<PctlLine> pctl_wrap(const PctlMeasure& m, const std::string& text, int32_t width) {
  std::vector<PctlLine> lines;
  size_t pos = 0;
  for (;;) {
    size_t paragraph_end = text.find('\n', pos);
    if (paragraph_end == std::string::npos) paragraph_end = text.size();
    size_t end = paragraph_end;
    // Takes the '\r' of a "\r\n" out of the line, so it is neither measured nor drawn.
    if (end > pos && text[end - 1] == '\r') --end;
    size_t start = pos;
    for (;;) {
      size_t fit = start;   // the end of what goes on this line
      size_t next = start;  // where the next line starts
      size_t i = start;
      while (i < end) {
        size_t word_end = i;
        while (word_end < end && text[word_end] != ' ') ++word_end;
        // Measures from the line's start, so the spaces between words count. The test on fit lets
        // a line's first word through whatever its width; without it an overlong word would give
        // empty lines forever.
        if (fit > start && m.width(text, start, word_end - start) > width) break;
        fit = word_end;
        i = word_end;
        while (i < end && text[i] == ' ') ++i;
        next = i;
      }
      lines.push_back({start, fit - start});
      if (next >= end) break;
      start = next;
    }
    if (paragraph_end >= text.size()) break;
    pos = paragraph_end + 1;
  }
  return lines;
}

// The right and bottom edges are outside: in an area 100 wide, x 99 is inside and x 100 is not.
bool pctl_inside(WindowId window, int32_t lparam) {
  PRect r{};
  pwin_get_client_rect(window, &r);
  int32_t x = pmsg_point_x(lparam);
  int32_t y = pmsg_point_y(lparam);
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The control procedures share these answers. False means the message was not handled here, with
// the answer left at 0; true with 0 is a real answer, as for MSG_CREATE.
bool pctl_common(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* answer) {
  *answer = 0;
  switch (message) {
    case MSG_CREATE:
      return true;
    case MSG_NCDESTROY:
      g_pctl_fonts.erase(window);
      *answer = pwin_default_proc(window, message, wparam, lparam);
      return true;
    case MSG_ERASEBKGND:  // the paint fills the whole client area
      *answer = 1;
      return true;
    case MSG_SETFONT:
      // A font of 0 is stored as it is and read by pctl_font as the dialog font. The lparam says
      // whether to repaint now.
      g_pctl_fonts[window] = static_cast<GdiId>(wparam);
      if (lparam != 0) pctl_repaint(window);
      return true;
    case MSG_GETFONT:
      *answer = static_cast<int32_t>(pctl_font(window));
      return true;
    case MSG_ENABLE:
      pctl_repaint(window);
      return true;
    case MSG_GETTEXTLENGTH:
      *answer = static_cast<int32_t>(pwin_get_text(window).size());
      return true;
    case MSG_GETTEXT: {
      // wparam: the room, counting the end mark (as a buffer's size);
      // lparam: a text block (pctl_text_out_param). Answer: the count copied.
      std::string* out = pctl_text_out_block(lparam);
      // A room of 0 must leave here, since wparam - 1 would wrap to a huge count and copy the
      // whole text. With room 4, "Hello" is copied as "Hel" and the answer is 3.
      if (!out || wparam == 0) return true;
      *out = pwin_get_text(window).substr(0, wparam - 1);
      *answer = static_cast<int32_t>(out->size());
      return true;
    }
    case MSG_SETTEXT: {
      // An lparam of 0 clears the text, while a number whose slot was reused leaves the text alone
      // and answers 0.
      const char* text = lparam == 0 ? "" : pctl_text_from_param(lparam);
      if (!text) return true;  // names no text: nothing to set
      pwin_set_text(window, text);
      pctl_repaint(window);
      *answer = 1;
      return true;
    }
    default:
      return false;
  }
}

void pctl_register_classes() {
  // Registering an existing name fails and changes nothing, so a second
  // call leaves the classes as they are.
  pwin_register_class({"STATIC", pstatic_proc, 0, PWIN_CURSOR_ARROW, 0, 0, 0, 0, 0});
  pwin_register_class({"BUTTON", pbutton_proc, PWIN_CLASS_DBLCLKS, PWIN_CURSOR_ARROW, 0, 0, 0, 0, 0});
  pwin_register_class({"EDIT", pedit_proc, PWIN_CLASS_DBLCLKS, PWIN_CURSOR_IBEAM, 0, 0, 0, 0, 0});
  pwin_register_class({"LISTBOX", plistbox_proc, PWIN_CLASS_DBLCLKS, PWIN_CURSOR_ARROW, 0, 0, 0, 0, 0});
  pwin_register_class({"COMBOBOX", pcombo_proc, PWIN_CLASS_DBLCLKS, PWIN_CURSOR_ARROW, 0, 0, 0, 0, 0});
  pwin_register_class({"SCROLLBAR", pscrollbar_proc, PWIN_CLASS_DBLCLKS, PWIN_CURSOR_ARROW, 0, 0, 0, 0, 0});
}

// Copies the text into the slot of its number modulo 16, so number 17 replaces number 1. Text
// numbers need no release; a slot is simply overwritten when its turn comes again.
int32_t pctl_text_param(const char* text) {
  if (!text) return 0;
  int32_t number = g_pctl_next_text;
  g_pctl_next_text = number == INT32_MAX ? 1 : number + 1;
  PctlTextSlot& slot = g_pctl_texts[static_cast<size_t>(number) % kPctlTextSlots];
  slot.number = number;
  slot.text = text;
  return number;
}

// The pointer leads into the slot and holds until the slot is reused, 16 texts later, so a
// receiver that keeps the text must copy it.
const char* pctl_text_from_param(int32_t lparam) {
  if (lparam <= 0) return nullptr;
  const PctlTextSlot& slot = g_pctl_texts[static_cast<size_t>(lparam) % kPctlTextSlots];
  return slot.number == lparam ? slot.text.c_str() : nullptr;
}

// Null counts as the empty text. The window is checked after the send because handling the message
// may have destroyed it, and a destroyed window also may answer 0.
void pctl_set_text(WindowId control, const char* text) {
  if (!text) text = "";
  // A window whose procedure does not take the text (answers 0) gets it as
  // its window text, as the default procedure would give it.
  if (pwin_send(control, MSG_SETTEXT, 0, pctl_text_param(text)) == 0 && pwin_is_window(control)) {
    pwin_set_text(control, text);
  }
}

std::string pctl_get_text(WindowId control) { return pwin_get_text(control); }
