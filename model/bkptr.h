// Back-pointer lists: for every target of references (an icon, a variable,
// a function, a text style) the icons that refer to it, with counts. With
// them the tool tells which icons use a variable or an icon, keeps titles
// used by "@" unique, and renumbers references between files.
//
// BackPointerList: 4-byte entries {u16 referrer icon index, u16 count},
// sorted by referrer, one per referring icon. Kept as
//   icons:                 property 14 of the target icon;
//   variables, functions,
//   text styles:           a field group per world whose record is named
//                          by header slot 19, 20 or 27; the field's tag is
//                          the target's id.
// An empty list is not stored: the property or field is deleted, and a
// world record left without fields is deleted and its slot cleared.
//
// In memory a list is a DynArray of 4-byte entries. A target is named by a
// 32-bit id with its world in the high 16 bits and its icon index, variable
// id, function id or style number in the low 16 bits (a NodeId for icons).
//
// Invariants: a stored list is untrusted: only whole entries are read, and
// a list that is out of order or repeats a referrer is put in order with
// one entry per referrer as it loads. A header slot that names a record the
// world holds for something else is damage (5000): such a record is never
// read or written as a list. An icon never appears in its own list.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ndworld.h"
#include "core/wbs.h"
#include "model/ref.h"

// Header slots of the world lists, by kind 2, 3 and 4.
constexpr int32_t BKPTR_SLOT_VARIABLES = 19;
constexpr int32_t BKPTR_SLOT_FUNCTIONS = 20;
constexpr int32_t BKPTR_SLOT_STYLES = 27;

#pragma pack(push, 1)
struct BackPointer {
  uint16_t referrer;
  uint16_t count;
};
#pragma pack(pop)
static_assert(sizeof(BackPointer) == 4, "a back-pointer entry is 4 bytes");

// A target id of the given world.
constexpr uint32_t bkptr_target(int32_t world, uint32_t id) { return ndworld_node(world, id); }

// 1 with the target's list (a new DynArray, empty when it has none); 0
// when the target icon is invalid, the world list record is damaged (the
// store's last error is then 5000) or memory runs out.
int32_t bkptr_load_list(int32_t kind, uint32_t target, DynArray* list);
// Every list of one kind of a world, read in a single walk of its list
// record, for reading many targets' lists in a row: each lookup then costs
// no walk of the record. The index holds copies, never places in the
// record (whose block moves and goes as it is loaded and released); it is
// read again when a list of the world was stored since, or the record is
// another one or of another size.
struct BkptrIndex {
  int32_t world = 0;
  int32_t kind = 0;
  uint64_t stamp = 0;  // bkptr_change_count() when read
  uint16_t record = 0;
  int32_t size = -1;   // the record's byte size when read
  std::vector<uint16_t> tags;     // ascending
  std::vector<uint32_t> starts;   // per tag, into entries; one more at the end
  std::vector<BackPointer> entries;
};
// As bkptr_load_list for a variable, function or style of the index's
// world and kind (the index built or read again as needed); another target
// is loaded by bkptr_load_list.
int32_t bkptr_index_load_list(BkptrIndex* index, int32_t kind, uint32_t target, DynArray* list);
// Grows by one whenever a world list is stored or a world's lists rebuilt.
uint64_t bkptr_change_count();
// Stores the list, or removes it when empty. 1 on success.
int32_t bkptr_save_list(int32_t kind, uint32_t target, const DynArray* list);

// After the icon's references changed: sets its "holds references" flag,
// collects its references, adds every record of old_list (may be null)
// that is no longer among them with count 0, and applies the result. 1 on
// success.
int32_t bkptr_add_icon_refs(NodeId icon, const DynArray* old_list);
int32_t bkptr_update_icon_refs(NodeId icon);
// The icon disappears from every list that holds it.
int32_t bkptr_remove_icon_refs(NodeId icon);
// Applies reference records target by target (each list loaded and saved
// once): count 0 removes the referrer's entry, another count sets it; an
// icon's reference to itself changes no list. 1 on success.
int32_t bkptr_apply_list(int32_t world, const DynArray* list);
// Removes the entries whose referrer is in the KeySet of icon indices;
// saved only when something was removed. 1 on success.
int32_t bkptr_remove_referrers(int32_t kind, uint32_t target, MemHandle icons);
// The sum of the counts of entries whose referrer is a valid icon.
int32_t bkptr_count_refs(int32_t world, int32_t kind, uint32_t target);
// Whether the icon has a non-empty list.
bool bkptr_has_list(NodeId icon);
// Icon references to from, found through from's list (each referrer's
// places walked with ref_enum_icon_refs), now name to: every one when
// sources is 0, else those whose source s has bit 1 << s set. The lists of
// from and to and the title flags follow. 1 on success; 0 with every
// referrer and list as it was when a step failed. from and to are icons of
// one world.
int32_t bkptr_update_list(NodeId from, NodeId to, uint32_t sources);
// Recomputes "referenced by title" (selector 3): 1 when the compiled
// expressions of the icon itself or of an icon in its list name it through
// a variable reference. An invalid icon is left alone.
void bkptr_update_title_flag(NodeId icon);
// Rebuilds every list of the world from the icons' references; 1 on
// success.
int32_t bkptr_rebuild_world(int32_t world);

// References of one world's icons gathered by a walk that visits them
// anyway (the renumbering after a compaction), so that the rebuild that
// follows walks only the others. An icon's records stand only when its
// walk went through every place and nothing changed its references after.
struct BkptrGatheredIcon {
  uint32_t first = 0;  // its records in BkptrGathered::records
  uint32_t end = 0;
  bool whole = false;  // they stand
};
struct BkptrGathered {
  int32_t world = 0;
  std::vector<RefRecord> records;         // icon after icon, as the walks offered them
  std::vector<BkptrGatheredIcon> icons;   // by icon index
};
// ref_enum_icon_refs(icon, fn, data), keeping each reference as fn leaves
// it (a value set to 0 is none). An icon the enumeration passes over (its
// "holds references" flag is 0) is kept with none: the rebuild leaves its
// flags and lists no reference of it, as the walk renumbered none. One
// the enumeration does not finish is not kept. Returns ref_enum_icon_refs'
// answer.
int32_t bkptr_gather_icon_refs(NodeId icon, RefFn fn, void* data, BkptrGathered* gathered);
// The icon's references changed after they were gathered: the rebuild
// walks it again.
void bkptr_forget_gathered(NodeId icon, BkptrGathered* gathered);
// bkptr_rebuild_world taking the references gathered for the world's icons
// instead of walking those icons again; the lists and flags come out the
// same, but for an icon kept while its "holds references" flag was 0 (see
// above). gathered may be null.
int32_t bkptr_rebuild_world_gathered(int32_t world, const BkptrGathered* gathered);
