// The current-piece record, whether a piece is open, and its title.
#include "shell/open.h"

#include "core/fspglue.h"
#include "core/ndworld.h"
#include "core/str.h"

namespace {
PieceRecord g_current_piece{};
constexpr int kUntitledText = 1508;  // "[Untitled]"
}  // namespace

PieceRecord* open_current_piece() { return &g_current_piece; }

int open_is_piece_open() { return g_current_piece.file_number != 0 && g_current_piece.opened != 0 ? 1 : 0; }

void open_get_file_title(char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  const PieceRecord& piece = g_current_piece;
  if (piece.spec && piece.file_number != 0 && !ndworld_is_untitled(piece.file_number) &&
      fspglue_get_file_name(piece.spec, buffer, size) == 0 && buffer[0] != 0) {
    return;
  }
  str_load_string(buffer, size, kUntitledText, 0);
}
