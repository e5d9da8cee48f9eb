// The compaction writer: writes an open world into an empty record file as
// a fresh, dense file. Only icons reachable from icons 1, 2 and 3 are kept;
// in the current piece they get new numbers in flowline order (an
// interaction's responses right after it, the subtrees of perpetual
// responses deferred to the middle of their page or piece), every other
// file keeps its numbers. Records are laid out anew, numbered from 2 in the
// order they are written; references, back-pointers and the stored tables
// that name icons are rewritten through the map from old to new numbers.
//
// The source world is only read. The target is the world of the given
// record-file slot, which must hold an empty store; it is saved at the end
// and closed as a world (the store stays bound for the caller to close).
// Errors end the run at once: 8 out of memory, 1223 Cancel while icons are
// written or references updated, 5008 when the icons (with the library
// icons a package pulls in) pass the node limit, the record store's errors
// as they come. With FLWOPT_PACKAGE the file is a package to be run (see
// the packaging section below).
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/errcode.h"
#include "core/ndworld.h"
#include "graphics/curs.h"
#include "graphics/dib.h"
#include "graphics/rect.h"
#include "platform/pdib.h"
#include "platform/pmem.h"

// Option bits. 0 asks for compaction of the source world.
constexpr uint32_t FLWOPT_PACKAGE = 0x01;        // write a packaged file instead
constexpr uint32_t FLWOPT_LINK_NAMES = 0x02;     // current piece: rebuild the link table's name pool
constexpr uint32_t FLWOPT_ALL_LIBRARIES = 0x04;  // current piece: pull in every open linked library
constexpr uint32_t FLWOPT_LINKED_ONLY = 0x08;    // other file: keep only library icons linked from open files
constexpr uint32_t FLWOPT_MODE_SPARE = 0x10;     // kept in the mode flags, selects nothing

ErrorCode flwopt_compact(uint32_t options, int32_t source, int32_t target);

// The progress dialog as the writer drives it, the shell's, reached through
// piece_hooks (piece/hooks.h).
void flwopt_progress_open(const char* title);
void flwopt_progress_add(int32_t n);
void flwopt_progress_fix();
void flwopt_progress_step(const char* status);
bool flwopt_progress_cancelled();
void flwopt_progress_cancel_enable(int32_t on);
void flwopt_progress_close(bool success);
// The total and the steps taken since the dialog was opened.
int32_t flwopt_progress_total();
int32_t flwopt_progress_steps();

// The plan of the last run (kept for inspection until the next run): the
// icon count, the node capacity, each kept old index's new number (0 for
// icons not kept) and the number of node groups of the new file.
struct FlwoptPlan {
  int32_t icon_count = 0;
  int32_t capacity = 0;
  int32_t groups = 0;
  std::vector<uint16_t> new_number;  // by old index
  int64_t media_records = 0;          // graphics, bitmap and chunk records the icons bring
  // Packaging: library icons of other files written as icons of their own,
  // with their new numbers.
  std::vector<std::pair<NodeId, uint16_t>> pulled_in;
};
const FlwoptPlan& flwopt_last_plan();

// The node capacity for an icon count: (count + 256) rounded down to a
// multiple of 256, never above the cap of 32767.
int32_t flwopt_capacity_for(int32_t icon_count);

// A fresh block written as a new record of the target world under the
// header slot (the record numbered next free from 2); the block belongs to
// the store afterwards and is freed on failure.
ErrorCode flwopt_write_slot_record(int32_t target, int32_t slot, MemHandle block, int32_t length, int32_t reserve);

// ---- graphics of Display and Interaction icons -----------------------------

// What an icon's graphics add to the new file: the graphics record and the
// bitmap records it references (one media record each, the list's own
// included). In packaging the walk also follows the drawing mode and the
// colour table, counts rescaled bitmaps at their written size (inline ones
// need no record) and leaves out OLE pictures that are dropped.
// no_stored: the list holds no stored-bitmap element.
struct FlwoptGraphicsSize {
  int64_t bytes = 0;
  int32_t media_records = 0;
  bool no_stored = false;
};
ErrorCode flwopt_graphics_size(int32_t world, uint16_t graphics_record, bool packaging, FlwoptGraphicsSize* out);
// The same for a list of the world that the caller holds, list_size bytes
// of the record; the list is validated and read, never changed.
ErrorCode flwopt_graphics_list_size(MemHandle list, int32_t list_size, int32_t world, bool packaging,
                                    FlwoptGraphicsSize* out);

