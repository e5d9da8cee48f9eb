// The current-piece record and whether a piece is open.
#include "shell/open.h"

namespace {
PieceRecord g_current_piece{};
}

PieceRecord* open_current_piece() { return &g_current_piece; }

int open_is_piece_open() { return g_current_piece.file_number != 0 && g_current_piece.opened != 0 ? 1 : 0; }
