// MACE 3:1 and 6:1 decoding by the host's codec library (libavcodec's
// "mace3" and "mace6" decoders): one mono stream per decoder, giving signed
// 16-bit samples. A decoder keeps its stream's state from one call to the
// next; a new decoder starts from the zero state.
#pragma once

#include <cstdint>

constexpr int32_t PMACE_3TO1 = 1;
constexpr int32_t PMACE_6TO1 = 2;

struct PMaceDecoder;

// Whether the host has both decoders.
bool pmace_available();
// A decoder for the kind; null when the host has none.
PMaceDecoder* pmace_open(int32_t kind);
void pmace_close(PMaceDecoder* decoder);
// Decodes count bytes (whole two-byte groups for 3:1) into at most capacity
// samples (3 per byte for 3:1, 6 per byte for 6:1): the samples written, or
// -1 when the decoder failed.
int32_t pmace_decode(PMaceDecoder* decoder, const uint8_t* bytes, int32_t count, int16_t* samples,
                     int32_t capacity);
// Frees the records kept between calls.
void pmace_free_scratch();
