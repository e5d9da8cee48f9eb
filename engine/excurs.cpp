// Cursor areas, calculated areas and the piece's cursor; see excurs.h.
#include "engine/excurs.h"

#include <algorithm>
#include <vector>

#include "core/errcode.h"
#include "core/ndworld.h"
#include "core/nodeprop.h"
#include "core/rmfmt.h"
#include "engine/exanswer.h"
#include "engine/exclick.h"
#include "engine/exeval.h"
#include "engine/exjudge.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "engine/extextd.h"
#include "engine/exques.h"
#include "engine/exrec.h"
#include "engine/extrig.h"
#include "graphics/curs.h"
#include "graphics/dispobj.h"
#include "graphics/rect.h"
#include "graphics/sim.h"
#include "model/node.h"
#include "platform/pmem.h"
#include "platform/pmsg.h"
#include "platform/pwin.h"

namespace {

// Response types that match by the cursor, and the settings of response
// byte 11 that decide it.
constexpr int32_t kExcursClickArea = 3;
constexpr int32_t kExcursClickObject = 11;
// The trigger of a response's active-if expression: the responses' action,
// on a logical value.
constexpr int32_t kExcursTriggerAction = 2;
constexpr uint16_t kExcursTriggerLogical = 0x80;
// The four flags make 15; a restored entry with a higher bit set, such as 16, is refused as
// damaged.
constexpr int32_t kExcursKnownFlags = EXCURS_CUSTOM_CURSOR | EXCURS_IN_AREA | EXCURS_ENABLED | EXCURS_ACTIVE;
// Offsets of the saved state: a list descriptor is 12 bytes.
constexpr int32_t kExcursDescriptorSize = 12;

// Packed field by field into 2 + 4 + 4 = 10 bytes. The struct in memory may hold padding, so it
// must not be copied into a record as a block.
struct ExcursEntry {
  uint16_t flags;
  NodeId response;
  NodeId interaction;
};

struct ExcursCalculated {
  NodeId response;
  Rect area;
};

// The response matched last by the pointer, kept so that it does not match again on every mouse
// move. A response of 0 means the pointer is in none. The rectangle is a copy taken at the match,
// independent of the list entries.
struct ExcursInside {
  NodeId response = 0;
  ExObjectIdentity object{};  // click object: the object the pointer is on
  Rect area{};
  bool leave_ends_erase = false;
};

// The defaults, number 0 and file 0, are also what excurs_choose_cursor answers when nothing at
// the point asks for a cursor.
struct ExcursCursor {
  int32_t number = EXCURS_PIECE_CURSOR;
  int32_t file = 0;
};

std::vector<ExcursEntry> g_excurs_areas;
std::vector<ExcursCalculated> g_excurs_calculated;  // sorted by response
int32_t g_excurs_area_record = 0;
int32_t g_excurs_calculated_record = 0;
ExcursInside g_excurs_inside;
ExcursCursor g_excurs_cursor;

// A linear search, because this list is kept in position order and not by response. The iterator
// is valid only until the next insert or erase.
std::vector<ExcursEntry>::iterator excurs_find(NodeId response) {
  return std::find_if(g_excurs_areas.begin(), g_excurs_areas.end(),
                      [response](const ExcursEntry& e) { return e.response == response; });
}

// Answers the first entry not below the response, which may belong to another response or be the
// end. Callers must compare the response before using it; excurs_store_area also uses it as the
// insertion place that keeps the list sorted.
std::vector<ExcursCalculated>::iterator excurs_find_calculated(NodeId response) {
  return std::lower_bound(g_excurs_calculated.begin(), g_excurs_calculated.end(), response,
                          [](const ExcursCalculated& e, NodeId r) { return e.response < r; });
}

void excurs_set_flag(NodeId response, int32_t flag, int32_t on) {
  auto it = excurs_find(response);
  if (it == g_excurs_areas.end()) return;
  it->flags = static_cast<uint16_t>(on ? it->flags | flag : it->flags & ~flag);
}

void excurs_clear_lists() {
  g_excurs_areas.clear();
  g_excurs_calculated.clear();
  g_excurs_inside = ExcursInside{};
}

// Left and top belong to the rectangle, right and bottom do not: from 10 to 20, the points 10 to
// 19 are inside. Areas that touch therefore share no point, and an empty rectangle contains none.
bool excurs_point_in(const Rect& r, const Point& p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

bool excurs_same_object(const ExObjectIdentity& a, const ExObjectIdentity& b) {
  return a.icon == b.icon && a.role == b.role;
}

// --- The records.

std::vector<uint8_t> excurs_pack_areas() {
  std::vector<uint8_t> bytes(g_excurs_areas.size() * EXCURS_AREA_ENTRY_SIZE);
  uint8_t* at = bytes.data();
  for (const ExcursEntry& e : g_excurs_areas) {
    rmfmt_put16(at, e.flags);
    rmfmt_put32(at + 2, e.response);
    rmfmt_put32(at + 6, e.interaction);
    at += EXCURS_AREA_ENTRY_SIZE;
  }
  return bytes;
}

std::vector<uint8_t> excurs_pack_calculated() {
  std::vector<uint8_t> bytes(g_excurs_calculated.size() * EXCURS_CALCULATED_ENTRY_SIZE);
  uint8_t* at = bytes.data();
  for (const ExcursCalculated& e : g_excurs_calculated) {
    rmfmt_put32(at, e.response);
    rmfmt_put32(at + 4, static_cast<uint32_t>(e.area.left));
    rmfmt_put32(at + 8, static_cast<uint32_t>(e.area.top));
    // Coordinates may be negative and go through unsigned form unchanged: -5 is written as
    // 0xFFFFFFFB, and the cast in excurs_restore turns it back into -5.
    rmfmt_put32(at + 12, static_cast<uint32_t>(e.area.right));
    rmfmt_put32(at + 16, static_cast<uint32_t>(e.area.bottom));
    at += EXCURS_CALCULATED_ENTRY_SIZE;
  }
  return bytes;
}

// Fills 4 + 4 + 2 + 2 = 12 bytes, so the two descriptors take up exactly the 24 bytes of
// EXCURS_STATE_LENGTH.
void excurs_put_descriptor(uint8_t* at, size_t count, int32_t element_size, int32_t record) {
  rmfmt_put32(at, static_cast<uint32_t>(count));
  rmfmt_put32(at + 4, static_cast<uint32_t>(element_size));
  rmfmt_put16(at + 8, static_cast<uint16_t>(record));
  rmfmt_put16(at + 10, 0);
}

void excurs_put_state(uint8_t* state) {
  if (!state) return;
  excurs_put_descriptor(state, g_excurs_areas.size(), EXCURS_AREA_ENTRY_SIZE, g_excurs_area_record);
  excurs_put_descriptor(state + kExcursDescriptorSize, g_excurs_calculated.size(), EXCURS_CALCULATED_ENTRY_SIZE,
                        g_excurs_calculated_record);
}

// An empty list is written as an empty record, never deleted: a deleted
// record's number would be handed to another module's record, which the
// next write here would then overwrite.
ErrorCode excurs_write_lists() {
  // An empty vector may answer a null data pointer; this byte gives the write a real address to go
  // with its length of 0.
  static const uint8_t kExcursNothing = 0;
  const std::vector<uint8_t> areas = excurs_pack_areas();
  const std::vector<uint8_t> calculated = excurs_pack_calculated();
  ErrorCode error = exrec_write(g_excurs_area_record, areas.empty() ? &kExcursNothing : areas.data(),
                                static_cast<int32_t>(areas.size()));
  if (error == ERR_NONE) {
    error = exrec_write(g_excurs_calculated_record, calculated.empty() ? &kExcursNothing : calculated.data(),
                        static_cast<int32_t>(calculated.size()));
  }
  return error;
}

// A restored cursor-area entry names a live response of the piece under
// its own interaction, with known flags, once.
bool excurs_sound_area(const ExcursEntry& e) {
  if ((e.flags & ~kExcursKnownFlags) != 0) return false;
  if (!node_is_valid(e.response) || !node_is_response(e.response)) return false;
  if (node_get_parent(e.response) != e.interaction) return false;
  return std::none_of(g_excurs_areas.begin(), g_excurs_areas.end(),
                      [&e](const ExcursEntry& other) { return other.response == e.response; });
}

bool excurs_sound_calculated(const ExcursCalculated& e) {
  if (!node_is_valid(e.response) || !node_is_response(e.response)) return false;
  if (e.area.left > e.area.right || e.area.top > e.area.bottom) return false;
  // Strictly greater than the entry before, which proves order and uniqueness at once: of the
  // responses 7, 12, 12 the second 12 is refused. The binary search in excurs_find_calculated
  // depends on this order.
  return g_excurs_calculated.empty() || g_excurs_calculated.back().response < e.response;
}

struct ExcursDescriptor {
  uint32_t count;
  uint32_t element_size;
  int32_t record;
};

ExcursDescriptor excurs_get_descriptor(const uint8_t* at) {
  return {rmfmt_get32(at), rmfmt_get32(at + 4), rmfmt_get16(at + 8)};
}

// Reads a list's record: 8 when it cannot be read, 5000 when it is short or
// an entry is damaged; read(bytes) takes one entry and answers false for a
// damaged one.
template <typename Read>
int32_t excurs_read_list(const ExcursDescriptor& d, uint32_t element_size, Read read) {
  // Checked before the record is loaded, so a damaged descriptor is refused even when its count is
  // 0.
  if (d.element_size != element_size || d.record < 2) return ERR_FILE_DAMAGED;
  if (d.count == 0) return ERR_NONE;
  MemHandle stored = exrec_load(d.record);
  if (!stored) return ERR_OUT_OF_MEMORY;
  const auto* bytes = static_cast<const uint8_t*>(pmem_address(stored));
  const uint64_t size = pmem_size(stored);
  int32_t answer = ERR_NONE;
  // Multiplied in 64 bits, since a damaged count could wrap a 32-bit product to a small number and
  // pass. A record longer than needed is accepted.
  if (uint64_t{d.count} * element_size > size) answer = ERR_FILE_DAMAGED;
  for (uint32_t n = 0; answer == ERR_NONE && n < d.count; ++n) {
    if (!read(bytes + uint64_t{n} * element_size)) answer = ERR_FILE_DAMAGED;
  }
  // Reached on every path once the record is loaded, so load and release stay paired. The bytes
  // must not be used after this; the readers copy each entry out.
  exrec_release(d.record);
  return answer;
}

// --- Module messages.

int32_t excurs_init(EngineMessage* message) {
  excurs_clear_lists();
  g_excurs_area_record = exrec_new_record_id();
  g_excurs_calculated_record = exrec_new_record_id();
  // The empty lists are written at once, so both records exist and match the zero counts that go
  // into the state.
  if (!g_excurs_area_record || !g_excurs_calculated_record || excurs_write_lists() != ERR_NONE) {
    return ERR_OUT_OF_MEMORY;
  }
  message->state_length = EXCURS_STATE_LENGTH;
  excurs_put_state(message->state);
  g_excurs_cursor = ExcursCursor{};
  // Set directly because the cursor record was just reset to the piece's cursor: when the update
  // below finds nothing special, excurs_show_cursor sees no change and leaves the arrow showing.
  curs_set_standard(CURS_ARROW);
  excurs_update(nullptr, 0, 0);
  return ERR_NONE;
}

int32_t excurs_restore(EngineMessage* message) {
  if (message->state_length != EXCURS_STATE_LENGTH || !message->state) return EX_ERR_WRONG_LENGTH;
  // The readers below append to the global lists and check new entries against them, so both must
  // start empty.
  excurs_clear_lists();
  const ExcursDescriptor areas = excurs_get_descriptor(message->state);
  const ExcursDescriptor calculated = excurs_get_descriptor(message->state + kExcursDescriptorSize);
  int32_t answer = excurs_read_list(areas, EXCURS_AREA_ENTRY_SIZE, [](const uint8_t* at) {
    const ExcursEntry e{rmfmt_get16(at), rmfmt_get32(at + 2), rmfmt_get32(at + 6)};
    if (!excurs_sound_area(e)) return false;
    g_excurs_areas.push_back(e);
    return true;
  });
  if (answer == ERR_NONE) {
    answer = excurs_read_list(calculated, EXCURS_CALCULATED_ENTRY_SIZE, [](const uint8_t* at) {
      const ExcursCalculated e{rmfmt_get32(at),
                               Rect{static_cast<int32_t>(rmfmt_get32(at + 4)), static_cast<int32_t>(rmfmt_get32(at + 8)),
                                    static_cast<int32_t>(rmfmt_get32(at + 12)),
                                    static_cast<int32_t>(rmfmt_get32(at + 16))}};
      if (!excurs_sound_calculated(e)) return false;
      g_excurs_calculated.push_back(e);
      return true;
    });
  }
  if (answer != ERR_NONE) {
    // An error in the second list also drops the first, already read in full: a restore gives both
    // lists or none.
    excurs_clear_lists();
    return answer;
  }
  // Taken over only after both lists passed, so a failed restore leaves the module's record
  // numbers as they were.
  g_excurs_area_record = areas.record;
  g_excurs_calculated_record = calculated.record;
  g_excurs_cursor = ExcursCursor{};
  curs_restore_piece_cursor();
  excurs_update(nullptr, 0, 0);
  return ERR_NONE;
}

int32_t excurs_save(EngineMessage* message) {
  if (message->state_length != EXCURS_STATE_LENGTH || !message->state) return EX_ERR_WRONG_LENGTH;
  // The counts in the state describe the records written next; both come from the same lists, and
  // nothing may change the lists in between.
  excurs_put_state(message->state);
  return excurs_write_lists();
}

// --- Choosing the cursor.

struct ExcursCursorQuery {
  Point point;
  int32_t number;
  int32_t file;
};

// Object message 48 at the point: an answer other than "no cursor of its
// own" (0 or -1) gives the cursor.
int32_t excurs_ask_object(DisplayObject* object, void* data, void*) {
  auto* query = static_cast<ExcursCursorQuery*>(data);
  if (!(object->flags & DISPOBJ_SHOWN)) return 1;
  DisplayMessageBlock block{};
  block.x = query->point.x;
  block.y = query->point.y;
  if (!dispobj_send(object, DM_CLICK_TEST, &block)) return 1;
  if (block.object_id == 0 || block.object_id == -1) return 1;
  ExObjectIdentity who{};
  exobj_identity(object, &who);
  query->number = block.object_id;
  // A display's text names the file of its cursor itself.
  query->file = block.value ? block.value : static_cast<int32_t>(ndworld_node_world(who.icon));
  return 0;
}

// Displays are asked first and win over response areas. Among the areas, the first in list order
// that is enabled, active, has a custom cursor and contains the point decides, so an entry's
// position sets its priority.
ExcursCursor excurs_choose_cursor(const Point& point) {
  ExcursCursorQuery query{point, 0, 0};
  ExObjectIdentity found{};
  extextd_begin_cursor_pass();
  exobj_walk(excurs_ask_object, &query, nullptr, &found);
  extextd_end_cursor_pass();
  if (query.number) return {query.number, query.file};
  constexpr int32_t wanted = EXCURS_CUSTOM_CURSOR | EXCURS_ENABLED | EXCURS_ACTIVE;
  for (const ExcursEntry& e : g_excurs_areas) {
    if ((e.flags & wanted) != wanted) continue;
    Rect area{};
    if (!exanswer_get_response_rect(e.response, &area) || !excurs_point_in(area, point)) continue;
    const auto number = static_cast<int32_t>(node_get_attr(e.response, NODE_ATTR_RESPONSE_CURSOR));
    return {number, static_cast<int32_t>(ndworld_node_world(e.response))};
  }
  return {};
}

void excurs_show_cursor(const ExcursCursor& cursor) {
  // The file counts as well as the number, because the same custom number in two files names two
  // different cursors.
  if (cursor.number == g_excurs_cursor.number && cursor.file == g_excurs_cursor.file) return;
  g_excurs_cursor = cursor;
  if (cursor.number == EXCURS_PIECE_CURSOR) {
    curs_restore_piece_cursor();
  } else if (cursor.number == EXCURS_HIDDEN) {
    // Hiding is only recorded here, for excurs_cursor_hidden and for the comparison above; no
    // cursor image is set.
    return;
  } else if (cursor.number > CURS_CUSTOM_BASE) {
    curs_set_custom(curs_make_ref(cursor.file, cursor.number));
  } else {
    curs_set_standard(cursor.number);
  }
}

// --- Matching.

// The order the cursor areas are searched in: when the kernel waits at an
// Interaction, its own entries (at the front) come last.
template <typename Visit>
bool excurs_search(Visit visit) {
  const size_t count = g_excurs_areas.size();
  size_t first = 0;
  const NodeId waiting = exkernel_state() == EXKERNEL_WAITING ? exkernel_current_icon() : 0;
  if (waiting && node_get_type(waiting) == NODE_INTERACTION) {
    while (first < count && g_excurs_areas[first].interaction == waiting) ++first;
  }
  for (size_t n = 0; n < count; ++n) {
    // Starts behind the waiting interaction's entries and wraps around. With five entries, the
    // first two its own, the order is 2, 3, 4, 0, 1. When all five are its own, first is 5 and the
    // remainder gives the plain order 0 to 4.
    if (visit(g_excurs_areas[(first + n) % count])) return true;
  }
  return false;
}

struct ExcursFound {
  NodeId response = 0;
  ExObjectIdentity object{};
  Rect area{};
};

// Tests one entry and fills the result only on a match. The flags are checked first, so a held or
// inactive response never reaches the geometry tests.
bool excurs_matches_at(const ExcursEntry& e, const Point& point, const ExObjectIdentity& top, ExcursFound* out) {
  constexpr int32_t wanted = EXCURS_IN_AREA | EXCURS_ENABLED;
  if ((e.flags & wanted) != wanted || !(e.flags & EXCURS_ACTIVE)) return false;
  if (node_get_response_type(e.response) == kExcursClickObject) {
    ExObjectIdentity hit{};
    if (!exjudge_object_at(e.response, point.x, point.y, &hit.icon, &hit.role)) return false;
    // The response's object must also be the topmost one at the point, so an object covered by
    // another does not match. Click areas have no such test.
    if (!excurs_same_object(hit, top)) return false;
    *out = ExcursFound{e.response, hit, {}};
    exobj_get_object_rect(hit.icon, hit.role, &out->area);
    return true;
  }
  Rect area{};
  if (!exanswer_get_response_rect(e.response, &area) || !excurs_point_in(area, point)) return false;
  *out = ExcursFound{e.response, {}, area};
  return true;
}

// Runs in three steps: stay quiet while the pointer is still inside the last match, search the
// entries, then take or just report what was found. With perform 0 a find answers 1 and the inside
// record stays as it was, so the same response can be found again.
int32_t excurs_match(const Point& point, int32_t allow, int32_t perform) {
  ExcursInside& inside = g_excurs_inside;
  ExObjectIdentity top{};
  exobj_hit_test(point, &top);
  if (inside.response && allow) {
    const bool object = node_get_response_type(inside.response) == kExcursClickObject;
    // A click object is compared by identity, so it stays matched while it is topmost under the
    // pointer, wherever it moves. A click area is compared with the rectangle saved at the match.
    if (object ? excurs_same_object(top, inside.object) : excurs_point_in(inside.area, point)) return 0;
  }
  ExcursFound found;
  if (!excurs_search([&](const ExcursEntry& e) { return excurs_matches_at(e, point, top, &found); })) {
    // Without allow, finding nothing changes nothing: the inside record survives, and a pending
    // erase is not ended.
    if (allow) {
      // Read before the reset, which clears the flag. The record is emptied before the erase is
      // ended, so a call that comes back here finds no response inside and cannot end the erase
      // twice.
      const bool ends_erase = inside.leave_ends_erase;
      inside = ExcursInside{};
      if (ends_erase) exques_end_pending_erase();
    }
    return 0;
  }
  const bool object = node_get_response_type(found.response) == kExcursClickObject;
  // Reached with the last match when allow is 0, which skips the test above. A click object
  // response counts as new if the pointer is now on a different object.
  if (found.response == inside.response && (!object || excurs_same_object(found.object, inside.object))) return 0;
  if (!perform) return 1;
  // Stored before the match is taken, so that an excurs_arm_leave_return made from then on marks
  // this record. Stored afterwards, it would wipe out that mark.
  inside = ExcursInside{found.response, found.object, found.area, false};
  if (object) exclick_set_object_matched(found.object.icon);
  exques_take_match(found.response, 1);
  exques_note_cursor_match(found.response);
  return 1;
}

Point excurs_mouse_position() {
  const PPoint screen = pinput_cursor_pos();
  WindowId window = sim_get_window();
  // Without a window there is nothing to convert against, and the screen position is used as it
  // is.
  const PPoint client = window ? pwin_screen_to_client(window, screen) : screen;
  return Point{client.x, client.y};
}

}  // namespace

int32_t excurs_module_message(EngineMessage* message) {
  if (!message) return 0;
  switch (message->type) {
    case EX_MSG_INIT:
      exclick_forget_click();
      return excurs_init(message);
    case EX_MSG_RESTORE:
      exclick_forget_click();
      return excurs_restore(message);
    case EX_MSG_SAVE: return excurs_save(message);
    // Only the lists in memory go; the record numbers and the records themselves stay.
    case EX_MSG_FREE: excurs_clear_lists(); return 0;
    case EX_MSG_DISCARD: {
      excurs_clear_lists();
      const int32_t records[] = {g_excurs_area_record, g_excurs_calculated_record};
      ErrorCode error = ERR_NONE;
      for (int32_t n : records) {
        // Numbers below 2 are not list records, as in excurs_read_list, and are skipped. After a
        // first failure the second record is left alone, yet both numbers are forgotten and the
        // error is answered.
        if (n >= 2 && error == ERR_NONE) error = exrec_write(n, nullptr, 0);
      }
      g_excurs_area_record = g_excurs_calculated_record = 0;
      return error;
    }
    default: return 0;
  }
}

void excurs_add_area(NodeId response, int32_t position, int32_t flags) {
  auto old = excurs_find(response);
  // Removed before the place is worked out, so the position counts in the list without the old
  // entry: moving A to position 3 in A, B, C gives B, C, A.
  if (old != g_excurs_areas.end()) g_excurs_areas.erase(old);
  int32_t all = flags | EXCURS_ENABLED;
  if (exeval_get_truth(response, NODE_PROP_ACTIVE_IF, 1)) all |= EXCURS_ACTIVE;
  // Turns a 1-based position into an index within the list. With three entries, positions 0 and 1
  // give index 0, position 2 gives 1, and position 9 gives 3, which appends.
  const size_t at = std::min(static_cast<size_t>(std::max(position, 1) - 1), g_excurs_areas.size());
  g_excurs_areas.insert(g_excurs_areas.begin() + static_cast<std::ptrdiff_t>(at),
                        ExcursEntry{static_cast<uint16_t>(all), response, node_get_parent(response)});
  extrig_register(kExcursTriggerAction, response, static_cast<int16_t>(NODE_PROP_ACTIVE_IF), kExcursTriggerLogical);
}

int32_t excurs_has_area(NodeId response) { return excurs_find(response) != g_excurs_areas.end() ? 1 : 0; }

int32_t excurs_get_flags(NodeId response) {
  auto it = excurs_find(response);
  return it != g_excurs_areas.end() ? it->flags : 0;
}

int32_t excurs_get_position(NodeId response) {
  auto it = excurs_find(response);
  return it != g_excurs_areas.end() ? static_cast<int32_t>(it - g_excurs_areas.begin()) + 1 : 0;
}

void excurs_set_enabled(NodeId response, int32_t on) { excurs_set_flag(response, EXCURS_ENABLED, on); }

void excurs_set_active(NodeId response, int32_t on) { excurs_set_flag(response, EXCURS_ACTIVE, on); }

void excurs_remove_area(NodeId response) {
  auto it = excurs_find(response);
  if (it == g_excurs_areas.end()) return;
  const bool custom = (it->flags & EXCURS_CUSTOM_CURSOR) != 0;
  g_excurs_areas.erase(it);
  // Done after the erase, so the entry can no longer be chosen. Both zeros keep this to the
  // cursor: no match is taken and the inside record is untouched.
  if (custom) excurs_update(nullptr, 0, 0);
}

void excurs_store_area(NodeId response, const Rect& rect) {
  auto it = excurs_find_calculated(response);
  if (it != g_excurs_calculated.end() && it->response == response) {
    it->area = rect;
  } else {
    g_excurs_calculated.insert(it, ExcursCalculated{response, rect});
  }
}

int32_t excurs_get_area(NodeId response, Rect* rect) {
  auto it = excurs_find_calculated(response);
  if (it == g_excurs_calculated.end() || it->response != response) {
    if (rect) *rect = Rect{0, 0, 0, 0};
    return 0;
  }
  if (rect) *rect = it->area;
  return 1;
}

void excurs_forget_area(NodeId response) {
  auto it = excurs_find_calculated(response);
  if (it != g_excurs_calculated.end() && it->response == response) g_excurs_calculated.erase(it);
}

int32_t excurs_uses_cursor_in_area(NodeId response) {
  const int32_t type = node_get_response_type(response);
  if (type != kExcursClickArea && type != kExcursClickObject) return 0;
  return node_get_attr(response, NODE_ATTR_CURSOR_IN_AREA) != 0 && node_get_attr(response, NODE_ATTR_DOUBLE_CLICK) == 0
             ? 1
             : 0;
}

// Applies to whatever the inside record holds at the moment. The next match taken starts with the
// flag off, so it has to be armed again for each match.
void excurs_arm_leave_return() { g_excurs_inside.leave_ends_erase = true; }

int32_t excurs_update(const Point* point, int32_t allow, int32_t perform) {
  if (exkernel_is_frozen()) return 0;
  const Point at = point ? *point : excurs_mouse_position();
  // The cursor is chosen before matching, while the lists are still as the pointer found them;
  // taking a match hands control to other modules, which may add or remove areas.
  excurs_show_cursor(excurs_choose_cursor(at));
  return excurs_match(at, allow, perform);
}

void excurs_set_cursor(int32_t number, int32_t file) { excurs_show_cursor(ExcursCursor{number, file}); }

int32_t excurs_cursor_hidden() { return g_excurs_cursor.number == EXCURS_HIDDEN ? 1 : 0; }
