// Preload and Unload; see sfpre.h.
#include "engine/sfpre.h"

#include <algorithm>
#include <iterator>

#include "core/mem32.h"
#include "graphics/cache.h"
#include "graphics/pigcache.h"
#include "media/exsound.h"
#include "media/xmovie.h"
#include "core/ndchunk.h"
#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/noderec.h"
#include "core/rmlru.h"
#include "model/clib.h"
#include "model/node.h"
#include "platform/pmem.h"
#include "script/ev_sfunc.h"
#include "script/sfarg.h"

namespace {

// Children of a node in one list, in order; the walk over them is bounded
// by the number of icons of the world.
constexpr int32_t kSfpreChildren = 2;
constexpr int32_t kSfpreFrameworkEntry = 3;
constexpr int32_t kSfpreFrameworkExit = 4;
// Deepest nesting walked: a damaged tree that loops ends the walk there.
constexpr int32_t kSfpreMaxDepth = 512;

// State shared by one whole recursive walk: the bytes still allowed, which may fall below zero,
// the icons finished so far, and the current nesting.
struct SfpreWalk {
  int64_t allowance = 0;
  int32_t counted = 0;
  int32_t depth = 0;
};

// What loading cost: the growth of the record cache since before.
bool sfpre_charge(SfpreWalk* walk, int64_t before) {
  // Only growth is charged. If the cache shrank meanwhile, the allowance is not raised again.
  // Exactly 0 left still passes: with 1000 allowed, growth of 1000 is accepted and one more byte
  // fails.
  const int64_t grown = rmlru_total_bytes() - before;
  if (grown > 0) walk->allowance -= grown;
  return walk->allowance >= 0;
}

// Declared ahead because sfpre_list and sfpre_icon call each other to go down the tree.
bool sfpre_icon(SfpreWalk* walk, NodeId icon, uint32_t options);

bool sfpre_list(SfpreWalk* walk, NodeId parent, int32_t list, uint32_t options) {
  // The count is taken once before the walk and caps it, so a chain of next links that loops still
  // ends. An empty list succeeds.
  const int32_t limit = node_count_list(parent, list);
  NodeId child = node_get_list_head(parent, list);
  for (int32_t n = 0; child && n < limit; ++n) {
    // The first child that fails ends the list, and the false passes up through every level,
    // stopping the whole preload.
    if (!sfpre_icon(walk, child, options)) return false;
    child = node_get_next(child);
  }
  return true;
}

// The icon's own chunks, then each record of its content chunk list while
// the allowance lasts.
bool sfpre_content(SfpreWalk* walk, NodeId icon) {
  MemHandle list = ndchunk_get_list(icon);
  if (!list) return true;
  bool fits = true;
  const int32_t chunks = ndchunk_count(list);
  for (int32_t n = 1; n <= chunks && fits; ++n) {
    // The size is compared before loading, so a chunk larger than what is left is never read.
    // Leaving the loop this way still reaches the release of the list below.
    if (ndchunk_chunk_size(list, n) > walk->allowance) {
      fits = false;
      break;
    }
    const int64_t before = rmlru_total_bytes();
    MemHandle chunk = ndchunk_load_chunk(list, n);
    fits = sfpre_charge(walk, before);
    // The chunk is released as soon as its cost is measured; the preload holds no chunk itself. A
    // failed load has nothing to release.
    if (chunk) ndchunk_release_chunk(list, n);
  }
  ndchunk_release_list(list, 0);
  return fits;
}

// Loads a display list record and its pictures into the bitmap cache (in
// full, else the lighter way) within *allowance, which it lowers by what it
// took: 1, or 0 when the allowance ran out.
int32_t sfpre_preload_display(uint32_t record, int32_t full, int64_t* allowance) {
  const int64_t before = rmlru_total_bytes();
  // The drawing code's budget is a 32-bit number, so a larger allowance is capped for this call.
  // With 3000000000 allowed it starts at 2147483647, and only the part used up, start - budget, is
  // taken off the full allowance.
  int32_t budget = static_cast<int32_t>(std::clamp<int64_t>(*allowance, 0, INT32_MAX));
  const int32_t start = budget;
  PigStoredRequest request{};
  request.key = record;
  request.context = &budget;
  request.flags = static_cast<int16_t>(PIGCACHE_BUDGET | (full ? PIGCACHE_STORE : 0));
  const int32_t result = pigcache_draw(&request);
  *allowance -= start - budget;
  // Growth of the record cache is charged on top of the budget used by the drawing.
  const int64_t grown = rmlru_total_bytes() - before;
  if (grown > 0) *allowance -= grown;
  return result != PIG_BUDGET_EXHAUSTED && *allowance >= 0 ? 1 : 0;
}

bool sfpre_display(SfpreWalk* walk, NodeId icon, uint32_t options) {
  // Record 0 means no graphics to load, which counts as success. Otherwise the key takes its world
  // from the resolved icon, since a record number alone does not name the world.
  const uint16_t record = clib_get_graphics_record(icon);
  if (!record) return true;
  const RecordKey key = ndworld_key(ndworld_node_world(clib_resolve_icon(icon)), record);
  return sfpre_preload_display(key, (options & SFPRE_FULL_PICTURES) ? 1 : 0, &walk->allowance) != 0;
}

bool sfpre_icon(SfpreWalk* walk, NodeId icon, uint32_t options) {
  // Depth starts at 0 for the icon asked for, so 512 is still accepted and 513 ends the walk as a
  // failure.
  if (!node_is_valid(icon) || walk->depth > kSfpreMaxDepth) return false;
  // Called for each icon so that sound playback is still serviced during a long preload.
  exsound_service_playback();
  const int64_t before = rmlru_total_bytes();
  node_load_record(icon);
  ndgroup_load_chunk(icon);
  // This return comes before depth is raised; later paths leave the switch by break and reach the
  // decrement, which keeps the two balanced.
  if (!sfpre_charge(walk, before)) return false;
  ++walk->depth;
  bool ok = true;
  // Inside a map or a framework's entry and exit lists the flag is added, so nested icons bring
  // their attached ones. An Interaction or Decision preloaded directly, without the flag, does
  // not. A map holding a Decision with two Displays counts 1 + 1 + 2 = 4.
  const uint32_t attached = options | SFPRE_WITH_ATTACHED;
  switch (node_get_type(icon)) {
    case NODE_DISPLAY:
      ok = sfpre_display(walk, icon, options);
      if (ok) ++walk->counted;
      break;
    case NODE_INTERACTION:
      ok = sfpre_display(walk, icon, options);
      if (!ok) break;
      ++walk->counted;
      if (options & SFPRE_WITH_ATTACHED) ok = sfpre_list(walk, icon, kSfpreChildren, options);
      break;
    case NODE_DECISION:
      ++walk->counted;
      if (options & SFPRE_WITH_ATTACHED) ok = sfpre_list(walk, icon, kSfpreChildren, options);
      break;
    case NODE_MAP:
      ++walk->counted;
      ok = sfpre_list(walk, icon, kSfpreChildren, attached);
      break;
    case NODE_FRAMEWORK:
      ok = sfpre_list(walk, icon, kSfpreFrameworkEntry, attached) && sfpre_list(walk, icon, kSfpreFrameworkExit, attached);
      if (ok && (options & SFPRE_WITH_ATTACHED)) ok = sfpre_list(walk, icon, kSfpreChildren, options);
      if (ok) ++walk->counted;
      break;
    case NODE_MOVIE:
    case NODE_SOUND: {
      const NodeId source = clib_resolve_icon(icon);
      if (!source || !node_is_valid(source)) break;  // a link to no library icon: nothing to load
      // An external movie is loaded by the movie code and is not charged to the allowance; other
      // media load the source's record and content chunks within it.
      if (node_get_type(icon) == NODE_MOVIE && xmovie_is_external(source)) {
        ok = xmovie_preload(source) != 0;
      } else {
        const int64_t source_before = rmlru_total_bytes();
        node_load_record(source);
        ndgroup_load_chunk(source);
        ok = sfpre_charge(walk, source_before) && sfpre_content(walk, source);
      }
      if (ok) ++walk->counted;
      break;
    }
    default: ++walk->counted; break;
  }
  --walk->depth;
  return ok;
}

}  // namespace

