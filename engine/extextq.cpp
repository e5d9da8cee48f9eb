// The text-entry field; see extextq.h.
#include "engine/extextq.h"

#include <iterator>

#include "core/nodeprop.h"
#include "script/ev_sfunc.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/curpiece.h"
#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/rmfmt.h"
#include "core/set.h"
#include "core/wbs.h"
#include "text/ed.h"
#include "text/edclip.h"
#include "text/edfield.h"
#include "text/edformat.h"
#include "text/edlayout.h"
#include "text/edpack.h"
#include "text/edrec.h"
#include "text/edutil.h"
#include "engine/exbrdata.h"
#include "engine/exeval.h"
#include "engine/exhotkey.h"
#include "engine/exjudge.h"
#include "engine/exkernel.h"
#include "engine/exkey.h"
#include "engine/exobj.h"
#include "engine/exques.h"
#include "engine/exprswin.h"
#include "engine/exseq.h"
#include "engine/extext.h"
#include "engine/exvar.h"
#include "engine/exwind.h"
#include "engine/hooks.h"
#include "engine/key.h"
#include "graphics/dispupd.h"
#include "graphics/dmlist.h"
#include "graphics/font.h"
#include "graphics/gfxutil.h"
#include "graphics/rlist.h"
#include "graphics/screen.h"
#include "graphics/sim.h"
#include "graphics/sym.h"
#include "model/bkptr.h"
#include "model/clib.h"
#include "model/node.h"
#include "model/ref.h"
#include "platform/pcp1252.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"
#include "script/eval.h"

