// Icon operations between maps and libraries: adding icons to a library,
// placing library icons in a map, taking them back, linking and relinking,
// and updating linked icons from their library icons, with undo.
//
// A linked icon shares its content with its library icon: the library icon
// holds properties 5, 10, 13, 15-18, 34 and 1000-2999 except 1008-1011 and
// 1035-1043; the linked icon keeps every other code, and never keeps 25,
// 28, 33, 35, 54, 2000-2998 or 4000-4998 of its own.
//
// Update undo list: a DynArray of ClcmdSavedIcon, one per updated icon,
// holding what the icon had before (its property list and shared options);
// undoing swaps them with what it has now, so an undo is undone the same
// way. Relink undo list: a DynArray of ClcmdRelinked.
//
// Invariants: only Display, Interaction, Calc, Movie and Sound icons live
// in a library; an operation that fails part way leaves the source icon and
// the library as they were (a new icon is deleted again, and a source icon
// loses its content only after the library icon that takes it is made and
// linked).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/errcode.h"
#include "core/ndworld.h"
#include "core/wbs.h"
#include "piece/hooks.h"  // LibraryDrag
#include "platform/pmsg.h"

constexpr int32_t CLCMD_MAX_OPTIONS = 16;  // the largest shared option set (Interaction)

#pragma pack(push, 1)
struct ClcmdSavedIcon {
  uint32_t icon;      // NodeId
  uint32_t props;     // MemHandle of the saved property list (0: empty)
  int16_t options[CLCMD_MAX_OPTIONS];
};
struct ClcmdRelinked {
  uint16_t icon;      // node index in the current piece
  uint16_t previous;  // its link number before
};
#pragma pack(pop)
static_assert(sizeof(ClcmdSavedIcon) == 40 && offsetof(ClcmdSavedIcon, options) == 8, "a saved icon is 40 bytes");
static_assert(sizeof(ClcmdRelinked) == 4, "a relink record is 4 bytes");

// Whether an icon of the type can live in a library.
bool clcmd_is_library_type(int32_t type);
// Whether the property code belongs to the library icon, and whether it is
// removed from an icon that becomes linked.
bool clcmd_is_library_code(uint16_t code);
bool clcmd_is_dropped_code(uint16_t code);

// Drag operations; 1 when done, 0 when refused or failed (with its alert).
int32_t clcmd_add_to_library(const LibraryDrag& drag);
int32_t clcmd_take_back_from_library(const LibraryDrag& drag);
// The new icon of the map, or 0.
NodeId clcmd_place_from_library(const LibraryDrag& drag);
int32_t clcmd_relink(const LibraryDrag& drag, DynArray* undo);
void clcmd_undo_relink(const DynArray* undo);
NodeId clcmd_new_library_icon(WindowId window, int32_t type);
// What undoing (and redoing) a move between libraries needs: the moved
// icon where it is now, the library, place and links it goes back to.
struct ClcmdMoveUndo {
  NodeId icon;                         // the moved icon where it is now
  int32_t library;                     // the library it came from
  int32_t position;                    // its place in that library's list
  int32_t fixed;                       // 1 when the piece's links followed it
  std::vector<int32_t> entries;        // the piece's entries that named it
  std::vector<ClcmdRelinked> merged;   // icons whose link number a merge changed
  int32_t undone;                      // 1 after an undo: the next call redoes
};
// Copies a library icon (with its content) into the library of the target
// window. A copy has no link name; a move asks (alert 70) whether the
// piece's icons linked to the old icon follow it to the new one (their
// entries retargeted and merged with entries of its name) or lose their
// link, and removes the old icon; undo, when given, records the move.
int32_t clcmd_move_between_libraries(const LibraryDrag& drag, ClcmdMoveUndo* undo);
// Moves the icon back to where the record says, with the piece's links as
// they were before the move; called again it redoes the move. The record
// follows the icon. 1 when done.
int32_t clcmd_undo_move(ClcmdMoveUndo* undo);
// The record of the last move between libraries made for the Undo log
// (filled by a drop, undone and redone by the log).
ClcmdMoveUndo* clcmd_move_record();
// Stores the library icon's new link name. The piece's entries that named
// the icon follow it under the new name when relink_all is set, else they
// are unlinked; entries carrying the new name are then linked to the icon
// and merged. The icon's selector 6 says whether any entry links to it.
int32_t clcmd_set_library_link_name(const LibraryDrag& drag, const char* name, int32_t relink_all);

// Updates. list (may be null) records what an undo needs.
int32_t clcmd_update_from_library(NodeId library_icon, NodeId icon, DynArray* list);
int32_t clcmd_update_all_linked(NodeId library_icon);
void clcmd_propagate_library_edit(NodeId icon, NodeId library_icon);
// Recording an update for undo: begin, ask, hand the list to the edit
// operation (the caller owns it then), undo it (swapping, so it can be
// undone again), free it.
int32_t clcmd_begin_update_undo();
bool clcmd_has_update_undo();
int32_t clcmd_start_update_undo(DynArray* operation);
void clcmd_undo_update(DynArray* operation);
void clcmd_free_saved_list(DynArray* list);
// Hands a list of saved icons (filled by clcmd_update_linked_icon) to the
// undo log as one operation, which then owns it; an empty list is freed.
void clcmd_commit_saved_list(DynArray* list);
// Updates a piece icon from the library icon it is linked to, adding its
// previous properties to list (may be null). 1 when done; 0 when the link
// is broken or the update failed (the icon then keeps what it had).
int32_t clcmd_update_linked_icon(NodeId icon, DynArray* list);

// Helpers.
// A new icon of the type and title in the library, first below its index
// 2; with a source, a copy of it (references renumbered into the library,
// back-pointers dropped). The source is left as it is: a caller that moves
// the content deletes the source's content itself once it is linked. 0 on
// failure (alert 87 for a failed copy).
NodeId clcmd_add_library_icon(int32_t library, int32_t type, const char* title, NodeId source, int32_t keep);
// Links the icon to the library icon; the new link number, 0 on failure.
int32_t clcmd_link_icon(int32_t library, NodeId icon, NodeId library_icon, int32_t free_unused);
// Renumbers the target's references (copied from source's file) into the
// target's file; styles (may be null) collects the text styles newly made
// there. 1, or 0 after its alert.
int32_t clcmd_renumber_refs(NodeId source, NodeId target, DynArray* styles, int32_t with_styles);
ErrorCode clcmd_drop_library_props(NodeId icon);
void clcmd_remove_back_pointers(NodeId icon);
void clcmd_delete_icon(NodeId icon);

// Forgets the update being recorded (between tests).
void clcmd_reset();
