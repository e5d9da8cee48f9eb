/*
 * Converts an old piece, library or model file into a world that is already open. qz2_open_file
 * opens the old file in QZ2_SLOT and keeps the target world in g_qz2; qz2_convert must follow it,
 * since it takes both from there. qz2_run then copies the global records, builds the nodes under
 * their old indices, and fills each node from its old bit fields, property list and contents.
 * Failures travel up as error codes. Whatever the outcome, qz2_convert closes the old file; it
 * saves the world after success and closes it after an error or a cancel.
 */
#include "interchange/qz2.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <map>
#include <set>
#include <vector>

#include "core/fgroup.h"
#include "core/fspglue.h"
#include "core/message.h"
#include "core/ndgroup.h"
#include "core/ndlib.h"
#include "core/mgroup.h"
#include "core/ndworld.h"
#include "core/noderec.h"
#include "core/oserr.h"
#include "core/record.h"
#include "core/rmhnd.h"
#include "core/version.h"
#include "core/waitcurs.h"
#include "engine/extrig.h"
#include "core/nodeprop.h"
#include "graphics/color.h"
#include "graphics/progress.h"
#include "graphics/rect.h"
#include "interchange/qz2disp.h"
#include "interchange/qz2mov.h"
#include "interchange/qz2nof.h"
#include "interchange/qz3.h"
#include "interchange/xvconv.h"
#include "model/hypertxt.h"
#include "model/node.h"
#include "script/ev_scan.h"
#include "script/ev_scana.h"
#include "script/evalrun.h"
#include "piece/save.h"
#include "platform/ptime.h"
#include "resources/alertids.h"