namespace {

constexpr int32_t kExtextqReturn = 13;
constexpr int32_t kExtextqTab = 9;
constexpr int32_t kExtextqBackspace = 8;
// The layout rectangle of the field's editor is unbounded below.
constexpr int32_t kExtextqLayoutBottom = 32000;
// The temporary variable that extextq_fill_from_preset reads for text to start the entry with.
constexpr int16_t kExtextqPresetEntry = 8218;
// The low seven bits are the styles a style command may change. extextq_set_field_style passes the
// mask as well as the masked value, so styles outside it stay as they are in the text.
constexpr uint32_t kExtextqStyleMask = 0x7F;

// What a key message asked for once the sender lets go of the list.
constexpr int32_t kExtextqPublish = 1;
// Has to stay larger than kExtextqPublish: extextq_ask keeps the larger request, so a judgement
// already asked for is not lowered to a publish by a later character.
constexpr int32_t kExtextqJudge = 2;
// One request left behind by a key message. extextq_key and extextq_type fill it in while the
// field object is in use, and extextq_run_pending carries it out afterwards. An interaction of 0
// means nothing is waiting.
struct ExtextqPending {
  NodeId interaction = 0;
  int32_t action = 0;
};
ExtextqPending g_extextq_pending;

// The field's own data lies directly behind the text object's record. The cast checks nothing, so
// a caller must first know the object is long enough, through extextq_is_field or the size test at
// the top of extextq_field_proc.
ExtextqFieldData* extextq_data(DisplayObject* object) {
  return reinterpret_cast<ExtextqFieldData*>(dispobj_bytes(object) + TEXTOBJ_RECORD_SIZE);
}
MemHandle extextq_editor(DisplayObject* object) { return textobj_data(object)->editor; }

// Tests the size as well as the procedure, since extextq_data would otherwise reach past the end
// of a shorter record. The object must hold the text record, the field data and the engine tail.
bool extextq_is_field(DisplayObject* object) {
  const EngineObjectTail* tail = exobj_tail(object);
  return tail && object->size >= EXTEXTQ_RECORD_SIZE + EXOBJ_TAIL_SIZE &&
         dispobj_proc_of(tail->kind_proc) == extextq_field_proc;
}

// Runs f on the interaction's field with the presentation list locked.
template <typename F>
bool extextq_with(NodeId interaction, F f) {
  // The list has to be unlocked only when an object was found, and then even if it is no field,
  // which is why the unlock stands outside the test. The object pointer must not be kept after f
  // returns. The answer says that a field was there, not that f achieved anything.
  if (!interaction) return false;
  DisplayObject* object = exobj_find_object(interaction, EXOBJ_ROLE_ENTRY);
  if (!object) return false;
  const bool field = extextq_is_field(object);
  if (field) f(object);
  dmlist_unlock(dispobj_presentation_list());
  return field;
}

// Takes 64-bit values so that a caller can add two 32-bit coordinates first and clamp the sum
// afterwards without overflow.
int32_t extextq_clamp(int64_t value, int64_t low, int64_t high) {
  return static_cast<int32_t>(std::clamp(value, low, high));
}

// The file whose styles the field's text uses: the library icon's when the
// interaction is linked.
int32_t extextq_file(NodeId interaction) {
  const NodeId library = clib_get_library_icon(interaction);
  const int32_t world = ndworld_node_world(library ? library : interaction);
  // World 0 stands for no file here, so the first one is used instead.
  return world != 0 ? world : 1;
}

// The left and right edges are the field's, so lines wrap at its width, while the bottom is open.
// That lets ed_relayout report a text bottom lower than the field, which is what extextq_type and
// extextq_text_fits compare with the height limit.
Rect extextq_layout_of(const Rect& r) { return Rect{r.left, r.top, r.right, kExtextqLayoutBottom}; }

// Stores left, top, right and bottom as four 16-bit values. Clamping keeps an outlying coordinate
// on its own side: 40000 is stored as 32767, where plain truncation would make it -25536.
void extextq_store_rect(NodeId interaction, const Rect& r) {
  uint8_t bytes[8];
  rmfmt_put16(bytes, static_cast<uint16_t>(extextq_clamp(r.left, INT16_MIN, INT16_MAX)));
  rmfmt_put16(bytes + 2, static_cast<uint16_t>(extextq_clamp(r.top, INT16_MIN, INT16_MAX)));
  rmfmt_put16(bytes + 4, static_cast<uint16_t>(extextq_clamp(r.right, INT16_MIN, INT16_MAX)));
  rmfmt_put16(bytes + 6, static_cast<uint16_t>(extextq_clamp(r.bottom, INT16_MIN, INT16_MAX)));
  ndgroup_set_prop(interaction, NODE_PROP_INTERACTION_ENTRY_RECT, bytes, sizeof bytes);
}

// The field rectangle: the stored one (the default stored when absent),
// with the area expressions over it. Coordinates stay within 16 bits, as
// the stored rectangle holds them.
Rect extextq_compute_rect(NodeId interaction) {
  uint16_t length = 0;
  const uint8_t* stored = ndgroup_find_prop(interaction, NODE_PROP_INTERACTION_ENTRY_RECT, &length);
  Rect r = EXTEXTQ_DEFAULT_RECT;
  // A property shorter than the four values counts as absent and is overwritten with the default.
  // The casts to int16_t bring back the sign, so stored 0xFFF6 reads as -10.
  if (stored && length >= 8) {
    r = Rect{static_cast<int16_t>(rmfmt_get16(stored)), static_cast<int16_t>(rmfmt_get16(stored + 2)),
             static_cast<int16_t>(rmfmt_get16(stored + 4)), static_cast<int16_t>(rmfmt_get16(stored + 6))};
  } else {
    extextq_store_rect(interaction, r);
  }
  const int32_t left = extextq_clamp(exeval_get_integer(interaction, NODE_PROP_INTERACTION_AREA_LEFT, r.left), INT16_MIN, INT16_MAX);
  const int32_t top = extextq_clamp(exeval_get_integer(interaction, NODE_PROP_INTERACTION_AREA_LEFT + 1, r.top), INT16_MIN, INT16_MAX);
  // The third and fourth expressions give a width and a height, not a right and bottom edge. With
  // a stored rectangle from 100 to 300 and only the left expression set, to 20, the width stays
  // 200 and the field runs from 20 to 220. As all four values are clamped to 16 bits, the sums
  // below cannot overflow.
  int32_t width = extextq_clamp(exeval_get_integer(interaction, NODE_PROP_INTERACTION_AREA_LEFT + 2, r.right - r.left), INT16_MIN,
                                INT16_MAX);
  const int32_t height = extextq_clamp(exeval_get_integer(interaction, NODE_PROP_INTERACTION_AREA_LEFT + 3, r.bottom - r.top),
                                       INT16_MIN, INT16_MAX);
  width = std::max(width, EXTEXTQ_LEAST_WIDTH);
  return Rect{left, top, left + width, top + height};
}

// The area the field can paint: its bounds, the marker's room on the left when the marker is
// shown, and one pixel all round for the outline. That pixel is included even with the outline
// off, so switching the outline does not change the frame, but switching the marker does.
Rect extextq_frame(DisplayObject* object) {
  Rect r = object->bounds;
  if (extextq_data(object)->show_marker) r.left -= EXTEXTQ_MARKER_ROOM;
  return Rect{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
}

// Measures the font at the selection, not the tallest in the text, so callers that want the whole
// text measured select it first, as extextq_format does. Without an editor, or when the font gives
// no positive height, a fixed height is returned, so the result can be used as a divisor or
// minimum.
int32_t extextq_line_height(MemHandle editor) {
  if (!editor) return EXTEXTQ_NO_EDITOR_LINE_HEIGHT;
  CharFormat chars{};
  ed_get_selection_format(editor, &chars, nullptr, nullptr);
  // Ends the name within its array whatever the editor put there, because the font code reads it
  // as a C string.
  chars.face[sizeof chars.face - 1] = 0;
  FontSpec spec;
  font_init_spec(&spec);
  font_set_face_and_size(&spec, chars.face, chars.size);
  font_set_style(&spec, chars.style_bits);
  const int32_t height = font_get_line_height(&spec);
  return height > 0 ? height : EXTEXTQ_NO_EDITOR_LINE_HEIGHT;
}

// The action keys: the key text of property 10; none means Return.
MemHandle extextq_build_keys(NodeId interaction) {
  MemHandle set = set_new();
  if (!set) return 0;
  uint16_t length = 0;
  const uint8_t* stored = ndgroup_find_prop(interaction, NODE_PROP_INTERACTION_ACTION_KEYS, &length);
  std::string text;
  if (stored) {
    const void* zero = std::memchr(stored, 0, length);
    // The stored text may or may not end in a zero byte. It is cut at the first zero, or at the
    // property's length when there is none, so nothing past the property is read.
    text.assign(reinterpret_cast<const char*>(stored),
                zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - stored) : length);
  }
  std::vector<int32_t> keys;
  exhotkey_parse_keys(text, &keys);
  if (keys.empty()) keys.push_back(kExtextqReturn);
  for (int32_t key : keys) set_add_long(set, key);
  return set;
}

bool extextq_is_action_key(DisplayObject* object, int32_t code) {
  const MemHandle keys = extextq_data(object)->action_keys;
  if (!keys) return code == kExtextqReturn;
  // With EXHOTKEY_ANY_KEY in the set each code counts as an action key: extextq_key then asks for
  // judging at any key, and extextq_type turns down the characters.
  return set_contains_long(keys, code) || set_contains_long(keys, EXHOTKEY_ANY_KEY);
}

// Frees what the field holds beyond its text object; the editor is not touched. The handles are
// cleared so that a second call does nothing.
void extextq_free_handles(DisplayObject* object) {
  ExtextqFieldData* data = extextq_data(object);
  if (data->action_keys) set_free(data->action_keys);
  if (data->text_copy) pmem_free(data->text_copy);
  data->action_keys = 0;
  data->text_copy = 0;
}

void extextq_add_frame(DisplayObject* object, bool erase) {
  const Rect frame = extextq_frame(object);
  if (erase) dispobj_add_erase_rect(object, frame);
  else dispobj_add_redraw_rect(object, frame);
  dispobj_set_update_pending();
}

// The changed area of an edit goes to the redraw list, or to the erase
// list when the text is not drawn opaque.
void extextq_add_changed(DisplayObject* object, const Rect& changed) {
  if (rect_is_empty(changed)) return;
  // Text that is not opaque does not paint its own background, so the old characters would show
  // through unless what lies behind them is drawn again. Mode 0 is treated as opaque.
  const int32_t mode = edutil_get_draw_mode(extextq_editor(object));
  if (mode == ED_DRAW_OPAQUE || mode == 0) dispobj_add_redraw_rect(object, changed);
  else dispobj_add_erase_rect(object, changed);
  dispobj_set_update_pending();
}

// Message 11: at least 5 wide and a line and 2 pixels high.
void extextq_set_bounds(DisplayObject* object, Rect r) {
  ExtextqFieldData* data = extextq_data(object);
  if (int64_t{r.right} - r.left < EXTEXTQ_LEAST_WIDTH) r.right = extextq_clamp(int64_t{r.left} + EXTEXTQ_LEAST_WIDTH, INT32_MIN, INT32_MAX);
  const int64_t least = int64_t{data->line_height} + 2;
  if (int64_t{r.bottom} - r.top < least) r.bottom = extextq_clamp(r.top + least, INT32_MIN, INT32_MAX);
  object->bounds = r;
  object->extended_bounds = r;
  const MemHandle editor = extextq_editor(object);
  if (!editor) return;
  edutil_set_layout_rect(editor, extextq_layout_of(r));
  edutil_set_display_rect(editor, r);
  ed_relayout(editor, 0, nullptr, 0, 1, 0);
}

// The presentation window's drawing context for mouse and activation
// messages; 0 when there is none.
struct ExtextqDc {
  WindowId window = sim_get_window();
  GdiId dc = window ? screen_get_dc(window) : 0;
  ExtextqDc() = default;
  ExtextqDc(const ExtextqDc&) = delete;
  ExtextqDc& operator=(const ExtextqDc&) = delete;
  ~ExtextqDc() {
    if (dc) screen_release_dc(window, dc);
  }
};

int32_t extextq_draw(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  const int32_t answer = extext_text_proc(object, message, block);
  // The text is already drawn by the text procedure at this point; what follows adds the marker
  // and the outline, and only in the back and middle layers.
  if (!block || !block->dc || !(block->code & (DISPOBJ_BACK_LAYER | DISPOBJ_MIDDLE_LAYER))) return answer;
  const ExtextqFieldData* data = extextq_data(object);
  if (!data->show_marker && !data->outline) return answer;
  Rect frame = extextq_frame(object);
  const GdiId dc = block->dc;
  // The marker and outline lie outside the field's bounds, so they are clipped to the part of the
  // wider frame that is being redrawn. The region found here is put back afterwards, whether or
  // not anything was drawn, and then deleted, since this function owns it.
  const GdiId old_clip = pdc_get_clip_region(dc);
  if (rlist_select_clip_region(object->redraw_list, &frame, dc)) {
    const Rect field = object->bounds;
    if (data->show_marker) {
      sym_draw(dc, SYM_ENTRY_MARKER, 0x000000, field.left - EXTEXTQ_MARKER_ROOM / 2,
               field.top + data->line_height / 2);
    }
    if (data->outline) {
      GraphicStyle style{};
      gfxutil_init_style(&style);
      // Without a fill the rectangle leaves the text drawn before it visible.
      style.fill_on = 0;
      gfxutil_draw_rect(dc, style, field.left - 1, field.top - 1, field.right + 1, field.bottom + 1,
                        dispobj_get_background());
    }
  }
  pdc_select_clip_region(dc, old_clip);
  if (old_clip) pgdi_delete_object(old_clip);
  return answer;
}

int32_t extextq_hit(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  // A live field leaves the test to the text procedure. One that is not live, as while paused, can
  // be hit anywhere in its frame, marker and outline included. The right and bottom edges are
  // outside: with bounds from 100 to 200 and no marker, x from 99 to 200 hits and 201 does not.
  if (extextq_data(object)->live) return extext_text_proc(object, message, block);
  if (!block) return 0;
  const Rect frame = extextq_frame(object);
  if (block->x < frame.left || block->x >= frame.right || block->y < frame.top || block->y >= frame.bottom) return 0;
  block->pointer = object;
  block->object_id = object->id;
  return -1;
}

// A new editor holding the packed text, in place of the field's own: the
// text and selection as they were before an edit.
void extextq_restore(DisplayObject* object, MemHandle packed, int32_t size, int32_t start, int32_t end) {
  const MemHandle old = extextq_editor(object);
  const uint8_t* bytes = static_cast<const uint8_t*>(pmem_lock(packed));
  const MemHandle fresh =
      bytes ? edpack_unpack_new(bytes, size, ed_get_style_file(old), ed_get_host_window(old)) : 0;
  pmem_unlock(packed);
  if (!fresh) {
    // Without memory for the copy the character is at least taken out.
    ed_key_command(old, 0, kExtextqBackspace);
    return;
  }
  const int32_t active = edutil_is_active(old);
  ed_destroy(old);
  textobj_data(object)->editor = fresh;
  edutil_set_layout_rect(fresh, extextq_layout_of(object->bounds));
  edutil_set_display_rect(fresh, object->bounds);
  // A fresh editor has neither rectangles nor layout, so both come before the selection and the
  // active state are put back.
  ed_relayout(fresh, 0, nullptr, 0, 1, 0);
  ed_set_selection(fresh, 0, start, end);
  if (active) ed_set_active(fresh, 0, 1);
}

// Only notes the request; extextq_run_pending acts on it. Judging and publishing look the field up
// in the presentation list themselves, so they wait until the message has been dealt with.
void extextq_ask(NodeId interaction, int32_t action) {
  g_extextq_pending.interaction = interaction;
  g_extextq_pending.action = std::max(g_extextq_pending.interaction == interaction ? g_extextq_pending.action : 0,
                                      action);
}

// Typed text stops short of this: the field's bottom, or a line and a
// half below its top when that is lower.
int64_t extextq_height_limit(DisplayObject* object) {
  return std::max<int64_t>(object->bounds.bottom,
                           object->bounds.top + int64_t{extextq_data(object)->line_height} * 3 / 2);
}

// Message 103.
int32_t extextq_type(DisplayObject* object, DisplayMessageBlock* block) {
  ExtextqFieldData* data = extextq_data(object);
  const MemHandle editor = extextq_editor(object);
  if (!data->live || !editor || !block) return 0;
  const NodeId interaction = data->interaction;
  const int32_t limit = exeval_get_integer(interaction, NODE_PROP_INTERACTION_CHARACTER_LIMIT, EXTEXTQ_DEFAULT_LIMIT);
  int32_t c = block->x;
  // The range test comes first because the conversion works on a single byte.
  if (exbrdata_get_force_caps(interaction) && c >= 0 && c <= 0xFF) c = pcp1252_upper(static_cast<unsigned char>(c));
  if (c == kExtextqTab || extextq_is_action_key(object, c)) return 0;
  const int64_t height_limit = extextq_height_limit(object);
  int32_t start = 0, end = 0;
  edutil_get_selection(editor, &start, &end);
  // At the limit a mere caret takes no more characters. With a selection typing goes on, as the
  // new character takes the place of the selected ones.
  if (edutil_get_text_length(editor) >= limit && start == end) return 0;
  int32_t packed_size = 0;
  // Packed before the edit, together with the selection read above. Each way out below has to free
  // this copy.
  const MemHandle before = edpack_pack(editor, 0, ED_MAX_LENGTH, 0, &packed_size);
  if (!ed_type_char(editor, 0, c)) {
    if (before) pmem_free(before);
    return c == kExtextqBackspace ? 1 : 0;
  }
  Rect changed{};
  const int32_t bottom = ed_relayout(editor, 0, &changed, 0, 0, 0);
  if (bottom >= height_limit) {
    // The field never scrolls: the text and selection go back.
    if (before) extextq_restore(object, before, packed_size, start, end);
    else ed_key_command(editor, 0, kExtextqBackspace);
    if (before) pmem_free(before);
    return 0;
  }
  if (before) pmem_free(before);
  extextq_add_changed(object, changed);
  // The field's editor is asked for the new length. With automatic entry on and a limit of 1, the
  // first character already asks for judging; otherwise the new text is only published.
  const bool full = edutil_get_text_length(extextq_editor(object)) >= limit;
  extextq_ask(interaction, full && node_get_attr(interaction, NODE_ATTR_AUTO_ENTRY) ? kExtextqJudge : kExtextqPublish);
  return 1;
}

// Message 100.
int32_t extextq_key(DisplayObject* object, DisplayMessageBlock* block) {
  ExtextqFieldData* data = extextq_data(object);
  const MemHandle editor = extextq_editor(object);
  if (!data->live || !editor || !block) return 0;
  const int32_t code = block->x;
  // The editing command comes first and does not rule out the action: a key that both edits and is
  // an action key does both.
  if (ed_key_command(editor, 0, code)) {
    Rect changed{};
    ed_relayout(editor, 0, &changed, 0, 0, 0);
    extextq_add_changed(object, changed);
  }
  if (extextq_is_action_key(object, code)) {
    // The character the action key makes is not typed.
    KeyEvent next{};
    // The character belonging to this key press would otherwise arrive later as typed text. Only a
    // character event is swallowed; an event of another kind goes back to the queue so that it is
    // not lost.
    if (exkey_take_next(&next) && next.kind != KEY_EVENT_CHAR) exkey_put_back(next);
    extextq_ask(data->interaction, kExtextqJudge);
  }
  return 1;
}

int32_t extextq_mouse(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  ExtextqFieldData* data = extextq_data(object);
  const MemHandle editor = extextq_editor(object);
  const ExtextqDc dc;
  if (!dc.dc || !editor || !block) return 1;
  switch (message) {
    case DM_MOUSE_MOVED: ed_drag_to(editor, dc.dc, block->x, block->y); break;
    case DM_MOUSE_UP: ed_set_active(editor, dc.dc, 1); break;
    case DM_MOUSE_DOWN:
      // A field that is not live takes no focus and no caret from a press, but still answers 1, so
      // the press counts as handled.
      if (!data->live) return 1;
      exwind_set_focus(data->interaction, EXOBJ_ROLE_ENTRY);
      ed_click_at(editor, dc.dc, block->x, block->y, (key_get_modifiers() & KEY_SHIFT) ? 1 : 0, block->value ? 1 : 0);
      break;
    default: break;
  }
  return 1;
}

int32_t extextq_load(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  // Handles of the run that saved the field mean nothing now.
  ExtextqFieldData* data = extextq_data(object);
  // Cleared before the text procedure runs, so that nothing uses or frees a stale handle. The
  // action keys are likewise not freed but built anew from the interaction, which is taken from
  // the engine tail and not from the saved data.
  textobj_data(object)->editor = 0;
  data->text_copy = 0;
  const EngineObjectTail* tail = exobj_tail(object);
  const NodeId interaction = tail ? tail->icon : 0;
  data->interaction = interaction;
  data->action_keys = node_is_valid(interaction) ? extextq_build_keys(interaction) : 0;
  if (!block) return 0;
  // Has to be set before the text procedure is called, as it makes the editor from the saved text
  // with the styles of this file.
  block->value = extextq_file(interaction);
  const int32_t answer = extext_text_proc(object, message, block);
  textobj_data(object)->follows_text = 0;
  const MemHandle editor = extextq_editor(object);
  if (!editor) {
    // Reports the failure only if the text procedure has not already given a code of its own.
    if (block->code == 0) block->code = 8;
    return answer;
  }
  ed_set_host_window(editor, sim_get_window());
  // Measured before the bounds are set, because extextq_set_bounds takes the least height from it.
  data->line_height = extextq_line_height(editor);
  extextq_set_bounds(object, object->bounds);
  // The saved text keeps no selection: typing goes on at its end.
  const int32_t length = edutil_get_text_length(editor);
  ed_set_selection(editor, 0, length, length);
  return answer;
}

// Makes the field object; 0 when it cannot be made.
int32_t extextq_make(NodeId interaction, const Rect& r) {
  const int32_t file = extextq_file(interaction);
  const WindowId window = sim_get_window();
  MemHandle editor = 0;
  uint16_t length = 0;
  if (const uint8_t* format = ndgroup_find_prop(interaction, NODE_PROP_INTERACTION_TEXT, &length); format && length) {
    // Works on a copy, so the bytes stay put whatever happens to the property's storage while the
    // editor is being made.
    const std::vector<uint8_t> copy(format, format + length);
    editor = edpack_unpack_new(copy.data(), length, file, window);
    if (editor) {
      edutil_set_layout_rect(editor, extextq_layout_of(r));
      edutil_set_display_rect(editor, r);
    }
  }
  // Reached without a stored format and also when the stored one could not be unpacked, so a bad
  // format gives a plain field instead of none.
  if (!editor) editor = ed_create(extextq_layout_of(r), r, file, window);
  if (!editor) return 0;
  // Built on the stack as a pattern for exobj_create_object, zeroed so that the fields not set
  // below start at 0. If that call fails, the editor and the key set still belong to this function
  // and are freed here.
  uint8_t record[EXTEXTQ_RECORD_SIZE + EXOBJ_TAIL_SIZE] = {};
  dispobj_init_record(record, EXTEXTQ_RECORD_SIZE, extextq_field_proc, DISPOBJ_ENGINE_FLAGS, r);
  DisplayObject* object = dispobj_of(record);
  textobj_data(object)->editor = editor;
  textobj_data(object)->follows_text = 0;
  ExtextqFieldData* data = extextq_data(object);
  // While paused the field starts with its outline and takes no typing; while running it is the
  // other way round.
  const bool paused = exkernel_is_frozen() != 0;
  data->show_marker = node_get_attr(interaction, NODE_ATTR_SHOW_ENTRY_MARKER) ? 1 : 0;
  data->outline = paused ? 1 : 0;
  data->live = paused ? 0 : 1;
  data->line_height = extextq_line_height(editor);
  data->interaction = interaction;
  data->action_keys = extextq_build_keys(interaction);
  extextq_set_bounds(object, r);
  const int32_t id = exobj_create_object(record, extextq_field_proc, interaction, EXOBJ_ROLE_ENTRY, EXTEXTQ_PASS_MASK,
                                         EXOBJ_TOP_LAYER);
  if (!id) {
    extextq_free_handles(object);
    ed_destroy(editor);
  }
  return id;
}

NodeId extextq_field_interaction() {
  const NodeId icon = exkernel_current_icon();
  return icon && node_get_type(icon) == NODE_INTERACTION ? icon : 0;
}

// The current interaction of the Edit functions.
NodeId extextq_edit_interaction() {
  const NodeId interaction = exkernel_current_interaction();
  return interaction ? interaction : extextq_field_interaction();
}

// A format command on the field while paused: the whole text changes, the
// bounds follow the new line height and the format is stored; the icon is
// then marked changed and its back-pointers follow its references (taken
// before the change). No interaction dialog stands open here to do that
// itself.
template <typename F>
void extextq_format(F apply) {
  // Shared by the setters of colour, style, font, size and mode below. It does nothing unless the
  // current icon is an interaction whose field is on display.
  const NodeId interaction = extextq_field_interaction();
  if (!extextq_has_field(interaction)) return;
  extextq_activate(interaction, 1);
  DynArray before{};
  const bool collected = ref_collect_icon_refs(interaction, &before) != 0;
  extextq_with(interaction, [&](DisplayObject* object) {
    const MemHandle editor = extextq_editor(object);
    if (!editor) return;
    // The format commands work on the selection, so the whole text is selected first. It stays
    // selected afterwards, which also makes extextq_line_height measure the new format.
    ed_set_selection(editor, 0, 0, edutil_get_text_length(editor));
    apply(editor);
    extextq_data(object)->line_height = extextq_line_height(editor);
    // The order matters: the old frame is erased before the bounds change, the new line height is
    // set before extextq_set_bounds needs it, and the new frame is then redrawn. Otherwise a field
    // that changes its height could leave part of its old picture behind.
    extextq_add_frame(object, true);
    extextq_set_bounds(object, object->bounds);
    extextq_add_frame(object, false);
    int32_t size = 0;
    const MemHandle packed = edpack_pack(editor, 0, ED_MAX_LENGTH, 0, &size);
    if (!packed) return;
    ndgroup_set_prop(interaction, NODE_PROP_INTERACTION_TEXT, pmem_lock(packed), static_cast<uint32_t>(size));
    pmem_unlock(packed);
    pmem_free(packed);
  });
  if (!collected) return;
  node_mark_changed(interaction);
  bkptr_add_icon_refs(interaction, &before);
  wbs_free(&before);
}

template <typename F>
void extextq_read_format(F read) {
  extextq_with(extextq_field_interaction(), [&](DisplayObject* object) {
    if (const MemHandle editor = extextq_editor(object)) read(editor);
  });
}

// Deletes the characters from..to of the editor; the caret stays at from.
void extextq_delete_range(MemHandle editor, int32_t from, int32_t to) {
  ed_set_selection(editor, 0, from, to);
  ed_delete_selection(editor);
}

// Whether the editor's text, laid out, ends above the field's height limit.
bool extextq_text_fits(DisplayObject* object, MemHandle editor) {
  return ed_relayout(editor, 0, nullptr, 0, 1, 0) < extextq_height_limit(object);
}

// How many of the count characters pasted at start the field keeps by its
// height: the most that leave the text above the height limit, as typing
// them one by one would (each character more only makes the text longer).
// The editor holds all count of them and is left as it was.
int32_t extextq_count_that_fit(DisplayObject* object, MemHandle editor, int32_t start, int32_t count) {
  if (extextq_text_fits(object, editor)) return count;
  int32_t size = 0;
  const MemHandle packed = edpack_pack(editor, 0, ED_MAX_LENGTH, 0, &size);
  if (!packed) return 0;
  // Each try is made on a copy: fits keeps lo characters, hi do not fit.
  int32_t lo = 0, hi = count;
  const Rect bounds = object->bounds;
  while (hi - lo > 1) {
    const int32_t mid = lo + (hi - lo) / 2;
    const auto* bytes = static_cast<const uint8_t*>(pmem_lock(packed));
    const MemHandle trial = bytes ? edpack_unpack_new(bytes, size, ed_get_style_file(editor), 0) : 0;
    pmem_unlock(packed);
    if (!trial) break;
    edutil_set_layout_rect(trial, extextq_layout_of(bounds));
    edutil_set_display_rect(trial, bounds);
    // The trial holds all pasted characters, so those after the first mid are taken out, while the
    // text that followed the paste stays and counts towards the height.
    extextq_delete_range(trial, start + mid, start + count);
    if (extextq_text_fits(object, trial)) lo = mid;
    else hi = mid;
    ed_destroy(trial);
  }
  pmem_free(packed);
  return lo;
}

// Replaces the selection by the clipboard (the editor's paste). The field
// keeps of it what typing would: up to the character limit, and no more
// lines than fit its height; the rest is dropped and the caret follows
// what was kept.
void extextq_paste(DisplayObject* object, MemHandle* editor) {
  const int32_t limit = exeval_get_integer(extextq_data(object)->interaction, NODE_PROP_INTERACTION_CHARACTER_LIMIT,
                                           EXTEXTQ_DEFAULT_LIMIT);
  int32_t start = 0, end = 0;
  edutil_get_selection(*editor, &start, &end);
  // The length without the selection, which the paste replaces. With 6 characters, 2 of them
  // selected, and a limit of 10, before is 4. Pasting 8 leaves room for 6, so the last 2 are
  // removed before the height is looked at.
  const int32_t before = edutil_get_text_length(*editor) - (end - start);
  if (!ed_paste(*editor)) return;
  const int32_t pasted = edutil_get_text_length(*editor) - before;
  if (pasted <= 0) return;
  const auto room = static_cast<int32_t>(std::clamp<int64_t>(int64_t{limit} - before, 0, pasted));
  if (room < pasted) extextq_delete_range(*editor, start + room, start + pasted);
  const int32_t kept = extextq_count_that_fit(object, *editor, start, room);
  if (kept < room) extextq_delete_range(*editor, start + kept, start + room);
  // Both numbers count from the start of the old selection, so this puts the caret behind the kept
  // characters and not behind the dropped ones.
  ed_set_selection(*editor, 0, start + kept, start + kept);
}

// An Edit function's work on the current interaction's field.
template <typename F>
void extextq_edit(F work) {
  const NodeId interaction = extextq_edit_interaction();
  bool changed = false;
  extextq_with(interaction, [&](DisplayObject* object) {
    MemHandle editor = extextq_editor(object);
    if (!editor) return;
    changed = work(object, &editor);
    if (!changed) return;
    Rect dirty{};
    ed_relayout(editor, 0, &dirty, 0, 1, 0);
    extextq_add_frame(object, true);
  });
  if (changed) extextq_publish_entry(interaction);
}

}  // namespace

