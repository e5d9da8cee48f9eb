// The text-editing adapter's messages, each handed to the editor.
#include "graphics/pigedit.h"

#include <algorithm>
#include <cstring>

#include "text/ed.h"
#include "text/edformat.h"
#include "text/edlayout.h"
#include "text/edpack.h"
#include "text/edrec.h"
#include "text/edstyle.h"
#include "text/edutil.h"
#include "text/edfield.h"
#include "graphics/font.h"
#include "graphics/txtstyle.h"
#include "script/embed.h"

namespace {

// The rects a new edit record starts with, until message 20 gives its own:
// a page of the presentation window, the layout unbounded below.
constexpr Rect kDefaultDisplay{0, 0, 640, 480};
// The sides are inset just as set_rects insets them, so a new record has the same margins as one
// given its rects by message.
constexpr Rect kDefaultLayout{PIGEDIT_LAYOUT_INSET, 0, 640 - PIGEDIT_LAYOUT_INSET, 32000};

// The file is the upper half of the id: 0x00030012 gives file 3.
int32_t style_file_of(NodeId icon) { return static_cast<int32_t>(icon >> 16); }

// Without a face only the size changes. A size in pixels is turned into points, and only then is
// the face name looked up for a replacement; a name with no mapping is used as given.
int32_t set_font(MemHandle editor, const PigEditFont* font) {
  if (!font) return 0;
  int32_t points = font->size;
  char mapped[64] = {};
  const char* face = font->face;
  if (font->pixels) {
    // Three quarters, rounded toward zero: 16 pixels make 12 points and 15 make 11. The product is
    // formed in 64 bits so that a large size does not overflow.
    points = static_cast<int32_t>(int64_t{font->size} * 3 / 4);
    if (face && font_map_name(face, mapped, sizeof mapped)) face = mapped;
  }
  if (face) ed_set_font_and_size(editor, face, points);
  else ed_set_text_size(editor, points);
  return 1;
}

// Measures in the style at the start of the selection, adding up single character widths. A length
// of 0 gives width 0 but still fills in ascent and descent. The tables lock and the fonts work on
// the locked record, so they are declared after it and released before it.
int32_t pigedit_measure(MemHandle editor, PigEditMeasure* m) {
  if (!m || (m->length > 0 && !m->text)) return 0;
  int32_t start = 0, end = 0;
  edutil_get_selection(editor, &start, &end);
  const int32_t style = edstyle_span_style_at(editor, start);
  EdLock record(editor);
  if (!record) return 0;
  EdTablesLock tables(record.get());
  EdFonts fonts(record.get());
  int64_t width = 0;
  // The cast keeps bytes from 128 up from becoming negative character codes.
  for (int32_t i = 0; i < m->length; ++i) width += fonts.char_width(style, static_cast<uint8_t>(m->text[i]));
  m->width = static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX));
  m->ascent = -fonts.ascent(style);
  m->descent = fonts.descent(style);
  return 1;
}

// The layout's bottom is read back and kept, so a new record stays 32000 deep however short the
// display rect is.
int32_t set_rects(MemHandle editor, const Rect* rect) {
  if (!rect) return 0;
  edutil_set_display_rect(editor, *rect);
  Rect layout{};
  edutil_get_layout_rect(editor, &layout);
  layout.left = rect->left + PIGEDIT_LAYOUT_INSET;
  layout.right = rect->right - PIGEDIT_LAYOUT_INSET;
  layout.top = rect->top;
  edutil_set_layout_rect(editor, layout);
  return 1;
}

// Values are updated before packing, so the block reflects what that update left in the editor. On
// failure both block and size are 0. The adapter keeps no copy of the handle; the block is the
// requester's from here on.
int32_t pack(PigEditAdapter* adapter, PigEditPack* request) {
  if (!request) return 0;
  if (!adapter->keep_embedded) embed_update_values(adapter->editor, adapter->icon, EMBED_SHOW_VALUES);
  request->size = 0;
  request->block = edpack_pack(adapter->editor, request->start, request->end, 0, &request->size);
  if (!request->block) request->size = 0;
  return request->block ? 1 : 0;
}

}  // namespace

// Leaves the adapter without an editor, so the create message has to come before any that works on
// text. An adapter still holding an editor needs the destroy message first, or its handle is lost.
void pigedit_init(PigEditAdapter* adapter, NodeId icon) {
  *adapter = PigEditAdapter{};
  adapter->icon = icon;
  adapter->capacity = PIGEDIT_CAPACITY;
  adapter->proc = pigedit_proc;
}

