#include "piece/piecebld.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/fspglue.h"
#include "core/mgroup.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "core/record.h"
#include "core/rmfmt.h"
#include "core/rmhnd.h"
#include "core/version.h"
#include "core/wbs.h"
#include "text/ed.h"
#include "text/edpack.h"
#include "text/edrec.h"
#include "text/edstyle.h"
#include "engine/extrig.h"
#include "engine/exvar.h"
#include "graphics/pigapi.h"
#include "model/ans.h"
#include "model/bkptr.h"
#include "model/hyperlk.h"
#include "model/ref.h"
#include "piece/save.h"
#include "platform/ppath.h"
#include "script/ev_parse.h"
#include "script/embed.h"
#include "script/ev_scan.h"

namespace {

// Property tags that are not plain values: the back-pointer list, then
// compiled expressions (1000 ... 2999) and their trigger lists (3000 ...
// 4999, EMBED_TRIGGER_OFFSET above their expressions).
constexpr uint16_t kPiecebldFirstExpression = 1000;
constexpr uint16_t kPiecebldLastExpression = 2999;
constexpr uint16_t kPiecebldLastTriggerList = 4999;
// The graphics record number of Display and Interaction icons (type-area
// bytes 4-5).
// A write stream starts with and grows by this many bytes (it changes how
// often the buffer grows, never the list).
constexpr int32_t kPiecebldStreamStep = 512;
// A text element's layout rectangle reaches this far down (the editor
// lays its lines out without a bottom).
constexpr int32_t kPiecebldLayoutBottom = 32000;
// The smallest width and height of a response area the Position and Size
// dialog stores.
constexpr int32_t kPiecebldSmallestArea = 8;
// The area expressions of a response (left, top, width, height) with their
// trigger lists; 0 ends the list.
constexpr uint16_t kPiecebldAreaExpressions[] = {1040, 3040, 1041, 3041, 1042, 3042, 1043, 3043, 0};
// Display-object roles: an icon's own display, a response's area or button,
// a text-entry field, an interaction's menu, drawn pictures.
constexpr int32_t kPiecebldRoleDisplay = 0;
constexpr int32_t kPiecebldRoleResponse = 1;
constexpr int32_t kPiecebldRoleEntry = 2;
constexpr int32_t kPiecebldRoleMenu = 7;
constexpr int32_t kPiecebldRolePictures = 10;
// An Erase list entry: u16 icon index, u16 role.
constexpr size_t kPiecebldEraseEntry = 4;

ErrorCode g_piecebld_error = 0;

bool piecebld_fail(ErrorCode error) {
  g_piecebld_error = error;
  return false;
}
NodeId piecebld_fail_node(ErrorCode error) {
  g_piecebld_error = error;
  return 0;
}

// The file spec of a host path, released with the object.
struct PiecebldSpec {
  SpecRoot* spec = nullptr;
  explicit PiecebldSpec(const char* host_path) {
    if (host_path) fspglue_new_spec_from_path(ppath_from_host(host_path).c_str(), &spec);
  }
  ~PiecebldSpec() {
    if (spec) fspglue_free_spec(spec);
  }
  PiecebldSpec(const PiecebldSpec&) = delete;
  PiecebldSpec& operator=(const PiecebldSpec&) = delete;
};

bool piecebld_holds_icons(int32_t type, int32_t list) {
  if (list == 3 || list == 4) return type == NODE_FRAMEWORK;
  return list == 2 && (type == NODE_MAP || type == NODE_INTERACTION || type == NODE_DECISION || type == NODE_FRAMEWORK);
}

bool piecebld_is_plain_tag(uint16_t tag) {
  return tag != 0 && tag != NODE_PROP_BACK_POINTERS && (tag < kPiecebldFirstExpression || tag > kPiecebldLastTriggerList);
}

// Stores the compiled block as the tag with its trigger list (or none) as
// tag + 2000; the old value comes back when the list cannot be stored.
bool piecebld_store_expression(NodeId icon, uint16_t tag, MemHandle block, int32_t size, MemHandle triggers,
                               uint32_t trigger_length) {
  const uint16_t trigger_tag = static_cast<uint16_t>(tag + EMBED_TRIGGER_OFFSET);
  MemHandle old = ndgroup_get_prop_hand(icon, tag);
  if (old == MGROUP_NO_MEMORY) return piecebld_fail(ERR_OUT_OF_MEMORY);
  ErrorCode error = ndgroup_set_prop_hand(icon, tag, block, static_cast<uint32_t>(size));
  if (!error) {
    error = triggers ? ndgroup_set_prop_hand(icon, trigger_tag, triggers, trigger_length)
                     : ndgroup_delete_prop(icon, trigger_tag);
    if (error) {
      if (old) {
        ndgroup_set_prop_hand(icon, tag, old, static_cast<uint32_t>(pmem_size(old)));
      } else {
        ndgroup_delete_prop(icon, tag);
      }
    }
  }
  if (old) pmem_free(old);
  return error ? piecebld_fail(error) : true;
}

bool piecebld_fits16(int32_t value) { return value >= INT16_MIN && value <= INT16_MAX; }

// An icon of the same piece as the owner.
bool piecebld_same_piece(NodeId owner, NodeId icon) {
  return node_is_valid(icon) && ndworld_node_world(icon) == ndworld_node_world(owner);
}

// Makes the change to the icon and brings the back-pointer lists up to date
// from the references it had before (also after a failed change, which may
// have made part of it). The change answers success or failure, having set
// the error.
template <typename Change>
bool piecebld_change_refs(NodeId icon, Change change) {
  DynArray before{};
  const bool have_before = ref_collect_icon_refs(icon, &before) != 0;
  bool ok = change();
  if (!bkptr_add_icon_refs(icon, have_before ? &before : nullptr) && ok) ok = piecebld_fail(ERR_OUT_OF_MEMORY);
  if (have_before) wbs_free(&before);
  return ok;
}

bool piecebld_step(PiecebldGraphics* graphics, int32_t result) {
  if (result == PIG_OK) return true;
  if (!graphics->error) graphics->error = ERR_OUT_OF_MEMORY;
  return piecebld_fail(graphics->error);
}

// A new editor of the icon's file holding the text laid out for the
// rectangle; false (the step failed) when the text is too long or the
// editor cannot be made.
bool piecebld_text_editor(PiecebldGraphics* graphics, const Rect& rect, const char* text, MemHandle* editor) {
  *editor = 0;
  if (graphics->error) return false;
  const int32_t length = text ? static_cast<int32_t>(std::strlen(text)) : 0;
  if (length > ED_MAX_LENGTH) {
    graphics->error = ERR_INVALID_ARGUMENT;
    return piecebld_fail(graphics->error);
  }
  const int32_t world = ndworld_node_world(graphics->icon);
  *editor = ed_create(Rect{rect.left, rect.top, rect.right, kPiecebldLayoutBottom}, rect, world, 0);
  if (!*editor) return piecebld_step(graphics, PIG_NO_MEMORY);
  if (length == 0 || ed_insert_text(*editor, reinterpret_cast<const uint8_t*>(text), length) == length) return true;
  ed_destroy(*editor);
  *editor = 0;
  return piecebld_step(graphics, PIG_NO_MEMORY);
}

// Writes the editor's packed text as a text element of the list and
// destroys the editor.
bool piecebld_write_text(PiecebldGraphics* graphics, const Rect& rect, MemHandle editor) {
  int32_t size = 0;
  MemHandle block = edpack_pack(editor, 0, ED_MAX_LENGTH, 0, &size);
  ed_destroy(editor);
  if (!block) return piecebld_step(graphics, PIG_NO_MEMORY);
  const int32_t result = pigapi_write_text(&graphics->stream, rect, block, size);
  pmem_free(block);
  return piecebld_step(graphics, result);
}

// The markers of the editor whose expressions are in the pool; with
// release, their pool entries are freed.
int32_t piecebld_pooled_markers(MemHandle editor, bool release) {
  int32_t pooled = 0;
  const int32_t count = embed_editor().get_run_count(editor);
  for (int32_t n = 1; n <= count; ++n) {
    ScriptEditRun run{};
    if (!embed_editor().get_run(editor, n, &run) || run.kind != EMBED_RUN_MARKER) continue;
    const auto slot = static_cast<int16_t>(run.value & 0xFFFF);
    if (slot >= 0) continue;
    ++pooled;
    if (release) embed_pool_free(slot);
  }
  return pooled;
}

// Deletes the expression properties (with their trigger lists) from first
// on, as long as they follow on: what embedded texts of an earlier list of
// the icon stored beyond those of the new one.
bool piecebld_delete_embedded_from(NodeId icon, int32_t first) {
  uint16_t length = 0;
  if (first > kPiecebldLastExpression || !ndgroup_find_prop(icon, static_cast<uint16_t>(first), &length)) return true;
  return piecebld_change_refs(icon, [&] {
    for (int32_t n = first; n <= kPiecebldLastExpression && ndgroup_find_prop(icon, static_cast<uint16_t>(n), &length);
         ++n) {
      const ErrorCode error = ndgroup_delete_prop(icon, static_cast<uint16_t>(n));
      if (!error) ndgroup_delete_prop(icon, static_cast<uint16_t>(n + EMBED_TRIGGER_OFFSET));
      if (error) return piecebld_fail(error);
    }
    return true;
  });
}

}  // namespace

