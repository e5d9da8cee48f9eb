// The defaults of the engine's hook table: each answers as if no shell were
// there, and none of them fails.
#include "engine/hooks.h"

namespace {

// The record of no piece, handed out by the default; a caller that writes
// into it changes only this stand-in, which the reset clears again.
PieceRecord g_no_piece{};

PieceRecord* no_piece() { return &g_no_piece; }
int is_piece_open() { return 0; }
int32_t default_proc(WindowId, uint32_t, uint32_t, int32_t, int32_t* result) {
  if (result) *result = 0;
  return 0;
}

int32_t engine_hooks_no_marker(int32_t) { return 0; }
int32_t engine_hooks_no_window(int32_t, uint32_t, int32_t) { return 0; }
int32_t engine_hooks_no_kind(int32_t) { return 0; }

constexpr EngineHooks kDefaults = {no_piece, is_piece_open, default_proc, engine_hooks_no_marker, engine_hooks_no_window,
                                   engine_hooks_no_kind};

}  // namespace

EngineHooks engine_hooks = kDefaults;

void engine_hooks_reset() {
  g_no_piece = PieceRecord{};
  engine_hooks = kDefaults;
}
