// Judging of input events against an interaction's responses, and the
// event an interaction saved for later judging.
//
// Judging is not built yet: no interaction keeps a saved event, so setting
// or removing one keeps nothing.
#pragma once

#include <cstdint>

using NodeId = uint32_t;
struct ResponseEvent;

// Saves the event for the interaction (null removes it).
void exjudge_set_saved_event(NodeId interaction, const ResponseEvent* event);
