// Packaging helpers of the compaction writer that need no run state: the
// mode flags, the library icons behind links, the navigate icons of text
// styles, the filtered property lists and the packaged library file table.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "core/fgroup.h"
#include "core/mem32.h"
#include "core/mgroup.h"
#include "core/ndgroup.h"
#include "core/ndlib.h"
#include "core/nodeprop.h"
#include "core/record.h"
#include "graphics/button.h"
#include "graphics/txtstyle.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "model/node.h"
#include "model/ref.h"
#include "piece/flwopt.h"

namespace {

// Tags that a run never reads: authoring aids and the back-pointer list.
constexpr uint16_t kDroppedTags[] = {1, 2, 3, 4, 9, 14, 19, 23, 24, 25, 27, 29, 37, 40, 53};
// Content properties a merged icon takes over from its library icon.
constexpr uint16_t kContentTags[] = {NODE_PROP_MOVIE, NODE_PROP_EXTERNAL_MOVIE, NODE_PROP_CHUNKS, NODE_PROP_MOVIE_FILE};

// Compiled expression header: u16 total size, u16 operand units, u16 token
// copy offset.
constexpr uint32_t kExprHeader = 6;

constexpr int32_t kFlwpackSlotCursors = 24;
constexpr int32_t kCursorSlack = 64;  // entry headers the merged table may add

// Stored fields are put together byte by byte, low byte first, so the offset may be odd and the
// host's byte order plays no part.
uint16_t flwpack_get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void flwpack_put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// The top byte is widened to unsigned before its shift, because shifting a value of 128 or more by
// 24 as an int would run into the sign bit.
uint32_t flwpack_get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}
void flwpack_put32(uint8_t* p, uint32_t v) {
  flwpack_put16(p, v & 0xFFFF);
  flwpack_put16(p + 2, v >> 16);
}

// Token copies are cut only for tags this accepts: 1000 and 2999 are inside the range, and
// NODE_PROP_CONDITION keeps its copy.
bool is_expression(uint16_t tag) { return tag >= 1000 && tag <= 2999 && tag != NODE_PROP_CONDITION; }

// The entries of a list as (tag, value) in their order, read within its
// size; an entry that would pass the end and everything after it are
// absent, as for every reader of a list.
struct Prop {
  uint16_t tag;
  // Holds the value at its stored length, without the pad byte that may follow it in the list.
  std::vector<uint8_t> value;
};

std::vector<Prop> read_props(const uint8_t* list, uint32_t size) {
  std::vector<Prop> out;
  uint32_t at = 0;
  while (at + 2 <= size) {
    const uint16_t tag = flwpack_get16(list + at);
    // Tag 0 is the end mark and has no length field, which is why two bytes are enough to enter
    // the loop but four are needed to go on.
    if (tag == 0 || at + 4 > size) break;
    const uint32_t length = flwpack_get16(list + at + 2);
    if (at + 4 + length > size) break;
    out.push_back(Prop{tag, std::vector<uint8_t>(list + at + 4, list + at + 4 + length)});
    // Entries start at even offsets: a 5-byte value takes 4 + 5 + 1 = 10 bytes. If the last entry
    // lacks its pad byte it is still kept, and the offset then passes the size and ends the loop.
    at += 4 + length + (length & 1);
  }
  return out;
}

// A compiled expression as stored without its token copy: the total size
// becomes the copy's offset and the offset 0. A block that has no copy or
// whose offset lies outside it is kept as it is.
void cut_token_copy(std::vector<uint8_t>* value) {
  if (value->size() < kExprHeader) return;
  const uint16_t tokens = flwpack_get16(value->data() + 4);
  if (tokens < kExprHeader || tokens > value->size()) return;
  // With a 40-byte block whose copy starts at 28, the block shrinks to 28 bytes, its size word
  // becomes 28 and its offset word 0. A second call changes nothing, since offset 0 is below the
  // header size.
  value->resize(tokens);
  flwpack_put16(value->data(), tokens);
  flwpack_put16(value->data() + 4, 0);
}

