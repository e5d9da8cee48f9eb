// The toolbox's attributes and their defaults; see tbattrib.h.
#include "flowline/tbattrib.h"

#include <cstddef>
#include <cstring>

#include "core/fgroup.h"
#include "core/ndworld.h"
#include "core/record.h"
#include "flowline/image.h"
#include "flowline/tbdo.h"
#include "flowline/tbgrid.h"
#include "flowline/tbwind.h"
#include "graphics/dmlist.h"
#include "graphics/txtstyle.h"
#include "model/node.h"

namespace {

// Reads and changes the drawing attributes of the selected objects and keeps the defaults in
// g_tbattrib_style and g_tbattrib_text_defaults. A query or change fills one AttributeSet and
// passes it to the selected shown objects in turn; for shapes, tbattrib_shape_message merges into
// it, records undo or copies from it. A change also copies its flagged values into the defaults,
// which are loaded from and saved to the piece's record. The overloads that take only text
// attributes work on a separate pair, g_tbattrib_text and its mask.
constexpr int32_t kTbattribPiece = 1;
constexpr int32_t kTbattribHeaderWord = 23;
constexpr uint16_t kTbattribField = 1;
constexpr uint16_t kTbattribGridField = 3;
constexpr uint16_t kTbattribSelectedShown = DISPOBJ_SELECTED | DISPOBJ_SHOWN;
constexpr uint32_t kTbattribSolidIndex = 6;

// Both structures are copied to and from the record as raw bytes, so a changed size or member
// position would misread defaults already stored. The style takes 48 bytes, which puts the face at
// 48 + 8 = 56 in the record.
static_assert(sizeof(GraphicStyle) + sizeof(TextAttributes) == TBATTRIB_RECORD_SIZE, "the stored defaults");
static_assert(offsetof(TextAttributes, number_format) == 4 && offsetof(TextAttributes, face) == 8 &&
                  offsetof(TextAttributes, size) == 40 && offsetof(TextAttributes, scrolling) == 46,
              "the stored text defaults");

GraphicStyle g_tbattrib_style{};
TextAttributes g_tbattrib_text_defaults{};

// A face name from outside: up to its first zero byte, at most 31 characters.
void tbattrib_copy_face(char* to, const char* from) {
  // The source need not end in a zero byte. Filling the whole rest with zeros ends the name and
  // leaves no old bytes behind it: "System" gives 6 characters and 26 zeros.
  const size_t n = strnlen(from, TEXT_ATTR_FACE_SIZE - 1);
  std::memcpy(to, from, n);
  std::memset(to + n, 0, TEXT_ATTR_FACE_SIZE - n);
}

RecordKey tbattrib_key(uint16_t number) { return ndworld_key(kTbattribPiece, number); }

// Sends a message with the set to every selected shown object of the
// edited list, bottom first; the count of objects reached. A query stops
// once nothing is wanted.
int32_t tbattrib_send_selected(uint32_t message, AttributeSet* set, bool query) {
  DisplayList* list = tbwind_object_list();
  if (!list || !dmlist_lock(list)) return 0;
  int32_t reached = 0;
  for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
    if (query && !set->wanted) break;
    DisplayObject* o = dispobj_of(m);
    if ((o->flags & kTbattribSelectedShown) != kTbattribSelectedShown) continue;
    DisplayMessageBlock block{};
    block.pointer = set;
    block.recorder = tbdo_record;
    // For shapes this message only records the present values, and the one sent below overwrites
    // them; in the other order undo would record the new values as the old.
    if (!query && !(set->wanted & TBATTRIB_NO_UNDO)) dispobj_send(o, DM_APPLY_ATTRIBUTES, &block);
    dispobj_send(o, message, &block);
    ++reached;
  }
  dmlist_unlock(list);
  return reached;
}

}  // namespace