ErrorCode piecebld_last_error() { return g_piecebld_error; }

// ---------------------------------------------------------------------------
// Files.

bool piecebld_create(int32_t world, const char* host_path) {
  PiecebldSpec spec(host_path);
  if (!spec.spec || world < 1 || world > NDWORLD_COUNT || ndworld_is_open(world)) {
    return piecebld_fail(ERR_INVALID_ARGUMENT);
  }
  const ErrorCode error = ndworld_open_file(world, spec.spec, version_stamp_handler, VERSION_KIND_PIECE);
  return error ? piecebld_fail(error) : true;
}

bool piecebld_open(int32_t world, const char* host_path) {
  PiecebldSpec spec(host_path);
  if (!spec.spec || world < 1 || world > NDWORLD_COUNT || ndworld_is_open(world)) {
    return piecebld_fail(ERR_INVALID_ARGUMENT);
  }
  const ErrorCode error = ndworld_open_world_file(world, spec.spec, 1, version_stamp_handler, VERSION_KIND_PIECE);
  return error ? piecebld_fail(error) : true;
}

bool piecebld_save(int32_t world) {
  if (!ndworld_is_open(world)) return piecebld_fail(ERR_INVALID_ARGUMENT);
  // The saving path of the tool without its alert: a failure is answered.
  ErrorCode error = save_flush_world(world, 1, 0, 0);
  if (!error) error = rmhnd_flush(world, RMHND_COMPACT_NONE);
  if (error) return piecebld_fail(error);
  save_after_save(world, 1);
  return true;
}