// Handles what is particular to an entry field and hands the rest to the text procedure. In
// DM_DESTROY the field's own handles are freed first, while the record is still there. In DM_ERASE
// the editor is made inactive before the text is erased.
int32_t extextq_field_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  if (object->size < EXTEXTQ_RECORD_SIZE + EXOBJ_TAIL_SIZE) {
    // A record too short for the field's data (a damaged saved one) holds
    // nothing that can be used.
    if (message == DM_LOAD && block) block->code = 8;
    return dispobj_plain_proc(object, message, block);
  }
  ExtextqFieldData* data = extextq_data(object);
  switch (message) {
    case DM_DRAW: return extextq_draw(object, message, block);
    case DM_HIT: return extextq_hit(object, message, block);
    case DM_MOUSE_MOVED:
    case DM_MOUSE_UP:
    case DM_MOUSE_DOWN: return extextq_mouse(object, message, block);
    case DM_ADD_REDRAW:
    case DM_ADD_ERASE: extextq_add_frame(object, message == DM_ADD_ERASE); return 0;
    case DM_SET_BOUNDS:
      if (block) extextq_set_bounds(object, block->rect);
      return 0;
    case DM_DESTROY: extextq_free_handles(object); return extext_text_proc(object, message, block);
    case DM_GET_BOUNDS: {
      const int32_t answer = extext_text_proc(object, message, block);
      if (block) {
        const Rect frame = extextq_frame(object);
        // An empty rectangle in the block is replaced by the frame; otherwise the two are joined,
        // so the marker and outline are counted along with the text.
        block->rect = rect_is_empty(block->rect)
                          ? frame
                          : Rect{std::min(block->rect.left, frame.left), std::min(block->rect.top, frame.top),
                                 std::max(block->rect.right, frame.right), std::max(block->rect.bottom, frame.bottom)};
      }
      return answer;
    }
    // Writes the new place back to the interaction, so that the next extextq_compute_rect starts
    // from it.
    case DM_MOVED: extextq_store_rect(data->interaction, object->bounds); return 0;
    case DM_ERASE:
      if (const MemHandle editor = extextq_editor(object)) ed_set_active(editor, 0, 0);
      return extext_text_proc(object, message, block);
    case DM_HIGHLIGHT_CURRENT: {
      const MemHandle editor = extextq_editor(object);
      if (!block || !block->dc || !editor) return 1;
      // A field that is not live can be switched off but not on. The answer is 1 all the same.
      if (block->value && !data->live) return 1;
      ed_set_active(editor, block->dc, block->value ? 1 : 0);
      return 1;
    }
    case DM_LOAD: return extextq_load(object, message, block);
    case 100: return extextq_key(object, block);
    case 103: return extextq_type(object, block);
    default: return extext_text_proc(object, message, block);
  }
}