namespace {

constexpr int32_t kQz2CannotOpen = 1;  // sub-message of alert 15
// Nodes built between two polls for cancel; the progress bar moves on by the same number at each
// poll.
constexpr int32_t kQz2PumpEvery = 16;
// The compile errors qz2_recompile can mend without losing the line: for 29 it inserts an empty
// argument, for 21 it loads the function.
constexpr ErrorCode kQz2MissingArgument = 29;
constexpr ErrorCode kQz2UnknownFunction = 21;
constexpr ErrorCode kQz2LineCommented = 5;
constexpr int32_t kQz2AlertGoOn = 1;
constexpr int32_t kQz2FunctionWord = 16;
constexpr int32_t kQz2ScriptNameWord = 17;
constexpr int32_t kQz2InnerNameWord = 13;
constexpr size_t kQz2NameBytes = 261;
// Tag 1000 thus gets its trigger list under 3000, which lies inside the range 1000 to 3001 that
// qz2_expressions scans for old expressions.
constexpr uint16_t kQz2TriggerOffset = 2000;
constexpr uint16_t kQz2NoTriggers = 1001;

// A model's id maps, old id to new id.
using Qz2IdMap = std::map<uint16_t, uint16_t>;
// Filled for a model only. In a piece or library the maps stay empty, and qz2_mapped then gives
// back each id as it came.
struct Qz2Maps {
  Qz2IdMap variables, functions, nodes;
};

// There is one such state, so one conversion runs at a time: qz2_open_file sets the world, qz2_run
// the file type, and qz2_read_maps the maps.
struct Qz2State {
  int32_t world = 0;
  int32_t file_type = QZ2_PIECE;
  Qz2Maps maps;
};

Qz2State g_qz2;

// One attribute taken from an old bit field.
struct Qz2Map {
  // The attribute to set on the new node.
  AttrId attr;
  // Selects the old value in qz2nof_get_field.
  uint32_t selector;
};

constexpr Qz2Map kQz2Root[] = {{0x20004F0, 0x2130003}, {0x2000308, 0x2130400}, {0x2000204, 0x2130500},
                               {0x2000102, 0x2130600}, {0x2010780, 0x2130800}, {0x2010640, 0x2130900},
                               {0x2010520, 0x2130A00}};
// For displays, interactions and movies. The effect attribute 0x4020001 is not listed, because
// qz2_type_settings has to renumber its value first.
constexpr Qz2Map kQz2DisplayCommon[] = {{0x20306C0, 0x1000E01}, {0x2030520, 0x2030800}, {9, 0x2030900},
                                        {0x2030001, 0x2031000}, {0x2030308, 0x2030A00}, {5, 0x2040003}};
// For each child of an interaction whose response type was accepted, ahead of the table for that
// type.
constexpr Qz2Map kQz2ResponseCommon[] = {
    {0x1000430, 0x1000401}, {0x100020C, 0x1000601}, {0x1000102, 0x1000800}, {7, 0x2201}};
// For each icon below the root, whatever its type or parent.
constexpr Qz2Map kQz2Common[] = {{1, 0x2C00}, {3, 0x2E00}, {2, 0x2F00}};
constexpr Qz2Map kQz2Response2[] = {{0x1010780, 0x2020000}, {0x1010640, 0x2020100}, {0x1010520, 0x2020200},
                                    {0x1010410, 0x2020300}, {0x1010308, 0x2020400}, {0x1010204, 0x2020500},
                                    {0x1010102, 0x2020600}};
// The tables for types 3 and 7 can't be merged: both set 0x10B0520, but type 3 reads it from
// 0x2020400 and type 7 from 0x2020200.
constexpr Qz2Map kQz2Response3[] = {{0x10B0780, 0x2020000}, {0x10B0520, 0x2020400}, {0x10B0640, 0x2020100},
                                    {0x10B0308, 0x2020200}, {0x10B0204, 0x2020500}};
constexpr Qz2Map kQz2Response11[] = {{0x10B0780, 0x2020000}, {0x10B0520, 0x2020400}, {0x10B0640, 0x2020100}};
constexpr Qz2Map kQz2Response4[] = {{0x10906C0, 0x2020E01}, {0x1090520, 0x2021E00}, {0x1090410, 0x2021F00}};
constexpr Qz2Map kQz2Response7[] = {{0x10B0780, 0x2020000}, {0x10B0640, 0x2020100}, {0x10B0520, 0x2020200}};
constexpr Qz2Map kQz2Response8[] = {{0x10106C0, 0x2020001}};
constexpr Qz2Map kQz2Response9[] = {{0x1010780, 0x2020000}, {0x1010640, 0x2020100}, {0x1010430, 0x2020201}};
constexpr Qz2Map kQz2Motion[] = {{5, 0x2040003}, {0x200020C, 0x2040401}, {0x2010780, 0x2040600}, {0x2000003, 0x2040701}};
constexpr Qz2Map kQz2Erase[] = {{0x4000001, 0x2030007}, {0x20105E0, 0x2030D02}, {0x2010308, 0x2031100}};
constexpr Qz2Map kQz2Interaction[] = {{0x4060001, 0x1000507}, {0x2070308, 0x1000000}, {0x2070204, 0x1000100},
                                      {0x2070102, 0x1000200}, {0x2070001, 0x1000300}, {0x2080780, 0x1000400},
                                      {4, 0x2D00},           {0x2080430, 0x2201}};
constexpr Qz2Map kQz2Decision[] = {{0x20005E0, 0x1000002}, {0x2000318, 0x1000301}, {0x2000204, 0x1000500},
                                   {0x2000102, 0x1000600}};
constexpr Qz2Map kQz2Wait[] = {{0x2000780, 0x2010000}, {0x2000640, 0x2010100}, {0x2000520, 0x2010200},
                               {0x2000410, 0x2010300}};
constexpr Qz2Map kQz2Movie[] = {{0x204000F, 0x2010303}, {0x2050102, 0x2010F00}, {0x2050318, 0x2010101},
                                {0x20505E0, 0x2010702}, {0x2050001, 0x2011000}, {0x2050204, 0x2010E00},
                                {0x2060780, 0x2011100}};
constexpr Qz2Map kQz2Sound[] = {{0x2020430, 0x2010201}, {0x20206C0, 0x2010001}, {0x2020308, 0x2010400}};
constexpr Qz2Map kQz2Video[] = {{0x2000001, 0x2010C01}, {0x2000780, 0x2010000}, {0x2000640, 0x2010100},
                                {0x2000520, 0x2010200}, {0x2000410, 0x2010300}, {0x2000308, 0x2010400},
                                {0x2000204, 0x2010500}, {0x2000102, 0x2010600}, {0x20106C0, 0x2010701},
                                {0x2010338, 0x2010902}};

// The table is taken by reference to its array, so N is its length and a row added to a table
// needs no other change.
template <size_t N>
void qz2_apply(NodeId node, int32_t old, const Qz2Map (&maps)[N]) {
  for (const Qz2Map& m : maps) {
    // Attributes are 16 bits and signed, so an old value of 0x8000 or more arrives as a negative
    // number.
    node_set_attr(node, m.attr, static_cast<int16_t>(qz2nof_get_field(old, m.selector)));
  }
}

// An old erase effect in the current numbering.
int16_t qz2_effect(uint32_t old) {
  // Only 4 and 5 have other numbers now (19 and 20); the rest keep theirs.
  if (old == 4) return 19;
  if (old == 5) return 20;
  return static_cast<int16_t>(old);
}

RecordKey qz2_old_key(uint32_t number) { return rmfmt_key(QZ2_SLOT, number); }

// Detaches an old record and writes it as a record of the new world under
// the header word (a new number reserved when the word is 0); absent
// records are skipped. 0 or the store's error.
ErrorCode qz2_copy_global(uint16_t old, int32_t word) {
  // The size is read first because record_write needs it for the detached block.
  const int32_t size = record_get_size(qz2_old_key(old));
  if (size <= 0) return 0;
  MemHandle block = record_detach(qz2_old_key(old));
  if (!block) return record_last_error() ? record_last_error() : ERR_OUT_OF_MEMORY;
  // A word that already names a record keeps its number and that record is written over; only a 0
  // word takes a new number.
  uint16_t number = ndworld_get_slot(g_qz2.world, word);
  if (!number) {
    number = record_new_id(ndworld_key(g_qz2.world, 2));
    if (!number) {
      pmem_free(block);
      return record_last_error() ? record_last_error() : ERR_OUT_OF_MEMORY;
    }
    ndworld_set_slot(g_qz2.world, word, number);
  }
  // Until the write succeeds the block belongs to this function, so the error path frees it. After
  // success it is the record's and is only released.
  if (ErrorCode error = record_write(ndworld_key(g_qz2.world, number), block, size)) {
    pmem_free(block);
    return error;
  }
  record_release(ndworld_key(g_qz2.world, number), 0);
  return 0;
}

// Record 0xFFF9's fields 1 ... 3: {a, b, c} -> {a, 2, b, c}.
ErrorCode qz2_widen_fields(RecordKey key) {
  for (uint16_t tag = 1; tag <= 3; ++tag) {
    // Only a field of the old 8-byte size is widened. A missing field is skipped, and so is one
    // already 10 bytes long, so a second pass would change nothing.
    if (fg_get_size(key, tag) != 8) continue;
    uint8_t old[8] = {};
    fg_get_block(key, tag, old, sizeof old);
    uint8_t wide[10] = {};
    std::memcpy(wide, old, 2);
    rmfmt_put16(wide + 2, 2);
    // The 2-byte a stays at 0, the number 2 goes in at 2, and the remaining 6 bytes move from
    // offset 2 to offset 4.
    std::memcpy(wide + 4, old + 2, 6);
    if (ErrorCode error = fg_put_block(key, tag, wide, sizeof wide)) return error;
  }
  return 0;
}

// The path joined from the NUL-terminated strings at the offsets of an
// entry of size bytes; false when one does not end inside the entry.
bool qz2_join_path(const uint8_t* entry, size_t size, std::initializer_list<size_t> offsets, std::string* out) {
  out->clear();
  for (size_t at : offsets) {
    // A string must begin inside the entry, so an entry too short for one of the offsets fails
    // here before it is read.
    if (at >= size) return false;
    const auto* start = reinterpret_cast<const char*>(entry + at);
    const size_t length = strnlen(start, size - at);
    // strnlen returns its limit when it finds no NUL. In a 256-byte entry the string at 144 has
    // 112 bytes to end in, and a length of 112 means it ran off the end. An empty string passes
    // and adds nothing.
    if (length == size - at) return false;
    out->append(start, length);
  }
  return true;
}

// Stores the path as a FileSpecList under the tag in the field group of the
// header word (a new record reserved when the word is 0). A user function's
// library (word 16) is first offered for replacement, named by the
// function's script name (word 17) and resource name (word 13): 1223 when
// the author cancels.
ErrorCode qz2_put_path(int32_t word, uint16_t tag, const std::string& path) {
  uint16_t number = ndworld_get_slot(g_qz2.world, word);
  // The number is reserved before the path is looked at, so the header word can name a record even
  // when a later step fails; qz2_convert closes the world unsaved in that case.
  if (!number && !(number = record_new_id(ndworld_key(g_qz2.world, 2)))) return ERR_OUT_OF_MEMORY;
  ndworld_set_slot(g_qz2.world, word, number);
  FileSpecList* list = fspglue_new_spec_list();
  if (!list) return ERR_OUT_OF_MEMORY;
  SpecRoot* spec = nullptr;
  fspglue_new_spec_from_path(path.c_str(), &spec);
  ErrorCode error = spec ? fspglue_spec_list_set_primary(list, spec) : ERR_OUT_OF_MEMORY;
  if (spec) fspglue_free_spec(spec);
  // Words 17 and 13 must hold the copied name records by now, which is why qz2_globals makes its
  // copies before it calls qz2_function_list.
  if (!error && word == kQz2FunctionWord) {
    char script[kQz2NameBytes] = {}, inner[kQz2NameBytes] = {};
    if (const uint16_t names = ndworld_get_slot(g_qz2.world, kQz2ScriptNameWord)) {
      fg_get_str(ndworld_key(g_qz2.world, names), tag, script, sizeof script);
    }
    if (const uint16_t names = ndworld_get_slot(g_qz2.world, kQz2InnerNameWord)) {
      fg_get_str(ndworld_key(g_qz2.world, names), tag, inner, sizeof inner);
    }
    // The replacement works on the list itself, so the block made below holds whatever library was
    // chosen. Without both names the old path is kept.
    if (script[0] && inner[0]) error = qz3_replace_dll_reference(script, inner, list);
  }
  int32_t size = 0;
  // After an error no block is made, and the list is still freed on the next line.
  MemHandle block = error ? 0 : fspglue_spec_list_to_block(list, &size);
  fspglue_free_spec_list(list);
  if (!error && !block) error = ERR_OUT_OF_MEMORY;
  if (!error) {
    error = fg_put_block(ndworld_key(g_qz2.world, number), tag, pmem_address(block), static_cast<uint32_t>(size));
  }
  if (block) pmem_free(block);
  return error;
}

// The user-function list (old 0xFDF4): entries of u16 function number, u16
// length and the data, each next one 4 + length bytes on rounded up to even,
// ended by number 0 or the record's end. The data's strings at 4, 7, 142
// and 137 name the function's library; each becomes a FileSpecList under
// the function's number in the field group of header word 16. An entry or
// string that does not fit marks the file damaged.
ErrorCode qz2_function_list() {
  const int32_t size = record_get_size(qz2_old_key(0xFDF4));
  if (size <= 0) return 0;
  MemHandle block = record_detach(qz2_old_key(0xFDF4));
  if (!block) return record_last_error() ? record_last_error() : ERR_OUT_OF_MEMORY;
  // The bytes are copied out and the block freed at once, so the returns inside the loop have
  // nothing to release. The shorter of record size and block size bounds the copy.
  const std::vector<uint8_t> bytes(static_cast<const uint8_t*>(pmem_address(block)),
                                   static_cast<const uint8_t*>(pmem_address(block)) +
                                       std::min<size_t>(static_cast<size_t>(size), pmem_size(block)));
  pmem_free(block);
  for (size_t at = 0; at + 2 <= bytes.size();) {
    const uint16_t function = rmfmt_get16(bytes.data() + at);
    if (function == 0) break;
    // A function number with no room for its length after it is damage, whereas a lone 0 number
    // has already ended the list above.
    if (at + 4 > bytes.size()) return ERR_FILE_DAMAGED;
    const size_t length = rmfmt_get16(bytes.data() + at + 2);
    // Compared by subtraction, which can't wrap here because at + 4 was just found to be within
    // the bytes.
    if (length > bytes.size() - at - 4) return ERR_FILE_DAMAGED;
    std::string path;
    // The offsets count from the data, not from the entry. As 142 must lie inside it, data of
    // fewer than 143 bytes is refused.
    if (!qz2_join_path(bytes.data() + at + 4, length, {4, 7, 142, 137}, &path)) return ERR_FILE_DAMAGED;
    if (ErrorCode error = qz2_put_path(kQz2FunctionWord, function, path)) return error;
    // Rounds up to even: a length of 9 gives 14 & ~1 = 14, and a length of 10 gives 15 & ~1 = 14,
    // so at stays even throughout.
    at += (4 + length + 1) & ~size_t{1};
  }
  return 0;
}

// Moves the file-wide records to their header words. The straight copies come first, since the
// function list reads two of them and the two repairs at the end work on the new records, not the
// old ones.
ErrorCode qz2_globals() {
  struct Copy {
    uint16_t old;
    int32_t word;
  };
  // Old record number and the header word that receives it. 0xFDF4 is left out because
  // qz2_function_list rewrites it into word 16 instead of copying it.
  static constexpr Copy kCopies[] = {{0xFFFB, 19}, {0xFFFA, 20}, {0xFFF9, 21}, {0xFFF8, 22}, {0xFFF7, 23},
                                     {0xFFF6, 10}, {0xFFF5, 11}, {0xFFF4, 12}, {0xFDF7, 13}, {0xFDF6, 14},
                                     {0xFDF5, 15}, {0xFDF3, 17}};
  for (const Copy& c : kCopies) {
    if (ErrorCode error = qz2_copy_global(c.old, c.word)) return error;
  }
  if (ErrorCode error = qz2_function_list()) return error;
  if (ErrorCode error = xv_reconcile_functions(g_qz2.world)) return error;
  // Word 21 is the copy of old 0xFFF9; it is 0 when the old file had no such record, and there is
  // then nothing to widen.
  if (uint16_t number = ndworld_get_slot(g_qz2.world, 21)) {
    if (ErrorCode error = qz2_widen_fields(ndworld_key(g_qz2.world, number))) return error;
  }
  if (uint16_t number = ndworld_get_slot(g_qz2.world, 22)) {
    const RecordKey key = ndworld_key(g_qz2.world, number);
    // At least 2 bytes, zero filled, so that field[1] can be read even when the field holds a
    // single byte.
    std::vector<uint8_t> field(std::max<uint32_t>(fg_get_size(key, 8), 2), 0);
    // The comma reads the field first and then tests its second byte. Field 8 stays only if that
    // byte is 3; a 1-byte field counts as 0 there and is deleted.
    if (fg_get_size(key, 8) > 0 && (fg_get_block(key, 8, field.data(), static_cast<uint32_t>(field.size())),
                                    field[1] != 3)) {
      if (ErrorCode error = fg_delete_field(key, 8)) return error;
    }
  }
  return 0;
}

bool qz2_cancelled() { return progress_poll_cancel() != 0; }

// Icons directly under the old root go under NODE_LIBRARY_ROOT in a library. The index is
// translated for the new parent only, while the walk of the old tree goes on with the old one.
int32_t qz2_parent_index(int32_t old_parent) {
  if (old_parent == static_cast<int32_t>(NODE_ROOT) && g_qz2.file_type == QZ2_LIBRARY) {
    return static_cast<int32_t>(NODE_LIBRARY_ROOT);
  }
  return old_parent;
}

// Only children of these types are followed by qz2_build_tree; icons below any other type would
// not be converted.
bool qz2_has_children(int32_t type) { return type == NODE_INTERACTION || type == NODE_DECISION || type == NODE_MAP; }

// Creates the new node of every old icon below the root, same index and
// type, linked in the old order; order receives them parent first.
ErrorCode qz2_build_tree(std::vector<int32_t>* order) {
  // Serves as a queue of old indices. The loop counts by position because push_back below may move
  // the elements while it runs.
  std::vector<int32_t> parents{static_cast<int32_t>(NODE_ROOT)};
  int32_t made = 0;
  for (size_t at = 0; at < parents.size(); ++at) {
    const int32_t old_parent = parents[at];
    const NodeId new_parent = ndworld_node(g_qz2.world, static_cast<uint32_t>(qz2_parent_index(old_parent)));
    NodeId previous = 0;
    int32_t steps = 0;
    for (int32_t child = qz2nof_first_child(old_parent); child; child = qz2nof_next_sibling(child)) {
      // A chain with more steps than the file has nodes must loop back on itself, so the count
      // stops a circular chain. An index at or below the root, or one not in use, is refused
      // before its type is read.
      if (++steps > qz2nof_node_count() || child <= static_cast<int32_t>(NODE_ROOT) || !qz2nof_in_use(child)) {
        return ERR_FILE_DAMAGED;
      }
      const int32_t type = qz2nof_type(child);
      // These two types are valid for a new node but are refused as coming from an old file.
      if (!node_type_is_valid(type) || type == NODE_FRAMEWORK || type == NODE_NAVIGATE) return ERR_FILE_DAMAGED;
      char title[QZ2NOF_TEXT_MAX + 1];
      qz2nof_get_text(child, title, sizeof title);
      // The new node takes the old icon's index. The later steps rely on this when they find the
      // node again from the old index alone.
      const NodeId node = node_create(g_qz2.world, type, title, static_cast<uint32_t>(child));
      // If the index already holds a valid node, the old icon was reached twice, as through two
      // parents or a loop between levels, and the file is damaged. Otherwise the node could not be
      // made for want of memory.
      if (!node) return node_is_valid(ndworld_node(g_qz2.world, static_cast<uint32_t>(child))) ? ERR_FILE_DAMAGED
                                                                                              : ERR_OUT_OF_MEMORY;
      // The first child is linked to the parent with mode 2, each later one to the sibling before
      // it with mode 1, which keeps the old order.
      if (!node_link(node, previous ? previous : new_parent, previous ? 1 : 2)) return ERR_FILE_DAMAGED;
      previous = node;
      order->push_back(child);
      if (qz2_has_children(type)) parents.push_back(child);
      if (++made % kQz2PumpEvery == 0) {
        if (qz2_cancelled()) return QZ2_CANCELLED;
        progress_advance(kQz2PumpEvery);
      }
    }
    // The walk's calls return plain indices, so faults met while reading are asked for once per
    // parent, before its children are walked in turn.
    if (qz2nof_damaged()) return ERR_FILE_DAMAGED;
  }
  return 0;
}

// An old time stamp without the zone's bias (seconds west) and the
// difference of the two epochs.
uint32_t qz2_stamp(uint32_t old) {
  // Worked in unsigned arithmetic, so an early stamp wraps instead of overflowing. With a bias of
  // 3600, 0x7C543E1A gives 10.
  return old - static_cast<uint32_t>(ptime_zone_west()) - 0x7C543000u;
}

// An id without an entry is passed through unchanged, so a map needs to list only the ids that
// differ.
uint16_t qz2_mapped(const Qz2IdMap& map, uint16_t id) {
  const auto found = map.find(id);
  return found == map.end() ? id : found->second;
}

// Reads the model's maps: record 0xFFFC's fields 4 (variables), 6
// (functions) and 3 (icon indices), whole pairs of u16 (old, new) only.
void qz2_read_maps() {
  // Cleared first so that no pair of an earlier model remains. This must run before
  // qz2_model_record, which detaches record 0xFFFC from the old file.
  g_qz2.maps = Qz2Maps{};
  const RecordKey key = qz2_old_key(0xFFFC);
  for (auto [tag, map] : {std::pair{uint16_t{4}, &g_qz2.maps.variables}, std::pair{uint16_t{6}, &g_qz2.maps.functions},
                          std::pair{uint16_t{3}, &g_qz2.maps.nodes}}) {
    const uint32_t size = fg_get_size(key, tag);
    std::vector<uint8_t> pairs(size);
    if (size) fg_get_block(key, tag, pairs.data(), size);
    // A field of 10 bytes gives two pairs and its last 2 bytes are ignored. When an old id occurs
    // twice the later pair wins.
    for (uint32_t at = 0; at + 4 <= size; at += 4) (*map)[rmfmt_get16(pairs.data() + at)] = rmfmt_get16(pairs.data() + at + 2);
  }
}

// Called back by eval_relocate_ids for the ids in a block. A function id is one u16; a variable id
// is a u16 icon index followed by the u16 variable number. Other kinds are left as they are.
int32_t qz2_map_id(int32_t kind, void* id, void*) {
  auto* bytes = static_cast<uint8_t*>(id);
  if (kind == EVAL_ID_FUNCTION) {
    rmfmt_put16(bytes, qz2_mapped(g_qz2.maps.functions, rmfmt_get16(bytes)));
  } else if (kind == EVAL_ID_VARIABLE) {
    // An icon index of 0 is not looked up, so it stays 0 even if the map has an entry for it.
    if (const uint16_t icon = rmfmt_get16(bytes)) rmfmt_put16(bytes, qz2_mapped(g_qz2.maps.nodes, icon));
    rmfmt_put16(bytes + 2, qz2_mapped(g_qz2.maps.variables, rmfmt_get16(bytes + 2)));
  }
  return 1;
}

// A model's compiled block with its ids passed through the maps.
void qz2_map_block(MemHandle block) {
  if (g_qz2.file_type != QZ2_MODEL || !block) return;
  int32_t changed = 0;
  eval_relocate_ids(block, qz2_map_id, nullptr, &changed);
}

// Old property 11: 4-byte entries from a u16 node index (in a model mapped
// first); entries naming no live old node go.
void qz2_filter_links(MemHandle list) {
  uint16_t length = 0;
  uint8_t* value = mgroup_lock_value(list, 11, &length);
  if (!value) return;
  std::vector<uint8_t> kept;
  bool changed = false;
  for (uint32_t at = 0; at + 4 <= length; at += 4) {
    uint8_t entry[4];
    std::memcpy(entry, value + at, 4);
    // Mapped before the live test, so it is the mapped index that has to name a live old node.
    if (g_qz2.file_type == QZ2_MODEL) rmfmt_put16(entry, qz2_mapped(g_qz2.maps.nodes, rmfmt_get16(entry)));
    changed = changed || std::memcmp(entry, value + at, 4) != 0;
    if (qz2nof_is_live((static_cast<uint32_t>(QZ2_SLOT) << 16) | rmfmt_get16(entry))) {
      kept.insert(kept.end(), entry, entry + 4);
    }
  }
  // The size also differs when the value had a broken tail: from 10 bytes at most 8 are kept, and
  // the list is then written back.
  changed = changed || kept.size() != length;
  // The value is unlocked before mgroup_set_value, which replaces it in the same list.
  mgroup_unlock_value(list, value);
  if (changed) mgroup_set_value(list, 11, kept.data(), static_cast<uint32_t>(kept.size()), false);
}

// Old property 35: chunk numbers (i16) below 0 name old records, copied as
// new records of the world.
ErrorCode qz2_copy_chunks(MemHandle list) {
  uint16_t length = 0;
  uint8_t* value = mgroup_lock_value(list, 35, &length);
  if (!value) return 0;
  // Works on a copy, so the list is not kept locked while records are read and written; the
  // changed numbers are stored in one go at the end.
  std::vector<uint8_t> chunks(value, value + length);
  mgroup_unlock_value(list, value);
  for (uint32_t at = 0; at + 2 <= chunks.size(); at += 2) {
    const uint16_t number = rmfmt_get16(chunks.data() + at);
    // As an i16, 0xFFF0 is -16 and names an old record, while 0x0010 is 16 and is left alone.
    if (static_cast<int16_t>(number) >= 0) continue;
    const int32_t size = record_get_size(qz2_old_key(number));
    MemHandle block = size > 0 ? record_detach(qz2_old_key(number)) : 0;
    // A record named here has to exist, unlike those of qz2_copy_global: a missing or empty one is
    // damage, and a failed read gives the store's own error.
    if (!block) return size > 0 && record_last_error() ? record_last_error() : ERR_FILE_DAMAGED;
    const uint16_t fresh = record_new_id(ndworld_key(g_qz2.world, 2));
    ErrorCode error = fresh ? record_write(ndworld_key(g_qz2.world, fresh), block, size) : ERR_OUT_OF_MEMORY;
    if (error) {
      pmem_free(block);
      return error;
    }
    record_release(ndworld_key(g_qz2.world, fresh), 0);
    rmfmt_put16(chunks.data() + at, fresh);
  }
  return mgroup_set_value(list, 35, chunks.data(), static_cast<uint32_t>(chunks.size()), false) ? 0
                                                                                                 : ERR_OUT_OF_MEMORY;
}

// Old compiled expressions (tags 1000 ... 3001) printed back from their
// token copies and compiled again; one that cannot be keeps nothing. Each
// compiled one but 1001 gets its trigger list at tag + 2000, stored after
// every expression is done so that no new list is read as an old block.
// The first failing line of the icon asks whether to go on: else 100.
ErrorCode qz2_expressions(NodeId node, MemHandle list) {
  // All tags are gathered before the list is touched. Deleting and setting tags below would shift
  // the positions mgroup_tag_at counts by, and could move the block that bytes points into.
  std::vector<uint16_t> tags;
  const auto* bytes = static_cast<const uint8_t*>(pmem_address(list));
  const auto size = static_cast<uint32_t>(pmem_size(list));
  for (int32_t n = 0;; ++n) {
    const uint16_t tag = mgroup_tag_at(bytes, size, n);
    if (tag == 0 || n > 0xFFFF) break;
    if (tag >= 1000 && tag <= 3001) tags.push_back(tag);
  }
  struct Triggers {
    uint16_t tag;
    MemHandle block;
    uint32_t length;
  };
  std::vector<Triggers> triggers;
  // The built trigger lists are owned here until the end, so each return from the loop below has
  // to call this first.
  auto free_triggers = [&triggers] {
    for (const Triggers& t : triggers) pmem_free(t.block);
  };
  // Shared by all expressions of the icon, so the author is asked at most once for it.
  int32_t asked = 0;
  for (uint16_t tag : tags) {
    MemHandle old = mgroup_get_handle(list, tag);
    qz2_map_block(old);
    MemHandle printed = old ? ev_scana_block_to_text(node, old) : 0;
    if (old) pmem_free(old);
    // Removed before the result is known: an expression that can't be printed or compiled is
    // simply absent afterwards.
    mgroup_delete_tag(list, tag);
    if (!printed) continue;
    // The length is limited by the block size, so text without a closing NUL is not read past its
    // end.
    std::string text(static_cast<const char*>(pmem_address(printed)),
                     strnlen(static_cast<const char*>(pmem_address(printed)), pmem_size(printed)));
    pmem_free(printed);
    MemHandle block = 0;
    int32_t block_size = 0;
    const ErrorCode result = qz2_recompile(node, &text, &block, &block_size, &asked);
    if (result == QZ2_CANCELLED) {
      free_triggers();
      return result;
    }
    // Any failure but a cancel drops this one expression and goes on with the next.
    if (result != 0) continue;
    if (tag != kQz2NoTriggers) {
      MemHandle built = 0;
      uint32_t length = 0;
      if (extrig_build_trigger_list(node, block, &built, &length) == 0 && built) {
        triggers.push_back({static_cast<uint16_t>(tag + kQz2TriggerOffset), built, length});
      }
    }
    qz2_map_block(block);
    const int32_t set = mgroup_set_handle(list, tag, block, static_cast<uint32_t>(block_size));
    pmem_free(block);
    if (!set) {
      free_triggers();
      return ERR_OUT_OF_MEMORY;
    }
  }
  bool stored = true;
  // After the first failure the rest are not tried, but all the blocks are still freed below.
  for (const Triggers& t : triggers) stored = stored && mgroup_set_handle(list, t.tag, t.block, t.length);
  free_triggers();
  return stored ? 0 : ERR_OUT_OF_MEMORY;
}

// The icon's old record (a property list) becomes its list, without the
// old bit-field records (1 ... 4) and the old cursor (27).
ErrorCode qz2_property_list(NodeId node, int32_t old) {
  const int32_t size = record_get_size(qz2_old_key(static_cast<uint32_t>(old)));
  // An icon without an old record gets no list, and that is not an error.
  if (size <= 0) return 0;
  MemHandle list = record_detach(qz2_old_key(static_cast<uint32_t>(old)));
  if (!list) return record_last_error() ? record_last_error() : ERR_OUT_OF_MEMORY;
  // The tags must fill the record exactly. This is checked before anything walks or edits the
  // list, since those steps go by the lengths stored in it.
  if (mgroup_byte_size(static_cast<const uint8_t*>(pmem_address(list)), static_cast<uint32_t>(size)) !=
      static_cast<uint32_t>(size)) {
    pmem_free(list);
    return ERR_FILE_DAMAGED;
  }
  for (uint16_t tag : {1, 2, 3, 4, 27}) mgroup_delete_tag(list, tag);
  // A movie's expression 1013 becomes 1044, replacing any that was there. It happens before
  // qz2_expressions so that the moved one is compiled under its new tag.
  if (qz2nof_type(old) == NODE_MOVIE) {
    mgroup_delete_tag(list, 1044);
    if (MemHandle moved = mgroup_get_handle(list, 1013)) {
      const auto length = static_cast<uint32_t>(pmem_size(moved));
      mgroup_delete_tag(list, 1013);
      mgroup_set_handle(list, 1044, moved, length);
      pmem_free(moved);
    }
  }
  qz2_filter_links(list);
  ErrorCode error = qz2_expressions(node, list);
  // The chunks are copied only if the expressions went through. On either error the list is still
  // owned here and freed.
  if (error || (error = qz2_copy_chunks(list))) {
    mgroup_free(list);
    return error;
  }
  return ndgroup_put_plist(node, list);
}

// Sets how a child of an interaction is matched. The rectangle and both tables depend on the type,
// so the type is set first and a refused one leaves the rest untouched.
void qz2_response_settings(NodeId node, int32_t old) {
  // The type sits above the low 12 bits: 0x7005 gives 7.
  const int32_t type = static_cast<int32_t>(qz2nof_get_response(old) >> 12);
  if (node_set_response_type(node, type) != 0) return;
  if (type == 3 || type == 4 || type == 7 || type == 11) {
    int32_t r[4];
    qz2nof_get_rect(old, r);
    const Rect rect{r[0], r[1], r[2], r[3]};
    node_set_response_rect(node, &rect);
  }
  qz2_apply(node, old, kQz2ResponseCommon);
  switch (type) {
    case 2: qz2_apply(node, old, kQz2Response2); break;
    case 3: qz2_apply(node, old, kQz2Response3); break;
    case 11: qz2_apply(node, old, kQz2Response11); break;
    case 4: {
      qz2_apply(node, old, kQz2Response4);
      uint8_t point[4];
      // Type 4 also carries a point, kept as two u16 values in property 39 because it is not an
      // attribute.
      rmfmt_put16(point, static_cast<uint16_t>(qz2nof_get_field(old, 0x202000D)));
      rmfmt_put16(point + 2, static_cast<uint16_t>(qz2nof_get_field(old, 0x202100D)));
      ndgroup_set_prop(node, 39, point, sizeof point);
      break;
    }
    case 7:
      qz2_apply(node, old, kQz2Response7);
      // Has no old field to come from, so it gets a fixed 0.
      node_set_attr(node, 0x30C0002, 0);
      break;
    case 8: qz2_apply(node, old, kQz2Response8); break;
    case 9: qz2_apply(node, old, kQz2Response9); break;
    default: break;
  }
}

// Runs for each icon. Displays, interactions and movies first get the shared display settings,
// then any table of their own type; types without a table keep what node_create gave them.
void qz2_type_settings(NodeId node, int32_t old, int32_t type) {
  if (type == NODE_DISPLAY || type == NODE_INTERACTION || type == NODE_MOVIE) {
    node_set_attr(node, 0x4020001, qz2_effect(qz2nof_get_field(old, 0x2030007)));
    qz2_apply(node, old, kQz2DisplayCommon);
  }
  switch (type) {
    case NODE_MOTION: qz2_apply(node, old, kQz2Motion); break;
    case NODE_ERASE: qz2_apply(node, old, kQz2Erase); break;
    case NODE_INTERACTION: qz2_apply(node, old, kQz2Interaction); break;
    case NODE_DECISION: qz2_apply(node, old, kQz2Decision); break;
    case NODE_WAIT: qz2_apply(node, old, kQz2Wait); break;
    case NODE_MOVIE:
      // A nonzero first field forces 1; only when it is 0 does the second field decide.
      node_set_attr(node, 0x2060640,
                    static_cast<int16_t>(qz2nof_get_field(old, 0x2010000) ? 1 : qz2nof_get_field(old, 0x2011200)));
      qz2_apply(node, old, kQz2Movie);
      node_set_attr(node, 0x2060430, 0);
      break;
    case NODE_SOUND: qz2_apply(node, old, kQz2Sound); break;
    case NODE_VIDEO: qz2_apply(node, old, kQz2Video); break;
    default: break;
  }
}

// Fills one node, which qz2_build_tree must have made already. The parent's old type decides which
// response settings apply, and the icon's own type which contents are converted.
ErrorCode qz2_icon_settings(int32_t old) {
  const NodeId node = ndworld_node(g_qz2.world, static_cast<uint32_t>(old));
  const int32_t parent_type = qz2nof_type(qz2nof_parent(old));
  if (parent_type == NODE_INTERACTION) {
    // A child of a decision gets response type 1 and two attributes in the branch below; children
    // of other parents have no response settings.
    qz2_response_settings(node, old);
  } else if (parent_type == NODE_DECISION && node_set_response_type(node, 1) == 0) {
    node_set_attr(node, 0x1000520, static_cast<int16_t>(qz2nof_get_field(old, 0x2D00)));
    node_set_attr(node, 0x10006C0, static_cast<int16_t>(qz2nof_get_field(old, 0x2201)));
  }
  qz2_apply(node, old, kQz2Common);
  ndlib_set_link(node, qz2nof_get_link_number(old));
  if (g_qz2.file_type == QZ2_LIBRARY) {
    char name[256];
    qz2nof_get_link_name(old, name, sizeof name);
    if (name[0]) ndlib_set_link_name(node, name);
    // A stamp of 0 means there is none; converting it would give a meaningless time, so it is
    // skipped.
    if (const uint32_t stamp = qz2nof_get_stamp(old)) node_set_change_stamp(node, qz2_stamp(stamp));
  }
  if (ErrorCode error = qz2_property_list(node, old)) return error;
  const int32_t type = qz2nof_type(old);
  qz2_type_settings(node, old, type);
  if (type == NODE_DISPLAY || type == NODE_INTERACTION) {
    if (ErrorCode error = qz2disp_convert_display(QZ2_SLOT, old, node)) return error;
    // The hypertext index is made again from the converted text, so it has to follow the display
    // conversion.
    hypertxt_reindex_icon(node);
  } else if (type == NODE_SOUND) {
    if (ErrorCode error = qz2disp_convert_sound(QZ2_SLOT, old, node)) return error;
  } else if (type == NODE_MOVIE) {
    if (ErrorCode error = qz2mov_convert(old, node)) return error;
  }
  // Field reads return a value and no error, so faults met anywhere in this icon are picked up
  // here.
  return qz2nof_damaged() ? ERR_FILE_DAMAGED : 0;
}

// The root's settings and property list; a piece palette of its own
// (property 36) is built again and installed as the piece's palette.
ErrorCode qz2_root_settings() {
  const NodeId root = ndworld_node(g_qz2.world, NODE_ROOT);
  qz2_apply(root, NODE_ROOT, kQz2Root);
  // Cast to 16 bits, -65534 becomes 2 (-65534 + 65536), so the attribute is 0 when the old field
  // is set and 2 when it is clear.
  node_set_attr(root, 0x2080003, static_cast<int16_t>(qz2nof_get_field(NODE_ROOT, 0x2130700) ? 0 : -65534));
  if (ErrorCode error = qz2_property_list(root, NODE_ROOT)) return error;
  // The old window (21) is placed by the window step, not copied.
  if (ErrorCode error = ndgroup_delete_prop(root, 21)) return error;
  uint16_t length = 0;
  if (ndgroup_find_prop(root, NODE_PROP_PALETTE, &length)) {
    // The kept piece palette, to which the icons' colours are matched
    // below, is of the piece before: it is built again from this one.
    color_forget_piece_palette();
    color_reset_palette();
  }
  return 0;
}

// The presentation window (root property 21) from old field 21.
ErrorCode qz2_window_rect() {
  const NodeId root = ndworld_node(g_qz2.world, NODE_ROOT);
  // Reads an attribute that qz2_root_settings took from the old file, so the window step has to
  // come after it.
  const bool as_is = node_get_attr(root, 0x20004F0) == 2;
  uint8_t rect[8] = {};
  if (fg_get_size(qz2_old_key(NODE_ROOT), 21) == 8) {
    uint8_t old[8] = {};
    fg_get_block(qz2_old_key(NODE_ROOT), 21, old, sizeof old);
    if (as_is) {
      std::memcpy(rect, old, 8);
    } else {
      uint8_t current[8] = {};
      static constexpr int16_t kDefault[4] = {0, 0, 640, 480};
      uint16_t length = 0;
      const uint8_t* stored = ndgroup_find_prop(root, 21, &length);
      if (stored && length == 8) {
        std::memcpy(current, stored, 8);
      } else {
        for (int32_t i = 0; i < 4; ++i) rmfmt_put16(current + 2 * i, static_cast<uint16_t>(kDefault[i]));
      }
      // Only the old corner is used here; the size comes from the current rectangle. An old corner
      // of 100, 50 with the default 640 by 480 gives 100, 50, 740, 530.
      const auto left = static_cast<int16_t>(rmfmt_get16(old)), top = static_cast<int16_t>(rmfmt_get16(old + 2));
      const int32_t width = static_cast<int16_t>(rmfmt_get16(current + 4)) - static_cast<int16_t>(rmfmt_get16(current));
      const int32_t height =
          static_cast<int16_t>(rmfmt_get16(current + 6)) - static_cast<int16_t>(rmfmt_get16(current + 2));
      rmfmt_put16(rect, static_cast<uint16_t>(left));
      rmfmt_put16(rect + 2, static_cast<uint16_t>(top));
      rmfmt_put16(rect + 4, static_cast<uint16_t>(left + width));
      rmfmt_put16(rect + 6, static_cast<uint16_t>(top + height));
    }
  } else if (as_is) {
    static constexpr int16_t kWindow[4] = {56, 30, 512, 342};
    for (int32_t i = 0; i < 4; ++i) rmfmt_put16(rect + 2 * i, static_cast<uint16_t>(kWindow[i]));
  } else {
    return 0;
  }
  return ndgroup_set_prop(root, 21, rect, sizeof rect);
}

// The library table: 256-byte old entries (a header first whose u32 at 6
// counts the entries after it; or, for 0xFDA4, exactly one entry and no
// header) become 512-byte entries.
ErrorCode qz2_library_table(uint16_t old, int32_t word, bool single) {
  const int32_t size = record_get_size(qz2_old_key(old));
  if (size <= 0) return 0;
  MemHandle block = record_detach(qz2_old_key(old));
  if (!block) return record_last_error() ? record_last_error() : ERR_OUT_OF_MEMORY;
  const std::vector<uint8_t> bytes(static_cast<const uint8_t*>(pmem_address(block)),
                                   static_cast<const uint8_t*>(pmem_address(block)) + size);
  pmem_free(block);
  uint32_t count = 1;
  if (single) {
    if (size != 256) return ERR_FILE_DAMAGED;
  } else if (size < 256 || (count = rmfmt_get32(bytes.data() + 6)) > static_cast<uint32_t>(size / 256 - 1)) {
    return ERR_FILE_DAMAGED;
  }
  const uint32_t first = single ? 0 : 1;
  // A single entry goes to the front and a second, zeroed one follows it; otherwise the header and
  // count entries fill the table. Bytes that no move reaches stay 0.
  std::vector<uint8_t> table(static_cast<size_t>(single ? 2 : count + 1) * 512, 0);
  if (!single) std::memcpy(table.data(), bytes.data(), 14);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* from = bytes.data() + static_cast<size_t>(first + i) * 256;
    uint8_t* to = table.data() + static_cast<size_t>(first + i) * 512;
    // Byte offsets in the new and the old entry, and the number of bytes copied between them.
    struct Move {
      uint16_t to, from, width;
    };
    static constexpr Move kMoves[] = {{0, 0, 2},     {2, 2, 2},     {22, 4, 2},    {4, 165, 2},  {6, 173, 2},
                                      {8, 175, 4},   {12, 179, 4},  {16, 183, 2},  {24, 167, 4}, {28, 215, 4}};
    for (const Move& m : kMoves) std::memcpy(to + m.to, from + m.from, m.width);
    // A library with a path (bit 0 of the old flags): a FileSpecList under
    // the library's number (1 for the first entry) in the field group of
    // header word 36.
    if (rmfmt_get16(from) & 1) {
      std::string path;
      if (!qz2_join_path(from, 256, {6, 9, 144, 139}, &path)) return ERR_FILE_DAMAGED;
      if (ErrorCode error = qz2_put_path(36, static_cast<uint16_t>(i + 1), path)) return error;
    }
  }
  MemHandle out = pmem_alloc(table.size(), 0);
  if (!out) return ERR_OUT_OF_MEMORY;
  std::memcpy(pmem_address(out), table.data(), table.size());
  uint16_t number = ndworld_get_slot(g_qz2.world, word);
  if (!number && !(number = record_new_id(ndworld_key(g_qz2.world, 2)))) {
    pmem_free(out);
    return ERR_OUT_OF_MEMORY;
  }
  ndworld_set_slot(g_qz2.world, word, number);
  // As in qz2_copy_global, the block is freed here only if the write fails.
  if (ErrorCode error = record_write(ndworld_key(g_qz2.world, number), out, static_cast<int32_t>(table.size()))) {
    pmem_free(out);
    return error;
  }
  record_release(ndworld_key(g_qz2.world, number), 0);
  return 0;
}

