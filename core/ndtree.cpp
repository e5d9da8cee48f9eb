// The icon tree's service: no tree until the model installs its own.
#include "core/ndtree.h"

namespace {

// Lets the core ask about icons without depending on the icon tree: the free functions at the end
// pass their calls through the function pointers in g_ndtree. These pointers start as defaults
// that answer as if there were no icons. Installing replaces them, and a reset brings the defaults
// back.
int32_t ndtree_no_type(NodeId) { return 0; }
ErrorCode ndtree_sound(NodeId) { return 0; }
int32_t ndtree_no_room(int32_t, int32_t) { return 0; }
NodeId ndtree_no_node(int32_t, int32_t, const char*, uint32_t) { return 0; }
int16_t ndtree_no_attr(NodeId, uint32_t) { return 0; }
void ndtree_ignore_attr(NodeId, uint32_t, int16_t) {}

constexpr IconTreeService kNdtreeDefaults{ndtree_no_type, ndtree_sound,   ndtree_no_room,
                                          ndtree_no_node, ndtree_no_attr, ndtree_ignore_attr};
IconTreeService g_ndtree = kNdtreeDefaults;

template <typename Fn>
void ndtree_take(Fn& slot, Fn given, Fn fallback) {
  slot = given ? given : fallback;
}

}  // namespace

void ndtree_install(const IconTreeService& s) {
  const IconTreeService& d = kNdtreeDefaults;
  // Entries are chosen one by one: a null pointer takes the default, not the function installed
  // before. g_ndtree therefore holds no null entry, and the calls below need no check.
  ndtree_take(g_ndtree.get_type, s.get_type, d.get_type);
  ndtree_take(g_ndtree.check_subtree, s.check_subtree, d.check_subtree);
  ndtree_take(g_ndtree.grow, s.grow, d.grow);
  ndtree_take(g_ndtree.create, s.create, d.create);
  ndtree_take(g_ndtree.get_attr, s.get_attr, d.get_attr);
  ndtree_take(g_ndtree.set_attr, s.set_attr, d.set_attr);
}

void ndtree_reset() { g_ndtree = kNdtreeDefaults; }

// Refers to the live service, so a later install or reset shows through it; a caller who wants to
// restore the present state must copy it.
const IconTreeService& ndtree_service() { return g_ndtree; }

int32_t ndtree_get_type(NodeId id) { return g_ndtree.get_type(id); }
ErrorCode ndtree_check_subtree(NodeId node) { return g_ndtree.check_subtree(node); }
int32_t ndtree_grow(int32_t world, int32_t count) { return g_ndtree.grow(world, count); }
NodeId ndtree_create(int32_t world, int32_t type, const char* title, uint32_t slot) {
  return g_ndtree.create(world, type, title, slot);
}
int16_t ndtree_get_attr(NodeId id, uint32_t attr) { return g_ndtree.get_attr(id, attr); }
void ndtree_set_attr(NodeId id, uint32_t attr, int16_t value) { g_ndtree.set_attr(id, attr, value); }
