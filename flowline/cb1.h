// The icon clipboard: selected icons, with the user variables, user
// functions and text styles they use, are copied into a small course file
// of their own (the clipboard file, world 24 while a copy or paste runs),
// whose bytes go on the clipboard under the private format "Korvana 3.5
// Icons". Paste opens those bytes (or a model file) again and copies the
// icons into a flowline map or a library, merging what they use by name.
//
// Clipboard file: a record store with the file stamp kind 'WCLP' ('WMOD'
// for model files). The copied icons are nodes below list 2 of index 1
// (the Navigate icons of copied styles below index 3); they keep the
// numbering of the file they came from in their references, which the maps
// translate. Header slot 18 names a field group:
//   tag 2  information record, 58 bytes (below)
//   tag 3  icon map: {u16 source icon, u16 clipboard icon}, sorted by the second
//   tag 4  variable map: {u16 source variable, u16 clipboard variable}
//   tag 5  (model files) KeySet of clipboard variables renamed without asking
//   tag 6  function map: {u16 source function, u16 clipboard function}
//   tag 7  style map: {u16 source style, u16 clipboard style}; style 1 always
// Information record, little-endian: u32 'WCLP', u32 58, u32 StoredTime of
// the copy, u32 ticks, i32 version -5, u16 1 when a branching icon travels
// with its attached icons, u32 piece identifier, 32-byte description.
//
// Invariants: the clipboard file is outside input: before anything is
// pasted its information record, tree and maps are checked against world
// 24, and a damaged one pastes nothing. A paste that fails leaves the
// target as it was: no pasted icon, variable, function or style stays, and
// placeholders it turned back are placeholders again. World 24 is closed and
// its bytes released on every path.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "core/ndworld.h"

class SpecRoot;

constexpr int32_t CB1_CUT = 1;
constexpr int32_t CB1_COPY = 2;
constexpr int32_t CB1_PASTE = 3;
constexpr int32_t CB1_CLEAR = 4;

constexpr int32_t CB1_WORLD = 24;  // the clipboard file while a copy or paste runs
constexpr int32_t CB1_INFO_SIZE = 58;
constexpr int32_t CB1_VERSION = -5;
constexpr int32_t CB1_SLOT_FIELDS = 18;  // header slot of the field group
constexpr uint16_t CB1_TAG_INFO = 2;
constexpr uint16_t CB1_TAG_ICONS = 3;
constexpr uint16_t CB1_TAG_VARIABLES = 4;
constexpr uint16_t CB1_TAG_RENAMED = 5;
constexpr uint16_t CB1_TAG_FUNCTIONS = 6;
constexpr uint16_t CB1_TAG_STYLES = 7;
constexpr int32_t CB1_INFO_BRANCHING = 20;  // offset of the "attached icons travel" flag
constexpr int32_t CB1_INFO_DESCRIPTION = 26;
constexpr int32_t CB1_DESCRIPTION_SIZE = 32;

constexpr int32_t CB1_VARIABLE_NAME_SIZE = 42;  // 41 characters and the terminator

// Registers the private format and forgets both descriptors.
void cb1_init();
// The number of the private format (registered on first use).
uint32_t cb1_format();
// Told of the icons a cut or clear is about to unlink (the deletion is
// decided), in flowline order, just before they leave their lists.
using Cb1DeleteNotice = void (*)(const NodeId* icons, int32_t count);
// Cut (1), copy (2) or clear (4) of the selected icons of the current
// piece (world 1), else of the first library world with a selection. The
// icons deleted leave every selection, and note_delete (null: no one)
// hears of them just before they go: the command dispatcher passes the
// markers' notice, so that markers on deleted icons are dropped. 1 when a
// copy was made or, for a cut or clear, icons were deleted; 0 when nothing
// was deleted (cancelled, failed after its alert, nothing selected, or a
// cut that too little memory turned into a copy), so that the caller keeps
// nothing to undo.
int32_t cb1_cut_copy_clear(int32_t operation, Cb1DeleteNotice note_delete);
bool cb1_can_paste_icons();
void cb1_forget();
void cb1_forget_cut();
void cb1_clear_clipboard();
// The open framework dialogs of the file (world), those opened on one of its
// icons or on the file itself. With ask each is asked to
// accept its changes (it may ask the author; flag: and close), and the
// answer is 0 as soon as one refuses; without ask each is closed (flag) or
// told to store its changes now. 1 otherwise.
int32_t cb1_commit_file_dialogs(int32_t flag, int32_t ask, int32_t world, SpecRoot* spec);
// 5000 bytes plus the stored size of every selected icon shown in the map
// (and of all descendants of a selected Map).
int32_t cb1_estimate_size(const NodeId* selected, int32_t count, NodeId map);

// Pastes the clipboard (model_spec null) or the model file into the
// library whose window is active, else at the paste point of the current
// piece. 1 on success.
int32_t cb1_paste_icons(int32_t operation, SpecRoot* model_spec);
// Puts the last cut back at its old places. 1 on success.
int32_t cb1_undo_cut(int32_t operation);
// Gives the responses pasted last the response type.
void cb1_set_response_types(int32_t type);

// The variables of a clipboard paste whose names exist in the target:
// entries of 64 bytes {u16 clipboard variable, name of up to 41
// characters}. Dialog 166 lets the author rename them; answering Cancel
// (2) stops the paste.
struct Cb1Conflict {
  uint16_t id;
  char name[CB1_VARIABLE_NAME_SIZE];
  char pad[64 - 2 - CB1_VARIABLE_NAME_SIZE];
};
static_assert(sizeof(Cb1Conflict) == 64, "a conflict entry is 64 bytes");
// Dialog 166: shows the conflicting names and stores the names chosen back
// into the list; 1 for OK, 2 for Cancel.
int32_t cb1_conflict_dialog_handler(Cb1Conflict* conflicts, int32_t count);

// A new variable name for a model paste (unique variable names): trailing
// digits of the name stripped, the stem cut to 38 characters, then one
// more than the largest number that follows the stem in the target's user
// variables and in the earlier names (earlier_count entries), at least 2.
// The result is at most 41 characters; digit runs too long for a number
// are not counted.
void cb1_unique_variable_name(int32_t world, const char* name, const Cb1Conflict* earlier, int32_t earlier_count,
                              char* out, int32_t size);

// Test and caller access to the last copy: its information record (58
// bytes, 0 when there is none) and placeholder count.
int32_t cb1_last_copy_info(uint8_t* out);
int32_t cb1_last_cut_placeholders();
// The last cut's runs of consecutive selected siblings, from 1: the
// parent, list, first position, length and first icon; false when there is
// no such run.
struct Cb1Run {
  NodeId parent;
  int32_t list;
  int32_t position;
  int32_t length;
  NodeId first;
};
bool cb1_last_cut_run(int32_t n, Cb1Run* out);
