// MACE 3:1 and 6:1 expansion: compressed sound data from the other platform
// becomes unsigned 8-bit samples just before it goes to the output device.
//
// The codec itself is libavcodec's "mace3" and "mace6" decoders, one mono
// decoder per channel; this module picks a channel's bytes out of the
// interleaved input, feeds them whole groups at a time and writes the high
// byte of each 16-bit sample, XOR 0x80, into the output with a stride of the
// channel count.
//
// Input layout: MACE 3:1 is interleaved by channel in two-byte groups
// (channel 1 from bytes 0, 1, then 2 * channels, 2 * channels + 1, ...);
// MACE 6:1 is interleaved by single bytes. Each input byte gives 3 samples
// (3:1) or 6 samples (6:1).
//
// Decoder state: a CompressState carries one channel's state from one call
// to the next, so a stream split across several calls decodes as one; it
// starts from zero when made and after compress_reset_state. A null state
// decodes the call from the zero state and keeps nothing.
#pragma once

#include <cstdint>

// MACE kinds, as the stored sound header gives them.
constexpr int32_t COMPRESS_MACE_3TO1 = 1;
constexpr int32_t COMPRESS_MACE_6TO1 = 2;

// The unsigned 8-bit sample of silence.
constexpr uint8_t COMPRESS_SILENCE = 0x80;

// One channel's decoder state (zero-initialise; owned by the caller and
// given back with compress_free_state).
struct PMaceDecoder;
struct CompressState {
  PMaceDecoder* decoder = nullptr;  // the host's decoder, made on first use
  int32_t kind = 0;                 // the MACE kind it was made for
};

// Checks that both decoders are there: 0, or 5000 when either is missing.
// Called once when wave output binds its device.
int32_t compress_load_tables();
// Frees what the expanders keep between calls.
// Called at program exit.
void compress_free_tables();

// Expands groups two-byte groups of channel (1-based) of channels into
// output (3 samples per byte, stride channels). Nothing happens when groups
// is 0 or below. 0, or -1 when the decoder failed: the rest of the
// channel's samples of this call are then silence.
int32_t compress_expand_3to1(const uint8_t* input, uint8_t* output, int32_t groups, CompressState* state,
                             int32_t channels, int32_t channel);
// Expands bytes single bytes of channel (6 samples per byte), as above.
int32_t compress_expand_6to1(const uint8_t* input, uint8_t* output, int32_t bytes, CompressState* state,
                             int32_t channels, int32_t channel);

// The state starts from zero again (at the start of a pass); also gives
// back what the state holds.
void compress_reset_state(CompressState* state);