std::vector<Prop> icon_props(NodeId icon) {
  // Starting from 0 means that a size left unset gives an empty result without the list pointer
  // being read.
  uint32_t size = 0;
  const uint8_t* list = ndgroup_get_plist_ptr(icon, &size);
  return read_props(list, size);
}

}  // namespace

uint16_t flwopt_mode_flags(uint32_t options, int32_t source) {
  // The shift moves option bits 1 to 4 onto mode bits 0 to 3 and drops the package bit, which the
  // next line tests by itself. Options 0x05 with source 1 give 0x0002, then 0x0010, 0x0040 and
  // 0x0100, together 0x0152.
  uint16_t mode = static_cast<uint16_t>((options >> 1) & FLWOPT_MODE_OPTIONS);
  mode |= (options & FLWOPT_PACKAGE) ? FLWOPT_MODE_PACKAGING : FLWOPT_MODE_COMPACTION;
  mode |= source == 1 ? FLWOPT_MODE_CURRENT_PIECE : FLWOPT_MODE_OTHER_FILE;
  if ((mode & FLWOPT_MODE_PACKAGING) && (mode & FLWOPT_MODE_CURRENT_PIECE)) mode |= FLWOPT_MODE_PACKAGE_PIECE;
  return mode;
}

// The answer is built in stages, and each early return leaves the later fields at their defaults.
// A link whose library is open but which does not resolve therefore comes back as linked with
// library icon 0, and is never pulled in.
FlwoptLinkInfo flwopt_link_entry_info(uint16_t mode, int32_t world, int32_t n) {
  FlwoptLinkInfo info;
  if (n <= 0) return info;
  const int32_t library = clib_get_link_library(world, n);
  const int32_t library_world = library > 0 ? cllibs_get_library_world(library) : 0;
  info.linked = library_world != 0 && ndworld_is_open(library_world);
  if (!info.linked) return info;
  info.library_icon = clib_resolve_link(world, n);
  if (!info.library_icon) return info;
  // World 1 is the current piece, so a library icon found there belongs to the piece's own library
  // and needs neither the all-libraries flag nor the package mark below.
  info.other_world = ndworld_node_world(info.library_icon) != 1;
  info.pulled_in = (mode & FLWOPT_MODE_PACKAGE_PIECE) &&
                   (!info.other_world || (mode & FLWOPT_MODE_ALL_LIBRARIES) ||
                    cllibs_test_flags(library, CLLIBS_PACKAGE));
  // One user or none leaves shared false while pulled_in is true, and that pair is how callers
  // recognise a merged icon.
  info.shared = info.pulled_in && clib_get_link_users(world, n) >= 2;
  return info;
}

FlwoptLinkInfo flwopt_link_info(uint16_t mode, NodeId icon) {
  const int32_t type = node_get_type(icon);
  // Other icon types get the all-default answer without their link number being looked at.
  if (type != NODE_DISPLAY && type != NODE_INTERACTION && type != NODE_CALC && type != NODE_MOVIE &&
      type != NODE_SOUND) {
    return FlwoptLinkInfo{};
  }
  return flwopt_link_entry_info(mode, ndworld_node_world(icon), ndlib_get_link(icon));
}

namespace {

struct StyleRefs {
  std::vector<int32_t> styles;
};

// Callback for the reference walk: it collects style numbers and leaves the references unchanged.
// A style used twice is noted twice; the caller's set of seen icons takes care of the repeats.
int32_t note_style(const RefRecord* record, uint16_t* value, void* data) {
  if (record->kind == REF_STYLE && *value) static_cast<StyleRefs*>(data)->styles.push_back(*value);
  return 1;
}

}  // namespace

