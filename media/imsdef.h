// The stored sound header, chunk 1 of a sound's chunk list: its layout, its
// sample-rate codes, building one and converting the older layout.
//
// Layout (little-endian, SOUND_HEADER_SIZE bytes and the additional format
// bytes after them):
//   0 u16 kind (3)        2 i32 chunk size        6 i32 data length
//  10 u16 0              12 u32, 16 u32 importer fields (not played)
//  20 u8 format kind (1 PCM, 2 ADPCM, 3 MACE)     21 u8 MACE kind (0, 1 3:1, 2 6:1)
//  22 u16 (60)           24 u8 channels           25 u8 container bits
//  26 u8 sample bits     27 u8 rate code          28 f64 rate (code 7)
//  36 u16 block align    38 i32 bytes per second  42 u16 0   44 u16 0
//  46 i16 additional count                        48 additional bytes
// The older layout is the same up to byte 27, then a 10-byte extended real
// at 28 and every later field 2 bytes further on (additional bytes at 50).
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "platform/pmem.h"

using NodeId = uint32_t;

constexpr int32_t SOUND_HEADER_SIZE = 48;
constexpr int32_t SOUND_OLD_HEADER_SIZE = 50;
constexpr uint16_t SOUND_HEADER_KIND = 3;
constexpr int32_t SOUND_IMPORT_CHUNK_SIZE = 65536;
// Format kinds and MACE kinds.
constexpr int32_t SOUND_FORMAT_PCM = 1;
constexpr int32_t SOUND_FORMAT_ADPCM = 2;
constexpr int32_t SOUND_FORMAT_MACE = 3;
constexpr int32_t SOUND_MACE_NONE = 0;
constexpr int32_t SOUND_MACE_3TO1 = 1;
constexpr int32_t SOUND_MACE_6TO1 = 2;
// Rate code 7: the rate is the stored double.
constexpr int32_t SOUND_RATE_STORED = 7;
// Data chunks are chunk 2 on; chunk numbers are 16-bit.
constexpr int32_t SOUND_FIRST_DATA_CHUNK = 2;
constexpr int32_t SOUND_LAST_CHUNK = 0xFFFF;

// Field offsets.
constexpr int32_t SOUND_AT_KIND = 0;
constexpr int32_t SOUND_AT_CHUNK_SIZE = 2;
constexpr int32_t SOUND_AT_DATA_LENGTH = 6;
constexpr int32_t SOUND_AT_ZERO = 10;
constexpr int32_t SOUND_AT_FORMAT = 20;
constexpr int32_t SOUND_AT_MACE = 21;
constexpr int32_t SOUND_AT_VALUE22 = 22;
constexpr int32_t SOUND_AT_CHANNELS = 24;
constexpr int32_t SOUND_AT_CONTAINER_BITS = 25;
constexpr int32_t SOUND_AT_SAMPLE_BITS = 26;
constexpr int32_t SOUND_AT_RATE_CODE = 27;
constexpr int32_t SOUND_AT_RATE = 28;
constexpr int32_t SOUND_AT_BLOCK_ALIGN = 36;
constexpr int32_t SOUND_AT_BYTES_PER_SECOND = 38;
constexpr int32_t SOUND_AT_EXTRA_COUNT = 46;
constexpr int32_t SOUND_AT_EXTRA = 48;

// The header's fields, read from the stored bytes.
struct SoundHeader {
  uint16_t kind;
  int32_t chunk_size;
  int32_t data_length;
  uint8_t format;
  uint8_t mace;
  uint16_t value22;
  uint8_t channels;
  uint8_t container_bits;
  uint8_t sample_bits;
  uint8_t rate_code;
  double rate;  // the stored double
  uint16_t block_align;
  int32_t bytes_per_second;
  int16_t extra_count;
};

// Reads the fields of size stored bytes: 0, or -6 when the header cannot be
// played: shorter than 48 bytes, not of kind 3, a chunk size or data length
// not above 0, or a data length that needs a chunk number above 16 bits.
int32_t imsdef_read_header(const uint8_t* bytes, int32_t size, SoundHeader* out);

// Rate code of a 16.16 rate: the rate with its low 17 bits cleared matches
// codes 1 to 4 (a 2 Hz window); exactly 11025 and 22050 Hz are 5 and 6; 0
// when none fits.
int32_t imsdef_rate_code_of_fixed(uint32_t rate);
// The same for a double rate, converted to 16.16 first; when none fits, code
// 7 with the rate stored.
void imsdef_rate_code_of_double(double rate, int32_t* code, double* stored);
// The playback rate of a code times factor into *rate: 1 for codes 1 to 6,
// 0 for code 7 (the stored rate times factor) and any other code.
int32_t imsdef_rate_of_code(int32_t code, double stored, double factor, double* rate);

// Fills a header (48 bytes and the additional bytes after it): the value
// at 22 is 60 unless given; the rate is the double when given, else the
// 16.16 rate; the code the given one, else the class of the rate, else 7;
// block align and bytes per second the given ones, else computed. Answers
// the additional count.
int32_t imsdef_build_header(uint8_t* header, int32_t data_length, int32_t format, int32_t mace, int32_t value22,
                            int32_t channels, int32_t container_bits, int32_t sample_bits, int32_t rate_code,
                            double rate, uint32_t fixed_rate, int32_t block_align, int32_t bytes_per_second,
                            const uint8_t* extra, int16_t extra_count, int32_t swap);
// Byte-order hooks of a header and of a header copy: stored headers are
// little-endian like this host, so the bytes stay as they are.
void imsdef_no_swap_header(uint8_t* header);
void imsdef_no_swap_block(const uint8_t* source, uint8_t* target);
// Converts an older header in place (the block holds *size bytes, at least
// 50) and makes *size 2 smaller. 0, or -6 for a block too short or an
// additional count that runs past it.
int32_t imsdef_convert_header(uint8_t* header, int32_t* size);
// Converts the stored header of a Sound icon that is its own library icon.
// 0 or the chunk error.
ErrorCode imsdef_convert_icon_sound(NodeId icon);