// A model's record (old 0xFFFC) becomes header word 18: field 2 (58
// bytes) gets -5 in its u16 at 56, field 7 the converted icons' indices
// sorted, as u32 values.
ErrorCode qz2_model_record(std::vector<int32_t> icons) {
  if (ErrorCode error = qz2_copy_global(0xFFFC, 18)) return error;
  // Still 0 when the old file had no model record; there is then nothing to complete.
  const uint16_t number = ndworld_get_slot(g_qz2.world, 18);
  if (!number) return 0;
  const RecordKey key = ndworld_key(g_qz2.world, number);
  if (fg_get_size(key, 2) == 58) {
    uint8_t field[58] = {};
    fg_get_block(key, 2, field, sizeof field);
    rmfmt_put16(field + 56, static_cast<uint16_t>(-5));
    if (ErrorCode error = fg_put_block(key, 2, field, sizeof field)) return error;
  }
  // The vector was passed by value, so sorting it leaves the caller's parent-first order alone.
  std::sort(icons.begin(), icons.end());
  std::vector<uint8_t> indices(icons.size() * 4);
  for (size_t i = 0; i < icons.size(); ++i) rmfmt_put32(indices.data() + 4 * i, static_cast<uint32_t>(icons[i]));
  return fg_put_block(key, 7, indices.data(), static_cast<uint32_t>(indices.size()));
}