void tbattrib_init_defaults() {
  g_tbattrib_style = GraphicStyle{};
  g_tbattrib_style.mode = 4;
  g_tbattrib_style.fill_back_color = 0xFFFFFF;
  g_tbattrib_style.line_on = 1;
  g_tbattrib_style.pen_width = 1;
  g_tbattrib_style.pen_height = 1;
  g_tbattrib_style.line_back_color = 0xFFFFFF;
  g_tbattrib_text_defaults = TextAttributes{};
  g_tbattrib_text_defaults.number_format = 0x8802;
  tbattrib_copy_face(g_tbattrib_text_defaults.face, "System");
  g_tbattrib_text_defaults.size = 10;
  g_tbattrib_text_defaults.frame = 1;
}

void tbattrib_defaults_from_style(int32_t file) {
  constexpr int32_t kDefaultStyle = 1;
  if (!txtstyle_is_valid_style(kDefaultStyle, file)) return;
  char face[TEXT_ATTR_FACE_SIZE] = {};
  txtstyle_get_font_name(kDefaultStyle, file, face, sizeof face);
  tbattrib_copy_face(g_tbattrib_text_defaults.face, face);
  g_tbattrib_text_defaults.size = static_cast<int16_t>(txtstyle_get_size(kDefaultStyle, file));
  g_tbattrib_text_defaults.style = static_cast<int16_t>(txtstyle_get_char_style(kDefaultStyle, file));
  g_tbattrib_text_defaults.number_format = static_cast<int32_t>(txtstyle_get_number_format(kDefaultStyle, file));
}

void tbattrib_load_defaults() {
  tbattrib_init_defaults();
  if (!ndworld_is_open(kTbattribPiece)) return;
  const uint16_t number = ndworld_get_slot(kTbattribPiece, kTbattribHeaderWord);
  if (number) {
    const RecordKey key = tbattrib_key(number);
    uint8_t stored[TBATTRIB_RECORD_SIZE] = {};
    // The stored size and the bytes read must both be exactly 96; otherwise the initial defaults
    // set above stay in force.
    if (fg_get_size(key, kTbattribField) == TBATTRIB_RECORD_SIZE &&
        fg_get_block(key, kTbattribField, stored, sizeof stored) == TBATTRIB_RECORD_SIZE) {
      std::memcpy(&g_tbattrib_style, stored, sizeof g_tbattrib_style);
      std::memcpy(&g_tbattrib_text_defaults, stored + sizeof g_tbattrib_style, sizeof g_tbattrib_text_defaults);
      // A separate buffer, because tbattrib_copy_face uses memcpy, whose source and target must
      // not overlap.
      char face[TEXT_ATTR_FACE_SIZE];
      std::memcpy(face, g_tbattrib_text_defaults.face, sizeof face);
      tbattrib_copy_face(g_tbattrib_text_defaults.face, face);
    }
  }
  // Runs after the stored record is read, so a valid style 1 wins for face, size, character style
  // and number format, while alignment, frame and scrolling stay as the record gave them.
  tbattrib_defaults_from_style(kTbattribPiece);
  int16_t grid = 0;
  // Read independently of field 1, so the grid flag counts even when the stored defaults were
  // rejected.
  if (number && fg_get_block(tbattrib_key(number), kTbattribGridField, &grid, sizeof grid) == sizeof grid) {
    tbgrid_set_show_grid(grid);
  } else {
    tbgrid_set_show_grid(0);
  }
}

void tbattrib_save_defaults() {
  if (!ndworld_is_open(kTbattribPiece)) return;
  uint16_t number = ndworld_get_slot(kTbattribPiece, kTbattribHeaderWord);
  if (!number) {
    // The new number goes into the header so that a later load or save finds the same record; with
    // 0 nothing is stored.
    number = record_new_id(tbattrib_key(2));
    if (!number) return;
    ndworld_set_slot(kTbattribPiece, kTbattribHeaderWord, number);
  }
  uint8_t stored[TBATTRIB_RECORD_SIZE] = {};
  std::memcpy(stored, &g_tbattrib_style, sizeof g_tbattrib_style);
  TextAttributes text = g_tbattrib_text_defaults;
  tbattrib_copy_face(text.face, g_tbattrib_text_defaults.face);
  std::memcpy(stored + sizeof g_tbattrib_style, &text, sizeof text);
  std::memset(stored + sizeof g_tbattrib_style + 2, 0, 2);  // the alignment's padding
  const RecordKey key = tbattrib_key(number);
  fg_put_block(key, kTbattribField, stored, sizeof stored);
  const int16_t grid = static_cast<int16_t>(tbgrid_is_grid_shown());
  fg_put_block(key, kTbattribGridField, &grid, sizeof grid);
}