bool piecebld_close(int32_t world) {
  if (!ndworld_is_open(world)) return piecebld_fail(ERR_INVALID_ARGUMENT);
  exvar_forget_values(world, 0);
  const ErrorCode error = ndworld_close_file(world);
  return error ? piecebld_fail(error) : true;
}

NodeId piecebld_root(int32_t world) {
  return ndworld_is_open(world) ? ndworld_node(world, NODE_ROOT) : piecebld_fail_node(ERR_INVALID_ARGUMENT);
}

// ---------------------------------------------------------------------------
// Icons.

NodeId piecebld_add(NodeId parent, int32_t type, const char* title, int32_t position, int32_t list) {
  if (!node_is_valid(parent) || !piecebld_holds_icons(node_get_type(parent), list) || type < NODE_DISPLAY ||
      type > NODE_NAVIGATE) {
    return piecebld_fail_node(ERR_INVALID_ARGUMENT);
  }
  const int32_t count = node_count_list(parent, list);
  if (position == 0) position = count + 1;
  if (position < 1 || position > count + 1) return piecebld_fail_node(ERR_INVALID_ARGUMENT);
  const NodeId node = node_create(ndworld_node_world(parent), type, title ? title : "", 0);
  if (!node) return piecebld_fail_node(ERR_OUT_OF_MEMORY);
  if (node_link_at(node, parent, list, position) != 1) {
    node_delete(node);
    return piecebld_fail_node(ERR_OUT_OF_MEMORY);
  }
  const int32_t parent_type = node_get_type(parent);
  if (list == 2 && (parent_type == NODE_INTERACTION || parent_type == NODE_DECISION)) ans_attach_response(node, 0);
  return node;
}