void extextq_create_field(NodeId interaction) {
  if (!interaction) return;
  const Rect r = extextq_compute_rect(interaction);
  // There is no second field for an interaction: one already on display is made live again with
  // all its text selected, so the next character typed replaces it.
  if (extextq_has_field(interaction)) {
    extextq_activate(interaction, 0);
    return;
  }
  exwind_reset_transition();
  if (!extextq_make(interaction, r)) return;
  if (!exkernel_is_frozen()) exwind_set_focus(interaction, EXOBJ_ROLE_ENTRY);
}

void extextq_update_field_rect(NodeId interaction, Rect* out) {
  const Rect r = extextq_compute_rect(interaction);
  if (out) *out = r;
  extextq_with(interaction, [&r](DisplayObject* object) {
    const Rect bounds = object->bounds;
    if (bounds.left == r.left && bounds.top == r.top && bounds.right == r.right && bounds.bottom == r.bottom) return;
    // The old area is put on the erase list while the bounds still describe it, then the bounds
    // change, then the new area is redrawn. An unchanged rectangle is left alone, which avoids
    // needless drawing. The caller gets the rectangle even when no field is on display.
    DisplayMessageBlock block{};
    dispobj_send(object, DM_ADD_ERASE, &block);
    block.rect = r;
    dispobj_send(object, DM_SET_BOUNDS, &block);
    dispobj_send(object, DM_ADD_REDRAW, &block);
  });
}