void tbattrib_get_defaults(GraphicStyle* style, TextAttributes* text) {
  if (style) *style = g_tbattrib_style;
  if (text) *text = g_tbattrib_text_defaults;
}

uint32_t tbattrib_get_attributes(uint32_t flags, GraphicStyle* style, TextAttributes* text, OleObjectSettings* ole) {
  tbattrib_get_defaults(style, text);
  if (!tbwind_is_toolbox_open()) return flags;
  AttributeSet set{};
  set.wanted = set.first_seen = flags;
  set.style = style ? *style : g_tbattrib_style;
  set.text = text ? *text : g_tbattrib_text_defaults;
  if (ole) set.ole = *ole;
  tbattrib_send_selected(DM_GET_ATTRIBUTES, &set, true);
  if (style) *style = set.style;
  if (text) *text = set.text;
  if (ole) *ole = set.ole;
  // A bit missing from the result means that the objects differ or that one of them ruled the
  // attribute out. The member may then hold the first object's value, so callers must test the bit
  // before using it.
  return set.wanted;
}

void tbattrib_set_attributes(uint32_t flags, const GraphicStyle* style, const TextAttributes* text,
                             const OleObjectSettings* ole) {
  AttributeSet set{};
  set.wanted = flags;
  // A null style or text is filled from the defaults, so a flag set for it applies the present
  // default to the selection.
  set.style = style ? *style : g_tbattrib_style;
  set.text = text ? *text : g_tbattrib_text_defaults;
  if (ole) set.ole = *ole;
  // With no object reached, nothing is marked as changed and no undo step is closed, yet the
  // defaults below still change.
  if (tbwind_is_toolbox_open() && tbattrib_send_selected(DM_ATTRIBUTES_APPLIED, &set, false)) {
    node_mark_changed(tbwind_edit_icon());
    image_mark_modified();
    if (!(flags & TBATTRIB_NO_UNDO)) tbdo_end_step(0);
  }
  tbattrib_copy_flagged(flags, &set, &g_tbattrib_style, &g_tbattrib_text_defaults, nullptr);
}

void tbattrib_record_for_undo(uint32_t flags) {
  AttributeSet set{};
  set.wanted = flags;
  DisplayList* list = tbwind_object_list();
  if (list && dmlist_lock(list)) {
    for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
      DisplayObject* o = dispobj_of(m);
      if ((o->flags & kTbattribSelectedShown) != kTbattribSelectedShown) continue;
      DisplayMessageBlock block{};
      block.pointer = &set;
      block.recorder = tbdo_record;
      // Only the recording message is sent; DM_ATTRIBUTES_APPLIED, which tbattrib_set_attributes
      // sends after it, is left out so that shapes keep their values.
      dispobj_send(o, DM_APPLY_ATTRIBUTES, &block);
    }
    dmlist_unlock(list);
  }
  tbdo_end_step(0);
}

