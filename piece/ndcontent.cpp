// An icon's stored contents, copied between icons of one or two worlds,
// deleted and measured. The contents are spread over the node record, the
// property list, the graphics record of Display and Interaction icons (a
// display list) with the records its stored bitmaps name, the content chunk
// list of Sound and Movie icons, the word-index items, the library-link
// name and the icon's entry of the per-node stamp table.
//
// Invariants: two icons never share a graphics record or a bitmap record
// (every copy gets records of its own, and an element whose record could
// not be copied names none); a copy that fails leaves the target with an
// empty property list, no graphics and no word-index items, and the source
// is only ever read.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/mgroup.h"
#include "core/ndchunk.h"
#include "core/ndgroup.h"
#include "core/ndlib.h"
#include "core/ndworld.h"
#include "core/nodeprop.h"
#include "core/record.h"
#include "engine/exobj.h"
#include "graphics/button.h"
#include "graphics/color.h"
#include "graphics/curs.h"
#include "graphics/dispobj.h"
#include "graphics/pigdib.h"
#include "graphics/pigfind.h"
#include "graphics/pigfmt.h"
#include "graphics/pigutl.h"
#include "media/exsound.h"
#include "media/fm2.h"
#include "model/clib.h"
#include "model/hypertxt.h"
#include "model/node.h"
#include "piece/ndcontent.h"
#include "platform/pgdi.h"
#include "platform/ppal.h"

namespace {

// Response settings that name things of the piece (a push button's style,
// the cursor of an area response) and mean nothing inside a library.
constexpr int32_t kResponseArea = 3;
constexpr int32_t kResponsePushButton = 7;
constexpr int32_t kResponseClickObject = 11;
// The message that tells a movie's display object that its data goes away.
constexpr uint32_t kMessageMovieGone = 12;
constexpr int16_t kRoleDisplay = 0;
constexpr int32_t kTitleBuffer = 412;  // titles are at most 409 characters
constexpr int32_t kLinkNameBuffer = 256;

int32_t world_of(NodeId node) { return ndworld_node_world(node); }

bool has_prop(NodeId node, uint16_t tag) {
  uint32_t size = 0;
  const uint8_t* list = ndgroup_get_plist_ptr(node, &size);
  return mgroup_find(list, size, tag) != nullptr;
}

// The node's 8-byte entry of the stamp table, or null.
uint8_t* stamp_entry(NodeId node) {
  World* w = ndworld_get_open(world_of(node));
  if (!w || !w->stamps) return nullptr;
  const size_t at = size_t{ndworld_node_index(node)} * NDWORLD_STAMP_BYTES;
  if (at + NDWORLD_STAMP_BYTES > pmem_size(w->stamps)) return nullptr;
  return static_cast<uint8_t*>(pmem_address(w->stamps)) + at;
}

ErrorCode ndcontent_error_of_walk(int32_t result) {
  if (result == PIG_OK) return 0;
  return result == PIG_NO_MEMORY ? ERR_OUT_OF_MEMORY : ERR_FILE_DAMAGED;
}

// The last word-index error when an item operation failed (its "no such
// item" is not a failure).
ErrorCode index_error(bool ok) {
  if (ok) return 0;
  const ErrorCode error = hypertxt_last_error();
  return error == ERR_MISSING_RECORD ? 0 : (error ? error : ERR_OUT_OF_MEMORY);
}

// The walk of a graphics copy: the target world, the first error, and for
// remapping the piece palette and the colours of the last colour table.
struct GraphicsCopy {
  PigWalk walk;
  int32_t target;
  ErrorCode error;
  GdiId palette;
  uint32_t palette_id;
  std::vector<ColorRef> colors;
};

GraphicsCopy* copy_of(PigStream* s) { return reinterpret_cast<GraphicsCopy*>(s); }

// A stored bitmap: its record copied to a free number of the target, the
// element renamed (0 when nothing could be copied).
int32_t ndcontent_on_stored_bitmap(PigStream* s) {
  GraphicsCopy* c = copy_of(s);
  if (s->element_length < PIGDIB_STORED_RECORD + 4) return PIG_NOT_A_LIST;
  const RecordKey from = pigdib_record_key(s->file, s->element);
  uint16_t number = 0;
  ErrorCode error = 0;
  if (rmfmt_key_number(from) != 0 && record_get_size(from) > 0) {
    number = record_find_free_number(ndworld_key(c->target, 2));
    error = number ? ndworld_copy_record(from, ndworld_key(c->target, number)) : record_last_error();
    if (error || number == 0) {
      number = 0;
      if (!error) error = ERR_OUT_OF_MEMORY;
    }
  } else if (rmfmt_key_number(from) != 0) {
    // A missing bitmap record stays missing: naming a number that is free
    // in the target would let a later record take it.
    error = record_last_error() ? record_last_error() : ERR_MISSING_RECORD;
  }
  if (error && !c->error) c->error = error;
  pigfmt_put32(s->element + PIGDIB_STORED_RECORD, number);
  return PIG_OK;
}

int32_t ndcontent_on_color_table(PigStream* s) {
  GraphicsCopy* c = copy_of(s);
  if (pigfmt_check_element(pigop::kColorTable, s->element, s->element_length)) return PIG_NOT_A_LIST;
  const int32_t count = pigfmt_get32(s->element + 6);
  c->colors.clear();
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* e = s->element + 10 + 4 * i;
    c->colors.push_back(pgdi_rgb(e[2], e[1], e[0]));
  }
  return PIG_OK;
}

