// Edit-field compiles and the token copy of compiled blocks; see ev_scn.h.
#include "script/ev_scn.h"

#include "script/ev_scan.h"

namespace {

// The header words of a compiled block.
constexpr size_t kEvScnHeaderSize = 6;
constexpr size_t kTotalSizeAt = 0;
constexpr size_t kTokenOffsetAt = 4;

uint16_t ev_scn_get_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void ev_scn_put_u16(uint8_t* p, int32_t value) {
  p[0] = static_cast<uint8_t>(value & 0xFF);
  p[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

}  // namespace

ErrorCode ev_scn_compile_edit_text(NodeId icon, void*, int32_t, WindowId, const char* text, MemHandle* block,
                                   int32_t* length, int32_t* error_shown, int32_t* error_position,
                                   int32_t* error_length) {
  // Showing the error in an edit window (selecting it there) is the
  // dialogs' part; the compile is the same with or without one.
  *error_shown = 0;
  int32_t size = 0;
  ErrorCode error = ev_scan_compile(icon, text, block, &size, 0, 0, 0, error_position, error_length);
  if (error == 0) *length = size;
  return error;
}

int32_t ev_scn_strip_token_copy(MemHandle block) {
  if (!block || pmem_size(block) < kEvScnHeaderSize) return 0;
  PmemLock lock(block);
  uint8_t* data = lock.data();
  int32_t token_offset = ev_scn_get_u16(data + kTokenOffsetAt);
  if (token_offset == 0) return 0;
  ev_scn_put_u16(data + kTotalSizeAt, token_offset);
  ev_scn_put_u16(data + kTokenOffsetAt, 0);
  return token_offset;
}

void ev_scn_restore_token_copy(MemHandle block, int32_t total_size, int32_t token_offset) {
  if (!block || pmem_size(block) < kEvScnHeaderSize) return;
  PmemLock lock(block);
  ev_scn_put_u16(lock.data() + kTotalSizeAt, total_size);
  ev_scn_put_u16(lock.data() + kTokenOffsetAt, token_offset);
}
