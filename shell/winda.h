// Opening the authoring windows that edit icons.
//
// The icon editors and dialogs are not built yet. Opening a kind activates
// its window when one is registered for the icon; otherwise the request is
// only recorded (the last one is kept), to be carried out once the editors
// exist.
#pragma once

#include <cstdint>

#include "piece/hooks.h"  // WINDA_KIND_RESPONSE_TYPE

using NodeId = uint32_t;

// Window kinds of the icon editors and dialogs opened for an icon.
constexpr int32_t WINDA_KIND_ICON_PROPERTIES = -2;
constexpr int32_t WINDA_KIND_RESPONSE = 104;
constexpr int32_t WINDA_KIND_DECISION = 105;
constexpr int32_t WINDA_KIND_WAIT = 106;
constexpr int32_t WINDA_KIND_CALCULATION = 107;
constexpr int32_t WINDA_KIND_ICON_OPTIONS = 123;
// WINDA_KIND_RESPONSE_TYPE (131, the Response Type dialog of a response) is
// in piece/hooks.h.

// The authoring window kind that edits an icon of the type: a map window
// for a Map icon, display editing for a Display or Interaction icon; 0 for
// the types whose editor does not exist yet.
int32_t wind_a_kind_for_icon(int32_t type);

struct WindARequest {
  int32_t kind;
  NodeId icon;
  int32_t position;
};

// Opens or activates the window of the kind for the icon: 1 when a
// registered window was brought to the front, 0 when the request was only
// recorded.
int32_t wind_a_open(int32_t kind, NodeId icon, int32_t position);
// The last request made; all zero when none.
WindARequest wind_a_last_request();