// Runs the steps in the order they depend on each other: room for the nodes and the model's maps
// before anything uses them, then the root, the whole tree, the icons, the library records and
// last the window.
ErrorCode qz2_run(int32_t file_type) {
  g_qz2.file_type = file_type;
  const int32_t live = qz2nof_live_count();
  if (ErrorCode error = qz2_globals()) return error;
  // Nodes are created at their old indices, so there must be room up to the old node count before
  // the tree is built.
  if (!node_grow(g_qz2.world, qz2nof_node_count())) return ERR_OUT_OF_MEMORY;
  if (file_type == QZ2_MODEL) qz2_read_maps();
  if (ErrorCode error = qz2_root_settings()) return error;
  std::vector<int32_t> order;
  if (ErrorCode error = qz2_build_tree(&order)) return error;
  // The bar runs to 4 * live: the tree takes the first part and each icon two more. With 100 live
  // nodes it stands at 100 here, at 300 after the icons, and the rest is left for the save.
  progress_set_position(live, nullptr);
  for (int32_t old : order) {
    if (ErrorCode error = qz2_icon_settings(old)) return error;
    if (qz2_cancelled()) return QZ2_CANCELLED;
    progress_advance(2);
  }
  progress_set_position(3 * live, nullptr);
  if (file_type == QZ2_LIBRARY) {
    if (ErrorCode error = qz2_library_table(0xFDA4, 8, true)) return error;
  } else {
    if (ErrorCode error = qz2_copy_global(0xFDA8, 5)) return error;
    if (ErrorCode error = qz2_copy_global(0xFDA7, 6)) return error;
    if (ErrorCode error = qz2_library_table(0xFDA6, 7, false)) return error;
  }
  if (file_type == QZ2_MODEL) {
    if (ErrorCode error = qz2_model_record(order)) return error;
  }
  return qz2_window_rect();
}

}  // namespace

