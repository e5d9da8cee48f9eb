// The standard file dialogs. Only the save-file dialog exists so far, and
// only as a question through the modal layer: its answer 1 (OK) takes the
// file name the dialog holds, any other answer cancels. Until the dialog is
// drawn, the name it holds is the one offered, or the one a test typed in
// (stdfil_type_name).
#pragma once

#include <cstdint>

class SpecRoot;

struct StdfilRequest {
  int32_t kind;          // 6 save piece as, 23 save and compact piece, 7 / 24 the same for a library
  int32_t file_type;     // 8 piece, 9 library
  int32_t flags;         // 1 piece, 3 library
  const char* name;      // offered name, or null
  SpecRoot** chosen;     // gets a new spec of the chosen file (the caller frees it)
};

constexpr int32_t STDFIL_SAVE_PIECE = 6;
constexpr int32_t STDFIL_SAVE_COMPACT_PIECE = 23;
constexpr int32_t STDFIL_SAVE_LIBRARY = 7;
constexpr int32_t STDFIL_SAVE_COMPACT_LIBRARY = 24;

// 0 when cancelled; else 1 with the chosen spec and its path in name
// (261 bytes).
int32_t stdfil_get_save_file(StdfilRequest* request, char* name);
// The name the next dialog holds when answered (a full path); null clears.
void stdfil_type_name(const char* path);
