// SHA-256 through libavutil, which the program links for its sound decoding
// already; this and pmace are the only files that include its headers.
#include "platform/pdigest.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

#include <cstdint>

std::string pdigest_sha256_hex(const void* data, size_t size) {
  uint8_t digest[32] = {};
  AVSHA* context = av_sha_alloc();
  if (!context || av_sha_init(context, 256) != 0) {
    av_free(context);
    return {};
  }
  av_sha_update(context, static_cast<const uint8_t*>(data), size);
  av_sha_final(context, digest);
  av_free(context);
  static constexpr char kPdigestHex[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : digest) {
    hex += kPdigestHex[byte >> 4];
    hex += kPdigestHex[byte & 15];
  }
  return hex;
}