// Compiles text, mending it in place after each failure until it compiles or can't be helped. The
// result is 0 with the block set, QZ2_CANCELLED if the author stops, or 5 if the failing line is
// already a comment.
ErrorCode qz2_recompile(NodeId icon, std::string* text, MemHandle* block, int32_t* size, int32_t* asked) {
  *block = 0;
  *size = 0;
  // Each mend is tried once per position. If the same error comes back at the same place, the code
  // falls through to commenting out the line.
  std::set<size_t> inserted_at, loaded_at;
  // Every retry changes the text at a new place or comments a new line, so
  // the bound is never reached by a text the mends can fix.
  const size_t limit = 2 * text->size() + 16;
  for (size_t tries = 0; tries < limit; ++tries) {
    int32_t position = 0, length = 0;
    const ErrorCode error = ev_scan_compile(icon, text->c_str(), block, size, 0, 0, 0, &position, &length);
    if (!error) return 0;
    // Clamped into the text, since insert and substr throw on a position past the end.
    const size_t at = std::min(static_cast<size_t>(std::max(position, 0)), text->size());
    if (error == kQz2MissingArgument && inserted_at.insert(at).second) {
      // With position 3 in F(a) the text becomes F(a,"") and is compiled again.
      text->insert(at, ",\"\"");
      continue;
    }
    if (error == kQz2UnknownFunction && loaded_at.insert(at).second) {
      const std::string name = text->substr(at, static_cast<size_t>(std::max(length, 0)));
      // A loaded function needs no change to the text, so the same text is compiled again; if the
      // load fails, the line is commented out.
      if (xv_load_function(icon, name.c_str())) continue;
    }
    // Asks only on the first failure that can't be mended. A null asked means never ask and go on.
    if (asked && !*asked) {
      *asked = 1;
      char title[QZ2NOF_TEXT_MAX + 1] = {};
      node_get_title(icon, title, sizeof title);
      if (message_alert(ALERT_EXPRESSION_NOT_CONVERTED, title) != kQz2AlertGoOn) return QZ2_CANCELLED;
    }
    // Finds the start of the failing line. In "a\rb" with at 2, the search back from 1 finds the
    // break at 1, so the line starts at 2. The test for 0 keeps at - 1 from wrapping.
    const size_t found = at == 0 ? std::string::npos : text->find_last_of("\r\n", at - 1);
    const size_t start = found == std::string::npos ? 0 : found + 1;
    // The line is already a comment and still fails, so commenting it again would not help.
    if (text->compare(start, 2, "--") == 0) return kQz2LineCommented;
    text->insert(start, "--");
  }
  return kQz2LineCommented;
}