// Packaging: the source world's graphics list rewritten as a new record of
// the target (bitmaps drawn at another size rescaled, OLE objects turned
// into bitmaps or stripped of their stored picture, colour maps onto the
// piece palette); the new record number, and whether an OLE object was
// written as an OLE object (header slot 1 of a packaged file). On failure
// nothing of the new list is left in the target.
struct FlwoptGraphicsResult {
  uint16_t record = 0;
  bool ole_kept = false;
};
ErrorCode flwopt_rewrite_graphics(int32_t source_world, uint16_t graphics_record, int32_t target_world,
                                  FlwoptGraphicsResult* out);
// The same for a list of the source world that the caller has detached
// (taken in any case); checked when it has been validated since.
ErrorCode flwopt_rewrite_graphics_list(MemHandle list, bool checked, int32_t source_world, int32_t target_world,
                                       FlwoptGraphicsResult* out);

// An image (its header, a colour table of 4-byte entries for its colour
// count and its bits, in any coding the lists use) with its source
// rectangle (rows from the top) drawn stretched to width x height into a
// new packed picture of the image's depth and colours: uncoded, or RLE4 or
// RLE8 when that is shorter. Two-colour images keep their black when
// shrunk, others drop pixels. 4 when it cannot be made (a size beyond the
// bitmap limits among them); nothing is left made.
ErrorCode flwopt_scale_bitmap(const PDibHeader& header, std::span<const uint8_t> colors, std::span<const uint8_t> bits,
                              const Rect& source, int32_t width, int32_t height, PackedDib* out);

// ---- library content merged into a packaged piece -------------------------

// Ids of library icons' content translated into ids of the packaged piece.
struct FlwoptVariableEntry {
  int16_t world;       // the library's world
  int16_t library_id;  // user-variable id in the library
  int16_t new_id;      // 0: the library variable has no name
  int16_t created;     // 1 when the packaged piece got a new variable
};
struct FlwoptIdEntry {
  int16_t world;
  int16_t library_id;  // user-function id, or text-style number
  int16_t new_id;
};
struct FlwoptCursorEntry {
  int16_t world;
  CursorRef library;
  CursorRef packaged;
};

struct FlwoptMaps {
  std::vector<FlwoptVariableEntry> variables;
  std::vector<FlwoptIdEntry> functions;
  std::vector<FlwoptIdEntry> styles;
  std::vector<FlwoptCursorEntry> cursors;
  int32_t highest_variable = 0;  // the piece's highest user-variable id after merging
  int32_t highest_function = 0;
  // The function tables of the packaged piece (header slots 17, 13, 16
  // and 15), detached from the source and grown by the merge; 0 where the
  // source has none and nothing was added.
  MemHandle function_names = 0;
  MemHandle function_resources = 0;
  MemHandle function_files = 0;
  MemHandle function_types = 0;
};

// Each merge visits the references of the given library icons (ids of
// icons in other files than the piece, each once, in the order the piece's
// flowline reaches them), following the Navigate To links of the text
// styles they use to the style navigate icons.
ErrorCode flwopt_merge_variables(int32_t piece, const std::vector<NodeId>& library_icons, FlwoptMaps* maps);
ErrorCode flwopt_merge_functions(int32_t piece, const std::vector<NodeId>& library_icons, FlwoptMaps* maps);
// Cursors go into the target's custom-cursor table, styles into its text
// style table (already parsed from the source); styles after cursors.
ErrorCode flwopt_merge_cursors(int32_t target, const std::vector<NodeId>& library_icons, FlwoptMaps* maps);
ErrorCode flwopt_merge_styles(int32_t target, const std::vector<NodeId>& library_icons, FlwoptMaps* maps);
// Header slots 10 (names with the created variables) and 30 (the
// initial-value table, 22 bytes per id up to the highest) of the target;
// strings kept in records of their own are copied as new records.
ErrorCode flwopt_write_variable_tables(int32_t piece, int32_t target, const FlwoptMaps& maps);
// Header slots 17, 13, 16 and 15 of the target from the held function
// tables (the held blocks pass to the store).
ErrorCode flwopt_write_function_tables(int32_t target, FlwoptMaps* maps);
// A reference of library content by kind (model/ref.h): variables,
// functions and styles through their maps (0 when not there); any other
// kind unchanged.
int32_t flwopt_map_library_ref(const FlwoptMaps& maps, int16_t kind, int32_t world, int32_t id);
void flwopt_release_maps(FlwoptMaps* maps);

// ---- packaging: mode, library icons, property lists ------------------------