NodeId piecebld_attach(NodeId owner, int32_t type, const char* title, int32_t response_type, int32_t position) {
  const int32_t owner_type = node_get_type(owner);
  const bool fits = owner_type == NODE_INTERACTION ? response_type == 0 || (response_type >= 2 && response_type <= 11)
                    : owner_type == NODE_DECISION  ? response_type == 0 || response_type == 1
                                                   : owner_type == NODE_FRAMEWORK && response_type == 0;
  if (!fits) return piecebld_fail_node(ERR_INVALID_ARGUMENT);
  const NodeId node = piecebld_add(owner, type, title, position);
  if (!node || owner_type != NODE_INTERACTION || response_type == 0) return node;
  if (piecebld_set_response_type(node, response_type)) return node;
  const ErrorCode error = g_piecebld_error;
  node_unlink(node);
  node_delete(node);
  return piecebld_fail_node(error);
}

bool piecebld_set_response_type(NodeId response, int32_t response_type) {
  if (!node_is_valid(response) || !node_is_response(response) || response_type < 2 || response_type > 11) {
    return piecebld_fail(ERR_INVALID_ARGUMENT);
  }
  ans_set_response_type(response, response_type);
  return node_get_response_type(response) == response_type ? true : piecebld_fail(ERR_OUT_OF_MEMORY);
}

NodeId piecebld_find(int32_t world, const char* title) {
  int32_t unique = 0;
  const NodeId node = ndworld_is_open(world) && title && *title ? node_find_by_title(world, title, 0, &unique) : 0;
  return node && unique ? node : piecebld_fail_node(ERR_INVALID_ARGUMENT);
}

// ---------------------------------------------------------------------------
// Options and properties.

bool piecebld_set_option(NodeId icon, AttrId attr, int32_t value) {
  if (!node_is_valid(icon) || value < INT16_MIN || value > UINT16_MAX) return piecebld_fail(ERR_INVALID_ARGUMENT);
  // Values travel as 16 bits; a field narrower than the value keeps only
  // part of it, which the read-back shows.
  const int16_t old = node_get_attr(icon, attr);
  node_set_attr(icon, attr, static_cast<int16_t>(value));
  if (static_cast<uint16_t>(node_get_attr(icon, attr)) == static_cast<uint16_t>(value)) return true;
  node_set_attr(icon, attr, old);
  return piecebld_fail(ERR_INVALID_ARGUMENT);
}

bool piecebld_set_number(NodeId icon, uint16_t tag, int32_t value) {
  if (!node_is_valid(icon) || !piecebld_is_plain_tag(tag)) return piecebld_fail(ERR_INVALID_ARGUMENT);
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
  const ErrorCode error = ndgroup_set_prop(icon, tag, bytes, sizeof bytes);
  return error ? piecebld_fail(error) : true;
}

bool piecebld_set_text(NodeId icon, uint16_t tag, const char* text) {
  if (!node_is_valid(icon) || !piecebld_is_plain_tag(tag) || !text) return piecebld_fail(ERR_INVALID_ARGUMENT);
  const ErrorCode error = ndgroup_set_prop_str(icon, tag, text);
  return error ? piecebld_fail(error) : true;
}

// ---------------------------------------------------------------------------
// Expressions and variables.

