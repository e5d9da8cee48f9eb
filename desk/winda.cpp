// Opening authoring windows by kind and the saved window layout; see
// winda.h.
#include "desk/winda.h"

#include <algorithm>
#include <cstring>

#include "core/curpiece.h"
#include "core/fgroup.h"
#include "core/ndworld.h"
#include "core/record.h"
#include "graphics/sim.h"
#include "model/node.h"
#include "platform/pinvariant.h"
#include "platform/pwin.h"
#include "desk/svchooks.h"
#include "desk/wnd.h"

namespace {

// The openers' defaults: nothing opens.
int32_t winda_no_display_editor(NodeId) { return 0; }
WindowId winda_no_dialog(int32_t, NodeId, const PPoint*, WindowId) { return 0; }
WindowId winda_no_map(NodeId, WindowId) { return 0; }
constexpr WindaOpeners kWindaNoOpeners = {
    .display_editor = winda_no_display_editor, .modeless_dialog = winda_no_dialog, .map_window = winda_no_map};
WindaOpeners g_winda_openers = kWindaNoOpeners;

// Motion types 0 to 4 have the motion dialogs 111 to 115; response types 2
// to 11 the response dialogs 116 to 125; positioning on a path (2) and in
// an area (4) the effects dialogs 128 and 129, any other 127.
constexpr int32_t kWindaMotionFirst = 111;
constexpr int32_t kWindaMotionTypes = 5;
constexpr int32_t kWindaResponseFirst = 116;
constexpr int32_t kWindaResponseTypeFirst = 2;
constexpr int32_t kWindaResponseTypeLast = 11;
constexpr int32_t kWindaEffectsPlain = 127;
constexpr int32_t kWindaEffectsOnPath = 128;
constexpr int32_t kWindaEffectsInArea = 129;
constexpr int16_t kWindaPositionOnPath = 2;
constexpr int16_t kWindaPositionInArea = 4;
// Saved layout fields name kinds from 1 to 144.
constexpr int16_t kWindaLayoutKindLast = 144;

WindARequest g_winda_last{};

// A map window for the icon. It opens where the icon's own stored place
// says (a position asked for is not used).
WindowId winda_open_map_window(NodeId icon, const PPoint* /*position*/, WindowId behind) {
  return g_winda_openers.map_window(icon, behind);
}

// The video icon's dialog works on data prepared from the icon; that comes
// with the video setup. Until then the dialog opens on the icon alone.
void winda_prepare_video_dialog(NodeId /*icon*/) {}

bool winda_is_palette(int32_t kind) {
  return (kind >= WND_KIND_LINES && kind <= WND_KIND_TEXT_STYLES) || kind == WND_KIND_ALIGNMENT;
}

// The kinds whose windows the layout keeps.
bool winda_is_saved_kind(int16_t kind) {
  return kind == WND_KIND_MAP || kind == WND_KIND_PRESENTATION || kind == WND_KIND_CALCULATION ||
         kind == WND_KIND_VARIABLES || kind == WND_KIND_FUNCTIONS;
}

int16_t winda_to16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

void winda_put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

uint16_t winda_get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The world of the current piece, 0 when none is open.
int32_t winda_piece_world() {
  const int32_t world = curpiece_record()->file_number;
  return ndworld_is_open(world) ? world : 0;
}

// Deletes the layout record of the world and clears its slot. A slot that
// names a record the world holds for one of its own structures (a damaged
// header) is only cleared.
void winda_delete_layout(int32_t world) {
  const uint16_t number = ndworld_get_slot(world, WINDA_LAYOUT_SLOT);
  if (!number) return;
  if (!ndworld_holds_record(world, number)) record_delete(ndworld_key(world, number));
  ndworld_set_slot(world, WINDA_LAYOUT_SLOT, 0);
}

struct WindaSave {
  int32_t world;
  uint16_t number;  // the layout record, 0 until the first field
  uint16_t count;   // fields written
  bool failed;
};

int32_t winda_save_window(WindowId window, int16_t kind, int32_t value, void* data) {
  auto* save = static_cast<WindaSave*>(data);
  if (!winda_is_saved_kind(kind)) return 1;
  // A map or calculation window of an icon of another file (a library) has
  // no index in this piece.
  if ((kind == WND_KIND_MAP || kind == WND_KIND_CALCULATION) &&
      ndworld_node_world(static_cast<NodeId>(value)) != save->world) {
    return 1;
  }
  if (save->count == UINT16_MAX) return 0;
  if (!save->number) {
    save->number = record_find_free_number(ndworld_key(save->world, 2));
    if (!save->number) {
      save->failed = true;
      return 0;
    }
  }
  PRect rect{};
  pwin_get_rect(window, &rect);
  uint8_t field[WINDA_LAYOUT_FIELD_SIZE];
  winda_put16(field, static_cast<uint16_t>(value));
  winda_put16(field + 2, static_cast<uint16_t>(kind));
  winda_put16(field + 4, static_cast<uint16_t>(winda_to16(rect.left)));
  winda_put16(field + 6, static_cast<uint16_t>(winda_to16(rect.top)));
  const uint16_t tag = static_cast<uint16_t>(save->count + 1);
  if (fg_put_block(ndworld_key(save->world, save->number), tag, field, sizeof field) != 0) {
    save->failed = true;
    return 0;
  }
  if (save->count == 0) ndworld_set_slot(save->world, WINDA_LAYOUT_SLOT, save->number);
  save->count = tag;
  return 1;
}

}  // namespace

