// Which set of toolbox attributes is in force.
#include "flowline/tbattrib.h"

#include <cstring>

#include "core/ndworld.h"
#include "core/fgroup.h"
#include "graphics/tbobj.h"

namespace {
constexpr int32_t kTbattribHeaderWord = 23;
constexpr uint16_t kTbattribField = 1;
int32_t g_tbattrib_source = TBATTRIB_DEFAULTS;
}  // namespace

void tbattrib_init() { g_tbattrib_source = TBATTRIB_DEFAULTS; }

void tbattrib_load_from_piece() {
  g_tbattrib_source = TBATTRIB_DEFAULTS;
  constexpr int32_t kPiece = 1;
  if (!ndworld_is_open(kPiece)) return;
  const uint16_t record = ndworld_get_slot(kPiece, kTbattribHeaderWord);
  if (record && fg_get_size(ndworld_key(kPiece, record), kTbattribField) != 0) g_tbattrib_source = TBATTRIB_FROM_PIECE;
}

int32_t tbattrib_source() { return g_tbattrib_source; }

// ---- the text attributes of the toolbox's selection ---------------------

namespace {
TextAttributes g_tbattrib_text = {};
uint32_t g_tbattrib_text_mask = 0;
}  // namespace

uint32_t tbattrib_get_attributes(TextAttributes* out, uint32_t request) {
  *out = g_tbattrib_text;
  return g_tbattrib_text_mask & request;
}

void tbattrib_set_attributes(const TextAttributes* attributes, uint32_t mask) {
  if (!g_tbattrib_text_mask) return;
  if (mask & TEXT_ATTR_FACE) std::memcpy(g_tbattrib_text.face, attributes->face, sizeof g_tbattrib_text.face);
  if (mask & TEXT_ATTR_SIZE) g_tbattrib_text.size = attributes->size;
  if (mask & TEXT_ATTR_STYLES) g_tbattrib_text.style = attributes->style;
  if (mask & TEXT_ATTR_SCROLLING) g_tbattrib_text.scrolling = attributes->scrolling;
  if (mask & TEXT_ATTR_ALIGNMENT) g_tbattrib_text.alignment = attributes->alignment;
}

void tbattrib_set_selection_text(const TextAttributes* attributes, uint32_t mask) {
  g_tbattrib_text = attributes ? *attributes : TextAttributes{};
  g_tbattrib_text_mask = attributes ? mask : 0;
}