bool piecebld_set_expression(NodeId icon, uint16_t tag, const char* source, uint32_t how) {
  if (!node_is_valid(icon) || tag < kPiecebldFirstExpression || tag > kPiecebldLastExpression || !source) {
    return piecebld_fail(ERR_INVALID_ARGUMENT);
  }
  MemHandle block = 0, triggers = 0;
  int32_t size = 0, position = 0, length = 0;
  uint32_t trigger_length = 0;
  const uint32_t options = ev_parse_set_options(how & PIECEBLD_CALC_FUNCTIONS ? EV_PARSE_CALC_FUNCTIONS : 0);
  ErrorCode error = ev_scan_compile(icon, source, &block, &size, how & PIECEBLD_STATEMENTS ? 1 : 0, '.', ',',
                                    &position, &length);
  ev_parse_set_options(options);
  if (!error && !(how & PIECEBLD_NO_TRIGGERS)) error = extrig_build_trigger_list(icon, block, &triggers, &trigger_length);
  if (error) {
    if (block) pmem_free(block);
    return piecebld_fail(error);
  }
  // The references from before the change leave the back-pointer lists
  // that no longer name this icon.
  const bool ok = piecebld_change_refs(icon, [&] {
    const bool stored = piecebld_store_expression(icon, tag, block, size, triggers, trigger_length);
    if (stored && tag == NODE_PROP_CALC) node_set_attr(icon, NODE_ATTR_HAS_CALC, 1);
    return stored;
  });
  pmem_free(block);
  if (triggers) pmem_free(triggers);
  return ok;
}

bool piecebld_set_calc(NodeId icon, const char* source) {
  return piecebld_set_expression(icon, NODE_PROP_CALC, source, PIECEBLD_STATEMENTS | PIECEBLD_CALC_FUNCTIONS);
}

VarId piecebld_define_variable(int32_t world, const char* name, const ScriptValue* initial) {
  if (!ndworld_is_open(world) || !name || var_find_variable(static_cast<uint32_t>(world), name) != 0) {
    g_piecebld_error = ERR_INVALID_ARGUMENT;
    return 0;
  }
  int32_t error = 0;
  const VarId id = var_define_variable(0, &error, static_cast<uint32_t>(world), name);
  if (!id) {
    g_piecebld_error = error ? error : ERR_INVALID_ARGUMENT;
    return 0;
  }
  if (!initial) return id;
  ScriptValue value{};
  error = eval_copy_value(&value, initial);
  if (!error) error = var_set_initial_value(static_cast<uint32_t>(world), id, &value);
  eval_free_value(&value);
  if (error) {
    var_delete_variable(0, nullptr, static_cast<uint32_t>(world), id);
    g_piecebld_error = error;
    return 0;
  }
  return id;
}

// ---------------------------------------------------------------------------
// Areas, links and object lists.

bool piecebld_set_response_area(NodeId response, const Rect& area) {
  const int32_t type = node_is_valid(response) && node_is_response(response) ? node_get_response_type(response) : 0;
  const bool has_area = type == 3 || type == 4 || type == 7 || type == 11;
  if (!has_area || !piecebld_fits16(area.left) || !piecebld_fits16(area.top) || !piecebld_fits16(area.right) ||
      !piecebld_fits16(area.bottom) || area.right - area.left < kPiecebldSmallestArea ||
      area.bottom - area.top < kPiecebldSmallestArea) {
    return piecebld_fail(ERR_INVALID_ARGUMENT);
  }
  return piecebld_change_refs(response, [&] {
    if (!ans_delete_props(response, kPiecebldAreaExpressions)) return piecebld_fail(ERR_OUT_OF_MEMORY);
    node_set_response_area_flag(response, 0);
    node_set_response_rect(response, &area);
    return true;
  });
}