// Replaces the whole text, a null text counting as empty, and cuts it at ED_MAX_LENGTH. The
// character limit and the height limit are not applied here, and nothing is published.
void extextq_set_field_text(NodeId interaction, const char* text) {
  extextq_with(interaction, [text](DisplayObject* object) {
    const MemHandle editor = extextq_editor(object);
    if (!editor) return;
    const std::string value = text ? text : "";
    ed_set_selection(editor, 0, 0, edutil_get_text_length(editor));
    ed_replace_selection(editor, reinterpret_cast<const uint8_t*>(value.data()),
                         static_cast<int32_t>(std::min<size_t>(value.size(), ED_MAX_LENGTH)));
    ed_relayout(editor, 0, nullptr, 0, 1, 0);
    extextq_add_frame(object, true);
  });
}

// The characters belong to a copy held by the field, not to the editor, so they stay valid after
// the list is let go, until extextq_release_field_text or the next call of this function. Null
// means there is no field, no editor or no copy. Each successful call should be paired with a
// release.
const char* extextq_lock_field_text(NodeId interaction) {
  const char* text = nullptr;
  extextq_with(interaction, [&text](DisplayObject* object) {
    ExtextqFieldData* data = extextq_data(object);
    const MemHandle editor = extextq_editor(object);
    if (data->text_copy) {
      pmem_unlock(data->text_copy);
      pmem_free(data->text_copy);
      data->text_copy = 0;
    }
    if (!editor) return;
    data->text_copy = edutil_copy_text_range(editor, 0, edutil_get_text_length(editor));
    if (data->text_copy) text = static_cast<const char*>(pmem_lock(data->text_copy));
  });
  return text;
}