void winda_set_openers(const WindaOpeners* openers) {
  PINVARIANT(!openers || (openers->display_editor && openers->modeless_dialog && openers->map_window),
             "the openers are installed whole");
  g_winda_openers = openers ? *openers : kWindaNoOpeners;
}
const WindaOpeners& winda_openers() { return g_winda_openers; }

WindowId wind_a_open(int32_t code, int32_t value, const PPoint* position) {
  return wind_a_open_window(code, value, position, 0);
}

WindowId wind_a_open_window(int32_t code, int32_t value, const PPoint* position, WindowId behind) {
  g_winda_last = {code, static_cast<NodeId>(value), position ? 1 : 0, position ? *position : PPoint{}, behind};
  const int32_t resolved = wind_a_resolve_kind(code, static_cast<NodeId>(value));
  if (resolved <= 0 || resolved > INT16_MAX) return 0;
  const auto kind = static_cast<int16_t>(resolved);
  WindowId window = wnd_find(kind, value);
  if (!window && value != 0) window = wnd_find(kind, 0);
  if (window) {
    wnd_bring_to_front(window);
    return window;
  }
  const auto icon = static_cast<NodeId>(value);
  if (kind == WND_KIND_MAP) return winda_open_map_window(icon, position, behind);
  if (kind == WND_KIND_PRESENTATION) {
    sim_show_window(behind);
    return sim_get_window();
  }
  if (kind == WND_KIND_DISPLAY) {
    // The display editor registers its toolbox window under the kind.
    if (!g_winda_openers.display_editor(icon)) return 0;
    return wnd_find(kind, value);
  }
  if (winda_is_palette(kind)) return 0;  // the toolbox palettes come with the toolbox
  if (kind == WND_KIND_VIDEO) {
    winda_prepare_video_dialog(icon);
    return g_winda_openers.modeless_dialog(kind, icon, nullptr, behind);
  }
  if (kind >= WND_KIND_FRAMEWORK_FIRST && kind <= WND_KIND_FRAMEWORK_LAST) {
    return g_winda_openers.modeless_dialog(kind, icon, position, behind);
  }
  return 0;
}

int32_t wind_a_kind_for_type(int32_t type, int32_t flag) {
  switch (type) {
    case NODE_DISPLAY: return WND_KIND_DISPLAY;
    case NODE_MOTION: return WINDA_CLASS_MOTION;
    case NODE_ERASE: return WINDA_KIND_ERASE;
    case NODE_INTERACTION: return flag ? WND_KIND_DISPLAY : WINDA_KIND_RESPONSE;
    case NODE_DECISION: return WINDA_KIND_DECISION;
    case NODE_MAP:
    case NODE_FRAMEWORK: return WND_KIND_MAP;
    case NODE_WAIT: return WINDA_KIND_WAIT;
    case NODE_CALC: return WINDA_KIND_CALCULATION;
    case NODE_MOVIE: return WINDA_KIND_MOVIE;
    case NODE_SOUND: return WINDA_KIND_SOUND;
    case NODE_VIDEO: return WINDA_KIND_VIDEO;
    case NODE_NAVIGATE: return WINDA_KIND_NAVIGATE;
    default: return 0;
  }
}

