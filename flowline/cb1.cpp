// The icon clipboard: copy, cut and clear of selected icons into the
// clipboard file, and paste of a clipboard or model file into a map or a
// library.
#include "flowline/cb1.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/aprintf.h"
#include "core/curpiece.h"
#include "core/fgroup.h"
#include "core/fs.h"
#include "core/fspglue.h"
#include "core/intl.h"
#include "core/message.h"
#include "core/ndgroup.h"
#include "core/ndlib.h"
#include "core/nodeprop.h"
#include "core/plaindlg.h"
#include "core/record.h"
#include "core/rmhnd.h"
#include "core/syserror.h"
#include "core/version.h"
#include "core/waitcurs.h"
#include "core/wbs.h"
#include "desk/winda.h"
#include "desk/wnd.h"
#include "dialogs/dlg.h"
#include "dialogs/dlgvars.h"
#include "engine/hooks.h"
#include "flowline/clwnd.h"
#include "flowline/map2.h"
#include "flowline/maputil.h"
#include "flowline/mark.h"
#include "graphics/txtstyle.h"
#include "model/ans.h"
#include "model/bkptr.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "model/node.h"
#include "model/ref.h"
#include "model/title.h"
#include "piece/hooks.h"
#include "piece/ndcontent.h"
#include "platform/pclip.h"
#include "platform/pclock.h"
#include "platform/pcp1252.h"
#include "platform/pctl.h"
#include "platform/pmem.h"
#include "platform/pmodal.h"
#include "platform/ppict.h"
#include "platform/pres.h"
#include "platform/pwin.h"
#include "resources/alertids.h"
#include "script/eval.h"
#include "script/ucode.h"
#include "script/var.h"