void extextq_release_field_text(NodeId interaction) {
  extextq_with(interaction, [](DisplayObject* object) {
    ExtextqFieldData* data = extextq_data(object);
    if (!data->text_copy) return;
    pmem_unlock(data->text_copy);
    pmem_free(data->text_copy);
    data->text_copy = 0;
  });
}

int32_t extextq_publish_entry(NodeId interaction) {
  const char* text = extextq_lock_field_text(interaction);
  if (!text) return 0;
  // Copied because the release on the next line frees the characters that text points to. An empty
  // entry is published too, but the answer is then 0.
  const std::string copy = text;
  extextq_release_field_text(interaction);
  exvar_set_icon_text(interaction, copy.c_str());
  return copy.empty() ? 0 : 1;
}

// The layer and focus calls are made after extextq_with has returned and so after the list is
// unlocked. Without keep_selection all the text is selected, ready to be typed over. Returns 0
// when the interaction has no field.
int32_t extextq_activate(NodeId interaction, int32_t keep_selection) {
  const bool found = extextq_with(interaction, [keep_selection](DisplayObject* object) {
    extextq_data(object)->live = 1;
    const MemHandle editor = extextq_editor(object);
    if (editor && !keep_selection) ed_set_selection(editor, 0, 0, edutil_get_text_length(editor));
  });
  if (!found) return 0;
  exobj_set_layer(interaction, EXOBJ_ROLE_ENTRY, EXOBJ_TOP_LAYER, 2);
  exwind_set_focus(interaction, EXOBJ_ROLE_ENTRY);
  return 1;
}