std::vector<NodeId> flwopt_style_navigate_icons(NodeId icon) {
  std::vector<NodeId> out;
  // The starting icon counts as seen, so a link leading back to it is not reported and circles of
  // links come to an end. If A leads to N1, and N1 to N2 and A, the result is N1, N2.
  std::unordered_set<NodeId> seen{icon};
  std::vector<NodeId> pending{icon};
  // The list grows while it is walked, giving breadth-first order. It is indexed, and the current
  // icon copied out, because push_back may move the storage.
  for (size_t next = 0; next < pending.size(); ++next) {
    const NodeId from = pending[next];
    const int32_t world = ndworld_node_world(from);
    StyleRefs refs;
    ref_enum_icon_refs(from, note_style, &refs);
    for (int32_t style : refs.styles) {
      if (!txtstyle_is_valid_style(style, world)) continue;
      const int32_t link = txtstyle_get_navigate_link(style, world);
      if (link <= 0) continue;
      // The link is a node number within the world that holds the style, so the search stays in
      // the icon's own world.
      const NodeId navigate = ndworld_node(world, static_cast<uint32_t>(link));
      if (!node_is_valid(navigate) || !seen.insert(navigate).second) continue;
      out.push_back(navigate);
      pending.push_back(navigate);
    }
  }
  return out;
}

ErrorCode flwopt_filter_plist(NodeId icon, NodeId overlay, std::vector<uint8_t>* out) {
  std::vector<Prop> props;
  for (Prop& p : icon_props(icon)) {
    if (std::find(std::begin(kDroppedTags), std::end(kDroppedTags), p.tag) != std::end(kDroppedTags)) continue;
    if (is_expression(p.tag)) cut_token_copy(&p.value);
    props.push_back(std::move(p));
  }
  if (overlay) {
    for (Prop& p : icon_props(overlay)) {
      const bool content =
          std::find(std::begin(kContentTags), std::end(kContentTags), p.tag) != std::end(kContentTags);
      const bool expression = p.tag >= 2000 && p.tag <= 2998;
      const bool triggers = p.tag >= 4000 && p.tag <= 4998;
      // Nothing else of the library icon is taken over. Its expressions tagged 1000 to 1999, for
      // example, are passed by, and the icon keeps its own.
      if (!content && !expression && !triggers) continue;
      if (expression) cut_token_copy(&p.value);
      auto same = std::find_if(props.begin(), props.end(), [&](const Prop& q) { return q.tag == p.tag; });
      // A replaced property keeps its place in the list, while one the icon lacks is added at the
      // end.
      if (same != props.end()) {
        same->value = std::move(p.value);
      } else {
        props.push_back(std::move(p));
      }
    }
  }
  out->clear();
  for (const Prop& p : props) {
    if (p.value.size() > MGROUP_MAX_VALUE) return ERR_OUT_OF_MEMORY;
    const size_t at = out->size();
    // The new bytes are zeroed, which supplies the pad byte after an odd value. The length field
    // still gives the unpadded size: a 5-byte value adds 10 bytes and stores 5.
    out->resize(at + 4 + p.value.size() + (p.value.size() & 1), 0);
    flwpack_put16(out->data() + at, p.tag);
    flwpack_put16(out->data() + at + 2, static_cast<uint32_t>(p.value.size()));
    if (!p.value.empty()) std::memcpy(out->data() + at + 4, p.value.data(), p.value.size());
  }
  // These two zero bytes are the tag 0 that ends a list, so an icon with no properties left gives
  // a list of 2 bytes. They count towards the block limit tested next.
  out->push_back(0);
  out->push_back(0);
  if (out->size() > MGROUP_MAX_BLOCK) {
    out->clear();
    return ERR_OUT_OF_MEMORY;
  }
  return 0;
}

