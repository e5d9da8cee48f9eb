// The stored layout of a node record (NodeRecord, described in
// model/node.h): icon type codes, the reserved indices, the sizes of its
// areas and the fields of its fixed part. The icon tree (model/node) owns
// the records; they live here because the floor below it handles them too:
// worlds create and check their reserved roots, the library links read
// icon types, and the byte-order conversion walks every record's areas.
#pragma once

#include <cstdint>

#include "core/nodeattr.h"

// IconTypeCode.
constexpr int32_t NODE_FREE = 0;
constexpr int32_t NODE_DISPLAY = 1;
constexpr int32_t NODE_MOTION = 2;
constexpr int32_t NODE_ERASE = 3;
constexpr int32_t NODE_INTERACTION = 4;
constexpr int32_t NODE_DECISION = 5;
constexpr int32_t NODE_MAP = 6;
constexpr int32_t NODE_WAIT = 7;
constexpr int32_t NODE_CALC = 8;
constexpr int32_t NODE_MOVIE = 9;
constexpr int32_t NODE_SOUND = 10;
constexpr int32_t NODE_VIDEO = 11;
constexpr int32_t NODE_FRAMEWORK = 12;
constexpr int32_t NODE_NAVIGATE = 13;

// Reserved indices.
constexpr uint32_t NODE_ROOT = 1;          // the file's root and a piece's top Map
constexpr uint32_t NODE_LIBRARY_ROOT = 2;  // parent of a library's icons
constexpr uint32_t NODE_STYLE_ROOT = 3;    // parent of text styles' Navigate icons
constexpr uint32_t NODE_FIRST_ICON = 7;    // 4 ... 6 are never given out

constexpr int32_t NODE_FIXED_SIZE = 10;
constexpr int32_t NODE_SETTINGS_SIZE = 20;  // index 1 only
constexpr int32_t NODE_MAX_RECORD = 64;     // larger than any record
// Byte sizes of the two areas.
inline constexpr uint8_t NODE_RESPONSE_AREA_SIZE[16] = {0, 1, 2, 12, 10, 1, 1, 14, 2, 2, 1, 12, 0, 0, 0, 0};
inline constexpr uint8_t NODE_TYPE_AREA_SIZE[16] = {0, 7, 2, 2, 9, 1, 0, 1, 2, 7, 3, 2, 6, 4, 0, 0};

// Title offsets are 22 bits wide.
constexpr uint32_t NODE_MAX_TITLE_OFFSET = 0x3FFFFF;

// Record images. The fixed part's fields are read inline: every walk and
// pass reads them for each icon.
inline uint32_t node_image_word0(const uint8_t* image) {
  return uint32_t{image[0]} | uint32_t{image[1]} << 8 | uint32_t{image[2]} << 16 | uint32_t{image[3]} << 24;
}
inline uint32_t node_image_title_offset(const uint8_t* image) {
  const uint32_t w = node_image_word0(image);
  return (w & 0xFFFFF) | ((w >> 2) & 0x300000);
}
inline int32_t node_image_type(const uint8_t* image) { return image[3] >> 4; }
inline int32_t node_image_response_type(const uint8_t* image) { return image[3] & 0x0F; }
// The stored links of a record image, as indices (unchecked against the
// capacity).
inline uint16_t node_image_parent(const uint8_t* image) { return static_cast<uint16_t>(image[4] | image[5] << 8); }
inline uint16_t node_image_next(const uint8_t* image) { return static_cast<uint16_t>(image[6] | image[7] << 8); }
inline uint16_t node_image_first_child(const uint8_t* image) { return static_cast<uint16_t>(image[8] | image[9] << 8); }