void extextq_deactivate(NodeId interaction) {
  if (!extextq_with(interaction, [](DisplayObject* object) { extextq_data(object)->live = 0; })) return;
  exwind_set_focus(0, 0);
}

void extextq_deactivate_restack(NodeId interaction) {
  if (!extextq_has_field(interaction)) return;
  extextq_deactivate(interaction);
  exobj_set_layer(interaction, EXOBJ_ROLE_ENTRY, 0, 2);
}

void extextq_set_field_live(NodeId interaction, int32_t on) {
  // Switching on takes effect only while the kernel is waiting; switching off works in any state,
  // and keeps the field in the top layer, unlike extextq_deactivate_restack, which moves it to
  // layer 0.
  if (on) {
    if (exkernel_state() == EXKERNEL_WAITING) extextq_activate(interaction, 1);
    return;
  }
  if (!extextq_has_field(interaction)) return;
  extextq_deactivate(interaction);
  exobj_set_layer(interaction, EXOBJ_ROLE_ENTRY, EXOBJ_TOP_LAYER, 2);
}

void extextq_set_outline(NodeId interaction, int32_t on) {
  extextq_with(interaction, [on](DisplayObject* object) {
    // Taking the outline away needs what lies behind it drawn again, so the frame is erased first.
    // Showing it only paints more, and a redraw is enough.
    if (!on) extextq_add_frame(object, true);
    extextq_data(object)->outline = on ? 1 : 0;
    extextq_add_frame(object, false);
  });
}

void extextq_set_marker(NodeId interaction, int32_t on) {
  extextq_with(interaction, [on](DisplayObject* object) {
    // The frame is taken twice because it depends on show_marker. When the marker goes, only the
    // first, wider frame covers the place where it stood; when it comes, only the second does.
    extextq_add_frame(object, true);
    extextq_data(object)->show_marker = on ? 1 : 0;
    extextq_add_frame(object, false);
  });
}

void extextq_leave_on_screen(NodeId interaction) {
  if (!extextq_has_field(interaction)) return;
  extextq_deactivate(interaction);
  const int32_t sequence = exseq_next_sequence_number();
  extextq_with(interaction, [sequence](DisplayObject* object) {
    exobj_set_sequence(object, static_cast<int16_t>(sequence));
    const int32_t mode = edutil_get_draw_mode(extextq_editor(object));
    // In these modes the text does not cover its background, so the area must be erased and drawn
    // again; in the others a redraw is enough.
    extextq_add_frame(object, mode == ED_DRAW_TRANSPARENT || mode == ED_DRAW_INVERSE || mode == ED_DRAW_ERASE);
  });
}

int32_t extextq_has_field(NodeId interaction) {
  return extextq_with(interaction, [](DisplayObject*) {}) ? 1 : 0;
}

// Without a preset the field is left alone, unless forced, when it is emptied. Whenever text is
// set, the field is also made live with all of it selected.
void extextq_fill_from_preset(NodeId interaction, int32_t forced) {
  ScriptValue value;
  const bool read = exvar_get_temporary(kExtextqPresetEntry, &value);
  if (!read && !forced) return;
  std::string text;
  if (read) {
    // The value may be of any type, so it is turned into a string before its characters are read.
    // They are copied because both the lock and the value are given up just below.
    eval_coerce(&value, EVAL_TYPE_STRING);
    const char* chars = exvar_lock_value_text(&value);
    text = chars ? chars : "";
    exvar_unlock_value_text(&value);
    eval_free_value(&value);
  }
  extextq_set_field_text(interaction, text.c_str());
  extextq_activate(interaction, 0);
}