bool piecebld_set_link(NodeId navigate, int32_t kind, NodeId target, bool call) {
  const bool target_fits = kind == HYPERLK_PAGE
                               ? target == 0 || (piecebld_same_piece(navigate, target) && hyperlk_page_of(target) == target)
                               : target == 0;
  const bool call_fits = !call || kind == HYPERLK_PAGE || kind == HYPERLK_FIND || kind == HYPERLK_ICON_EXPR;
  if (!node_is_valid(navigate) || node_get_type(navigate) != NODE_NAVIGATE || kind < HYPERLK_PAGE ||
      kind > HYPERLK_ICON_EXPR || !target_fits || !call_fits) {
    return piecebld_fail(ERR_INVALID_ARGUMENT);
  }
  return piecebld_change_refs(navigate, [&] {
    // The search settings and the additional data stay as they are.
    NavigationLink link{};
    hyperlk_get_link(navigate, &link);
    link.kind = static_cast<int16_t>(kind);
    link.target = target;
    link.call_and_return = call ? 1 : 0;
    link.resource = 0;
    hyperlk_put_link(navigate, &link);
    return true;
  });
}

bool piecebld_set_motion_object(NodeId motion, NodeId object, int32_t role, int32_t left, int32_t top) {
  const bool movable = role == kPiecebldRoleDisplay || role == kPiecebldRoleEntry || role == kPiecebldRolePictures;
  if (!node_is_valid(motion) || node_get_type(motion) != NODE_MOTION || !piecebld_same_piece(motion, object) ||
      !movable || !piecebld_fits16(left) || !piecebld_fits16(top)) {
    return piecebld_fail(ERR_INVALID_ARGUMENT);
  }
  // i16 icon index, i16 role, i16 left, i16 top.
  uint8_t bytes[8];
  rmfmt_put16(bytes, static_cast<uint16_t>(ndworld_node_index(object)));
  rmfmt_put16(bytes + 2, static_cast<uint16_t>(role));
  rmfmt_put16(bytes + 4, static_cast<uint16_t>(left));
  rmfmt_put16(bytes + 6, static_cast<uint16_t>(top));
  return piecebld_change_refs(motion, [&] {
    const ErrorCode error = ndgroup_set_prop(motion, NODE_PROP_MOTION_OBJECT, bytes, sizeof bytes);
    return error ? piecebld_fail(error) : true;
  });
}

