#include "piece/piecebld.h"

#include <cstring>
#include <string>

#include "core/fspglue.h"
#include "core/mgroup.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "core/record.h"
#include "core/rmhnd.h"
#include "core/version.h"
#include "core/wbs.h"
#include "text/ed.h"
#include "text/edpack.h"
#include "text/edrec.h"
#include "engine/extrig.h"
#include "engine/exvar.h"
#include "graphics/pigapi.h"
#include "model/ans.h"
#include "model/bkptr.h"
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

bool piecebld_step(PiecebldGraphics* graphics, int32_t result) {
  if (result == PIG_OK) return true;
  if (!graphics->error) graphics->error = ERR_OUT_OF_MEMORY;
  return piecebld_fail(graphics->error);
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
  DynArray before{};
  const bool have_before = ref_collect_icon_refs(icon, &before) != 0;
  bool ok = piecebld_store_expression(icon, tag, block, size, triggers, trigger_length);
  pmem_free(block);
  if (triggers) pmem_free(triggers);
  if (ok && tag == NODE_PROP_CALC) node_set_attr(icon, NODE_ATTR_HAS_CALC, 1);
  if (ok && !bkptr_add_icon_refs(icon, have_before ? &before : nullptr)) ok = piecebld_fail(ERR_OUT_OF_MEMORY);
  if (have_before) wbs_free(&before);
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
// Graphics.

bool piecebld_graphics_begin(PiecebldGraphics* graphics, NodeId icon) {
  if (!graphics) return piecebld_fail(ERR_INVALID_ARGUMENT);
  *graphics = PiecebldGraphics{};
  graphics->icon = icon;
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
  if (graphics->error) return false;
  const int32_t length = text ? static_cast<int32_t>(std::strlen(text)) : 0;
  if (length > ED_MAX_LENGTH) {
    graphics->error = ERR_INVALID_ARGUMENT;
    return piecebld_fail(graphics->error);
  }
  const int32_t world = ndworld_node_world(graphics->icon);
  MemHandle editor = ed_create(Rect{rect.left, rect.top, rect.right, kPiecebldLayoutBottom}, rect, world, 0);
  if (!editor) return piecebld_step(graphics, PIG_NO_MEMORY);
  int32_t size = 0;
  MemHandle block = 0;
  if (length == 0 || ed_insert_text(editor, reinterpret_cast<const uint8_t*>(text), length) == length) {
    block = edpack_pack(editor, 0, ED_MAX_LENGTH, 0, &size);
  }
  ed_destroy(editor);
  if (!block) return piecebld_step(graphics, PIG_NO_MEMORY);
  const int32_t result = pigapi_write_text(&graphics->stream, rect, block, size);
  pmem_free(block);
  return piecebld_step(graphics, result);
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
  return true;
}