ErrorCode flwopt_package_library_table(std::vector<uint8_t>* table, int32_t target, int16_t* internal) {
  constexpr size_t kEntry = CLLIBS_RECORD_SIZE;
  std::vector<uint8_t>& t = *table;
  if (t.size() < kEntry || !(flwpack_get16(t.data()) & CLLIBS_HEADER) || flwpack_get32(t.data() + 2) != 0) return ERR_FILE_DAMAGED;
  const uint32_t highest = flwpack_get32(t.data() + 6);
  const size_t entries = t.size() / kEntry;
  // The walk is held to both the entries present and the highest number in the header, as the
  // stored table may be shorter or longer than that number says.
  for (size_t n = 1; n < entries && n <= highest; ++n) {
    const uint16_t flags = flwpack_get16(t.data() + n * kEntry);
    if ((flags & CLLIBS_IN_USE) && (flags & CLLIBS_INTERNAL)) {
      *internal = static_cast<int16_t>(n);
      // An entry found here is reused as it stands, and the table is left unchanged.
      return 0;
    }
  }
  // The new number must fit the 16-bit result, so 32766 is the last old highest that can still
  // grow.
  if (highest >= static_cast<uint32_t>(INT16_MAX)) return ERR_FILE_DAMAGED;
  const uint32_t number = highest + 1;
  // With a highest number of 3 the table is first cut or filled to 4 entries, 2048 bytes, then
  // grown to 5. Cutting first keeps leftover bytes behind the old last entry out of the new one.
  t.resize(static_cast<size_t>(number) * kEntry);  // whole entries up to the old highest
  t.resize(static_cast<size_t>(number + 1) * kEntry, 0);
  // Taken only after both resizes, since either may move the table.
  uint8_t* entry = t.data() + static_cast<size_t>(number) * kEntry;
  flwpack_put16(entry, CLLIBS_IN_USE | CLLIBS_INTERNAL);
  flwpack_put16(entry + 22, static_cast<uint32_t>(target));
  flwpack_put32(t.data() + 6, number);
  *internal = static_cast<int16_t>(number);
  return 0;
}

bool flwopt_read_slot(int32_t world, int32_t slot, std::vector<uint8_t>* bytes, ErrorCode* error) {
  bytes->clear();
  const uint16_t number = ndworld_get_slot(world, slot);
  if (!number) return true;
  RecordKey key = ndworld_key(world, number);
  // Cleared first so that an error read after a failed load comes from this load and not from an
  // earlier call.
  record_set_last_error(0);
  MemHandle record = record_load(key);
  if (!record) {
    const ErrorCode last = record_last_error();
    *error = last ? last : ERR_MISSING_RECORD;
    return false;
  }
  // The smaller of the record's size and the block's size is used, so the copy cannot run past the
  // block.
  const int32_t length = std::min<int32_t>(record_get_size(key), static_cast<int32_t>(pmem_size(record)));
  {
    // The inner scope ends the lock before the record is released.
    PmemLock lock(record);
    const auto* data = static_cast<const uint8_t*>(pmem_address(record));
    bytes->assign(data, data + std::max(0, length));
  }
  record_release(key, 0);
  return true;
}

bool flwopt_link_table_ok(const std::vector<uint8_t>& table) {
  return table.size() >= sizeof(LibraryLink) && (flwpack_get16(table.data()) & CLIB_HEADER) &&
         flwpack_get16(table.data() + 2) == 0 && flwpack_get16(table.data() + 4) == 0;
}

void flwopt_package_link_table(std::vector<uint8_t>* links, uint16_t mode, int32_t source, int16_t internal,
                               FlwoptNumberFn new_number, void* data) {
  std::vector<uint8_t>& t = *links;
  // Starts behind the header entry. A partial entry at the end of the table is left as it is.
  for (size_t at = sizeof(LibraryLink); at + sizeof(LibraryLink) <= t.size(); at += sizeof(LibraryLink)) {
    LibraryLink entry;
    std::memcpy(&entry, t.data() + at, sizeof entry);
    const int32_t n = static_cast<int32_t>(at / sizeof(LibraryLink));
    // An entry's position is its link number, and the question goes to the source world rather
    // than to the bytes being rewritten here.
    const FlwoptLinkInfo info = flwopt_link_entry_info(mode, source, n);
    const bool dead = !(entry.flags & CLIB_IN_USE) || !(entry.flags & CLIB_LINKED) || !info.linked;
    // A working link to a library that is not pulled in stays an ordinary library link, byte for
    // byte.
    if (!dead && !info.pulled_in) continue;
    if (!dead && info.shared) {
      entry.library = internal;
      if (const uint16_t number = new_number(info.library_icon, data)) entry.icon = static_cast<int16_t>(number);
    } else {
      // The entry's own number is saved across the clearing, so a dead or merged link keeps its
      // place and number in the table.
      const int16_t own = entry.number;
      std::memset(&entry, 0, sizeof entry);
      entry.number = own;
    }
    std::memcpy(t.data() + at, &entry, sizeof entry);
  }
}