int32_t wind_a_kind_for_icon(NodeId icon, int32_t flag) { return wind_a_kind_for_type(node_get_type(icon), flag); }

int32_t wind_a_kind_class(int32_t kind) {
  if (kind >= kWindaMotionFirst && kind < kWindaMotionFirst + kWindaMotionTypes) return WINDA_CLASS_MOTION;
  const int32_t response_last = kWindaResponseFirst + kWindaResponseTypeLast - kWindaResponseTypeFirst;
  if (kind >= kWindaResponseFirst && kind <= response_last) return WINDA_CLASS_RESPONSE;
  if (kind >= kWindaEffectsPlain && kind <= kWindaEffectsInArea) return WINDA_CLASS_EFFECTS;
  return kind;
}

int32_t wind_a_resolve_kind(int32_t code, NodeId icon) {
  if (code != WINDA_CLASS_MOTION && code != WINDA_CLASS_RESPONSE && code != WINDA_CLASS_EFFECTS) return code;
  if (!node_is_valid(icon)) return 0;
  switch (code) {
    case WINDA_CLASS_MOTION: {
      const int16_t type = node_get_attr(icon, NODE_ATTR_POSITIONING);
      return type >= 0 && type < kWindaMotionTypes ? kWindaMotionFirst + type : 0;
    }
    case WINDA_CLASS_RESPONSE: {
      const int16_t type = node_get_attr(icon, NODE_ATTR_RESPONSE_TYPE);
      return type >= kWindaResponseTypeFirst && type <= kWindaResponseTypeLast
                 ? kWindaResponseFirst + type - kWindaResponseTypeFirst
                 : 0;
    }
    default: {
      const int16_t positioning = node_get_attr(icon, NODE_ATTR_POSITIONING);
      if (positioning == kWindaPositionOnPath) return kWindaEffectsOnPath;
      if (positioning == kWindaPositionInArea) return kWindaEffectsInArea;
      return kWindaEffectsPlain;
    }
  }
}

void wind_a_save_windows() {
  const int32_t world = winda_piece_world();
  if (!world) return;
  winda_delete_layout(world);
  WindaSave save{world, 0, 0, false};
  wnd_find_back_to_front(winda_save_window, &save);
  // A layout cut short by a full disk or store is not kept half-written.
  if (save.failed) winda_delete_layout(world);
}

void wind_a_reopen_windows(int32_t reopen, int32_t skip_presentation, WindowId behind) {
  const int32_t world = winda_piece_world();
  if (!world) return;
  const uint16_t number = ndworld_get_slot(world, WINDA_LAYOUT_SLOT);
  if (!number) return;
  const RecordKey key = ndworld_key(world, number);
  if (reopen && !ndworld_holds_record(world, number)) {
    uint16_t count = 0;
    while (count < UINT16_MAX && fg_get_size(key, static_cast<uint16_t>(count + 1)) != 0) ++count;
    for (uint16_t tag = count; tag >= 1; --tag) {
      if (fg_get_size(key, tag) != WINDA_LAYOUT_FIELD_SIZE) continue;
      uint8_t field[WINDA_LAYOUT_FIELD_SIZE];
      if (fg_get_block(key, tag, field, sizeof field) != sizeof field) continue;
      const uint16_t stored = winda_get16(field);
      const auto kind = static_cast<int16_t>(winda_get16(field + 2));
      const PPoint position{static_cast<int16_t>(winda_get16(field + 4)), static_cast<int16_t>(winda_get16(field + 6))};
      if (kind < 1 || kind > kWindaLayoutKindLast) continue;
      int32_t value = stored;
      if (kind == WND_KIND_MAP || kind == WND_KIND_CALCULATION) {
        const NodeId icon = ndworld_node(world, stored);
        if (!node_is_valid(icon)) continue;
        const int32_t type = node_get_type(icon);
        if (kind == WND_KIND_MAP && type != NODE_MAP && type != NODE_FRAMEWORK) continue;
        value = static_cast<int32_t>(icon);
      } else if (kind == WND_KIND_PRESENTATION) {
        if (skip_presentation) continue;
      } else if (kind != WND_KIND_VARIABLES && kind != WND_KIND_FUNCTIONS) {
        continue;  // no other kind is ever saved
      }
      if (WindowId opened = wind_a_open_window(kind, value, &position, behind)) behind = opened;
    }
  }
  winda_delete_layout(world);
}

WindARequest wind_a_last_request() { return g_winda_last; }
