// The parser; see ev_parse.h.
#include "script/ev_parse.h"

#include <cstring>

#include "script/ev_scana.h"

namespace {

constexpr ErrorCode kSyntaxError = 5;
constexpr ErrorCode kOutOfMemory = 11;
// The header: total size, N, token offset (6 bytes), padded to 8 (N = 2).
constexpr int32_t kHeaderUnits = 2;
constexpr int32_t kInstructionSize = 4;

void put_u16(uint8_t* at, int32_t value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

}  // namespace

ErrorCode ev_parse_compile(NodeId, MemHandle stream, MemHandle* out, int32_t* length, int32_t) {
  *out = 0;
  int32_t stream_length = *length;
  if (!stream || stream_length < 1 || pmem_size(stream) < static_cast<size_t>(stream_length)) {
    *length = 0;
    return kSyntaxError;
  }
  PmemLock lock(stream);
  const uint8_t* bytes = lock.data();
  StreamToken token{};
  for (int32_t offset = 0;; offset += token.size) {
    if (!ev_scana_read_token(bytes, stream_length, offset, &token)) {
      *length = offset;
      return kSyntaxError;
    }
    if (token.code == TOKEN_END) break;
    if (token.code != TOKEN_FILLER && token.code != TOKEN_LINE_BREAK) {
      *length = offset;
      return kSyntaxError;
    }
  }
  int32_t instructions = 4 * kHeaderUnits;
  int32_t tokens = instructions + kInstructionSize;
  int32_t total = tokens + stream_length;
  if (total > 0xFFFF) {
    *length = 0;
    return kOutOfMemory;
  }
  MemHandle block = pmem_alloc(static_cast<size_t>(total), PMEM_MOVABLE | PMEM_ZEROINIT);
  if (!block) {
    *length = 0;
    return kOutOfMemory;
  }
  uint8_t* data = static_cast<uint8_t*>(pmem_address(block));
  put_u16(data, total);
  put_u16(data + 2, kHeaderUnits);
  put_u16(data + 4, tokens);
  std::memcpy(data + tokens, bytes, static_cast<size_t>(stream_length));
  *out = block;
  *length = total;
  return 0;
}