ErrorCode flwopt_merge_cursors_and_styles(int32_t source, int32_t target, const std::vector<NodeId>& library_icons,
                                          FlwoptMaps* maps) {
  std::vector<uint8_t> own;
  ErrorCode error = 0;
  if (!flwopt_read_slot(source, kFlwpackSlotCursors, &own, &error)) return error;
  int64_t room = static_cast<int64_t>(own.size());
  std::vector<int32_t> worlds;
  for (NodeId icon : library_icons) {
    const int32_t world = ndworld_node_world(icon);
    // Each library world's cursor table is counted once, however many of its icons are in the
    // list.
    if (std::find(worlds.begin(), worlds.end(), world) != worlds.end()) continue;
    worlds.push_back(world);
    if (const uint16_t number = ndworld_get_slot(world, kFlwpackSlotCursors)) {
      room += std::max(0, record_get_size(ndworld_key(world, number)));
    }
  }
  if (ndworld_get_slot(source, kFlwpackSlotCursors)) {
    // At least one byte is asked for, so an empty cursor table still gets a block; the record
    // length written below remains 0.
    MemHandle block = mem32_alloc(static_cast<uint32_t>(std::max<size_t>(own.size(), 1)), MEM32_MOVABLE);
    if (!block) return ERR_OUT_OF_MEMORY;
    {
      PmemLock lock(block);
      if (!own.empty()) std::memcpy(pmem_address(block), own.data(), own.size());
    }
    // The reserve leaves space for the merge to extend the table. An own table of 200 bytes with
    // library tables of 120 and 80 gives 200 + 120 + 80 + 64 = 464, while the record's length
    // stays 200.
    const int32_t reserve = static_cast<int32_t>(std::min<int64_t>(room + kCursorSlack, INT32_MAX));
    if (ErrorCode written =
            flwopt_write_slot_record(target, kFlwpackSlotCursors, block, static_cast<int32_t>(own.size()), reserve)) {
      return written;
    }
    // The record number was chosen during the write, so it is read back from the target's slot to
    // name the record being released.
    record_release(ndworld_key(target, ndworld_get_slot(target, kFlwpackSlotCursors)), 0);
  }
  if (ErrorCode merged = flwopt_merge_cursors(target, library_icons, maps)) return merged;
  return flwopt_merge_styles(target, library_icons, maps);
}

ErrorCode flwopt_copy_button_images(int32_t source, int32_t target) {
  // Reads the target's slot, so the button table must have been copied there beforehand; without
  // one there is nothing to do and the call succeeds.
  const uint16_t number = ndworld_get_slot(target, BUTTON_TABLE_SLOT);
  if (!number) return 0;
  RecordKey key = ndworld_key(target, number);
  // The tags are gathered first, so that the walk by position is over before the loop below writes
  // to the same record.
  std::vector<uint16_t> tags;
  for (int32_t n = 1;; ++n) {  // fields count from 1
    const uint16_t tag = fg_tag_at(key, n);
    if (!tag) break;
    if (tag >= BUTTON_BUILTIN_COUNT) tags.push_back(tag);
  }
  for (uint16_t tag : tags) {
    ButtonStyle style;
    // A field of another size is not treated as a button style: it is skipped and stays as copied,
    // without an error.
    if (fg_get_size(key, tag) != BUTTON_STYLE_SIZE || fg_get_block(key, tag, &style, sizeof style) != sizeof style) {
      continue;
    }
    if (button_copy_resources(&style, source, target, false) != 0) return ERR_OUT_OF_MEMORY;
    // The style goes back under the same tag, replacing the copied one. If a later style fails,
    // those already written back stay changed.
    if (fg_put_block(key, tag, &style, sizeof style) != 0) return ERR_OUT_OF_MEMORY;
  }
  return 0;
}
