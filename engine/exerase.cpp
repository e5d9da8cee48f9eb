// Erasing by level; see exerase.h.
#include "engine/exerase.h"

#include <algorithm>
#include <vector>

#include "core/ndworld.h"
#include "core/nodeprop.h"
#include "core/rmfmt.h"
#include "core/set.h"
#include "engine/exbrdata.h"
#include "engine/exdata.h"
#include "engine/exkernel.h"
#include "engine/exmenu.h"
#include "engine/exobj.h"
#include "engine/exseq.h"
#include "engine/extrace.h"
#include "engine/exwind.h"
#include "graphics/dispobj.h"
#include "media/exsound.h"
#include "media/videos.h"
#include "media/videos_icon.h"
#include "model/node.h"

namespace {

// Erase levels: the option's values and what the kernel erases at.
constexpr int32_t kExeraseMaxLevel = 3;
constexpr int32_t kExeraseAfterNextEntry = 1;
constexpr int32_t kExeraseOnExit = 2;
// A Framework's page transition, with which its pages' displays go, and
// the Erase icon's transition; both keep plug-in parameters under tag 63.
// The lists that hold a branching icon's children: 2 the attached icons
// (a Framework's pages), 3 and 4 a Framework's entry and exit panes.
constexpr int32_t kExeraseAttachedList = 2;
constexpr int32_t kExeraseEntryList = 3;
constexpr int32_t kExeraseExitList = 4;
// An entry of the Erase icon's list: u16 icon index, u16 role.
// Walks along sibling lists and up parent chains stop after this many
// steps: no world holds more icons, so a longer walk is a damaged tree.
constexpr int32_t kExeraseMaxSteps = 0xFFFF;

// The mask bits of levels 0 ... level (0 ... 3).
int32_t exerase_bits_up_to(int32_t level) { return (2 << level) - 1; }

// Calls f with every child of the branching icon, in every list it has.
template <typename F>
void exerase_each_child(NodeId branching, F f) {
  const bool framework = node_get_type(branching) == NODE_FRAMEWORK;
  for (int32_t list : {kExeraseAttachedList, kExeraseEntryList, kExeraseExitList}) {
    if (list != kExeraseAttachedList && !framework) break;
    NodeId child = node_get_list_head(branching, list);
    for (int32_t steps = 0; child && steps <= kExeraseMaxSteps; child = node_get_next(child), ++steps) f(child);
  }
}

// Stores the entry and the level's bit; no trace line (the callers have
// their own).
void exerase_store_entry(NodeId branching, int32_t sequence, int32_t level) {
  if (sequence <= 0 || sequence > EXSEQ_MAX_NUMBER || level < 0 || level > kExeraseMaxLevel) return;
  MemHandle set = exbrdata_get_erase_set(branching);
  if (!set && (set = set_new()) != 0) exbrdata_set_erase_set(branching, set);
  // Out of memory the entry is lost but the level stays pending: erasing
  // it then takes everything after the branching icon's own number.
  if (set) set_add(set, exbrdata_erase_entry(sequence, level));
  exbrdata_set_erase_mask(branching, exbrdata_get_erase_mask(branching) | 1 << level);
}

// Step 1 of erasing a level: the sound and the video of an icon inside a
// child that is erased stop with its displays.
void exerase_stop_media(NodeId branching, int32_t level) {
  NodeId sound = exsound_get_playing_icon();
  NodeId video = videos_get_current_icon();
  if (!sound && !video) return;
  exerase_each_child(branching, [&](NodeId child) {
    if (exerase_get_level(child) > level) return;
    if (sound && node_is_within(sound, child)) {
      exsound_stop_sound(0);
      sound = 0;
    }
    if (video && node_is_within(video, child)) {
      videos_erase();
      video = 0;
    }
  });
}

// Erases the displays first ... last (last 0: the counter) and records the
// range as erased.
void exerase_range(int32_t first, int32_t last) {
  if (last == 0) last = exseq_counter();
  exobj_erase_range(first, last);
  exseq_mark_erased(first, last);
}

// The pending displays sorted into kept and erased ones; answers the new
// mask (the levels still pending).
int32_t exerase_sort_and_erase(NodeId icon, int32_t level) {
  std::vector<int32_t> keep;
  std::vector<int32_t> erase;
  int32_t new_mask = 0;
  exerase_each_child(icon, [&](NodeId child) {
    const int32_t n = exdata_get_sequence(child);
    if (n == 0) return;
    const int32_t child_level = exerase_get_level(child);
    if (child_level > level) {
      keep.push_back(n);
      new_mask |= 1 << child_level;
    } else {
      erase.push_back(n);
    }
  });
  MemHandle set = exbrdata_get_erase_set(icon);
  std::vector<uint16_t> erased_entries;
  const uint32_t count = set_count(set);
  for (uint32_t position = 1; position <= count; ++position) {
    const uint16_t entry = set_get(set, position);
    const int32_t n = exbrdata_entry_number(entry);
    if (exseq_is_erased(n)) continue;
    const int32_t entry_level = exbrdata_entry_level(entry);
    if (entry_level <= level) {
      erase.push_back(n);
      erased_entries.push_back(entry);
    } else {
      keep.push_back(n);
      new_mask |= 1 << entry_level;
    }
  }
  std::sort(keep.begin(), keep.end());
  std::sort(erase.begin(), erase.end());
  const bool framework = node_get_type(icon) == NODE_FRAMEWORK;
  for (int32_t s : erase) {
    if (exseq_is_erased(s)) continue;  // inside a range erased just before
    int32_t k = 0;
    for (int32_t kept : keep) {
      if (kept >= s && !exseq_is_erased(kept)) {
        k = kept;
        break;
      }
    }
    if (framework) {
      exwind_set_transition(node_get_attr(icon, NODE_ATTR_PAGE_TRANSITION), icon, NODE_PROP_TRANSITION);
    } else {
      exwind_reset_transition();
    }
    // A kept range that begins at s itself keeps everything: k - 1 < s.
    exerase_range(s, k ? k - 1 : exseq_counter());
  }
  for (uint16_t entry : erased_entries) set_remove(set, entry);
  if (set) exbrdata_set_erase_set(icon, set);
  return new_mask;
}

struct ExeraseHighest {
  int32_t number = 0;
};

int32_t exerase_note_highest(NodeId icon, void* data) {
  auto* highest = static_cast<ExeraseHighest*>(data);
  highest->number = std::max(highest->number, exdata_get_sequence(icon));
  return 1;
}

// The Erase icon's list, read as whole entries.
}  // namespace