// The message decides what value and block mean, and block is cast without a check, so sender and
// case must agree on its type. The answer is 1 for done and 0 for refused or failed; results go
// back through block.
int32_t pigedit_proc(PigEditAdapter* adapter, int32_t message, int32_t value, void* block) {
  if (!adapter) return 0;
  MemHandle editor = adapter->editor;
  if (!editor && message != PIGEDIT_CREATE && message != PIGEDIT_IMPORT_FILE) return 0;
  switch (message) {
    case PIGEDIT_CREATE:
      // A second create replaces the editor and its text. If the new one cannot be made the handle
      // is 0, and later messages are refused by the test above.
      if (editor) ed_destroy(editor);
      adapter->editor = ed_create(kDefaultLayout, kDefaultDisplay, style_file_of(adapter->icon), 0);
      return adapter->editor ? 1 : 0;
    case PIGEDIT_INSERT_TEXT:
      if (value > 0 && !block) return 0;
      // Succeeds only when the full count went in; a shorter insert answers 0.
      return ed_insert_text(editor, static_cast<const uint8_t*>(block), value) == value ? 1 : 0;
    case PIGEDIT_DESTROY:
      ed_destroy(editor);
      // Clearing the handle makes the test at the top refuse whatever comes before the next
      // create.
      adapter->editor = 0;
      return 1;
    case PIGEDIT_SET_FONT:
      return set_font(editor, static_cast<const PigEditFont*>(block));
    case PIGEDIT_SET_STYLE_BITS:
      ed_set_text_style(editor, TXTSTYLE_CHAR_BITS, static_cast<uint32_t>(value));
      return 1;
    case PIGEDIT_SET_TEXT_COLOR:
      ed_set_text_colour(editor, static_cast<uint32_t>(value));
      return 1;
    case PIGEDIT_SET_BACKGROUND:
      ed_set_background_colour(editor, static_cast<uint32_t>(value));
      return 1;
    case PIGEDIT_SET_LINE_SPACING:
      // The editor keeps the same code: pixels below 0x7000, half lines above.
      ed_set_line_spacing(editor, value);
      return 1;
    case PIGEDIT_SET_ALIGNMENT:
      ed_set_alignment(editor, value);
      return 1;
    case PIGEDIT_SET_LEFT_INDENT:
      ed_set_left_indent(editor, value);
      return 1;
    case PIGEDIT_SET_RIGHT_INDENT:
      ed_set_right_indent(editor, value);
      return 1;
    case PIGEDIT_SET_FIRST_INDENT:
      ed_set_first_indent(editor, value);
      return 1;
    case PIGEDIT_SET_TABS:
      if (value > 0 && !block) return 0;
      ed_add_tab_stops(editor, value, static_cast<const int32_t*>(block));
      return 1;
    case PIGEDIT_SET_DRAW_MODE:
      ed_set_draw_mode(editor, value);
      return 1;
    case PIGEDIT_SET_NUMBER_FORMAT:
      ed_set_number_format(editor, static_cast<uint32_t>(value));
      return 1;
    case PIGEDIT_MEASURE:
      return pigedit_measure(editor, static_cast<PigEditMeasure*>(block));
    case PIGEDIT_MAKE_STYLE: {
      if (!block) return 0;
      // The style id is written to block even when it is 0 for failure, so the caller's variable
      // changes either way.
      const int32_t style = ed_capture_selection_style(editor, value == 0 ? 1 : 0);
      *static_cast<int32_t*>(block) = style;
      return style ? 1 : 0;
    }
    case PIGEDIT_APPLY_STYLE:
      // The editor answers 0 for success here, hence the reversal.
      return edstyle_apply_to_selection(editor, value) == 0 ? 1 : 0;
    case PIGEDIT_DELETE_STYLE:
      ed_free_style(editor, value);
      return 1;
    case PIGEDIT_SET_RECTS:
      return set_rects(editor, static_cast<const Rect*>(block));
    case PIGEDIT_PACK:
      return pack(adapter, static_cast<PigEditPack*>(block));
    case PIGEDIT_PAGE_BREAK:
      if (!block) return 0;
      *static_cast<int32_t*>(block) = edcalc_page_position(editor, value);
      return 1;
    case PIGEDIT_NOTHING:
      return 1;
    case PIGEDIT_IMPORT_FILE:
      // No reader of styled-text files is built yet.
      return 0;
    default:
      return 0;
  }
}