void tbattrib_set_colour(uint32_t colour, int32_t which) {
  GraphicStyle style{};
  if (which == 0) {
    style.line_color = colour;
    tbattrib_set_attributes(TBATTRIB_LINE_COLOR, &style, nullptr, nullptr);
    return;
  }
  uint32_t extra = 0;
  const uint32_t fill = tbattrib_get_attributes(TBATTRIB_FILL_ON | TBATTRIB_FILL_PATTERN, &style, nullptr, nullptr);
  // The fill is switched on only when the objects asked agree that it is off. With mixed fills, or
  // a line among the objects, the TBATTRIB_FILL_ON bit is gone and just the colour is set. After a
  // switch the colour travels with TBATTRIB_NO_UNDO, so the call closes one undo step, the fill's.
  if ((fill & TBATTRIB_FILL_ON) && !style.fill_on) {
    style.fill_on = 1;
    style.reserved = kTbattribSolidIndex;
    std::memcpy(style.fill_pattern, GFXUTIL_PATTERN_SOLID, sizeof style.fill_pattern);
    tbattrib_set_attributes(TBATTRIB_FILL_ON | TBATTRIB_FILL_PATTERN, &style, nullptr, nullptr);
    extra = TBATTRIB_NO_UNDO;
  }
  if (which == 1) {
    style.fill_color = colour;
    tbattrib_set_attributes(TBATTRIB_FILL_COLOR | extra, &style, nullptr, nullptr);
  } else {
    style.fill_back_color = colour;
    tbattrib_set_attributes(TBATTRIB_FILL_BACK | extra, &style, nullptr, nullptr);
  }
}

// ---- the object procedures' rules -----------------------------------------

void tbattrib_merge_value(AttributeSet* set, uint32_t bit, void* member, const void* value, uint32_t size) {
  if (!(set->wanted & bit)) return;
  // A bit in first_seen means that no object has answered for it yet. With the values 1, 1, 2, the
  // first is copied and clears that bit, the second matches, and the third differs and clears the
  // wanted bit, so later objects skip the attribute.
  if (set->first_seen & bit) {
    std::memcpy(member, value, size);
    set->first_seen &= ~bit;
  } else if (std::memcmp(member, value, size) != 0) {
    set->wanted &= ~bit;
  }
}

void tbattrib_copy_flagged(uint32_t flags, const AttributeSet* set, GraphicStyle* style, TextAttributes* text,
                           OleObjectSettings* ole) {
  const GraphicStyle& s = set->style;
  if (style) {
    if (flags & TBATTRIB_MODE) style->mode = s.mode;
    if (flags & TBATTRIB_LINE_COLOR) style->line_color = s.line_color;
    if (flags & TBATTRIB_FILL_BACK) style->fill_back_color = s.fill_back_color;
    if (flags & TBATTRIB_ARROWS) style->arrows = s.arrows;
    if (flags & TBATTRIB_PEN) {
      style->pen_width = s.pen_width;
      style->pen_height = s.pen_height;
    }
    if (flags & TBATTRIB_LINE_PATTERN) std::memcpy(style->line_pattern, s.line_pattern, sizeof s.line_pattern);
    if (flags & TBATTRIB_LINE_BACK) style->line_back_color = s.line_back_color;
    if (flags & TBATTRIB_FILL_ON) style->fill_on = s.fill_on;
    if (flags & TBATTRIB_FILL_PATTERN) {
      style->reserved = s.reserved;
      std::memcpy(style->fill_pattern, s.fill_pattern, sizeof s.fill_pattern);
    }
    if (flags & TBATTRIB_FILL_COLOR) style->fill_color = s.fill_color;
  }
  if (text) {
    const TextAttributes& t = set->text;
    const uint32_t styles = flags & TEXT_ATTR_STYLES;
    // A style's flag bit sits at the same place as its bit in the value, so unflagged styles
    // survive. With styles = 3, a value of 1 in the set and 6 in the target, the result is (1 & 3)
    // | (6 & ~3) = 5.
    text->style = static_cast<int16_t>((static_cast<uint32_t>(t.style) & styles) |
                                       (static_cast<uint32_t>(text->style) & ~styles));
    if (flags & TEXT_ATTR_FACE) tbattrib_copy_face(text->face, t.face);
    if (flags & TEXT_ATTR_SIZE) text->size = t.size;
    if (flags & TEXT_ATTR_SCROLLING) text->scrolling = t.scrolling;
    if (flags & TEXT_ATTR_ALIGNMENT) text->alignment = t.alignment;
    if (flags & TBATTRIB_NUMBER_FORMAT) text->number_format = t.number_format;
    if (flags & TBATTRIB_FRAME) text->frame = t.frame;
  }
  if (ole && (flags & TBATTRIB_OLE)) *ole = set->ole;
}