int32_t exerase_get_level(NodeId icon) {
  const NodeId parent = node_get_parent(icon);
  if (node_get_type(parent) == NODE_FRAMEWORK) return node_get_list_of(parent, icon) == kExeraseAttachedList ? 1 : 2;
  const int16_t level = node_get_attr(icon, NODE_ATTR_ERASE);
  return level < 0 ? 0 : level > kExeraseMaxLevel ? kExeraseMaxLevel : level;
}

void exerase_erase_level(NodeId icon, int32_t level) {
  extrace_event("erase level icon %08X level %d", icon, level);
  if (level < 0) return;
  level = std::min(level, kExeraseMaxLevel);
  exerase_stop_media(icon, level);
  const int32_t mask = exbrdata_get_erase_mask(icon);
  const int32_t up_to = exerase_bits_up_to(level);
  int32_t new_mask = mask;
  if (mask & up_to) {
    const int32_t h = exseq_live_number(icon);
    if (!(mask & ~up_to) && !exbrdata_get_interrupted(icon) && h != 0) {
      // Only levels being erased are pending, and nothing of a call sits
      // between: everything shown after the icon's own number goes.
      exwind_reset_transition();
      exerase_range(h + 1, exseq_counter());
      new_mask = 0;
    } else {
      new_mask = exerase_sort_and_erase(icon, level);
    }
  }
  if (level == kExeraseOnExit) {
    new_mask = 0;
    if (exbrdata_get_erase_set(icon)) exbrdata_set_erase_set(icon, 0);
  }
  if (new_mask != mask) exbrdata_set_erase_mask(icon, new_mask);
}

void exerase_note_leaving_child(NodeId branching, NodeId child) {
  extrace_event("erase leaving icon %08X child %08X", branching, child);
  const int32_t n = exdata_get_sequence(child);
  if (n == 0 || n >= exseq_counter() || exseq_is_erased(n)) {
    exdata_set_sequence(child, 0);
    return;
  }
  exbrdata_set_erase_mask(branching, exbrdata_get_erase_mask(branching) | 1 << exerase_get_level(child));
}

void exerase_record_displays(NodeId branching, NodeId icon) {
  extrace_event("erase record icon %08X displays %08X", branching, icon);
  const int32_t n = exdata_get_sequence(icon);
  if (n == 0) return;
  int32_t level = exerase_get_level(icon);
  if (node_get_parent(icon) != branching) {
    if (const NodeId child = exerase_child_below(branching, icon)) level = std::min(level, exerase_get_level(child));
  }
  exerase_store_entry(branching, n, level);
}

void exerase_add_entry(NodeId branching, int32_t sequence, int32_t level) {
  extrace_event("erase entry icon %08X number %d level %d", branching, sequence, level);
  exerase_store_entry(branching, sequence, level);
}

void exerase_after_next_entry(NodeId response) {
  extrace_event("erase after next entry icon %08X", response);
  exwind_reset_transition();
  const NodeId branching = exerase_find_branching();
  if (!branching || node_get_type(branching) == NODE_FRAMEWORK) return;
  MemHandle set = exbrdata_get_erase_set(branching);
  if (!set) return;
  ExeraseHighest highest;
  node_walk(response, 7, exerase_note_highest, &highest);
  const int32_t e = highest.number;
  const uint16_t entry = exbrdata_erase_entry(e, kExeraseAfterNextEntry);
  if (e == 0 || !set_contains(set, entry)) return;
  // The end is the first live number of the set from e on, which is e
  // itself while e is live: the response's displays share its number.
  int32_t k = 0;
  const uint32_t count = set_count(set);
  for (uint32_t position = 1; position <= count; ++position) {
    const int32_t n = exbrdata_entry_number(set_get(set, position));
    if (n >= e && !exseq_is_erased(n) && (k == 0 || n < k)) k = n;
  }
  exerase_range(e, k);
  set_remove(set, entry);
}

NodeId exerase_find_branching() {
  if (exkernel_is_at_end()) return 0;
  NodeId icon = exkernel_current_icon();
  int32_t level = exkernel_call_depth();
  // Climbing parents and unwinding calls both end within the world's icons
  // times the calls; a damaged tree ends the walk.
  const int64_t limit = (static_cast<int64_t>(level) + 1) * 0x10000;
  for (int64_t steps = 0; icon && steps < limit; ++steps) {
    NodeId caller = 0, called = 0;
    if (level > 0 && exkernel_call_at(level, &caller, &called) && called == icon) {
      icon = caller;
      --level;
    } else {
      icon = node_get_parent(icon);
    }
    if (node_is_branching(icon)) return icon;
  }
  return 0;
}

NodeId exerase_child_below(NodeId branching, NodeId icon) {
  int32_t steps = 0;
  for (NodeId x = icon; x && steps <= kExeraseMaxSteps; x = node_get_parent(x), ++steps) {
    if (node_get_parent(x) == branching) return x;
  }
  return 0;
}