int64_t sfpre_allowance() {
  // Computed in signed 64 bits, so caches above the budget give a negative result instead of
  // wrapping; sfpre_preload then starts no walk.
  return static_cast<int64_t>(mem32_get_budget()) - rmlru_total_bytes() - int64_t{cache_get_bytes()} +
         rmlru_cached_lru_bytes() - SFPRE_RESERVE;
}

int32_t sfpre_preload(int32_t count, ScriptValue* first) {
  const NodeId icon = static_cast<NodeId>(sfarg_integer(count, first, 0));
  if (!icon || !node_is_valid(icon)) return 0;
  // Full pictures are the default and are also chosen by exactly 1; any other number, such as 0 or
  // 2, takes the lighter way.
  const uint32_t options = (count < 2 || sfarg_integer(count, first, 1) == 1) ? SFPRE_FULL_PICTURES : 0;
  SfpreWalk walk;
  walk.allowance = sfpre_allowance();
  const bool done = walk.allowance >= 0 && sfpre_icon(&walk, icon, options);
  // A negative answer gives the number of icons finished before the walk stopped, such as -3. A
  // stop before the first icon was counted gives 0, the same as an invalid icon.
  return done ? walk.counted : -walk.counted;
}

int32_t sfpre_unload(int32_t count, ScriptValue* first) {
  const int32_t argument = sfarg_integer(count, first, 0);
  // Tested before the icon checks, because -1 is passed on as a special value and not looked up as
  // an icon.
  if (argument == -1) return xmovie_unload(static_cast<NodeId>(-1));
  const NodeId icon = static_cast<NodeId>(argument);
  if (!icon || !node_is_valid(icon) || node_get_type(icon) != NODE_MOVIE) return 0;
  const NodeId source = clib_resolve_icon(icon);
  if (!source || !xmovie_is_external(source)) return 0;
  return xmovie_unload(source);
}

void sfpre_register_functions() {
  static constexpr SysFuncRow kRows[] = {
      sfunc_integer_row(31074, "Ll", sfpre_preload),  // Preload
      sfunc_integer_row(31180, "L", sfpre_unload),  // Unload
      sfunc_integer_row(31195, "Ll", sfpre_preload),  // NetPreload
  };
  ev_sfunc_register_own_family(kRows, static_cast<int32_t>(std::size(kRows)));
}
