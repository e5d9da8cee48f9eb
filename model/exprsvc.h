// The model's view of the expression language as the model uses it: compiling
// an icon's source, printing a block back as text, walking and renumbering the
// ids of compiled blocks, and the pool of embedded expressions. Owned by the
// expression language (script/ev_scan, script/ev_scana, script/eval,
// script/embed), installed in one call by the shell's fill of the model floor
// (hookfill_model in shell/hookfill_model.cpp); until then every entry answers
// as if nothing were above.
#pragma once

#include "model/hooks.h"

struct ExpressionService {
  // A compiled block printed back as text; a new block or 0. Default: 0.
  MemHandle (*ev_scana_block_to_text)(NodeId icon, MemHandle block);
  // Compiles source for an icon. Default: 160, nothing compiled.
  ErrorCode (*ev_scan_compile)(NodeId icon, const char* source, MemHandle* block, int32_t* block_size,
                               int32_t statement_mode, char decimal, char list, int32_t* error_position,
                               int32_t* error_length);
  // Walks the ids of a compiled block; 0 when stopped or damaged. Default: 1, no ids.
  int32_t (*eval_walk_ids)(MemHandle block, ModelIdCallback callback, void* data);
  // Walks and may change the ids of a compiled block held as bytes.
  // Default: 1, no ids, nothing changed.
  int32_t (*eval_relocate_bytes)(uint8_t* bytes, size_t size, ModelIdCallback callback, void* data,
                                 int32_t* changed);
  // The block of an embedded-expression pool slot. Default: 0, none.
  MemHandle (*embed_pool_get)(int32_t slot);
  // Puts a block into the pool; its negative slot, 0 when full.
  // Default: 0, the pool is full (the block is not taken).
  int32_t (*embed_pool_add)(MemHandle block);
  // Frees a pool slot. Default: does nothing.
  void (*embed_pool_free)(int32_t slot);
};

// Puts the service in place (copied; a null entry keeps its default).
void exprsvc_install(const ExpressionService& service);
// Goes back to the defaults.
void exprsvc_reset();
// The service in place.
const ExpressionService& exprsvc();