// A colour-index map recomputed for the piece palette from the colour
// table before it.
int32_t ndcontent_on_palette_map(PigStream* s) {
  GraphicsCopy* c = copy_of(s);
  if (pigfmt_check_element(pigop::kPaletteMap, s->element, s->element_length)) return PIG_NOT_A_LIST;
  const int32_t count = pigfmt_get32(s->element + 6);
  if (!c->palette || count > static_cast<int32_t>(c->colors.size())) return PIG_OK;
  for (int32_t i = 0; i < count; ++i) {
    s->element[14 + i] = static_cast<uint8_t>(ppal_nearest_index(c->palette, c->colors[static_cast<size_t>(i)]));
  }
  pigfmt_put32(s->element + 10, static_cast<int32_t>(c->palette_id));
  return PIG_OK;
}

// The elements of a valid list made the target's: its stored bitmaps
// copied and renamed, with NDWORLD_COPY_REMAP its colour maps remapped.
ErrorCode copy_elements(MemHandle copy, int32_t source_world, int32_t target_world, int32_t flags) {
  GraphicsCopy c{};
  c.target = target_world;
  if (flags & NDWORLD_COPY_REMAP) c.palette_id = color_get_piece_palette(&c.palette);
  ErrorCode error = 0;
  if (pigfind_open_walk(&c.walk, copy, source_world) != PIG_OK) {
    error = ERR_OUT_OF_MEMORY;
  } else {
    c.walk.table.entries[pigop::kStoredBitmap] = ndcontent_on_stored_bitmap;
    if (flags & NDWORLD_COPY_REMAP) {
      c.walk.table.entries[pigop::kColorTable] = ndcontent_on_color_table;
      c.walk.table.entries[pigop::kPaletteMap] = ndcontent_on_palette_map;
    }
    error = ndcontent_error_of_walk(pigfind_run_walk(&c.walk));
    pigfind_close_walk(&c.walk);
    if (c.walk.pending.color_table) pmem_free(c.walk.pending.color_table);
    if (!error) error = c.error;
  }
  if (c.palette) pgdi_delete_object(c.palette);
  return error;
}

// The measure of a display list: the bytes of the records it names.
struct Measure {
  PigWalk walk;
  int64_t bytes;
};

int32_t on_measure(PigStream* s) {
  if (s->element_length < PIGDIB_STORED_RECORD + 4) return PIG_NOT_A_LIST;
  const RecordKey key = pigdib_record_key(s->file, s->element);
  if (rmfmt_key_number(key) != 0) reinterpret_cast<Measure*>(s)->bytes += std::max(record_get_size(key), 0);
  return PIG_OK;
}

int64_t embedded_bytes(MemHandle list, int32_t file) {
  Measure m{};
  if (pigutl_validate(list, file) != PIG_OK || pigfind_open_walk(&m.walk, list, file) != PIG_OK) return 0;
  m.walk.table.entries[pigop::kStoredBitmap] = on_measure;
  pigfind_run_walk(&m.walk);
  pigfind_close_walk(&m.walk);
  if (m.walk.pending.color_table) pmem_free(m.walk.pending.color_table);
  return m.bytes;
}

// Leaves the target of a failed copy without properties, graphics and
// word-index items.
void empty_target(NodeId target) {
  node_delete_graphics_record(target);
  ndgroup_put_plist(target, 0);
  hypertxt_clear_index_item(target, HYPERTXT_KIND_WORDS);
  hypertxt_clear_index_item(target, HYPERTXT_KIND_KEYWORDS);
}