void tbattrib_record_undo(int32_t id, uint32_t flags, const GraphicStyle* style, const TextAttributes* text,
                          const OleObjectSettings* ole) {
  uint8_t data[sizeof(int32_t) + sizeof(uint32_t) + sizeof(GraphicStyle) + sizeof(TextAttributes) +
               sizeof(OleObjectSettings)] = {};
  // The layout is fixed: id at 0, flags at 4, style at 8, text at 56 and the OLE settings at 104,
  // 116 bytes in all. A null part keeps its place as zeros, so what follows doesn't shift.
  uint8_t* at = data;
  std::memcpy(at, &id, sizeof id);
  at += sizeof id;
  std::memcpy(at, &flags, sizeof flags);
  at += sizeof flags;
  if (style) std::memcpy(at, style, sizeof *style);
  at += sizeof(GraphicStyle);
  if (text) std::memcpy(at, text, sizeof *text);
  at += sizeof(TextAttributes);
  if (ole) std::memcpy(at, ole, sizeof *ole);
  tbdo_record(3, data, static_cast<int32_t>(sizeof data));
}

void tbattrib_merge_shape(AttributeSet* set, const GraphicStyle& style, bool line) {
  // A shape that answers clears this bit, so if it survives a query, no shape was among the
  // objects asked.
  set->wanted &= ~TBATTRIB_NO_SHAPE;
  GraphicStyle& s = set->style;
  tbattrib_merge_value(set, TBATTRIB_MODE, &s.mode, &style.mode, sizeof s.mode);
  if (line) {
    set->wanted &= ~TBATTRIB_FILL_ON;
    // Width and height are adjacent members compared as one value: 1 x 1 and 1 x 2 count as
    // different.
    tbattrib_merge_value(set, TBATTRIB_PEN, &s.pen_width, &style.pen_width, 2 * sizeof s.pen_width);
    tbattrib_merge_value(set, TBATTRIB_ARROWS, &s.arrows, &style.arrows, sizeof s.arrows);
    tbattrib_merge_value(set, TBATTRIB_LINE_COLOR, &s.line_color, &style.line_color, sizeof s.line_color);
    return;
  }
  tbattrib_merge_value(set, TBATTRIB_FILL_ON, &s.fill_on, &style.fill_on, sizeof s.fill_on);
  // The pattern is reported only while the shapes so far are all filled; one unfilled shape drops
  // the bit for good. The test also needs TBATTRIB_FILL_ON to be wanted, so a query for the
  // pattern must ask for both, as tbattrib_set_colour does.
  if ((set->wanted & TBATTRIB_FILL_ON) && style.fill_on) {
    tbattrib_merge_value(set, TBATTRIB_FILL_PATTERN, s.fill_pattern, style.fill_pattern, sizeof s.fill_pattern);
  } else {
    set->wanted &= ~TBATTRIB_FILL_PATTERN;
  }
  tbattrib_merge_value(set, TBATTRIB_LINE_PATTERN, s.line_pattern, style.line_pattern, sizeof s.line_pattern);
  tbattrib_merge_value(set, TBATTRIB_PEN, &s.pen_width, &style.pen_width, 2 * sizeof s.pen_width);
  tbattrib_merge_value(set, TBATTRIB_LINE_COLOR, &s.line_color, &style.line_color, sizeof s.line_color);
  tbattrib_merge_value(set, TBATTRIB_LINE_BACK, &s.line_back_color, &style.line_back_color, sizeof s.line_back_color);
  tbattrib_merge_value(set, TBATTRIB_FILL_COLOR, &s.fill_color, &style.fill_color, sizeof s.fill_color);
  tbattrib_merge_value(set, TBATTRIB_FILL_BACK, &s.fill_back_color, &style.fill_back_color, sizeof s.fill_back_color);
}