bool piecebld_set_erase_list(NodeId erase, const PiecebldObject* objects, int32_t count) {
  if (!node_is_valid(erase) || node_get_type(erase) != NODE_ERASE || count < 0 || (count > 0 && !objects)) {
    return piecebld_fail(ERR_INVALID_ARGUMENT);
  }
  std::vector<uint8_t> bytes;
  for (int32_t n = 0; n < count; ++n) {
    const PiecebldObject& object = objects[n];
    const int32_t role = object.role;
    const bool listed_role = role == kPiecebldRoleDisplay || role == kPiecebldRoleResponse ||
                             role == kPiecebldRoleEntry || role == kPiecebldRoleMenu;
    if (!piecebld_same_piece(erase, object.icon) || !listed_role) return piecebld_fail(ERR_INVALID_ARGUMENT);
    uint8_t entry[kPiecebldEraseEntry];
    rmfmt_put16(entry, static_cast<uint16_t>(ndworld_node_index(object.icon)));
    rmfmt_put16(entry + 2, static_cast<uint16_t>(role));
    bool listed = false;
    for (size_t at = 0; at < bytes.size() && !listed; at += kPiecebldEraseEntry) {
      listed = std::memcmp(bytes.data() + at, entry, sizeof entry) == 0;
    }
    if (!listed) bytes.insert(bytes.end(), entry, entry + sizeof entry);
  }
  return piecebld_change_refs(erase, [&] {
    const ErrorCode error =
        ndgroup_set_prop(erase, NODE_PROP_ERASE_LIST, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return error ? piecebld_fail(error) : true;
  });
}

// ---------------------------------------------------------------------------
// Graphics.

bool piecebld_graphics_begin(PiecebldGraphics* graphics, NodeId icon) {
  if (!graphics) return piecebld_fail(ERR_INVALID_ARGUMENT);
  *graphics = PiecebldGraphics{};
  graphics->icon = icon;
  graphics->next_embedded = PIECEBLD_FIRST_EMBEDDED;
  const int32_t type = node_get_type(icon);
  if (type != NODE_DISPLAY && type != NODE_INTERACTION) {
    graphics->error = ERR_INVALID_ARGUMENT;
    return piecebld_fail(graphics->error);
  }
  pigstrm_init_state(&graphics->current);
  pigstrm_init_state(&graphics->pending);
  graphics->stream.current = &graphics->current;
  graphics->stream.pending = &graphics->pending;
  if (pigstrm_create(ndworld_node_world(icon), &graphics->stream, kPiecebldStreamStep, kPiecebldStreamStep) != PIG_OK) {
    graphics->stream = PigStream{};
    graphics->error = ERR_OUT_OF_MEMORY;
    return piecebld_fail(graphics->error);
  }
  return true;
}

bool piecebld_rect(PiecebldGraphics* graphics, const Rect& rect) {
  return !graphics->error && piecebld_step(graphics, pigapi_write_rect(&graphics->stream, rect));
}

bool piecebld_line(PiecebldGraphics* graphics, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return !graphics->error && piecebld_step(graphics, pigapi_write_line(&graphics->stream, x1, y1, x2, y2));
}

bool piecebld_oval(PiecebldGraphics* graphics, const Rect& rect) {
  return !graphics->error && piecebld_step(graphics, pigapi_write_oval(&graphics->stream, rect));
}

bool piecebld_text(PiecebldGraphics* graphics, const Rect& rect, const char* text) {
  MemHandle editor = 0;
  return piecebld_text_editor(graphics, rect, text, &editor) && piecebld_write_text(graphics, rect, editor);
}

bool piecebld_embedded_text(PiecebldGraphics* graphics, const Rect& rect, const char* text) {
  MemHandle editor = 0;
  if (!piecebld_text_editor(graphics, rect, text, &editor)) return false;
  const NodeId icon = graphics->icon;
  // Compiled quietly: the error is the answer, nothing is shown.
  ErrorCode error = embed_compile_embedded(editor, icon, nullptr, 0);
  if (!error && graphics->next_embedded + piecebld_pooled_markers(editor, false) - 1 > kPiecebldLastExpression) {
    error = ERR_INVALID_ARGUMENT;
  }
  // The markers start spans of their own (the index is made again for the
  // new markers first, so that clearing one hides only its own characters);
  // the stored text keeps them over cleared characters, and the values are
  // put in when the text is shown.
  if (!error) error = edstyle_update_index(editor);
  if (!error) embed_update_values(editor, icon, EMBED_CLEAR_VALUES);
  const bool stored = !error && piecebld_change_refs(icon, [&] {
    const ErrorCode store_error = embed_store_in_icon(editor, icon, &graphics->next_embedded);
    return store_error ? piecebld_fail(store_error) : true;
  });
  if (!stored) {
    graphics->error = error ? error : g_piecebld_error;
    piecebld_pooled_markers(editor, true);
    ed_destroy(editor);
    return piecebld_fail(graphics->error);
  }
  return piecebld_write_text(graphics, rect, editor);
}

bool piecebld_graphics_end(PiecebldGraphics* graphics) {
  if (!graphics) return piecebld_fail(ERR_INVALID_ARGUMENT);
  // begin leaves no stream behind when it failed.
  MemHandle list = graphics->stream.current ? pigstrm_close(&graphics->stream, nullptr) : 0;
  if (graphics->error || !list) {
    if (list) pmem_free(list);
    return piecebld_fail(graphics->error ? graphics->error : ERR_OUT_OF_MEMORY);
  }
  const int32_t world = ndworld_node_world(graphics->icon);
  const bool had_record = node_get_graphics_record(graphics->icon) != 0;
  const uint16_t number = node_ensure_graphics_record(graphics->icon);
  const RecordKey key = ndworld_key(world, number);
  const ErrorCode error = number ? record_write(key, list, static_cast<int32_t>(pmem_size(list))) : ERR_OUT_OF_MEMORY;
  if (error) {
    pmem_free(list);
    // The icon names no record that was never written.
    if (!had_record) node_set_attr(graphics->icon, NODE_ATTR_GRAPHICS_RECORD, 0);
    return piecebld_fail(error);
  }
  record_release(key, 0);
  return piecebld_delete_embedded_from(graphics->icon, graphics->next_embedded);
}