// Step 1 of a copy: the source's record with the target's links and no
// title of its own yet.
ErrorCode copy_record_image(NodeId source, NodeId target) {
  uint8_t image[NODE_MAX_RECORD] = {};
  const uint8_t* from = node_get_record(source);
  const int32_t size = std::min(node_get_record_size(source, from), node_get_record_size(target, from));
  std::memcpy(image, from, static_cast<size_t>(std::clamp(size, 0, NODE_MAX_RECORD)));
  const uint8_t* own = node_get_record(target);
  std::memcpy(image + 4, own + 4, 6);  // parent, next sibling, first child
  node_image_set_title_offset(image, 0);
  if (node_image_type(image) == NODE_FRAMEWORK) {
    for (int32_t list = 3; list <= 4; ++list) {
      node_set_list_head_in_image(image, list, ndworld_node_index(node_get_list_head(target, list)));
    }
  }
  node_remove_title(target);
  return node_write_record(target, image);
}

// Steps 3 to 5: title, library-link name, settings that name things of
// the file, stamp entry.
ErrorCode copy_settings(NodeId source, NodeId target) {
  const bool untitled_navigate =
      node_get_type(source) == NODE_NAVIGATE && node_get_attr(source, NODE_ATTR_TITLE_GIVEN) == 0;
  if (!untitled_navigate) {
    char title[kTitleBuffer];
    node_get_title(source, title, sizeof title);
    if (title[0] && !node_set_title(target, title)) return ERR_OUT_OF_MEMORY;
  }
  node_set_attr(target, NODE_ATTR_LINKED_FROM_FILES, node_get_attr(source, NODE_ATTR_LINKED_FROM_FILES));
  if (world_of(target) != 1) {
    char name[kLinkNameBuffer];
    ndlib_get_link_name(source, name, sizeof name);
    if (!ndlib_set_link_name(target, name) && name[0]) return ERR_OUT_OF_MEMORY;
  }
  if (ndworld_is_library(world_of(target))) {
    const int32_t response = node_get_response_type(target);
    if (response == kResponsePushButton) node_set_attr(target, NODE_ATTR_BUTTON_STYLE, 0);
    if (response == kResponsePushButton || response == kResponseArea || response == kResponseClickObject) {
      node_set_attr(target, NODE_ATTR_RESPONSE_CURSOR, 0);
    }
  } else {
    curs_copy_icon_cursor(source, target);
    button_copy_icon_button(source, target);
  }
  const uint8_t* from = stamp_entry(source);
  uint8_t* to = stamp_entry(target);
  if (from && to) std::memmove(to, from, NDWORLD_STAMP_BYTES);
  return 0;
}

// Step 9: the library-link number in the target.
void copy_link(NodeId source, NodeId target, int32_t flags) {
  const int32_t link = ndlib_get_link(source);
  if (link == 0) return;
  int32_t number = 0;
  if (flags & NDWORLD_COPY_RELINK) {
    number = clib_translate_link(link, world_of(source), world_of(target));
    // In one world the copy is one more user of the same entry.
    if (number > 0 && world_of(source) == world_of(target)) clib_add_uses(world_of(target), number, 1, 0);
  }
  ndlib_set_link(target, number > 0 ? number : -1);
}

// Step 10: a Sound icon's chunks, a Movie icon's with its palette tables.
ErrorCode copy_media(NodeId source, NodeId target) {
  const int32_t type = node_get_type(source);
  const bool movie = type == NODE_MOVIE && has_prop(source, NODE_PROP_MOVIE);
  if (type != NODE_SOUND && !movie) return 0;
  if (ErrorCode error = ndchunk_copy_chunks(source, target)) return error;
  if (movie && !fm2_remap_movie_palette(target)) {
    ndchunk_attach_list(target, 0, 1);
    return record_last_error() ? record_last_error() : ERR_OUT_OF_MEMORY;
  }
  return 0;
}

}  // namespace

int32_t ndworld_has_graphics(NodeId node) {
  const int32_t type = node_get_type(node);
  return type == NODE_DISPLAY || type == NODE_INTERACTION ? 1 : 0;
}

ErrorCode ndworld_copy_record(RecordKey source, RecordKey target) {
  if (record_get_size(source) <= 0) return 0;
  MemHandle copy = record_detach(source);
  if (!copy) return record_last_error() ? record_last_error() : ERR_OUT_OF_MEMORY;
  const ErrorCode error = record_write(target, copy, static_cast<int32_t>(pmem_size(copy)));
  if (error) {
    pmem_free(copy);
    return error;
  }
  record_release(target, 0);
  return 0;
}

ErrorCode ndworld_copy_graphics(NodeId source, NodeId target, int32_t flags) {
  const uint16_t from_number = node_get_graphics_record(source);
  const RecordKey from = ndworld_key(world_of(source), from_number);
  if (from_number == 0 || record_get_size(from) <= 0) return 0;
  MemHandle copy = record_detach(from);
  if (!copy) return record_last_error() ? record_last_error() : ERR_OUT_OF_MEMORY;
  return ndworld_copy_graphics_list(copy, world_of(source), NDWORLD_LIST_UNCHECKED, target, flags);
}