void tbattrib_apply_shape(const AttributeSet* set, GraphicStyle* style, bool line) {
  // Flags foreign to the kind are dropped: arrows don't reach a rectangle, nor a fill colour a
  // line.
  const uint32_t flags = set->wanted & (line ? TBATTRIB_LINE_BITS : TBATTRIB_SHAPE_BITS);
  if (!line) {
    tbattrib_copy_flagged(flags, set, style, nullptr, nullptr);
    return;
  }
  // The set goes on to other objects, so the correction is made in a copy. One negative dimension
  // makes both 0: a pen of -1 x 3 is applied as 0 x 0.
  AttributeSet applied = *set;
  if (applied.style.pen_width < 0 || applied.style.pen_height < 0) applied.style.pen_width = applied.style.pen_height = 0;
  tbattrib_copy_flagged(flags, &applied, style, nullptr, nullptr);
}

// ---- the text attributes of the selection's text ------------------------

namespace {
TextAttributes g_tbattrib_text = {};
uint32_t g_tbattrib_text_mask = 0;
}  // namespace

// *out is filled whatever the mask; only the bits in the result tell which members count.
uint32_t tbattrib_get_attributes(TextAttributes* out, uint32_t request) {
  *out = g_tbattrib_text;
  return g_tbattrib_text_mask & request;
}

void tbattrib_set_attributes(const TextAttributes* attributes, uint32_t mask) {
  if (!g_tbattrib_text_mask) return;
  if (mask & TEXT_ATTR_FACE) std::memcpy(g_tbattrib_text.face, attributes->face, sizeof g_tbattrib_text.face);
  if (mask & TEXT_ATTR_SIZE) g_tbattrib_text.size = attributes->size;
  if (mask & TEXT_ATTR_STYLES) g_tbattrib_text.style = attributes->style;
  if (mask & TEXT_ATTR_SCROLLING) g_tbattrib_text.scrolling = attributes->scrolling;
  if (mask & TEXT_ATTR_ALIGNMENT) g_tbattrib_text.alignment = attributes->alignment;
  if (mask & TBATTRIB_NUMBER_FORMAT) g_tbattrib_text.number_format = attributes->number_format;
}

void tbattrib_set_selection_text(const TextAttributes* attributes, uint32_t mask) {
  g_tbattrib_text = attributes ? *attributes : TextAttributes{};
  g_tbattrib_text_mask = attributes ? mask : 0;
}

bool tbattrib_shape_message(DisplayObject* object, uint32_t message, DisplayMessageBlock* block, bool line) {
  if (message != DM_GET_ATTRIBUTES && message != DM_APPLY_ATTRIBUTES && message != DM_ATTRIBUTES_APPLIED) return false;
  // An object shorter than a graphic record has no complete style to read, so it is refused before
  // the cast below.
  if (!block || !block->pointer || object->size < static_cast<int16_t>(sizeof(ToolboxGraphicObject))) return false;
  auto* set = static_cast<AttributeSet*>(block->pointer);
  GraphicStyle* style = &reinterpret_cast<ToolboxGraphicObject*>(object)->style;
  switch (message) {
    case DM_GET_ATTRIBUTES:
      tbattrib_merge_shape(set, *style, line);
      break;
    case DM_APPLY_ATTRIBUTES:
      if (set->wanted & (line ? TBATTRIB_LINE_BITS : TBATTRIB_SHAPE_BITS)) {
        tbattrib_record_undo(object->id, set->wanted, style, nullptr, nullptr);
      }
      break;
    default:
      // Sent with the old style in place and again with the new, because a different pen or arrow
      // setting can change the area the object covers.
      dispobj_send(object, DM_ADD_ERASE, nullptr);
      tbattrib_apply_shape(set, style, line);
      dispobj_send(object, DM_ADD_ERASE, nullptr);
      break;
  }
  return true;
}