namespace {

// Carries icons between an open piece or library and the clipboard by way of a small file of its
// own, opened as world CB1_WORLD on a memory block. Cut, copy and clear build that file from the
// selected trees and the variables, functions and styles they use, close it into plain bytes, and
// last of all delete the originals unless the operation is a copy. A paste opens such bytes as the
// same world, merges what they use into the target, creates the icons, and then renumbers their
// references. Descriptors of the last copy and last cut outlive the call: they let a paste into
// the source piece relink, and an undo put the icons back. The operations share the one world, so
// each closes or discards it before it returns.
constexpr const char* kFormatName = "Korvana 3.5 Icons";
constexpr uint32_t kClipboardMark = 0x504C4357;  // the bytes W, C, L, P
constexpr int32_t kEstimateBase = 5000;
constexpr uint64_t kCutReserve = 128 * 1024;   // free memory a cut needs to delete its icons
constexpr uint64_t kPasteReserve = 64 * 1024;  // free memory a paste needs to start
// A paste into a library is refused once this many libraries are counted, so the seventeenth can
// still be reached but not passed.
constexpr int32_t kMaxLinkedLibraries = 17;
constexpr int32_t kCb1LinkNameBuffer = 256;

// Alerts and their sub-messages.
constexpr int32_t kCb1FullDisk = 1;
constexpr int32_t kCb1FullMemory = 2;
constexpr int32_t kAnswerRelink = 1;
constexpr int32_t kErrorFunctionConflict = 6;
// Sub-messages of alerts 16, 80 and 217.
constexpr int32_t kWordPaste = 1;
constexpr int32_t kWordLoad = 2;
constexpr int32_t kWordClipboard = 3;
constexpr int32_t kWordModel = 4;
constexpr int32_t kBadData = 5;
constexpr int32_t kInternalError = 6;
// Sub-messages of alert 66.
constexpr int32_t kRemovedLinked = 1;
constexpr int32_t kRemovedType = 2;
constexpr int32_t kRemovedReferences = 3;

constexpr int32_t kDialogConflicts = 166;
constexpr int32_t kConflictList = 3;
constexpr int32_t kConflictEdit = 4;
constexpr int32_t kConflictRename = 5;
constexpr int32_t kDialogStyles = 173;
constexpr int32_t kStyleKeepNames = 3;
constexpr int32_t kStyleKeepAttributes = 4;

// The full set suits a paste into a piece. Copying into the clipboard leaves out the remap flag,
// so that references keep their source numbers, and a paste into a library leaves out the relink
// flag.
constexpr int32_t kAllCopyFlags =
    NDWORLD_COPY_PROPS | NDWORLD_COPY_CONTENTS | NDWORLD_COPY_RELINK | NDWORLD_COPY_REMAP;

// One step of a renumbering. In the icon, variable, function and style maps, first is the number
// in the source piece and second the number in the clipboard file. In the pasted and result lists,
// first is the clipboard number and second the target's. Two lookups in a row therefore translate
// a source number into a target number, and 0 stands for none at either step.
struct Pair {
  uint16_t first;
  uint16_t second;
};
static_assert(sizeof(Pair) == 4, "a map entry is 4 bytes");

// A negative number written over a reference to a cut icon, with the index the reference held
// before, so that a later paste or undo can find which icon was meant.
struct Placeholder {
  int16_t value;
  uint16_t icon;
};

// A stretch of cut icons that stood side by side in one list. Parent and first are node indexes in
// the source world, and position is the place of the first icon before anything was removed.
struct Run {
  uint16_t parent;
  uint16_t list;
  uint16_t position;
  uint16_t length;
  uint16_t first;
  uint16_t reserved[3];
};
static_assert(sizeof(Run) == 16, "a run entry is 16 bytes");

// The in-memory record of one copy, cut or clear.
struct Descriptor {
  // A cut turns into a copy here when memory is too short to delete the icons, so this can differ
  // from what the caller asked for.
  int32_t operation = 0;
  NodeId map = 0;
  // Indexes of the selected icons that lie on the same display map as the first selected one;
  // selected icons of other maps are left out.
  std::vector<uint16_t> selected;
  // Every icon that was copied, descendants included, each parent ahead of its children. The
  // deletion walks this list backwards for that reason.
  std::vector<uint16_t> copied;
  uint8_t information[CB1_INFO_SIZE] = {};
  int32_t top_count = 0;
  int32_t source_world = 0;
  int32_t clipboard_world = CB1_WORLD;
  int32_t copied_count = 0;
  uint16_t first_copied = 0;
  // Icons that refer to a copied icon, gathered for cut and clear. Those that are not copied
  // themselves are listed again as outside referrers, and their references are turned into
  // placeholders.
  std::vector<uint16_t> referrers;
  std::vector<uint16_t> referenced;
  std::vector<uint16_t> outside_referrers;
  std::vector<Placeholder> placeholders;
  std::vector<uint16_t> outside_referenced;
  std::vector<Run> runs;
  // The icon map is complete as soon as the trees are copied. The other three are first filled
  // with 0 as the second number, and copy_used puts in the clipboard numbers.
  std::vector<Pair> icon_map, variable_map, function_map, style_map;
};

bool g_have_copy = false;
// Kept so that a paste into the piece the copy came from can be recognised and keep its references
// to icons that were not copied.
Descriptor g_last_copy;
bool g_have_cut = false;
Descriptor g_last_cut;
// A private copy of the clipboard file of the last cut or clear. The clipboard takes over the
// original block, and a clear puts nothing there, so an undo needs bytes of its own.
MemHandle g_cut_block = 0;
int32_t g_cut_length = 0;
int16_t g_placeholder_counter = -30000;
uint32_t g_format = 0;
// The pasted icons that became responses, kept after the paste so that cb1_set_response_types can
// give them the type chosen later. An icon may be gone by then, so the handles are checked again
// at use.
std::vector<NodeId> g_pasted_responses;

// ---- small helpers ----

void cb1_put16(uint8_t* p, uint32_t v) {
  // Bytes are stored low byte first one at a time, so the record's layout does not depend on
  // alignment: several of its 32-bit fields, such as the one at offset 22, are not on a multiple
  // of four.
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void cb1_put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t cb1_get16(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8); }
uint32_t cb1_get32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

template <typename T>
bool contains(const std::vector<T>& v, T x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}
template <typename T>
void add_unique(std::vector<T>* v, T x) {
  // The first mention fixes an icon's place in the list, and later ones add nothing. The search is
  // linear.
  if (!contains(*v, x)) v->push_back(x);
}

// The second of the entry whose first is key; 0 when none.
uint16_t map_forward(const std::vector<Pair>& map, uint16_t key) {
  for (const Pair& p : map)
    if (p.first == key) return p.second;
  return 0;
}
// Answers whether a target icon came from this paste: searched in the pasted list, 0 means the
// icon was there before.
uint16_t map_backward(const std::vector<Pair>& map, uint16_t key) {
  for (const Pair& p : map)
    if (p.second == key) return p.first;
  return 0;
}

// The children of a list, bounded by the world's capacity so that a
// damaged chain ends.
std::vector<NodeId> list_children(NodeId parent, int32_t list) {
  std::vector<NodeId> out;
  const int32_t limit = ndworld_capacity(ndworld_node_world(parent));
  for (NodeId c = node_get_list_head(parent, list); c && static_cast<int32_t>(out.size()) < limit;
       c = node_get_next(c)) {
    out.push_back(c);
  }
  return out;
}

// The busy cursor for the length of a cut, copy, clear or paste.
struct WaitCursor {
  // Tied to the scope, so the many early returns of a cut or paste still stop the cursor,
  // including those taken after an alert.
  WaitCursor() { waitcurs_start(); }
  ~WaitCursor() { waitcurs_stop(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

bool full_memory_below(uint64_t bytes) { return pmem_get_figures().avail_paging < bytes; }

// A 32-bit FNV-1a hash in which the letters a to z count as capitals, so two spellings of one path
// that differ in case give the same identifier. Letters outside that range are hashed as they
// stand.
uint32_t fnv(const char* text) {
  uint32_t h = 2166136261u;
  for (const char* p = text; *p; ++p) {
    char c = *p;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  }
  return h;
}

// The identifier kept for the piece open in the world: a hash of its file's
// path, or a number given for this run to a file that has none.
uint32_t piece_identifier(int32_t world) {
  const PieceRecord* piece = curpiece_record();
  // A code already stored in the piece's record wins over a hash of the path, so the identifier
  // does not change while the record keeps it.
  if (piece->file_number == world && piece->path_code) return piece->path_code;
  static uint32_t untitled[NDWORLD_COUNT + 1] = {};
  RecordFileSlot* slot = rmhnd_slot(world);
  char path[300] = {};
  if (slot && slot->spec && fspglue_get_full_path(slot->spec, path, sizeof path) == 0 && path[0]) return fnv(path);
  // The table below has an entry for worlds 1 to NDWORLD_COUNT, so the range is checked before it
  // is used as an index.
  if (world < 1 || world > NDWORLD_COUNT) return 0;
  // Setting the lowest bit keeps the number from being 0, which would read as not yet given. The
  // world number goes into the top byte and leaves that bit alone, so two untitled files numbered
  // in the same millisecond still differ.
  if (!untitled[world]) untitled[world] = (pclock_tick_ms() | 1u) ^ (static_cast<uint32_t>(world) << 24);
  return untitled[world];
}

// Writes the pairs as the field of the clipboard file's group.
ErrorCode put_pairs(RecordKey key, uint16_t tag, const std::vector<Pair>& pairs) {
  // An empty map leaves no field behind. get_pairs reads a missing field, of size 0, as an empty
  // map, so the two sides agree.
  if (pairs.empty()) return 0;
  std::vector<uint8_t> bytes(pairs.size() * 4);
  for (size_t i = 0; i < pairs.size(); ++i) {
    cb1_put16(&bytes[i * 4], pairs[i].first);
    cb1_put16(&bytes[i * 4 + 2], pairs[i].second);
  }
  return fg_put_block(key, tag, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Reads a map field: whole 4-byte entries only; false when the field's
// length is not a whole number of entries.
bool get_pairs(RecordKey key, uint16_t tag, std::vector<Pair>* out) {
  out->clear();
  const uint32_t size = fg_get_size(key, tag);
  if (size == 0) return true;
  // Numbers are 16 bits wide, so a map can need no more than 65536 entries. The limit is tested
  // before the buffer is allocated, which keeps a damaged length from asking for a huge block.
  if (size % 4 != 0 || size > 4u * 65536u) return false;
  std::vector<uint8_t> bytes(size);
  if (fg_get_block(key, tag, bytes.data(), size) != size) return false;
  for (uint32_t i = 0; i < size; i += 4)
    out->push_back(Pair{static_cast<uint16_t>(cb1_get16(&bytes[i])), static_cast<uint16_t>(cb1_get16(&bytes[i + 2]))});
  return true;
}

// The clipboard file's bytes: the world is saved, its store closed and the
// memory file's block taken. 0 with the block, or an error (nothing held).
// The save compacts the whole file: the block then holds no holes, and so
// none of the stale bytes of records rewritten while the copy was built.
ErrorCode close_into_block(SpecRoot* spec, MemHandle* block, int32_t* length) {
  *block = 0;
  *length = 0;
  // The style table goes into the file first, since the save after it writes the file out for the
  // last time before its bytes are taken.
  ErrorCode error = txtstyle_save_table(CB1_WORLD);
  if (!error) error = ndworld_save(CB1_WORLD, RMHND_COMPACT_WHOLE);
  // The file reference is read while the world is open; the memory block is claimed through it
  // once the world is closed.
  const OpenFileRef ref = rmhnd_get_handle(CB1_WORLD);
  // The close runs even after a failed save, so that the world does not stay open. The earlier
  // error is the one reported.
  const ErrorCode closed = ndworld_close_file(CB1_WORLD);
  if (!error) error = closed;
  MemHandle taken = 0;
  int32_t taken_length = 0;
  if (fs_take_memory_block(ref, &taken, &taken_length) != 0) {
    // The store never opened a file, or gave the memory block back to its name record.
    MemHandle spec_block = 0;
    int32_t spec_length = 0, capacity = 0;
    fspglue_get_memory_block(spec, &spec_block, &spec_length, &capacity);
    taken = spec_block;
    taken_length = spec_length;
  }
  // The spec lets go of the block here. From this point the local variable is its one owner, and
  // the block is either freed below or handed to the caller.
  fspglue_set_memory_block(spec, 0, 0, 0);
  fs_take_last_error();
  if (error || !taken || taken_length <= 0) {
    if (taken) pmem_free(taken);
    // A file that closed without an error but gave no bytes is reported as out of memory, so a
    // result of 0 guarantees a block with a length above 0.
    return error ? error : ERR_OUT_OF_MEMORY;
  }
  // The memory file keeps the bytes it was cut from (the compaction moved
  // records down over them); the block that goes to the clipboard is the
  // file and nothing after it.
  if (pmem_size(taken) > static_cast<size_t>(taken_length) &&
      !pmem_resize(taken, static_cast<size_t>(taken_length), 0)) {
    pmem_free(taken);
    return ERR_OUT_OF_MEMORY;
  }
  *block = taken;
  *length = taken_length;
  return 0;
}

// Discards world 24 and the bytes of its memory file.
void discard_world(SpecRoot* spec) {
  // Works from whatever state a failure left: an open world is closed as a world, a bare record
  // file as a file, and with neither the memory blocks are still released. A null spec is
  // accepted, which is how the paste of a model leaves the caller's own spec untouched.
  const OpenFileRef ref = rmhnd_get_handle(CB1_WORLD);
  if (ndworld_is_open(CB1_WORLD)) {
    ndworld_close_file(CB1_WORLD);
  } else if (rmhnd_slot(CB1_WORLD)) {
    rmhnd_close_file(CB1_WORLD);
  }
  MemHandle taken = 0;
  int32_t length = 0;
  if (fs_take_memory_block(ref, &taken, &length) == 0 && taken) pmem_free(taken);
  if (spec && fspglue_is_memory_spec(spec)) {
    MemHandle block = 0;
    int32_t capacity = 0;
    fspglue_get_memory_block(spec, &block, &length, &capacity);
    // The file and its spec can name the same block. Comparing them keeps it from being freed
    // twice.
    if (block && block != taken) pmem_free(block);
    fspglue_set_memory_block(spec, 0, 0, 0);
  }
  fs_take_last_error();
}

// The caller owns the new block, which is returned unlocked. The answer is 0 when memory ran out.
MemHandle copy_bytes(const void* data, int32_t length) {
  MemHandle block = pmem_alloc(static_cast<size_t>(length), PMEM_MOVABLE);
  if (!block) return 0;
  std::memcpy(pmem_lock(block), data, static_cast<size_t>(length));
  pmem_unlock(block);
  return block;
}

// ---- building the clipboard file ----

struct Builder {
  Descriptor* d;
  int32_t source;
  // Set when an icon's references could not be collected. Copying on would give maps with entries
  // missing, so copy_tree turns this into a failure.
  bool failed = false;
  // Set when a selected top-level icon is an Interaction, Decision or Framework with icons
  // attached. The paste reads it from the information record to decide whether the icons need a
  // map around them.
  bool branching = false;
};

// The icons in the icon's back-pointer list become referrers.
void add_referrers(Descriptor* d, NodeId icon) {
  DynArray list;
  // An icon whose back-pointer list cannot be loaded adds no referrers, and the operation goes on.
  // Entries are numbered from 1.
  if (!bkptr_load_list(REF_ICON, icon, &list)) return;
  for (uint32_t n = 1; n <= list.count; ++n) {
    BackPointer e{};
    wbs_get(&list, n, &e);
    add_unique(&d->referrers, e.referrer);
  }
  wbs_free(&list);
}

// Lists the icon as copied and collects what its references name, so that copy_used knows what
// must travel with it. Each variable, function or style enters its map once, with 0 as the
// clipboard number for now. Referrers are wanted for a cut or clear, where the icon goes away;
// after a copy their references stay good.
void note_icon(Builder* b, NodeId icon) {
  Descriptor* d = b->d;
  const uint16_t index = static_cast<uint16_t>(ndworld_node_index(icon));
  d->copied.push_back(index);
  DynArray refs;
  if (ref_collect_icon_refs(icon, &refs)) {
    for (uint32_t n = 1; n <= refs.count; ++n) {
      RefRecord r{};
      wbs_get(&refs, n, &r);
      const auto target = static_cast<uint16_t>(r.target);
      if (r.kind == REF_ICON && r.target > 0) add_unique(&d->referenced, target);
      if (r.kind == REF_VARIABLE && var_get_id_class(target) == 1 && !map_forward(d->variable_map, target))
        d->variable_map.push_back(Pair{target, 0});
      if (r.kind == REF_FUNCTION && ucode_get_function_class(target) == 1 && !map_forward(d->function_map, target))
        d->function_map.push_back(Pair{target, 0});
      // Style 1 is passed over here because copy_used puts it into the map whether or not an icon
      // uses it.
      if (r.kind == REF_STYLE && r.target > 1 && !map_forward(d->style_map, target))
        d->style_map.push_back(Pair{target, 0});
    }
    wbs_free(&refs);
  } else {
    b->failed = true;
  }
  if (d->operation != CB1_COPY) add_referrers(d, icon);
}

// Creates the clipboard node for icon at the place in world 24 and fills it.
NodeId copy_one(NodeId icon, NodeId parent, int32_t list, int32_t position) {
  char title[512];
  node_get_title(icon, title, sizeof title);
  NodeId copy = node_create(CB1_WORLD, node_get_type(icon), title, 0);
  if (!copy) return 0;
  // The node is linked into its list before its contents are copied. A failure here deletes a node
  // that stands alone, while a failure further down has to unlink it first.
  if (!node_link_at(copy, parent, list, position)) {
    node_delete(copy);
    return 0;
  }
  // Without the remap flag the copy keeps the numbers of the source piece in its references. The
  // paste relies on that: renumber_ref looks each of them up as the first number of a map.
  const int32_t flags = kAllCopyFlags & ~NDWORLD_COPY_REMAP;
  ErrorCode error = ndworld_copy_node(icon, copy, flags);
  if (error) {
    // Once more after the clipboard file has been written out and
    // compacted, which gives back the space of its earlier records.
    ndworld_save(CB1_WORLD, RMHND_COMPACT_WHOLE);
    error = ndworld_copy_node(icon, copy, flags);
  }
  if (error) {
    node_unlink(copy);
    ndworld_delete_node(copy);
    return 0;
  }
  return copy;
}

// Copies the icon, then lists 2 to 4 below it, counting positions from 1 in each list. The parent
// is noted and mapped before its children, which gives the order the deletion counts on. A false
// answer leaves the icons copied so far in the clipboard world, which the caller then discards.
bool copy_tree(Builder* b, NodeId icon, NodeId parent, int32_t list, int32_t position) {
  NodeId copy = copy_one(icon, parent, list, position);
  if (!copy) return false;
  note_icon(b, icon);
  b->d->icon_map.push_back(
      Pair{static_cast<uint16_t>(ndworld_node_index(icon)), static_cast<uint16_t>(ndworld_node_index(copy))});
  for (int32_t l = 2; l <= 4; ++l) {
    int32_t p = 1;
    for (NodeId child : list_children(icon, l)) {
      if (!copy_tree(b, child, copy, l, p++)) return false;
    }
  }
  return !b->failed;
}

bool is_selected(const Descriptor& d, NodeId icon) {
  return contains(d.selected, static_cast<uint16_t>(ndworld_node_index(icon)));
}

// Icons have to arrive in list order, because a run grows only when the next icon follows directly
// on its end. Icons at positions 3, 4 and 6 of one list give two runs: position 3 with length 2,
// since 3 + 1 = 4, and position 6 with length 1, since 3 + 2 is not 6.
void add_run(Descriptor* d, NodeId icon) {
  const NodeId parent = node_get_parent(icon);
  const int32_t list = node_get_list_of(parent, icon);
  const int32_t position = node_get_position(icon);
  const auto p = static_cast<uint16_t>(ndworld_node_index(parent));
  if (!d->runs.empty()) {
    Run& last = d->runs.back();
    if (last.parent == p && last.list == list && last.position + last.length == position) {
      ++last.length;
      return;
    }
  }
  Run run{};
  run.parent = p;
  run.list = static_cast<uint16_t>(list);
  run.position = static_cast<uint16_t>(position);
  run.length = 1;
  run.first = static_cast<uint16_t>(ndworld_node_index(icon));
  d->runs.push_back(run);
}

// Copies one selected top-level icon below index 1 of world 24.
bool copy_selected(Builder* b, NodeId icon) {
  const NodeId root = ndworld_node(CB1_WORLD, NODE_ROOT);
  // The icon is appended at the end of the root's list, so the top-level icons of the clipboard
  // file stand in the same order as the runs. cb1_undo_cut pairs the two by counting.
  if (!copy_tree(b, icon, root, 2, node_count_children(root) + 1)) return false;
  ++b->d->top_count;
  if (b->d->operation != CB1_COPY) add_run(b->d, icon);
  const int32_t type = node_get_type(icon);
  if ((type == NODE_INTERACTION || type == NODE_DECISION || type == NODE_FRAMEWORK) && node_get_first_child(icon))
    b->branching = true;
  return true;
}

// Walks the map's lists in the order the map shows them.
bool walk_map(Builder* b, NodeId map) {
  // Icons attached to a branching icon are shown on the same map, so they can be selected while
  // the branching icon is not, and are looked for one level down. When the branching icon is
  // itself selected, copy_tree takes the attached ones along, and they must not be visited again
  // or they would be copied twice.
  for (int32_t l = 2; l <= 4; ++l) {
    for (NodeId child : list_children(map, l)) {
      if (is_selected(*b->d, child)) {
        if (!copy_selected(b, child)) return false;
      } else if (node_is_branching(child)) {
        for (NodeId attached : list_children(child, 2)) {
          if (is_selected(*b->d, attached) && !copy_selected(b, attached)) return false;
        }
      }
    }
  }
  return true;
}

// The Navigate icons of copied styles, and every used variable, function
// and style, into world 24.
bool copy_used(Builder* b) {
  Descriptor* d = b->d;
  const int32_t source = b->source;
  // Style 1 goes in even when no icon uses it, so that a paste can compare its attributes with
  // those of the target's style 1.
  if (!map_forward(d->style_map, 1)) d->style_map.insert(d->style_map.begin(), Pair{1, 0});
  if (d->operation != CB1_CLEAR) {
    // A style can link to a Navigate icon that was not selected. Such an icon is copied below the
    // clipboard file's style root and enters the icon map, but not the list of copied icons, so a
    // cut does not delete it from the piece. One that was copied with the selection already is
    // passed over.
    for (const Pair& s : d->style_map) {
      const int32_t link = txtstyle_get_navigate_link(s.first, source);
      const NodeId nav = ndworld_node(source, static_cast<uint32_t>(link));
      if (link <= 0 || !node_is_valid(nav) || map_forward(d->icon_map, static_cast<uint16_t>(link))) continue;
      const NodeId styles = ndworld_node(CB1_WORLD, NODE_STYLE_ROOT);
      NodeId copy = copy_one(nav, styles, 2, node_count_children(styles) + 1);
      if (!copy) return false;
      d->icon_map.push_back(Pair{static_cast<uint16_t>(link), static_cast<uint16_t>(ndworld_node_index(copy))});
    }
  }
  for (Pair& v : d->variable_map) {
    VarId id = 0;
    if (var_copy_variable(static_cast<uint32_t>(source), v.first, CB1_WORLD, &id, 0) != 0 || !id) return false;
    v.second = static_cast<uint16_t>(id);
  }
  for (Pair& f : d->function_map) {
    // The resolved library serves only as a test that the user code can be found. When it cannot,
    // the author is told its name and the function is copied all the same.
    SpecRoot* library = ucode_resolve_dll_spec(source, f.first, nullptr);
    if (library) {
      fspglue_free_spec(library);
    } else {
      char name[64];
      ucode_get_function_name(source, f.first, name, sizeof name);
      message_alert(ALERT_USER_CODE_PATH_MISSING, name);
    }
    FunctionId id = 0;
    if (ucode_copy_function(source, f.first, CB1_WORLD, &id, 0) != 0 || !id) return false;
    f.second = static_cast<uint16_t>(id);
  }
  for (Pair& s : d->style_map) {
    if (s.first == 1) {
      // The clipboard file's own style 1 takes the attributes of the piece's.
      const int32_t copy = txtstyle_import_style(1, source, CB1_WORLD, 0, nullptr);
      if (!copy) return false;
      txtstyle_merge_style(copy, 1, CB1_WORLD);
      txtstyle_delete_style(copy, CB1_WORLD);
      s.second = 1;
      continue;
    }
    const int32_t copy = txtstyle_import_style(s.first, source, CB1_WORLD, 0, nullptr);
    if (!copy) return false;
    s.second = static_cast<uint16_t>(copy);
  }
  return true;
}

// Lays out the information record: the mark at 0, the record's size at 4, the time at 8, the clock
// tick at 12, the version at 16 and the piece's identifier at 22. The eight bytes from 8 to 15
// serve together as the stamp of this copy, by which a paste recognises the last copy and the last
// cut.
void fill_information(Descriptor* d, int32_t source) {
  uint8_t* info = d->information;
  std::memset(info, 0, CB1_INFO_SIZE);
  cb1_put32(info, kClipboardMark);
  cb1_put32(info + 4, CB1_INFO_SIZE);
  cb1_put32(info + 8, intl_current_time());
  cb1_put32(info + 12, pclock_tick_ms());
  cb1_put32(info + 16, static_cast<uint32_t>(CB1_VERSION));
  cb1_put32(info + 22, piece_identifier(source));
}

ErrorCode write_fields(Descriptor* d) {
  // Sorted by clipboard index because check_file accepts the icon map only when those indexes rise
  // strictly. The descriptor's own map is sorted with it, so a paste that takes its maps from
  // memory passes the same test.
  std::sort(d->icon_map.begin(), d->icon_map.end(), [](const Pair& a, const Pair& b) { return a.second < b.second; });
  uint16_t number = ndworld_get_slot(CB1_WORLD, CB1_SLOT_FIELDS);
  if (!number && !(number = record_find_free_number(ndworld_key(CB1_WORLD, 2)))) return ERR_OUT_OF_MEMORY;
  const RecordKey key = ndworld_key(CB1_WORLD, number);
  ErrorCode error = fg_put_block(key, CB1_TAG_INFO, d->information, CB1_INFO_SIZE);
  if (!error) error = put_pairs(key, CB1_TAG_ICONS, d->icon_map);
  if (!error) error = put_pairs(key, CB1_TAG_VARIABLES, d->variable_map);
  if (!error) error = put_pairs(key, CB1_TAG_FUNCTIONS, d->function_map);
  if (!error) error = put_pairs(key, CB1_TAG_STYLES, d->style_map);
  // The slot is set after the fields are all written, so a failed write does not leave it naming
  // an incomplete group.
  if (!error) ndworld_set_slot(CB1_WORLD, CB1_SLOT_FIELDS, number);
  return error;
}

int16_t next_placeholder() {
  // The values run from -29999 up to -1 and then start over, which gives 29999 placeholders before
  // one repeats. The starting value of -30000 is not used itself: the first call already answers
  // -29999. Being negative is what tells a placeholder from an icon index, so 0 and above must not
  // be reached.
  g_placeholder_counter = g_placeholder_counter >= -1 || g_placeholder_counter < -30000
                              ? static_cast<int16_t>(-29999)
                              : static_cast<int16_t>(g_placeholder_counter + 1);
  return g_placeholder_counter;
}

struct PlaceholderWalk {
  Descriptor* d;
};

// Gets each reference of one outside icon in turn. Each one that names a copied icon receives a
// placeholder of its own, even when two name the same icon. The value is stored in 16 bits, so
// -29999 is written as 35537, and the readers cast it back to a signed number. Answering 1 keeps
// the walk going.
int32_t place_placeholder(const RefRecord* record, uint16_t* value, void* data) {
  auto* walk = static_cast<PlaceholderWalk*>(data);
  if (record->kind != REF_ICON || !contains(walk->d->copied, *value)) return 1;
  const int16_t placeholder = next_placeholder();
  walk->d->placeholders.push_back(Placeholder{placeholder, *value});
  *value = static_cast<uint16_t>(placeholder);
  return 1;
}

// Every reference of an outside referrer to a copied icon becomes a
// placeholder.
void place_placeholders(Descriptor* d) {
  const int32_t world = d->source_world;
  for (uint16_t r : d->referrers) {
    // A referrer that is itself copied is deleted along with the icons, so its references need no
    // placeholder.
    if (contains(d->copied, r)) continue;
    d->outside_referrers.push_back(r);
    PlaceholderWalk walk{d};
    ref_enum_icon_refs(ndworld_node(world, r), place_placeholder, &walk);
  }
  for (uint16_t r : d->referenced)
    if (!contains(d->copied, r)) d->outside_referenced.push_back(r);
  std::sort(d->placeholders.begin(), d->placeholders.end(),
            [](const Placeholder& a, const Placeholder& b) { return a.value < b.value; });
}

// Builds the clipboard file in world 24 (created on spec). 0 or an error.
ErrorCode build_file(Descriptor* d, SpecRoot* spec) {
  if (ErrorCode error = ndworld_open_file(CB1_WORLD, spec, version_stamp_handler, VERSION_KIND_CLIPBOARD))
    return error;
  Builder b{d, d->source_world};
  fill_information(d, d->source_world);
  // Whatever stopped the copying, the caller is told that memory ran out. The world is left open
  // on failure, and the caller discards it.
  if (!walk_map(&b, d->map) || !copy_used(&b)) return ERR_OUT_OF_MEMORY;
  // The walk has to be over before this is known, and write_fields stores the information record,
  // so the flag is set between the two.
  if (b.branching) cb1_put16(d->information + CB1_INFO_BRANCHING, 1);
  d->copied_count = static_cast<int32_t>(d->copied.size());
  d->first_copied = d->copied.empty() ? 0 : d->copied.front();
  return write_fields(d);
}

// True when a selected icon carries the mark that files are linked to it. Deleting such an icon
// breaks those links, so the caller asks first.
bool has_library_users(const Descriptor& d) {
  for (uint16_t s : d.selected) {
    if (node_get_attr(ndworld_node(d.source_world, s), NODE_ATTR_LINKED_FROM_FILES)) return true;
  }
  return false;
}

// What a deleted icon gives up of its library links: a library icon
// leaves its window, and the piece's entries that named it are unlinked
// (they keep their name, so that a paste of the icon can take them back);
// a linked icon gives back its use of its entry.
void release_links(int32_t world, NodeId icon) {
  if (ndworld_is_library(world)) {
    const int32_t library = cllibs_find_library_by_world(world);
    if (!library) return;
    if (const LibraryRecord* record = cllibs_get_library(library)) clwnd_remove_library_icon(record->window, icon);
    // The number of entries bounds the loop, so it ends even if the search should keep finding an
    // entry for the icon.
    for (int32_t k = clib_count_entries(1); k > 0; --k) {
      const int32_t n = clib_find_link_to(1, library, icon);
      if (!n || !clib_unlink_entry(1, n)) break;
    }
  } else if (const int32_t link = ndlib_get_link(icon); link > 0) {
    clib_add_uses(world, link, -1, 1);
    ndlib_set_link(icon, 0);
  }
}

// Removes the copied icons from the piece. The caller's notice hears of the
// icons that leave their lists (the markers keep their places by it), and no
// deleted icon stays selected: its index would name the next icon made there.
bool delete_icons(Descriptor* d, Cb1DeleteNotice note_delete) {
  const int32_t world = d->source_world;
  // References and links are given up for the whole set before the first icon leaves its list. A
  // failure here therefore returns while the icons are still in place, though some have lost their
  // links by then.
  for (auto it = d->copied.rbegin(); it != d->copied.rend(); ++it) {
    const NodeId icon = ndworld_node(world, *it);
    release_links(world, icon);
    if (!bkptr_remove_icon_refs(icon)) return false;
  }
  std::vector<NodeId> unlinked;
  for (uint16_t s : d->copied) {
    const NodeId icon = ndworld_node(world, s);
    // The selected icons alone are unlinked. Their descendants stay attached to them and are
    // deleted as part of the tree.
    if (is_selected(*d, icon)) unlinked.push_back(icon);
  }
  // The notice comes before the unlinking, while the icons still have a parent and a position that
  // the receiver can look up.
  if (note_delete) note_delete(unlinked.data(), static_cast<int32_t>(unlinked.size()));
  for (NodeId icon : unlinked) node_unlink(icon);
  for (uint16_t s : d->copied) maputil_set_selected(ndworld_node(world, s), false);
  // Walking backwards deletes children before their parents.
  for (auto it = d->copied.rbegin(); it != d->copied.rend(); ++it) ndworld_delete_node(ndworld_node(world, *it));
  if (d->map && node_count_children(d->map) == 0) {
    // The emptied map's paste marker goes to its first place.
    if (const WindowId window = wnd_find(WND_KIND_MAP, static_cast<int32_t>(d->map))) {
      const PPoint first_place{100, 100};
      mark_place_at_point(window, MARK_PASTE, &first_place);
    }
  }
  ndworld_set_dirty(world, 1);
  return true;
}

// The world whose selection a cut, copy or clear takes.
int32_t selection_world() {
  NodeId first = 0;
  // World 1 is asked first, so a selection in the piece wins over one in another open world. The
  // others follow in rising order, and the clipboard world is left out. 0 means nothing is
  // selected.
  if (maputil_get_selection(1, &first, 1) > 0) return 1;
  for (int32_t w = 2; w <= NDWORLD_COUNT; ++w) {
    if (w != CB1_WORLD && ndworld_is_open(w) && maputil_get_selection(w, &first, 1) > 0) return w;
  }
  return 0;
}

// ---- the clipboard picture ----

std::string format_string(uint16_t number, const FmtArg* args, int count) {
  // A string missing from the resources gives an empty line instead of a failure, and a long
  // result is cut to fit the buffer.
  const char* format = pres_find_string(number);
  char buffer[512];
  aprintf_vformat(buffer, sizeof buffer, format ? format : "", args, count);
  return buffer;
}

std::string display_title(NodeId icon) {
  char buffer[512];
  title_get_title(icon, buffer, sizeof buffer);
  return buffer;
}

// The picture that describes the copy, 300 x 111 units: the glyph and
// title of a single icon or the count of several, the file, the totals and
// the time of the copy, each line centred.
MemHandle draw_picture(const Descriptor& d, int32_t data_size) {
  constexpr int32_t kCentre = 150, kLine = 15, kLarge = 13, kNormal = 11;
  PpictRecorder picture(300, 111);
  // The top of the next line, moved down as lines are added. The fullest picture, one icon from a
  // map below the top level, puts the glyph at 4, the title at 40, the map's name at 55, the file
  // at 70, the totals at 85 and the time at 100, within the height of 111.
  int32_t y = 4;
  const NodeId piece_root = ndworld_node(d.source_world, NODE_ROOT);
  const std::string map_title = display_title(d.map);
  if (d.top_count == 1 && !d.selected.empty()) {
    const NodeId icon = ndworld_node(d.source_world, d.selected.front());
    picture.glyph(kCentre - 16, y, 32, node_get_type(icon));
    y += 36;
    const std::string title = display_title(icon);
    const FmtArg line[] = {title.c_str()};
    picture.text_centred(kCentre, y, kLarge, 700, format_string(1248, line, 1).c_str());
    y += kLine;
    if (d.map != piece_root) {
      const FmtArg from[] = {map_title.c_str()};
      picture.text_centred(kCentre, y, kNormal, 400, format_string(1249, from, 1).c_str());
      y += kLine;
    }
  } else if (d.map != piece_root) {
    const FmtArg line[] = {d.top_count, map_title.c_str()};
    picture.text_centred(kCentre, y, kLarge, 700, format_string(1250, line, 2).c_str());
    y += kLine;
  } else {
    const FmtArg line[] = {d.top_count};
    picture.text_centred(kCentre, y, kLarge, 700, format_string(1251, line, 1).c_str());
    y += kLine;
  }
  const char* product = pres_find_string(0);
  const std::string piece = display_title(piece_root);
  const FmtArg file[] = {product ? product : "", piece.c_str()};
  picture.text_centred(kCentre, y, kNormal, 400, format_string(1252, file, 2).c_str());
  y += kLine;
  const FmtArg totals[] = {d.copied_count, data_size};
  picture.text_centred(kCentre, y, kNormal, 400, format_string(1253, totals, 2).c_str());
  y += kLine;
  // Read back from the information record, so the picture shows the same moment that the file
  // carries.
  const StoredTime when = cb1_get32(d.information + 8);
  char date[64] = {}, time[64] = {};
  intl_format_short_date(date, sizeof date, when);
  intl_format_time(time, sizeof time, when, 1);
  picture.text_centred(kCentre, y, kNormal, 400, (std::string(date) + " " + time).c_str());
  return picture.finish();
}

// ---- paste ----

struct Paste {
  int32_t operation = 0;
  int32_t target = 0;
  bool model = false;
  bool library = false;
  // Set when the icons return to the world they came from. References to icons that were not
  // copied are then kept instead of cleared, and placeholders in outside icons are turned back.
  bool relink = false;
  bool undo = false;
  bool reformat = false;
  // The answer to the style question. Without a conflict nothing is asked and keeping the names
  // stands.
  int32_t style_mode = kStyleKeepNames;
  uint8_t information[CB1_INFO_SIZE] = {};
  std::vector<Pair> pasted;  // {clipboard icon, pasted icon}
  std::vector<Pair> icon_map, variable_map, function_map, style_map;
  // Clipboard number to target number, filled while the styles, variables and functions are
  // merged. renumber_ref needs them complete, so no reference is renumbered before the merging is
  // done.
  std::vector<Pair> variable_result, function_result, style_result;
  std::vector<uint16_t> renamed;
  // What this paste created, as opposed to what it found in the target and shares. roll_back
  // deletes these and leaves the shared ones alone.
  std::vector<VarId> new_variables;
  std::vector<FunctionId> new_functions;
  std::vector<int32_t> new_styles;
  std::vector<NodeId> top;  // pasted top-level icons in order
  int32_t library_position = 1;  // the next place in a library's list
  NodeId new_map = 0;
  // Placeholders turned back: {referrer, the placeholders in walk order}.
  std::vector<std::pair<NodeId, std::vector<int16_t>>> restored;
  const Descriptor* source = nullptr;  // last copy or last cut when relinking
};

void paste_alert(int32_t number, const Paste& p, int32_t what) {
  if (number == ALERT_DIFFERENT_VERSION) {
    // This alert ends in the product's name, where the others take the number of a sub-message.
    const char* product = pres_find_string(0);
    message_alert(number, p.model ? kWordLoad : kWordPaste, p.model ? kWordModel : kWordClipboard,
                  product ? product : "");
    return;
  }
  message_alert(number, p.model ? kWordLoad : kWordPaste, p.model ? kWordModel : kWordClipboard, what);
}

uint16_t pasted_of(const Paste& p, uint16_t clip) { return map_forward(p.pasted, clip); }

// The clipboard file's contents checked against world 24: its tree, and
// every map entry naming something that is there.
bool check_file(Paste* p) {
  const NodeId root = ndworld_node(CB1_WORLD, NODE_ROOT);
  if (!node_is_valid(root) || node_check_subtree(root) != 0) return false;
  const NodeId styles = ndworld_node(CB1_WORLD, NODE_STYLE_ROOT);
  if (node_is_valid(styles) && node_check_subtree(styles) != 0) return false;
  uint16_t last = 0;
  for (const Pair& e : p->icon_map) {
    // Rising strictly from 0 rules out a zero, a duplicate and a wrong order in one comparison: 3,
    // 5, 9 passes, while 3, 5, 5 is refused.
    if (e.second <= last || !node_is_valid(ndworld_node(CB1_WORLD, e.second))) return false;
    last = e.second;
  }
  char name[64];
  for (const Pair& e : p->variable_map) {
    if (var_get_id_class(e.second) != 1 || var_get_variable_name(CB1_WORLD, e.second, name, sizeof name) <= 0)
      return false;
  }
  for (const Pair& e : p->function_map) {
    if (ucode_get_function_class(e.second) != 1 || ucode_get_function_name(CB1_WORLD, e.second, name, sizeof name) <= 0)
      return false;
  }
  for (const Pair& e : p->style_map) {
    if (!txtstyle_is_valid_style(e.second, CB1_WORLD)) return false;
  }
  return true;
}

// Reads the information record and the maps. 0, or the alert already shown.
bool read_contents(Paste* p) {
  const uint16_t number = ndworld_get_slot(CB1_WORLD, CB1_SLOT_FIELDS);
  const RecordKey key = ndworld_key(CB1_WORLD, number);
  if (!number || fg_get_size(key, CB1_TAG_INFO) != CB1_INFO_SIZE ||
      fg_get_block(key, CB1_TAG_INFO, p->information, CB1_INFO_SIZE) != CB1_INFO_SIZE) {
    paste_alert(ALERT_CANNOT_PASTE, *p, kBadData);
    return false;
  }
  // The mark and version are tested before the rest is read, so data of another version is
  // reported as such and not as damaged.
  if (cb1_get32(p->information) != kClipboardMark || static_cast<int32_t>(cb1_get32(p->information + 16)) != CB1_VERSION) {
    paste_alert(ALERT_DIFFERENT_VERSION, *p, 0);
    return false;
  }
  if (cb1_get32(p->information + 4) != CB1_INFO_SIZE) {
    paste_alert(ALERT_CANNOT_PASTE, *p, kBadData);
    return false;
  }
  // A description that is not terminated is cut at its last byte.
  p->information[CB1_INFO_DESCRIPTION + CB1_DESCRIPTION_SIZE - 1] = 0;
  const Descriptor* last = g_have_copy ? &g_last_copy : nullptr;
  // A clipboard counts as the last copy when its stamp and piece identifier match and the copy
  // came from the target world. The maps are then taken from memory and relinking is switched on.
  // A model never qualifies, and neither does a copy pasted into a different world.
  if (!p->model && last && std::memcmp(last->information + 8, p->information + 8, 8) == 0 &&
      cb1_get32(last->information + 22) == cb1_get32(p->information + 22) && last->source_world == p->target) {
    p->relink = true;
    p->source = last;
    p->icon_map = last->icon_map;
    p->variable_map = last->variable_map;
    p->function_map = last->function_map;
    p->style_map = last->style_map;
  } else if (!get_pairs(key, CB1_TAG_ICONS, &p->icon_map) || !get_pairs(key, CB1_TAG_VARIABLES, &p->variable_map) ||
             !get_pairs(key, CB1_TAG_FUNCTIONS, &p->function_map) || !get_pairs(key, CB1_TAG_STYLES, &p->style_map)) {
    paste_alert(ALERT_CANNOT_PASTE, *p, kBadData);
    return false;
  }
  if (p->model) {
    const uint32_t size = fg_get_size(key, CB1_TAG_RENAMED);
    MemHandle set = size ? fg_get_hand_g(key, CB1_TAG_RENAMED) : 0;
    if (set) {
      // A KeySet: u16 count, then the keys; only whole keys are read.
      std::vector<uint8_t> bytes(pmem_size(set));
      std::memcpy(bytes.data(), pmem_lock(set), bytes.size());
      pmem_unlock(set);
      pmem_free(set);
      if (bytes.size() >= 2) {
        // The stored count is held to what the block can contain. A block of 7 bytes that claims 5
        // keys gives (7 - 2) / 2 = 2 keys, and the odd byte at the end is ignored.
        const uint32_t count = std::min<uint32_t>(cb1_get16(bytes.data()), static_cast<uint32_t>((bytes.size() - 2) / 2));
        for (uint32_t i = 0; i < count; ++i) p->renamed.push_back(static_cast<uint16_t>(cb1_get16(&bytes[2 + 2 * i])));
      }
    }
  }
  // Runs on the maps of either origin, before anything is changed in the target.
  if (!check_file(p)) {
    paste_alert(ALERT_CANNOT_PASTE, *p, kBadData);
    return false;
  }
  return true;
}

// Whether a named clipboard style other than style 1 (which always maps to
// style 1) has the name of a different style of the target.
bool style_names_conflict(const Paste& p) {
  for (const Pair& s : p.style_map) {
    if (s.second <= 1 || txtstyle_get_kind(s.second, CB1_WORLD) != TXTSTYLE_KIND_NAMED) continue;
    char name[64];
    txtstyle_get_name(s.second, CB1_WORLD, name, sizeof name);
    const int32_t other = txtstyle_find_by_name(p.target, name, 0);
    // Sharing a name is no conflict as long as the attributes are the same; the two are then
    // treated as one style.
    if (other && txtstyle_compare_styles(s.second, CB1_WORLD, other, p.target) != 0) return true;
  }
  return false;
}

// Asks its question before the paste has made anything, so a cancel can simply return and has
// nothing to take back. It decides how the styles are brought in but imports none of them yet.
bool merge_styles(Paste* p) {
  if (p->style_map.empty()) return true;
  if (style_names_conflict(*p)) {
    PModalQuestion q{};
    q.kind = PModalKind::kDialog;
    q.template_id = kDialogStyles;
    q.text =
        "The pasted icons contain text that uses defined styles, and the names conflict with style names in this file.";
    q.controls = {{kStyleKeepNames, "button", "Keep same style name", {}, true, 0},
                  {kStyleKeepAttributes, "button", "Keep same attributes by creating a new style.", {}, true, 0},
                  {2, "button", "Cancel", {}, true, 0}};
    q.default_answer = kStyleKeepNames;
    const int32_t answer = pmodal_ask(q, nullptr);
    if (answer != kStyleKeepNames && answer != kStyleKeepAttributes) return false;
    p->style_mode = answer;
    if (answer == kStyleKeepNames) p->reformat = true;
  }
  // The pasted style 1 becomes the target's style 1. When the two differ, pasted text may change
  // its look, so it is reformatted at the end.
  if (txtstyle_compare_styles(1, CB1_WORLD, 1, p->target) != 0) p->reformat = true;
  return true;
}

bool import_styles(Paste* p) {
  for (const Pair& s : p->style_map) {
    if (s.second == 1 || s.first == 1) {
      p->style_result.push_back(Pair{s.second, 1});
      continue;
    }
    bool made = false;
    const int32_t style = txtstyle_import_style(s.second, CB1_WORLD, p->target,
                                                p->style_mode == kStyleKeepNames ? 1 : 2, &made);
    if (!style) return false;
    // A style found in the target is used but not listed, so that a failed paste does not delete
    // it.
    if (made) p->new_styles.push_back(style);
    p->style_result.push_back(Pair{s.second, static_cast<uint16_t>(style)});
  }
  return true;
}

bool merge_variables(Paste* p) {
  if (p->variable_map.empty()) return true;
  // Within one piece an equal name means the same variable, so no conflict is looked for. Between
  // pieces the same name may stand for something else.
  const bool other_piece = p->model || cb1_get32(p->information + 22) != piece_identifier(p->target);
  std::vector<Cb1Conflict> conflicts;
  if (other_piece) {
    for (const Pair& v : p->variable_map) {
      Cb1Conflict c{};
      c.id = v.second;
      var_get_variable_name(CB1_WORLD, v.second, c.name, sizeof c.name);
      if (var_find_variable(static_cast<uint32_t>(p->target), c.name)) conflicts.push_back(c);
    }
  }
  // For a clipboard the author settles the names in the dialog. For a model nobody is asked: the
  // variables in its renamed set get a fresh number, and the others share the target's variable of
  // that name.
  if (!conflicts.empty() && !p->model) {
    if (cb1_conflict_dialog_handler(conflicts.data(), static_cast<int32_t>(conflicts.size())) != 1) return false;
  }
  if (p->model) {
    std::vector<Cb1Conflict> done;
    for (Cb1Conflict& c : conflicts) {
      if (contains(p->renamed, c.id)) {
        char name[CB1_VARIABLE_NAME_SIZE];
        // The names already settled are passed along, so two variables renamed in one paste do not
        // end up with the same number.
        cb1_unique_variable_name(p->target, c.name, done.data(), static_cast<int32_t>(done.size()), name, sizeof name);
        std::memcpy(c.name, name, sizeof c.name);
      }
      done.push_back(c);
    }
  }
  for (const Pair& v : p->variable_map) {
    char name[CB1_VARIABLE_NAME_SIZE] = {};
    var_get_variable_name(CB1_WORLD, v.second, name, sizeof name);
    for (const Cb1Conflict& c : conflicts)
      if (c.id == v.second) std::memcpy(name, c.name, sizeof name);
    // Looked up by the final name. A variable that exists is shared and keeps its own initial
    // value and description; a missing one is defined and takes both from the clipboard file.
    VarId id = var_find_variable(static_cast<uint32_t>(p->target), name);
    if (!id) {
      int32_t error = 0;
      id = var_define_variable(0, &error, static_cast<uint32_t>(p->target), name);
      if (!id) return false;
      // Listed before its value and description are set, so that a failure in those still lets
      // roll_back delete it.
      p->new_variables.push_back(id);
      ScriptValue value;
      var_get_initial_value(CB1_WORLD, v.second, &value);
      ErrorCode failed = var_set_initial_value(static_cast<uint32_t>(p->target), id, &value);
      eval_free_value(&value);
      if (!failed) {
        MemHandle description = var_get_description(CB1_WORLD, v.second);
        failed = var_set_description(static_cast<uint32_t>(p->target), id, description);
        if (description) pmem_free(description);
      }
      if (failed) return false;
    }
    p->variable_result.push_back(Pair{v.second, static_cast<uint16_t>(id)});
  }
  return true;
}

bool merge_functions(Paste* p) {
  for (const Pair& f : p->function_map) {
    char name[64];
    ucode_get_function_name(CB1_WORLD, f.second, name, sizeof name);
    FunctionId id = ucode_find_function(p->target, name);
    // Two functions of one name can be shared only if they are the same. If they differ the paste
    // stops with an alert, since there is no renaming for functions.
    if (id && ucode_functions_differ(CB1_WORLD, f.second, p->target, id)) {
      message_alert(ALERT_ERROR_OCCURRED, kErrorFunctionConflict, name);
      return false;
    }
    if (!id) {
      if (ucode_copy_function(CB1_WORLD, f.second, p->target, &id, 0) != 0 || !id) return false;
      p->new_functions.push_back(id);
    }
    p->function_result.push_back(Pair{f.second, static_cast<uint16_t>(id)});
  }
  return true;
}

// Creates the pasted icon for the clipboard icon and fills it.
NodeId paste_one(Paste* p, NodeId clip, NodeId parent, int32_t list, int32_t position) {
  char title[512];
  node_get_title(clip, title, sizeof title);
  NodeId icon = node_create(p->target, node_get_type(clip), title, 0);
  if (!icon) return 0;
  if (!node_link_at(icon, parent, list, position)) {
    node_delete(icon);
    return 0;
  }
  // Noted before the contents are copied, so that an icon left half filled by a failure is still
  // found and deleted by roll_back.
  p->pasted.push_back(
      Pair{static_cast<uint16_t>(ndworld_node_index(clip)), static_cast<uint16_t>(ndworld_node_index(icon))});
  const int32_t flags = p->library ? kAllCopyFlags & ~NDWORLD_COPY_RELINK : kAllCopyFlags;
  if (ndworld_copy_node(clip, icon, flags) != 0) return 0;
  uint32_t stamp = 0;
  // A change stamp that came with the icon is kept; an icon without one is stamped with the
  // present time.
  if (!node_get_change_stamp(clip, &stamp) || stamp == 0) node_stamp_now(icon);
  node_get_title(icon, title, sizeof title);
  // Titles must not collide with those already in the target, so a taken one is changed. Responses
  // and untitled icons are exempt.
  if (!node_is_response(icon) && title[0] && title_is_conflicting(icon, title)) {
    title_make_unique(p->target, title, sizeof title);
    if (!node_set_title(icon, title)) return 0;
  }
  return icon;
}

bool paste_tree(Paste* p, NodeId clip, NodeId parent, int32_t list, int32_t position, int32_t depth) {
  NodeId icon = paste_one(p, clip, parent, list, position);
  if (!icon) return false;
  // Every icon of a library is one of its top-level icons.
  if (depth == 0 || p->library) p->top.push_back(icon);
  // In a library the tree is flattened: children go into the root's list next to their parent
  // instead of below it. A map with two displays, pasted first, takes position 1 and the displays
  // 2 and 3, all from the shared counter. sift_library_icons then drops the map, and the displays
  // stay.
  const NodeId library_root = ndworld_node(p->target, NODE_LIBRARY_ROOT);
  for (int32_t l = 2; l <= 4; ++l) {
    int32_t pos = 1;
    for (NodeId child : list_children(clip, l)) {
      const bool ok = p->library ? paste_tree(p, child, library_root, 2, p->library_position++, depth + 1)
                                 : paste_tree(p, child, icon, l, pos++, depth + 1);
      if (!ok) return false;
    }
  }
  return true;
}

struct Cb1Renumber {
  Paste* p;
  NodeId icon;
};

// Translates one reference of a pasted icon, which still holds a number of the source piece. The
// icon map leads to the clipboard icon and the pasted list to the new one: 40 becomes 12 in the
// clipboard file and then 75 in the target. Variables, functions and styles take the same two
// steps through their own lists.
int32_t renumber_ref(const RefRecord* record, uint16_t* value, void* data) {
  auto* r = static_cast<Cb1Renumber*>(data);
  Paste* p = r->p;
  const uint16_t old = *value;
  switch (record->kind) {
    case REF_ICON: {
      if (static_cast<int16_t>(old) < 0) {
        if (!p->undo) *value = 0;  // a placeholder of the cut stays only while the cut is undone
        return 1;
      }
      const uint16_t clip = map_forward(p->icon_map, old);
      const uint16_t pasted = clip ? pasted_of(*p, clip) : 0;
      // In a library a reference may name only the icon itself. Anything else becomes 0xFFFF
      // instead of 0, because holds_icon_references overlooks a 0, and the icon would then not be
      // sifted out for referring to others.
      if (p->library) {
        *value = pasted && pasted == ndworld_node_index(r->icon) ? pasted : 0xFFFF;
      } else if (pasted) {
        *value = pasted;
      } else if (p->relink && node_is_valid(ndworld_node(p->target, old))) {
        *value = old;
      } else {
        *value = 0;
      }
      return 1;
    }
    case REF_VARIABLE:
      // Variables of other classes keep their number, just as note_icon did not collect them. The
      // same holds for functions, and for style 1 and below.
      if (var_get_id_class(old) == 1) *value = map_forward(p->variable_result, map_forward(p->variable_map, old));
      return 1;
    case REF_FUNCTION:
      if (ucode_get_function_class(old) == 1)
        *value = map_forward(p->function_result, map_forward(p->function_map, old));
      return 1;
    case REF_STYLE:
      if (old > 1) *value = map_forward(p->style_result, map_forward(p->style_map, old));
      return 1;
    default:
      return 1;
  }
}

// Gives the new styles the Navigate icons they link to.
bool link_style_navigation(Paste* p) {
  // A new style still holds the source index of its Navigate icon. The icon is translated if it
  // was pasted with the selection, or pasted now below the style root if not. That adds to the
  // pasted list, so this has to run before renumber_pasted, which covers these icons as well. A
  // link without a counterpart in the file is set to 0.
  for (int32_t style : p->new_styles) {
    const int32_t link = txtstyle_get_navigate_link(style, p->target);
    if (link <= 0) continue;
    const uint16_t clip = map_forward(p->icon_map, static_cast<uint16_t>(link));
    uint16_t pasted = clip ? pasted_of(*p, clip) : 0;
    if (clip && !pasted && node_is_valid(ndworld_node(CB1_WORLD, clip))) {
      const NodeId styles = ndworld_node(p->target, NODE_STYLE_ROOT);
      NodeId icon = paste_one(p, ndworld_node(CB1_WORLD, clip), styles, 2, node_count_children(styles) + 1);
      if (!icon) return false;
      pasted = static_cast<uint16_t>(ndworld_node_index(icon));
    }
    txtstyle_set_navigate_link(style, p->target, pasted);
  }
  return true;
}

bool renumber_pasted(Paste* p) {
  // Two rounds are needed. The first corrects the references and removes the back-pointer lists
  // that came with the copies; the second enters the corrected references in the lists of their
  // targets. In a single round, reaching a later icon would delete the entries an earlier one had
  // just added to it.
  for (const Pair& e : p->pasted) {
    const NodeId icon = ndworld_node(p->target, e.second);
    Cb1Renumber r{p, icon};
    if (!ref_enum_icon_refs(icon, renumber_ref, &r)) return false;
    ndgroup_delete_prop(icon, NODE_PROP_BACK_POINTERS);
  }
  for (const Pair& e : p->pasted) {
    if (!bkptr_add_icon_refs(ndworld_node(p->target, e.second), nullptr)) return false;
  }
  return true;
}

struct Restore {
  Paste* p;
  const Descriptor* d;
  // The placeholders that were replaced, in the order the walk met them. roll_back needs that
  // order to put each one back in its own place.
  std::vector<int16_t> turned;
};

// Looks the placeholder up in the descriptor, then follows the icon it stood for to its pasted
// copy. If that icon was not pasted the placeholder stays as it is, and so does one the descriptor
// does not know.
int32_t restore_placeholder(const RefRecord* record, uint16_t* value, void* data) {
  auto* r = static_cast<Restore*>(data);
  const auto placeholder = static_cast<int16_t>(*value);
  if (record->kind != REF_ICON || placeholder >= 0) return 1;
  for (const Placeholder& e : r->d->placeholders) {
    if (e.value != placeholder) continue;
    const uint16_t clip = map_forward(r->p->icon_map, e.icon);
    const uint16_t pasted = clip ? pasted_of(*r->p, clip) : 0;
    if (pasted) {
      r->turned.push_back(placeholder);
      *value = pasted;
    }
    break;
  }
  return 1;
}

// Outside icons holding placeholders of the cut name the pasted copies.
bool restore_placeholders(Paste* p) {
  const Descriptor* d = p->source;
  if (!d || d->placeholders.empty()) return true;
  for (uint16_t r : d->outside_referrers) {
    const NodeId icon = ndworld_node(p->target, r);
    // The piece may have changed since the cut, so an outside icon that no longer exists is passed
    // over.
    if (!node_is_valid(icon)) continue;
    Restore walk{p, d, {}};
    const int32_t ok = ref_enum_icon_refs(icon, restore_placeholder, &walk);
    // Recorded before the result is tested, so that a walk that failed part way can still be taken
    // back.
    if (!walk.turned.empty()) p->restored.emplace_back(icon, walk.turned);
    if (!ok || !bkptr_add_icon_refs(icon, nullptr)) return false;
  }
  return true;
}

// After a paste that relinks the icons of the last cut, the cut's runs
// name the pasted icons in place of the cut ones.
void update_cut_runs(const Paste& p) {
  // A paste of anything but the last cut leaves the runs alone; the stamps decide.
  if (!g_have_cut || std::memcmp(g_last_cut.information + 8, p.information + 8, 8) != 0) return;
  auto pasted_for = [&p](uint16_t source) -> uint16_t {
    const uint16_t clip = map_forward(p.icon_map, source);
    return clip ? pasted_of(p, clip) : 0;
  };
  for (Run& run : g_last_cut.runs) {
    // An icon or parent without a pasted copy keeps its old index. Parents are translated as well
    // because an undo looks them up by this number.
    if (const uint16_t first = pasted_for(run.first)) run.first = first;
    if (const uint16_t parent = pasted_for(run.parent)) run.parent = parent;
  }
}

struct Unrestore {
  Paste* p;
  const std::vector<int16_t>* turned;
  size_t next;
};

// The reverse of restore_placeholder: the next reference that names a pasted icon receives the
// next placeholder from the list. It counts on the walk visiting the references in the same order
// as before, and on the pasted list still being whole.
int32_t unrestore_placeholder(const RefRecord* record, uint16_t* value, void* data) {
  auto* u = static_cast<Unrestore*>(data);
  if (record->kind != REF_ICON || u->next >= u->turned->size()) return 1;
  if (map_backward(u->p->pasted, *value)) *value = static_cast<uint16_t>((*u->turned)[u->next++]);
  return 1;
}

// A reference to the icon itself does not count, and neither does a 0.
bool holds_icon_references(NodeId icon) {
  DynArray refs;
  if (!ref_collect_icon_refs(icon, &refs)) return false;
  bool found = false;
  for (uint32_t n = 1; n <= refs.count && !found; ++n) {
    RefRecord r{};
    wbs_get(&refs, n, &r);
    found = r.kind == REF_ICON && r.target != 0 && static_cast<uint16_t>(r.target) != ndworld_node_index(icon);
  }
  wbs_free(&refs);
  return found;
}

void delete_pasted_icon(Paste* p, NodeId icon) {
  const NodeId world_icon = icon;
  // The tree is listed before anything is deleted, so the walk does not run over nodes that are
  // disappearing.
  std::vector<NodeId> all;
  node_walk(world_icon, 9, [](NodeId n, void* data) {
    static_cast<std::vector<NodeId>*>(data)->push_back(n);
    return 1;
  }, &all);
  for (NodeId n : all) bkptr_remove_icon_refs(n);
  node_unlink(world_icon);
  maputil_set_selected(world_icon, false);
  for (NodeId n : all) {
    // The entry goes with its icon. Indexes can be given out again, and an old entry would then
    // claim an unrelated icon as pasted.
    p->pasted.erase(std::remove_if(p->pasted.begin(), p->pasted.end(),
                                   [&](const Pair& e) { return e.second == ndworld_node_index(n); }),
                    p->pasted.end());
    ndworld_delete_node(n);
  }
}

// The piece's entry that a pasted library icon's users were linked through
// before the icon was cut: an unlinked entry of the library, the icon's type
// and its link name; 0 when there is none.
int32_t entry_left_by_cut(int32_t library, NodeId icon) {
  char name[kCb1LinkNameBuffer] = {};
  ndlib_get_link_name(icon, name, sizeof name);
  if (!library || !name[0] || !node_get_attr(icon, NODE_ATTR_LINKED_FROM_FILES)) return 0;
  const int32_t n = clib_find_link(1, library, node_get_type(icon), name);
  LibraryLink entry{};
  if (!n || !clib_get_link_entry(1, n, &entry) || (entry.flags & CLIB_LINKED)) return 0;
  return n;
}

// Pasted library icons whose users were cut with them are offered those
// users back; every other one loses its link name, so that it does not
// compete with the icon it was copied from.
void settle_library_links(Paste* p) {
  const int32_t library = cllibs_find_library_by_world(p->target);
  std::vector<NodeId> waiting;
  for (NodeId icon : p->top) {
    if (entry_left_by_cut(library, icon)) {
      waiting.push_back(icon);
    } else {
      ndlib_clear_link_name(icon);
      node_set_attr(icon, NODE_ATTR_LINKED_FROM_FILES, 0);
    }
  }
  if (waiting.empty()) return;
  // One question covers the waiting icons together.
  const bool relink = message_alert(ALERT_RELINK_PASTED) == kAnswerRelink;
  for (NodeId icon : waiting) {
    // Looked up a second time because relinking an earlier icon of the list may have taken or
    // merged the entry this one was waiting for.
    const int32_t n = relink ? entry_left_by_cut(library, icon) : 0;
    if (!n) {
      ndlib_clear_link_name(icon);
      node_set_attr(icon, NODE_ATTR_LINKED_FROM_FILES, 0);
      continue;
    }
    char name[kCb1LinkNameBuffer] = {};
    ndlib_get_link_name(icon, name, sizeof name);
    clib_retarget_entry(1, n, library, icon, nullptr);
    clib_merge_links(1, n, name, nullptr);
    // The icons of the piece that are now linked to this library icon are drawn again, so that the
    // map shows the link.
    for (int32_t i = NODE_FIRST_ICON; i < ndworld_capacity(1); ++i) {
      const NodeId user = ndworld_node(1, static_cast<uint32_t>(i));
      if (node_is_valid(user) && clib_get_library_icon(user) == icon) map2_invalidate_icon(user);
    }
  }
}

// A library keeps only top-level icons it can hold.
void sift_library_icons(Paste* p) {
  // One mark for each reason, 1 to 3, so the author is told once per reason however many icons are
  // dropped for it.
  bool told[4] = {};
  std::vector<NodeId> kept;
  for (NodeId icon : p->top) {
    const int32_t type = node_get_type(icon);
    int32_t reason = 0;
    if (clib_get_library_icon(icon) != 0 || node_get_attr(icon, NODE_ATTR_LIBRARY_LINK) != 0) {
      reason = kRemovedLinked;
    } else if (type != NODE_DISPLAY && type != NODE_INTERACTION && type != NODE_SOUND && type != NODE_MOVIE &&
               type != NODE_CALC) {
      reason = kRemovedType;
    } else if (holds_icon_references(icon)) {
      reason = kRemovedReferences;
    }
    if (!reason) {
      kept.push_back(icon);
      continue;
    }
    if (!told[reason]) message_alert(ALERT_PASTED_LINKED_ICONS, reason);
    told[reason] = true;
    delete_pasted_icon(p, icon);
  }
  // The list of top-level icons is cut down to the survivors before the links are settled, since
  // settle_library_links goes through that list and must not meet deleted icons.
  p->top = kept;
  settle_library_links(p);
  const int32_t library = cllibs_find_library_by_world(p->target);
  for (NodeId icon : kept) {
    if (library) clwnd_add_library_icon(library, icon, 1);
    maputil_set_selected(icon, true);
  }
}

// Whether the Interaction had no responses before the paste: every icon
// attached to it now is a pasted one.
bool had_no_responses(const Paste& p, NodeId interaction) {
  for (NodeId child : list_children(interaction, 2)) {
    if (!map_backward(p.pasted, static_cast<uint16_t>(ndworld_node_index(child))) && child != p.new_map) return false;
  }
  return true;
}

// Gives the pasted top-level icons the response settings of their place.
// The first response of an Interaction that had none gets the defaults, and
// is the one whose type the author is asked for after the paste (0 when
// there is none).
NodeId settle_map_icons(Paste* p) {
  g_pasted_responses.clear();
  NodeId ask_type = 0;
  // The order of the list matters: each response takes its settings from the one before it. The
  // first response of an empty Interaction gets the defaults, and those pasted after it follow its
  // example.
  for (NodeId icon : p->top) {
    const NodeId parent = node_get_parent(icon);
    const int32_t parent_type = node_get_type(parent);
    if (parent_type == NODE_INTERACTION || parent_type == NODE_DECISION) {
      const NodeId previous = node_get_prev_sibling(icon);
      // Having no icon before it is not enough. The paste may have gone in ahead of existing
      // responses, and then nobody is asked for a type.
      if (parent_type == NODE_INTERACTION && !previous && had_no_responses(*p, parent)) {
        ans_attach_response(icon, 0);
        if (!ask_type) ask_type = icon;
      } else {
        ans_attach_response(icon, previous);
      }
      g_pasted_responses.push_back(icon);
    } else if (!node_is_branching(icon)) {
      ans_clear_response(icon, 1);
    }
    maputil_set_selected(icon, true);
    // The pasted icon and everything below it in its column moved: the map
    // shows them again.
    map2_invalidate_icon(icon);
  }
  return ask_type;
}

// Takes back everything a failed paste made.
void roll_back(Paste* p) {
  // The order is strict. Placeholders go back first, while the pasted list still tells which
  // references to change. The icons are deleted next, then the back-pointers of the outside icons
  // are brought up to date. Styles, functions and variables come last, when the pasted icons that
  // used them are gone.
  for (auto& [referrer, turned] : p->restored) {
    Unrestore u{p, &turned, 0};
    ref_enum_icon_refs(referrer, unrestore_placeholder, &u);
  }
  std::vector<NodeId> tops;
  for (const Pair& e : p->pasted) {
    const NodeId icon = ndworld_node(p->target, e.second);
    const NodeId parent = node_get_parent(icon);
    // An icon counts as a top when its parent was not pasted. The map made around a paste is not
    // in the pasted list, so its contents are deleted as tops and the empty map after them.
    if (!parent || !map_backward(p->pasted, static_cast<uint16_t>(ndworld_node_index(parent)))) tops.push_back(icon);
  }
  for (NodeId icon : tops) delete_pasted_icon(p, icon);
  if (p->new_map) delete_pasted_icon(p, p->new_map);
  for (auto& [referrer, turned] : p->restored) bkptr_update_icon_refs(referrer);
  for (int32_t style : p->new_styles) txtstyle_delete_style(style, p->target);
  for (FunctionId f : p->new_functions) ucode_delete_function(p->target, f);
  for (VarId v : p->new_variables) var_delete_variable(0, nullptr, static_cast<uint32_t>(p->target), v);
  p->new_styles.clear();
  p->new_functions.clear();
  p->new_variables.clear();
}

// The paste point: parent, list and position.
void paste_point(const Paste& p, NodeId* parent, int32_t* list, int32_t* position) {
  if (p.library) {
    *parent = ndworld_node(p.target, NODE_LIBRARY_ROOT);
    *list = 2;
    *position = 1;
    return;
  }
  // The paste marker is used when it lies in the target world and its parent still exists.
  // Otherwise the icons go to the end of the piece's top level.
  if (mark_get(MARK_PASTE, position, parent, list) && ndworld_node_world(*parent) == p.target &&
      node_is_valid(*parent)) {
    return;
  }
  *parent = ndworld_node(p.target, NODE_ROOT);
  *list = 2;
  *position = node_count_children(*parent) + 1;
}

// Steps 7 on of a paste, world 24 open and read. 1 on success.
int32_t paste_contents(Paste* p) {
  // Nothing has been created yet when the style question is cancelled, so this return needs no
  // roll_back. The failures after it do.
  if (!merge_styles(p)) return 0;
  if (!merge_variables(p)) {
    roll_back(p);
    return 0;
  }
  if (!merge_functions(p)) {
    roll_back(p);
    return 0;
  }
  if (!maputil_save_branch_state(0)) {
    roll_back(p);
    message_alert(ALERT_FULL, kCb1FullMemory);
    return 0;
  }
  bool ok = import_styles(p);
  NodeId parent = 0;
  int32_t list = 2, position = 1;
  paste_point(*p, &parent, &list, &position);
  const int32_t parent_type = node_get_type(parent);
  // Icons with branches of their own are not attached directly to an Interaction, Decision or
  // Framework. They go into a new map that takes the place in the list, and the paste point moves
  // to the first position inside it. For a model the map's title is the model's description.
  if (ok && !p->library && cb1_get16(p->information + CB1_INFO_BRANCHING) == 1 && list == 2 &&
      (parent_type == NODE_INTERACTION || parent_type == NODE_DECISION || parent_type == NODE_FRAMEWORK)) {
    const char* title = p->model ? reinterpret_cast<const char*>(p->information + CB1_INFO_DESCRIPTION) : "";
    p->new_map = node_create(p->target, NODE_MAP, title, 0);
    ok = p->new_map && node_link_at(p->new_map, parent, list, position);
    if (ok) {
      ans_attach_response(p->new_map, node_get_prev_sibling(p->new_map));
      parent = p->new_map;
      list = 2;
      position = 1;
    } else if (p->new_map) {
      // Deleted here and set to 0, so that roll_back does not try to delete it again.
      node_delete(p->new_map);
      p->new_map = 0;
    }
  }
  if (ok) {
    const NodeId root = ndworld_node(CB1_WORLD, NODE_ROOT);
    for (NodeId clip : list_children(root, 2)) {
      if (!(ok = paste_tree(p, clip, parent, list, p->library ? p->library_position++ : position++, 0))) break;
    }
  }
  // Navigate icons first, since they add pasted icons; then the renumbering of the whole set; then
  // the placeholders of icons outside it. Each step is skipped once one has failed.
  ok = ok && link_style_navigation(p) && renumber_pasted(p);
  if (ok && p->relink) ok = restore_placeholders(p);
  if (ok && p->relink) update_cut_runs(*p);
  if (!ok) {
    roll_back(p);
    maputil_restore_branch_state();
    message_alert(ALERT_FULL, kCb1FullMemory);
    return 0;
  }
  NodeId ask_type = 0;
  if (p->library) {
    sift_library_icons(p);
  } else {
    if (p->new_map) {
      // With a map around them the pasted icons are not responses. The map alone takes their place
      // in the list, so it alone gets response settings and the selection.
      p->top = {p->new_map};
    }
    ask_type = settle_map_icons(p);
  }
  maputil_restore_branch_state();
  // Opened after the branch state is restored, when the pasted response is in its final place.
  if (ask_type) wind_a_open(WINDA_KIND_RESPONSE_TYPE, static_cast<int32_t>(ask_type), nullptr);
  if (p->reformat) txtstyle_reformat_marked(false);
  ndworld_set_dirty(p->target, 1);
  if (!p->library) clib_reopen_libraries(p->target);
  return 1;
}

// Opens the bytes as world 24. 0, or the alert shown.
bool open_clipboard_world(Paste* p, SpecRoot* spec, uint32_t kind) {
  ErrorCode error = ndworld_open_world_file(CB1_WORLD, spec, 1, version_stamp_handler, kind);
  if (!error) return true;
  if (error == ERR_FORMAT_TOO_OLD) {
    paste_alert(ALERT_DIFFERENT_VERSION, *p, 0);
  } else if (error == ERR_FILE_DAMAGED) {
    paste_alert(ALERT_CANNOT_PASTE, *p, kBadData);
  } else if (error == ERR_OUT_OF_MEMORY) {
    message_alert(ALERT_FULL, kCb1FullMemory);
  } else {
    paste_alert(ALERT_CANNOT_PASTE, *p, kInternalError);
  }
  return false;
}

// The clipboard's private block copied into a new block; 0 when absent.
MemHandle take_clipboard_block(int32_t* length) {
  *length = 0;
  if (!pclip_open(0)) return 0;
  const uint32_t data = pclip_get_data(cb1_format());
  MemHandle copy = 0;
  if (data) {
    const size_t size = pmem_size(data);
    // The clipboard keeps its own block, so the bytes are copied and the copy belongs to the
    // caller. Lengths are kept in 32 signed bits, which sets the upper limit; an empty or larger
    // block answers 0.
    if (size > 0 && size < 0x7FFFFFFF) {
      copy = pmem_alloc(size, PMEM_MOVABLE);
      if (copy) {
        std::memcpy(pmem_lock(copy), pmem_lock(data), size);
        pmem_unlock(data);
        pmem_unlock(copy);
        *length = static_cast<int32_t>(size);
      }
    }
  }
  pclip_close();
  return copy;
}

int32_t target_world(bool* library) {
  *library = false;
  // The active window decides: a library's window makes that library the target, and any other
  // window leads to world 1.
  const NodeId map = maputil_get_window_map_icon(pwin_get_active());
  const int32_t world = map ? ndworld_node_world(map) : 0;
  if (world > 1 && world != CB1_WORLD && ndworld_is_library(world)) {
    *library = true;
    return world;
  }
  return 1;
}

// Pastes from the open world 24 and closes it with its bytes.
int32_t paste_open_world(Paste* p, SpecRoot* spec) {
  int32_t result = 0;
  // The world is discarded with its bytes whether or not the paste succeeded, since a paste leaves
  // nothing in it that is needed later.
  if (read_contents(p)) result = paste_contents(p);
  discard_world(spec);
  return result;
}

// ---- dialog 166: variable name conflicts ----

struct ConflictDialog {
  // The caller's array, written once, when the author confirms. Edits are kept in the names list
  // until then, so a cancel leaves the array as it was.
  Cb1Conflict* conflicts;
  int32_t count;
  std::vector<std::string> names;  // the list as the author edits it
  int32_t selected;                // the chosen row, -1 none
};
// The dialog procedure has no argument for its data and finds it here. It is null while no
// conflict dialog is running.
ConflictDialog* g_conflicts = nullptr;

void show_conflict_rows(WindowId dialog, const ConflictDialog& c) {
  const WindowId list = pwin_get_item(dialog, kConflictList);
  pctl_list_fill(list, c.names);
  // Filling the list again would lose the highlighted row, so the chosen one is set once more.
  if (c.selected >= 0) pwin_send(list, PCTL_LB_SETCURSEL, static_cast<uint32_t>(c.selected), 0);
}

// A name chosen in the list: it is the one the edit renames.
void choose_conflict_row(WindowId dialog, ConflictDialog* c, int32_t row) {
  if (row < 0 || row >= c->count) return;
  c->selected = row;
  pwin_send(pwin_get_item(dialog, kConflictList), PCTL_LB_SETCURSEL, static_cast<uint32_t>(row), 0);
  pwin_set_text(pwin_get_item(dialog, kConflictEdit), c->names[static_cast<size_t>(row)].c_str());
}

// Rename is offered only while a name is chosen and the edit holds text.
void enable_rename(WindowId dialog, const ConflictDialog& c) {
  pwin_enable(pwin_get_item(dialog, kConflictRename),
              c.selected >= 0 && !pwin_get_text(pwin_get_item(dialog, kConflictEdit)).empty());
}

// What the author did in the list and the edit before the click: choosing
// a row copies its name into the edit; typing replaces the edit's text.
void take_conflict_input(WindowId dialog, ConflictDialog* c) {
  std::string value;
  // The row comes first because choosing it overwrites the edit. Text typed afterwards must win,
  // or it would be lost. The row arrives as text, and one that is not a number within the list is
  // ignored.
  if (pmodal_take_value(kDialogConflicts, kConflictList, &value)) {
    char* end = nullptr;
    const long row = std::strtol(value.c_str(), &end, 10);
    if (end != value.c_str() && row >= 0 && row < c->count) choose_conflict_row(dialog, c, static_cast<int32_t>(row));
  }
  if (pmodal_take_value(kDialogConflicts, kConflictEdit, &value)) {
    // The edit takes at most 41 characters.
    value.resize(std::min(value.size(), static_cast<size_t>(CB1_VARIABLE_NAME_SIZE - 1)));
    pwin_set_text(pwin_get_item(dialog, kConflictEdit), value.c_str());
  }
  enable_rename(dialog, *c);
}

int32_t conflict_proc(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam) {
  plaindlg_dialog_hook(dialog, message, wparam, lparam);
  ConflictDialog* c = g_conflicts;
  if (!c) return 0;
  if (message == MSG_INITDIALOG) {
    show_conflict_rows(dialog, *c);
    enable_rename(dialog, *c);
    return 1;
  }
  if (message != MSG_COMMAND) return 0;
  take_conflict_input(dialog, c);
  const int32_t control = static_cast<int32_t>(wparam & 0xFFFF);
  if (control == kConflictList && (wparam >> 16) == PCTL_LBN_SELCHANGE) {
    choose_conflict_row(dialog, c, pwin_send(pwin_get_item(dialog, kConflictList), PCTL_LB_GETCURSEL, 0, 0));
    enable_rename(dialog, *c);
  } else if (control == kConflictRename) {
    // The button is enabled only while a row is chosen, so passing this test also means that the
    // selected index used below is not -1.
    if (!pwin_is_enabled(pwin_get_item(dialog, kConflictRename))) return 1;
    char name[CB1_VARIABLE_NAME_SIZE] = {};
    const std::string typed = pwin_get_text(pwin_get_item(dialog, kConflictEdit));
    std::memcpy(name, typed.data(), std::min(typed.size(), sizeof name - 1));
    // A name that is refused leaves the list unchanged and the dialog open.
    if (dlgvars_check_new_name(CB1_WORLD, name)) {
      c->names[static_cast<size_t>(c->selected)] = name;
      show_conflict_rows(dialog, *c);
    }
  } else if (control == 1) {
    for (int32_t i = 0; i < c->count; ++i) {
      Cb1Conflict& entry = c->conflicts[i];
      // Clearing the field first and copying at most one byte less than its size leaves a
      // terminating zero, even for a name of full length.
      std::memset(entry.name, 0, sizeof entry.name);
      const std::string& n = c->names[static_cast<size_t>(i)];
      std::memcpy(entry.name, n.data(), std::min(n.size(), sizeof entry.name - 1));
    }
    pwin_end_dialog(dialog, 1);
  } else if (control == 2) {
    pwin_end_dialog(dialog, 2);
  }
  return 1;
}

}  // namespace

// ---- interface ----

uint32_t cb1_format() {
  // Registered at the first request and remembered. 0 means not yet registered, so a failed
  // attempt is repeated at the next call.
  if (!g_format) g_format = pclip_register_format(kFormatName);
  return g_format;
}

void cb1_init() {
  g_format = 0;
  cb1_format();
  cb1_forget();
}

void cb1_forget_cut() {
  // Both the bytes and the descriptor go, because an undo needs the two together.
  if (g_cut_block) pmem_free(g_cut_block);
  g_cut_block = 0;
  g_cut_length = 0;
  g_last_cut = Descriptor{};
  g_have_cut = false;
}

void cb1_forget() {
  g_last_copy = Descriptor{};
  g_have_copy = false;
  cb1_forget_cut();
}

void cb1_clear_clipboard() {
  if (pclip_open(0)) {
    pclip_empty();
    pclip_close();
  }
  // The last copy is forgotten even when the clipboard could not be opened, so a later paste does
  // not relink against it.
  g_last_copy = Descriptor{};
  g_have_copy = false;
}

int32_t cb1_commit_file_dialogs(int32_t flag, int32_t ask, int32_t world, SpecRoot* /*spec*/) {
  // The file's framework dialogs: those opened on one of its icons or on
  // the file itself (context (world << 16) | n).
  struct FileDialog {
    WindowId window;
    int16_t kind;
    int32_t context;
  };
  struct Found {
    int32_t world;
    std::vector<FileDialog> dialogs;
  } found{world, {}};
  // The dialogs are collected before any is touched, since saving or closing one can change the
  // set of windows being walked.
  wnd_for_each(
      [](WindowId window, int16_t kind, int32_t value, int32_t* /*flag*/, void* data) -> int32_t {
        auto* f = static_cast<Found*>(data);
        if (kind >= DLG_FIRST_ID && kind <= DLG_LAST_ID && value != 0 &&
            (static_cast<uint32_t>(value) >> 16) == static_cast<uint32_t>(f->world)) {
          f->dialogs.push_back(FileDialog{window, kind, value});
        }
        return 1;
      },
      &found);
  for (const FileDialog& d : found.dialogs) {
    // A dialog an earlier one closed is passed over.
    if (!pwin_is_window(d.window) || !dlg_get_window_data(d.window)) continue;
    DialogMessage block{};
    block.dialog_id = d.kind;
    block.dialog = d.window;
    block.context = d.context;
    // With ask set, each dialog is asked in turn, and the first that objects ends the work with 0,
    // leaving the rest untouched. Without it nothing can refuse: the flag then chooses between
    // closing the dialogs as cancelled and saving them where they stand.
    if (ask) {
      if (dlg_dispatch(flag ? DLG_MSG_ASK_SAVE_CLOSE : DLG_MSG_ASK_SAVE, &block) != 0) return 0;
    } else if (flag) {
      dlg_close_modeless(d.window, DLG_ID_CANCEL);
    } else {
      dlg_dispatch(DLG_MSG_SAVE_NOW, &block);
    }
  }
  return 1;
}

bool cb1_can_paste_icons() {
  if (!pclip_open(0)) return false;
  const bool has = pclip_has_format(cb1_format());
  pclip_close();
  return has;
}

int32_t cb1_estimate_size(const NodeId* selected, int32_t count, NodeId map) {
  // Summed in 64 bits and held to the largest 32-bit value at the end, so a very large selection
  // cannot turn the estimate negative. Icons on other maps are left out, as they are from the copy
  // itself.
  int64_t total = kEstimateBase;
  for (int32_t i = 0; i < count; ++i) {
    const NodeId icon = selected[i];
    if (node_get_display_map(icon) != map) continue;
    total += ndworld_node_size(icon);
    if (node_get_type(icon) == NODE_MAP) {
      node_walk(icon, 1, [](NodeId n, void* data) {
        *static_cast<int64_t*>(data) += ndworld_node_size(n);
        return 1;
      }, &total);
    }
  }
  return static_cast<int32_t>(std::min<int64_t>(total, 0x7FFFFFFF));
}

int32_t cb1_cut_copy_clear(int32_t operation, Cb1DeleteNotice note_delete) {
  if (operation != CB1_CUT && operation != CB1_COPY && operation != CB1_CLEAR) return 0;
  const WaitCursor busy;
  const int32_t world = selection_world();
  if (!world) return 0;
  std::vector<NodeId> selection(static_cast<size_t>(ndworld_capacity(world)) + 1);
  const int32_t listed =
      maputil_get_selection(world, selection.data(), static_cast<int32_t>(selection.size()));
  // The count that comes back is held to the size of the buffer, so the list cannot grow past what
  // was filled.
  selection.resize(static_cast<size_t>(std::clamp<int32_t>(listed, 0, static_cast<int32_t>(selection.size()))));
  // An index whose icon is gone names nothing to take.
  selection.erase(std::remove_if(selection.begin(), selection.end(), [](NodeId s) { return !node_is_valid(s); }),
                  selection.end());
  const auto count = static_cast<int32_t>(selection.size());
  if (count == 0) return 0;
  // Compared at the end with what was done. A cut that became a copy then answers 0 although the
  // clipboard was filled.
  const int32_t asked = operation;

  Descriptor d;
  d.operation = operation;
  d.source_world = world;
  // The first selected icon fixes the map. One operation takes icons from a single map.
  d.map = node_get_display_map(selection.front());
  for (NodeId s : selection) {
    if (node_get_display_map(s) == d.map) d.selected.push_back(static_cast<uint16_t>(ndworld_node_index(s)));
  }
  if (operation != CB1_COPY && ndworld_is_library(world) && has_library_users(d)) {
    if (message_alert(ALERT_BREAKS_LINKS) != 1) return 0;
  }
  // A cut needs memory to delete its icons after the copy; without it the
  // cut is a copy and the icons stay.
  if (operation != CB1_COPY && full_memory_below(kCutReserve)) {
    message_alert(ALERT_FULL, kCb1FullMemory);
    if (operation == CB1_CLEAR) return 0;
    operation = d.operation = CB1_COPY;
  }
  if (operation != CB1_CLEAR) cb1_clear_clipboard();

  const int32_t estimate = cb1_estimate_size(selection.data(), count, d.map);
  SpecRoot* spec = fspglue_new_memory_spec(0, 0, estimate);
  if (!spec) {
    message_alert(ALERT_FULL, kCb1FullMemory);
    return 0;
  }
  ErrorCode error = build_file(&d, spec);
  MemHandle block = 0;
  int32_t length = 0;
  if (!error) {
    error = close_into_block(spec, &block, &length);
  } else {
    discard_world(spec);
  }
  fspglue_free_spec(spec);
  if (error) {
    // A failed cut or copy ends here with the icons untouched. A clear may go on if the author
    // accepts that it cannot be undone; the building may have stopped half way, so the list of
    // icons to delete is made afresh from the selection.
    if (operation != CB1_CLEAR) {
      message_alert(ALERT_FULL, error == ERR_DISK_FULL ? kCb1FullDisk : kCb1FullMemory);
      return 0;
    }
    if (message_alert(ALERT_DELETE_UNDO_INACTIVE) != 1) return 0;
    d.copied.clear();
    d.runs.clear();
    for (NodeId s : selection) {
      if (node_get_display_map(s) != d.map) continue;
      node_walk(s, 7, [](NodeId n, void* data) {
        static_cast<Descriptor*>(data)->copied.push_back(static_cast<uint16_t>(ndworld_node_index(n)));
        return 1;
      }, &d);
    }
    // The icons that refer to them, for their placeholders.
    d.referrers.clear();
    for (uint16_t c : d.copied) add_referrers(&d, ndworld_node(world, c));
  }
  // Placeholders are set before the descriptor is saved as the last cut, so that an undo finds
  // them in it, and before the icons and their back-pointers are removed.
  if (operation != CB1_COPY) place_placeholders(&d);
  if (operation != CB1_COPY && block) {
    cb1_forget_cut();
    // Copied because the block itself goes to the clipboard, or is freed after a clear. If there
    // is no memory for the copy the cut still happens, but no cut is remembered and it cannot be
    // undone.
    g_cut_block = copy_bytes(pmem_lock(block), length);
    pmem_unlock(block);
    g_cut_length = g_cut_block ? length : 0;
    g_last_cut = d;
    g_have_cut = g_cut_block != 0;
  }
  if (operation != CB1_CLEAR) {
    g_last_copy = d;
    g_have_copy = true;
    bool put = false;
    if (pclip_open(0)) {
      // The picture first, then the private format.
      if (MemHandle picture = draw_picture(d, length); picture && !pclip_set_data(PCLIP_METAFILEPICT, picture)) {
        pmem_free(picture);
      }
      put = pclip_set_data(cb1_format(), block);
      pclip_close();
    }
    // Once the clipboard has accepted the block it owns it. Refused, or with the clipboard
    // unavailable, the block is still this function's to free.
    if (!put) pmem_free(block);
    block = 0;
  }
  if (block) pmem_free(block);
  // The deletion is the last step: the picture reads titles from the piece, and by now the copy is
  // on the clipboard.
  if (operation != CB1_COPY && !delete_icons(&d, note_delete)) syserror_internal_error("%s, %d", "cb1", __LINE__);
  // A cut that became a copy deleted nothing: there is nothing to undo.
  return operation == asked ? 1 : 0;
}

int32_t cb1_paste_icons(int32_t operation, SpecRoot* model_spec) {
  const WaitCursor busy;
  Paste p;
  p.operation = operation;
  p.model = model_spec != nullptr;
  p.target = target_world(&p.library);
  if (full_memory_below(kPasteReserve)) {
    message_alert(ALERT_FULL, kCb1FullMemory);
    return 0;
  }
  SpecRoot* spec = model_spec;
  // The spec made here for clipboard bytes. For a model it stays null, so the clean-up below does
  // not free the caller's spec.
  SpecRoot* own = nullptr;
  if (!p.model) {
    int32_t length = 0;
    MemHandle block = take_clipboard_block(&length);
    if (!block || !(own = fspglue_new_memory_spec(block, length, length))) {
      if (block) pmem_free(block);
      message_alert(ALERT_FULL, kCb1FullMemory);
      return 0;
    }
    spec = own;
  }
  int32_t result = 0;
  // Checked before the world is opened, so a refusal has nothing of the target to take back.
  if (p.library && cllibs_count_libraries(1) >= kMaxLinkedLibraries) {
    message_alert(ALERT_PASTE_LIBRARY_LIMIT, p.model ? kWordModel : kWordClipboard);
    discard_world(own);
  } else if (open_clipboard_world(&p, spec, p.model ? VERSION_KIND_MODEL : VERSION_KIND_CLIPBOARD)) {
    result = paste_open_world(&p, own);
  } else {
    discard_world(own);
  }
  if (own) fspglue_free_spec(own);
  return result;
}

int32_t cb1_undo_cut(int32_t operation) {
  if (!g_have_cut || !g_cut_block) return 0;
  Paste p;
  p.operation = operation;
  // The icons go back to the world they were cut from, whatever window is active. The maps come
  // from memory, and no names are asked about, since they belong to the same piece.
  p.target = g_last_cut.source_world;
  p.relink = true;
  p.undo = true;
  p.source = &g_last_cut;
  p.icon_map = g_last_cut.icon_map;
  p.variable_map = g_last_cut.variable_map;
  p.function_map = g_last_cut.function_map;
  p.style_map = g_last_cut.style_map;
  std::memcpy(p.information, g_last_cut.information, CB1_INFO_SIZE);
  SpecRoot* spec = nullptr;
  // If the first attempt fails, the last copy's record is dropped to give back memory, and the
  // opening is tried once more.
  for (int attempt = 0; attempt < 2 && !spec; ++attempt) {
    // Works on a copy of the kept bytes, because discarding the world frees its block. The
    // original stays for another try if the undo fails.
    MemHandle block = copy_bytes(pmem_lock(g_cut_block), g_cut_length);
    pmem_unlock(g_cut_block);
    spec = block ? fspglue_new_memory_spec(block, g_cut_length, g_cut_length) : nullptr;
    if (spec && ndworld_open_world_file(CB1_WORLD, spec, 1, version_stamp_handler, VERSION_KIND_CLIPBOARD) == 0) break;
    discard_world(spec);
    if (spec) fspglue_free_spec(spec);
    if (!spec && block) pmem_free(block);
    spec = nullptr;
    g_last_copy = Descriptor{};
    g_have_copy = false;
  }
  if (!spec) {
    message_alert(ALERT_FULL, kCb1FullMemory);
    return 0;
  }
  bool ok = import_styles(&p);
  for (const Pair& v : p.variable_map) {
    char name[CB1_VARIABLE_NAME_SIZE] = {};
    var_get_variable_name(CB1_WORLD, v.second, name, sizeof name);
    VarId id = var_find_variable(static_cast<uint32_t>(p.target), name);
    if (!id) {
      int32_t error = 0;
      id = var_define_variable(0, &error, static_cast<uint32_t>(p.target), name);
      if (id) p.new_variables.push_back(id);
    }
    // A failure is remembered instead of acted on at once. No icon is pasted after it, and
    // roll_back takes away what was defined.
    ok = ok && id;
    p.variable_result.push_back(Pair{v.second, static_cast<uint16_t>(id)});
  }
  for (const Pair& f : p.function_map) {
    FunctionId id = 0;
    char name[64];
    ucode_get_function_name(CB1_WORLD, f.second, name, sizeof name);
    if (!(id = ucode_find_function(p.target, name))) {
      if (ucode_copy_function(CB1_WORLD, f.second, p.target, &id, 0) == 0 && id) p.new_functions.push_back(id);
    }
    ok = ok && id;
    p.function_result.push_back(Pair{f.second, static_cast<uint16_t>(id)});
  }
  // Top-level clipboard icons are in the order of the runs.
  std::vector<NodeId> clips = list_children(ndworld_node(CB1_WORLD, NODE_ROOT), 2);
  size_t next = 0;
  // The runs are filled in the order they were recorded, each at its old position, so earlier
  // icons are back before later positions are counted. With runs at 3 of length 2 and at 6 of
  // length 1, the first two clipboard icons go to 3 and 4 and the third to 6.
  for (const Run& run : g_last_cut.runs) {
    if (!ok) break;
    const NodeId parent = ndworld_node(p.target, run.parent);
    for (uint16_t k = 0; k < run.length && ok; ++k, ++next) {
      ok = next < clips.size() && node_is_valid(parent) &&
           paste_tree(&p, clips[next], parent, run.list, run.position + k, 0);
    }
  }
  ok = ok && renumber_pasted(&p) && restore_placeholders(&p);
  if (!ok) {
    roll_back(&p);
    message_alert(ALERT_FULL, kCb1FullMemory);
  } else {
    for (NodeId icon : p.top) maputil_set_selected(icon, true);
    ndworld_set_dirty(p.target, 1);
    // The kept cut is used up, so a second undo answers 0 instead of pasting the icons again.
    cb1_forget_cut();
  }
  discard_world(spec);
  fspglue_free_spec(spec);
  return ok ? 1 : 0;
}

void cb1_set_response_types(int32_t type) {
  for (NodeId icon : g_pasted_responses) {
    // The icon may have been deleted or moved away from its Interaction since the paste, and is
    // then left alone.
    if (!node_is_valid(icon) || !node_is_response(icon)) continue;
    ans_set_response_type(icon, type);
    bkptr_update_icon_refs(icon);
  }
}

int32_t cb1_conflict_dialog_handler(Cb1Conflict* conflicts, int32_t count) {
  // A negative count is treated as an empty list. No row is chosen at first, so Rename starts out
  // disabled.
  ConflictDialog context{conflicts, std::max(count, 0), {}, -1};
  for (int32_t i = 0; i < context.count; ++i)
    context.names.emplace_back(conflicts[i].name, strnlen(conflicts[i].name, sizeof conflicts[i].name));
  // The previous context is put back after the dialog, so one opened while another is running does
  // not lose the outer one's data.
  ConflictDialog* outer = g_conflicts;
  g_conflicts = &context;
  const int32_t result = plaindlg_run_modal(kDialogConflicts, 0, conflict_proc, 0);
  g_conflicts = outer;
  // Any way of leaving the dialog other than confirming it counts as a cancel.
  return result == 1 ? 1 : 2;
}

void cb1_unique_variable_name(int32_t world, const char* name, const Cb1Conflict* earlier, int32_t earlier_count,
                              char* out, int32_t size) {
  if (!out || size <= 0) return;
  // The trailing digits come off to give the stem, and the result is that stem with a number one
  // above the highest in use. With Count12 in the target, count7 becomes count13; with no other
  // numbered name it becomes count2, as the search starts from 1. Letter case is ignored in the
  // comparison.
  std::string stem(name ? name : "", name ? strnlen(name, CB1_VARIABLE_NAME_SIZE - 1) : 0);
  while (!stem.empty() && stem.back() >= '0' && stem.back() <= '9') stem.pop_back();
  if (stem.size() > 38) stem.resize(38);
  // The number after the stem in a name; 0 when the name is not the stem
  // and digits, or the digit run is too long to be a number kept here.
  auto number_after = [&](const char* other) -> int64_t {
    const size_t len = strnlen(other, CB1_VARIABLE_NAME_SIZE - 1);
    if (len <= stem.size() || pcp1252_compare_nocase_n(other, stem.c_str(), stem.size()) != 0) return 0;
    // Nine digits at most keep the number small. A longer run counts as no number.
    if (len - stem.size() > 9) return 0;
    int64_t n = 0;
    for (size_t i = stem.size(); i < len; ++i) {
      if (other[i] < '0' || other[i] > '9') return 0;
      n = n * 10 + (other[i] - '0');
    }
    return n;
  };
  // The walk takes a plain function, which cannot capture, so the comparison and the best number
  // so far travel through the data pointer.
  struct Walk {
    decltype(number_after)* f;
    int64_t best;
  } walk{&number_after, 1};
  var_for_each_variable(static_cast<uint32_t>(world), [](VarId, const char* n, void* data) {
    auto* w = static_cast<Walk*>(data);
    w->best = std::max(w->best, (*w->f)(n));
    return 1;
  }, &walk);
  for (int32_t i = 0; i < earlier_count; ++i) walk.best = std::max(walk.best, number_after(earlier[i].name));
  const std::string digits = std::to_string(walk.best + 1);
  // The stem gives way so that the whole stays within 41 characters. A stem of 38 keeps its length
  // with three digits and is cut to 37 with four.
  std::string result = stem.substr(0, std::min(stem.size(), 41 - digits.size())) + digits;
  const size_t n = std::min(result.size(), static_cast<size_t>(size - 1));
  std::memcpy(out, result.data(), n);
  out[n] = 0;
}

int32_t cb1_last_copy_info(uint8_t* out) {
  if (!g_have_copy) return 0;
  // The caller's buffer must hold CB1_INFO_SIZE bytes. It is left untouched when there is no last
  // copy.
  std::memcpy(out, g_last_copy.information, CB1_INFO_SIZE);
  return 1;
}

bool cb1_last_cut_run(int32_t n, Cb1Run* out) {
  // Runs are numbered from 1 for the caller. Indexes become node handles of the source world only
  // here, so they reflect any update a paste has made to the runs.
  if (!g_have_cut || n < 1 || static_cast<size_t>(n) > g_last_cut.runs.size()) return false;
  const Run& run = g_last_cut.runs[static_cast<size_t>(n) - 1];
  const int32_t world = g_last_cut.source_world;
  *out = Cb1Run{ndworld_node(world, run.parent), run.list, run.position, run.length, ndworld_node(world, run.first)};
  return true;
}

int32_t cb1_last_cut_placeholders() { return g_have_cut ? static_cast<int32_t>(g_last_cut.placeholders.size()) : 0; }
