// Grouping and ungrouping the toolbox's selected objects, and the replays
// of their undo records (kinds 5 and 6 of the toolbox undo log, tbdo.h).
//
// Ownership: a source object's blocks (vertices, images, editors) move to
// its copy, and the object left behind gets the plain procedure, so that
// purging it frees nothing; a group's nested list is freed without its
// members' blocks once copies own them.
#pragma once

#include <cstdint>

// Group: the selected shown objects become one group, inserted in front of
// the topmost of them; the sources are hidden.
void tbgroup_group();
// Ungroup: every selected shown group is replaced by copies of its members,
// all or none: when room cannot be found nothing changes and the alert is
// shown.
void tbgroup_ungroup();
// Replay of kind 6 (a slot, then the ids): the objects grouped again.
void tbgroup_regroup(const uint8_t* data, uint16_t length);
// Replay of kind 5 (group id, source ids): the sources get the group's
// members back and the group goes.
void tbgroup_undo_group(const uint8_t* data, uint16_t length);