// Mode flags of a run, derived from the options word and the source.
constexpr uint16_t FLWOPT_MODE_OPTIONS = 0x000f;         // options bits 1 to 4, shifted down
constexpr uint16_t FLWOPT_MODE_LINK_NAMES = 0x0001;
constexpr uint16_t FLWOPT_MODE_ALL_LIBRARIES = 0x0002;
constexpr uint16_t FLWOPT_MODE_LINKED_ONLY = 0x0004;
constexpr uint16_t FLWOPT_MODE_PACKAGING = 0x0010;
constexpr uint16_t FLWOPT_MODE_COMPACTION = 0x0020;
constexpr uint16_t FLWOPT_MODE_CURRENT_PIECE = 0x0040;
constexpr uint16_t FLWOPT_MODE_OTHER_FILE = 0x0080;
constexpr uint16_t FLWOPT_MODE_PACKAGE_PIECE = 0x0100;   // packaging of the current piece
constexpr uint16_t FLWOPT_MODE_LIBRARY_ICONS = 0x0200;   // library icons written as icons of their own
constexpr uint16_t FLWOPT_MODE_RESPONSES = 0x0400;       // response descendants being numbered
uint16_t flwopt_mode_flags(uint32_t options, int32_t source);

// The library icon behind a link of an icon of the source world, and what
// packaging does with it: pulled in (current-piece packaging, a link that
// resolves, to the piece's own library, to any library with
// FLWOPT_MODE_ALL_LIBRARIES, else to a library marked for packaging), and
// then merged into its only user or shared by several.
struct FlwoptLinkInfo {
  bool linked = false;      // link number above 0 and its library open
  NodeId library_icon = 0;  // 0 when the link does not resolve
  bool other_world = false; // the library icon lies in another file than the piece
  bool pulled_in = false;
  bool shared = false;      // pulled in with a use count of 2 or more; else merged
};
FlwoptLinkInfo flwopt_link_info(uint16_t mode, NodeId icon);
// The same for link entry n of a world's link table.
FlwoptLinkInfo flwopt_link_entry_info(uint16_t mode, int32_t world, int32_t n);

// The navigate icons that the Navigate To links of the text styles used by
// an icon name (styles in use in the icon's world), followed through the
// references of those navigate icons in turn; each once, in the order met.
std::vector<NodeId> flwopt_style_navigate_icons(NodeId icon);

// The icon's property list as packaging writes it: the back-pointer list
// and the authoring-only tags dropped, compiled expressions (but the
// match-if-TRUE condition) without their token copy. With an overlay (the
// library icon of a merged icon) the library's content properties replace
// or join the icon's own. 8 when the list would pass the size of a list
// block; the source is not changed.
ErrorCode flwopt_filter_plist(NodeId icon, NodeId overlay, std::vector<uint8_t>* out);

// Library file table of a packaged piece (header slot 7, 512-byte
// entries): the source's table with an internal entry for the piece
// itself, the first in-use entry marked internal, else a new last entry
// (its number the old highest + 1) with the target's world. 5000 when the
// table does not begin with its header entry.
ErrorCode flwopt_package_library_table(std::vector<uint8_t>* table, int32_t target, int16_t* internal);

// The bytes of the record a header slot of an open world names: true with
// nothing when the slot names none, false with the record store's error
// (or 5002) when it cannot be loaded.
bool flwopt_read_slot(int32_t world, int32_t slot, std::vector<uint8_t>* bytes, ErrorCode* error);
// Whether a stored library-link table begins with its header entry.
bool flwopt_link_table_ok(const std::vector<uint8_t>& table);

// Library-link table of a piece whose library icons are pulled in: links to
// shared library icons name the internal library and the icons' new
// numbers (as the callback gives them; unchanged when 0), links of merged
// icons and links that no longer resolve are cleared but for their number.
using FlwoptNumberFn = uint16_t (*)(NodeId old_id, void* data);
void flwopt_package_link_table(std::vector<uint8_t>* links, uint16_t mode, int32_t source, int16_t internal,
                               FlwoptNumberFn new_number, void* data);

// The source's custom-cursor table written to the target with room for
// the cursors that the library icons' styles bring, then the cursors and
// the text styles merged (the style table of the target already parsed).
ErrorCode flwopt_merge_cursors_and_styles(int32_t source, int32_t target, const std::vector<NodeId>& library_icons,
                                          FlwoptMaps* maps);

// Custom button styles keep their images and sounds in records of their
// own: after the button table (header slot 31) is copied into the target,
// the records are copied too and the target's table points at them.
ErrorCode flwopt_copy_button_images(int32_t source, int32_t target);