void extextq_run_pending() {
  // Taken out and cleared before anything is done, so the same request is not carried out twice if
  // the work below leads back here, and a new request made meanwhile is kept.
  const ExtextqPending pending = g_extextq_pending;
  g_extextq_pending = ExtextqPending{};
  if (!pending.interaction) return;
  // A character typed begins the next entry: the feedback waiting for it
  // goes now.
  exques_next_entry_begins(pending.interaction);
  if (pending.action == kExtextqJudge) {
    // When judging answers 0 the field is made live again with its whole text selected, so the
    // next character starts the entry afresh.
    if (!exjudge_judge_entry()) extextq_activate(pending.interaction, 0);
  } else if (pending.action == kExtextqPublish) {
    extextq_publish_entry(pending.interaction);
  }
}

// True only with a piece open, the presentation paused, the toolbox not active and the field of
// the current interaction on display.
bool extextq_is_field_active() {
  if (!curpiece_is_open() || !exkernel_is_frozen() || exprswin_authoring().is_toolbox_active()) return false;
  return extextq_has_field(extextq_field_interaction()) != 0;
}

bool extextd_can_set_mode() {
  const WindowId front = exprswin_authoring().front_window();
  return front && front == sim_get_window() && extextq_is_field_active();
}

void extextq_set_field_text_colour(uint32_t rgb) {
  extextq_format([rgb](MemHandle editor) { ed_set_text_colour(editor, rgb); });
}
void extextq_set_field_background(uint32_t rgb) {
  extextq_format([rgb](MemHandle editor) { ed_set_background_colour(editor, rgb); });
}
void extextq_set_field_style(uint32_t style) {
  extextq_format([style](MemHandle editor) { ed_set_text_style(editor, kExtextqStyleMask, style & kExtextqStyleMask); });
}
void extextq_set_field_font(const char* face) {
  const std::string name = face ? face : "";
  extextq_format([&name](MemHandle editor) { ed_set_font_name(editor, name.c_str()); });
}
void extextq_set_field_font_size(int32_t points) {
  extextq_format([points](MemHandle editor) { ed_set_text_size(editor, points); });
}
void extextq_set_field_mode(int32_t mode) {
  extextq_format([mode](MemHandle editor) { ed_set_draw_mode(editor, mode); });
}

namespace {
// The character format at the field's selection (all zero without a field).
CharFormat extextq_selection_chars() {
  CharFormat chars{};
  extextq_read_format([&chars](MemHandle editor) { ed_get_selection_format(editor, &chars, nullptr, nullptr); });
  return chars;
}
}  // namespace

void extextq_get_field_colours(uint32_t* text, uint32_t* background) {
  if (text) *text = extextq_selection_chars().color;
  if (!background) return;
  uint32_t colour = 0;
  extextq_read_format([&colour](MemHandle editor) {
    FieldAppearance look{};
    ed_get_selection_format(editor, nullptr, nullptr, &look);
    colour = look.background;
  });
  *background = colour;
}
int32_t extextq_get_field_text_style() { return extextq_selection_chars().style_bits; }
void extextq_get_field_font_name(char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  const CharFormat chars = extextq_selection_chars();
  const size_t length = strnlen(chars.face, sizeof chars.face);
  // One byte is kept for the closing zero: with a buffer of 5, "Arial" comes back as "Aria". The
  // length is sought within the array only, so a name that fills it is not read past its end.
  const size_t copied = std::min(length, static_cast<size_t>(size) - 1);
  std::memcpy(buffer, chars.face, copied);
  buffer[copied] = 0;
}
int32_t extextq_get_field_font_size() { return extextq_selection_chars().size; }
int32_t extextq_get_field_mode() {
  int32_t mode = 0;
  extextq_read_format([&mode](MemHandle editor) { mode = edutil_get_draw_mode(editor); });
  return mode;
}

int32_t extextq_text_copy(int32_t, ScriptValue*) {
  extextq_with(extextq_edit_interaction(), [](DisplayObject* object) {
    if (const MemHandle editor = extextq_editor(object)) ed_copy_to_clipboard(editor);
  });
  return 0;
}

int32_t extextq_text_cut(int32_t, ScriptValue*) {
  extextq_edit([](DisplayObject*, MemHandle* editor) {
    int32_t start = 0, end = 0;
    edutil_get_selection(*editor, &start, &end);
    // With nothing selected the clipboard keeps its contents and the entry is not published again.
    if (start >= end) return false;
    ed_copy_to_clipboard(*editor);
    ed_delete_selection(*editor);
    return true;
  });
  return 0;
}

int32_t extextq_text_paste(int32_t, ScriptValue*) {
  extextq_edit([](DisplayObject* object, MemHandle* editor) {
    const int32_t before = edutil_get_text_length(*editor);
    int32_t start = 0, end = 0;
    edutil_get_selection(*editor, &start, &end);
    extextq_paste(object, editor);
    int32_t after_start = 0, after_end = 0;
    edutil_get_selection(*editor, &after_start, &after_end);
    // The length alone would miss a paste that replaces a selection by as many characters. There
    // the selection shrinks to a caret, which the other tests notice. A paste at a caret of which
    // nothing was kept alters none of the three and counts as no change.
    return edutil_get_text_length(*editor) != before || after_start != start || after_end != end;
  });
  return 0;
}

uint32_t extextq_styled_format() { return ed_styled_text_format(); }
uint32_t extextq_rtf_format() { return ed_rtf_format(); }

void extextq_register_functions() {
  // Static, so that the rows outlive this call.
  static constexpr SysFuncRow kRows[] = {
      sfunc_integer_row(31101, "", extextq_text_copy),  // TextCopy
      sfunc_integer_row(31102, "", extextq_text_cut),  // TextCut
      sfunc_integer_row(31103, "", extextq_text_paste),  // TextPaste
  };
  ev_sfunc_register_own_family(kRows, static_cast<int32_t>(std::size(kRows)));
}