// Returns 0 when the file is ready for qz2_convert, ERR_FORMAT_TOO_NEW with no alert shown here,
// or -1 once the author has been told why it can't be opened.
ErrorCode qz2_open_file(const Qz2Request& request, int32_t file_type) {
  waitcurs_start();
  g_qz2.world = request.world;
  const uint32_t kind = file_type == QZ2_LIBRARY ? VERSION_KIND_LIBRARY
                        : file_type == QZ2_MODEL ? VERSION_KIND_MODEL
                                                 : VERSION_KIND_PIECE;
  ErrorCode error = rmhnd_open_file(request.spec, QZ2_SLOT, 0, version_stamp_handler_plain, kind, 0);
  // A wrong kind gets a second try under the older mark, which pieces and models share; a library
  // has its own.
  if (error == ERR_WRONG_KIND) {
    const uint32_t older = file_type == QZ2_LIBRARY ? version_kind("WPLI") : version_kind("WPCR");
    error = rmhnd_open_file(request.spec, QZ2_SLOT, 0, version_stamp_handler_plain, older, 0);
  }
  if (error == ERR_FORMAT_TOO_NEW) {
    waitcurs_stop();
    return error;
  }
  if (!error && !qz2nof_open(QZ2_SLOT)) error = ERR_OUT_OF_MEMORY;
  if (error) {
    char name[260] = {};
    fspglue_get_file_name(request.spec, name, sizeof name);
    message_alert(ALERT_FILE_CANNOT_BE_OPENED, kQz2CannotOpen, name, oserr_get_text(error));
    qz2_close_file();
    waitcurs_stop();
    return -1;
  }
  waitcurs_stop();
  return 0;
}

