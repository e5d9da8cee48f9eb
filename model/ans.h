// Response icons: icons attached to an Interaction (its responses) or to a
// Decision (its paths). What makes an icon a response is its response type,
// its response area and its response properties (conditions, trigger
// lists, object lists); this module keeps them consistent when an icon is
// attached, given another type, copied or stripped.
//
// Response properties, in copy order: 1011, 3011, 1009, 3009, 1010, 3010,
// 1008, 3008, 10, 1035, 3035, 1040, 3040, 1041, 3041, 1042, 3042, 1043,
// 3043, 30, 39. A change of type clears the same list without 1008, 3008
// and 10.
//
// Invariant: whenever response properties come or go, the icon's
// back-pointers follow (model/bkptr.h), so no list names a reference the
// icon no longer holds.
#pragma once

#include <cstdint>

#include "core/ndworld.h"

// The settings block kept while a response type changes: erase option,
// branching, status, perpetual, byte 11 bits 7, 6 and 5, the cursor (each
// i16), then the 8 rectangle bytes.
constexpr int32_t ANS_SETTINGS_SIZE = 24;

// True when the interaction has attached icons and every one is perpetual.
bool ans_all_perpetual(NodeId interaction);
// True when the icon's type fits its place: above 1 under an Interaction,
// exactly 1 elsewhere.
bool ans_has_response_type(NodeId id);
// For an icon just attached: 1 when settings were copied from the
// neighbour (may be 0) or already fit; 0 when defaults were given or the
// parent is a Framework.
int32_t ans_attach_response(NodeId id, NodeId neighbour);
// Copies the response type, the erase option and the options the new type
// has (under an Interaction), or the pause (under a Decision).
void ans_copy_response_settings(NodeId from, NodeId to);
// Copies the settings, the rectangle and the response properties, then
// updates to's back-pointers. 1 on success, 0 at the first failure.
int32_t ans_copy_response(NodeId from, NodeId to);
// Strips an icon leaving a response position: its response properties
// (property 10 only with all), its custom cursor, then response type 1. 1
// on success.
int32_t ans_clear_response(NodeId id, int32_t all);
// Sets a response type with its defaults, clearing what the type forbids.
void ans_set_response_type(NodeId id, int32_t type);
void ans_save_settings(NodeId id, uint8_t* block);
void ans_restore_settings(NodeId id, const uint8_t* block);
// Deletes each property of a 0-terminated list; 1, or 0 at the first
// failing delete.
int32_t ans_delete_props(NodeId id, const uint16_t* tags);
