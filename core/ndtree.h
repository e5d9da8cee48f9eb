// The icon tree as the world code and the library links ask it: an icon's
// type and settings, whether a subtree is sound, room and the three roots of
// a new world. The icon tree (model/node) owns it and installs the service
// whole at start-up (node_install_tree_service in model/node.cpp, called by
// the shell's fill of the core floor); until then there is no tree: every
// node is free (type 0), every setting 0, nothing can be made.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "core/ndworld.h"

struct IconTreeService {
  // The icon type of a node; 0 (NODE_FREE) when none.
  int32_t (*get_type)(NodeId id);
  // 0 when a node's subtree is sound, 5000 when damaged.
  ErrorCode (*check_subtree)(NodeId node);
  // Room for count indices in a new world; 1 or 0.
  int32_t (*grow)(int32_t world, int32_t count);
  // Creates a node of a type at a slot; the node or 0.
  NodeId (*create)(int32_t world, int32_t type, const char* title, uint32_t slot);
  // A node's setting by attribute id (AttrId).
  int16_t (*get_attr)(NodeId id, uint32_t attr);
  // Sets a node's setting by attribute id.
  void (*set_attr)(NodeId id, uint32_t attr, int16_t value);
};

// Puts the service in place (copied; a null entry keeps its default).
void ndtree_install(const IconTreeService& service);
// Goes back to the defaults.
void ndtree_reset();
// The service in place (tests copy it, change an entry and install the copy).
const IconTreeService& ndtree_service();

int32_t ndtree_get_type(NodeId id);
ErrorCode ndtree_check_subtree(NodeId node);
int32_t ndtree_grow(int32_t world, int32_t count);
NodeId ndtree_create(int32_t world, int32_t type, const char* title, uint32_t slot);
int16_t ndtree_get_attr(NodeId id, uint32_t attr);
void ndtree_set_attr(NodeId id, uint32_t attr, int16_t value);