ErrorCode ndworld_copy_graphics_list(MemHandle copy, int32_t source_world, int32_t known, NodeId target,
                                     int32_t flags) {
  const int32_t target_world = world_of(target);
  ErrorCode error = known == NDWORLD_LIST_UNCHECKED && pigutl_validate(copy, source_world) ? ERR_FILE_DAMAGED : 0;
  // A valid list without stored bitmaps and colours to remap is copied as
  // it is: the walk would change no byte.
  if (!error && (known != NDWORLD_LIST_NO_STORED || (flags & NDWORLD_COPY_REMAP))) {
    error = copy_elements(copy, source_world, target_world, flags);
  }
  uint16_t number = 0;
  if (!error) {
    number = record_find_free_number(ndworld_key(target_world, 2));
    error = number ? record_write(ndworld_key(target_world, number), copy, static_cast<int32_t>(pmem_size(copy)))
                   : (record_last_error() ? record_last_error() : ERR_OUT_OF_MEMORY);
  }
  if (error) {
    pigutl_delete_records(copy, target_world);
    pmem_free(copy);
    node_set_attr(target, NODE_ATTR_GRAPHICS_RECORD, 0);
    return error;
  }
  record_release(ndworld_key(target_world, number), 0);
  node_set_attr(target, NODE_ATTR_GRAPHICS_RECORD, static_cast<int16_t>(number));
  return 0;
}

ErrorCode ndworld_copy_node(NodeId source, NodeId target, int32_t flags) {
  if (!node_is_valid(source) || !node_is_valid(target) || source == target) return ERR_INVALID_ARGUMENT;
  // A record the target held before would be left without an owner.
  node_delete_graphics_record(target);
  ErrorCode error = copy_record_image(source, target);
  // The two icons never share a graphics record.
  if (ndworld_has_graphics(target)) node_set_attr(target, NODE_ATTR_GRAPHICS_RECORD, 0);
  if (!error) error = copy_settings(source, target);
  if (!error && (flags & NDWORLD_COPY_PROPS)) {
    error = ndgroup_copy_props(source, target);
    if (!error) error = index_error(hypertxt_copy_index_item(source, target, HYPERTXT_KIND_KEYWORDS));
  }
  if (!error && (flags & NDWORLD_COPY_CONTENTS) && ndworld_has_graphics(source)) {
    error = ndworld_copy_graphics(source, target, flags);
    if (!error) error = index_error(hypertxt_copy_index_item(source, target, HYPERTXT_KIND_WORDS));
  }
  if (!error) {
    copy_link(source, target, flags);
    if (flags & NDWORLD_COPY_CONTENTS) error = copy_media(source, target);
  }
  if (error) empty_target(target);
  return error;
}

ErrorCode ndworld_delete_content(NodeId node) {
  ErrorCode error = index_error(hypertxt_clear_index_item(node, HYPERTXT_KIND_WORDS));
  if (ErrorCode e = index_error(hypertxt_clear_index_item(node, HYPERTXT_KIND_KEYWORDS)); !error) error = e;
  const int32_t type = node_get_type(node);
  if (type == NODE_SOUND) {
    if (exsound_get_playing_icon() == node) exsound_stop_sound(1);
  } else if (type == NODE_MOVIE && has_prop(node, NODE_PROP_MOVIE)) {
    DisplayMessageBlock block{};
    exobj_send_object_message(node, kRoleDisplay, kMessageMovieGone, &block);
  } else {
    return error;
  }
  if (ErrorCode e = ndchunk_attach_list(node, 0, 1); !error) error = e;
  return error;
}

ErrorCode ndworld_delete_node(NodeId node) {
  if (!node_is_valid(node)) return ERR_INVALID_ARGUMENT;
  curs_release_icon_cursor(node);
  button_release_icon(node);
  const ErrorCode error = ndworld_delete_content(node);
  node_delete(node);
  return error;
}

int32_t ndworld_node_size(NodeId node) {
  uint32_t list_size = 0;
  ndgroup_get_plist_ptr(node, &list_size);
  int64_t size = int64_t{list_size} + 50;
  if (ndworld_has_graphics(node)) {
    const uint16_t number = node_get_graphics_record(node);
    const RecordKey key = ndworld_key(world_of(node), number);
    if (number && record_get_size(key) > 0) {
      size += record_get_size(key);
      if (MemHandle list = record_load(key)) {
        size += embedded_bytes(list, world_of(node));
        record_release(key, 0);
      }
    }
  }
  // A movie's or sound's data is its chunks, counted once.
  const int32_t type = node_get_type(node);
  if (type == NODE_MOVIE || type == NODE_SOUND) size += std::max(ndchunk_total_size(node), 0);
  return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}
