// Whole-file conversion of a piece or library written on the other
// platform: the file is copied, the copy opened while byte swapping is on,
// and converted in place: the world header and the file-wide tables, every
// group chunk, then every icon's stored data by icon type, with progress
// and Cancel.
//
// The copy is made in a temporary file beside the chosen target and takes
// the target's name only once the whole conversion has succeeded and been
// saved: a Cancel or a failure at any step leaves no new file behind and an
// existing file of that name as it was.
//
// Everything read from the other platform's file is untrusted: counts,
// positions and sizes are checked against the record that holds them, the
// icon walk is bounded by the node capacity (a cycle ends it with 5000),
// and no record is written back larger than it was.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "core/ndworld.h"

class SpecRoot;
struct PieceRecord;

// File types of the conversion.
constexpr int32_t SWAPFILE_PIECE = 0;
constexpr int32_t SWAPFILE_LIBRARY = 1;
constexpr int32_t SWAPFILE_OTHER = 2;

// Converts the record's file into a new file that the author
// names, opened as world record->file_number. On success the world stays
// open on the new file, the record names that file and its converted flag
// is set. *reported is set when the caller is to report the error returned
// (not after a Cancel, 100 or 1223, and not when an alert already showed
// it).
ErrorCode swap_convert_file(PieceRecord* record, int32_t type, bool* reported);

// Asks for the converted file's name (save dialog 1005, offering
// proposed) until one is accepted: not the source itself (by the host's
// file identity), and with room on its volume (free space only: an
// existing file of that name stays until the copy replaces it) or the
// author's Continue. Then makes the empty temporary file beside it that
// the copy goes into. 0 with both new file names (the caller frees them);
// 100 when cancelled.
ErrorCode swap_ask_target(SpecRoot* source, const char* proposed, int32_t type, SpecRoot** target, SpecRoot** temp);
// Copies the file with progress and Cancel (1223); a failed copy deletes
// the target.
ErrorCode swap_copy_file(SpecRoot* source, SpecRoot* target);
// Opens the copy as a world while byte swapping is on: the store, then the
// world header's words converted, then the world. 0; 5009 for a file of a
// newer generation; -1 after alert 15 has shown any other error (the store
// is closed then).
ErrorCode swap_open_file(SpecRoot* file, int32_t type, int32_t slot);
// Converts the opened world (libraries: 1 for a library).
ErrorCode swap_convert_world(int32_t world, int32_t libraries);
// Converts the icons of one child list and their descendants.
ErrorCode swap_subtree(NodeId node, int32_t list);
// Rewrites the node's property list so that it is stored converted.
ErrorCode swap_node_props(NodeId node);
// A Display or Interaction icon's graphics record.
ErrorCode swap_graphics(NodeId node);
// A Movie icon's stored movie data.
ErrorCode swap_movie_icon(NodeId node);
// The presentation window size of a converted piece (the root node).
void swap_fix_window_size(NodeId node);
// A stored location list (FileSpecList) of the other platform, in place:
// the list's words, each entry's size and an alias entry's two sizes; the
// numbers of an other-platform entry stay big-endian, as they are stored
// on both platforms. 5000 for a size that passes the list.
ErrorCode swap_spec_list(uint8_t* data, uint32_t size);