// The reader in qz2nof is closed before the record file it reads from. The slot test lets this run
// after an open that failed.
void qz2_close_file() {
  qz2nof_close_file(QZ2_SLOT);
  if (rmhnd_slot(QZ2_SLOT)) rmhnd_close_file(QZ2_SLOT);
}

// Needs a successful qz2_open_file before it, and closes the old file itself, so the caller has
// only the returned error to deal with.
ErrorCode qz2_convert(int32_t file_type) {
  waitcurs_start();
  const int32_t live = qz2nof_live_count();
  const int32_t progress = progress_open("Converting", 0, 4 * live);
  qz3_reset_choices();
  // Refuses to start unless the old file is the one qz2nof is reading and the target world is
  // still open.
  ErrorCode error = qz2nof_slot() == QZ2_SLOT && ndworld_is_open(g_qz2.world) ? qz2_run(file_type) : ERR_FILE_DAMAGED;
  g_qz2.maps = Qz2Maps{};
  qz2_close_file();
  // The save is tried only after a clean run, but its own error leads to the close below as well,
  // so a world that failed to convert or to save is not left open.
  if (!error) error = save_save_world(g_qz2.world, 1, 1, 0, 0);
  if (error && ndworld_is_open(g_qz2.world)) ndworld_close_file(g_qz2.world);
  if (progress) progress_close();
  waitcurs_stop();
  return error;
}
