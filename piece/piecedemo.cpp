// The demo piece; see piecedemo.h.
#include "piece/piecedemo.h"

#include "core/noderec.h"
#include "engine/exanswer.h"
#include "graphics/rect.h"
#include "model/node.h"
#include "piece/piecebld.h"

namespace {

// The builder's world for the demo while it is made.
constexpr int32_t kPiecedemoWorld = 2;
// A response's erase option: its displays are never erased automatically.
constexpr int32_t kPiecedemoDontErase = 3;
// A Display's option that erases what shows before it draws.

bool piecedemo_display(NodeId parent, const char* title, const char* text, bool picture) {
  const NodeId icon = piecebld_add(parent, NODE_DISPLAY, title);
  if (!icon) return false;
  PiecebldGraphics graphics{};
  if (!piecebld_graphics_begin(&graphics, icon)) return false;
  bool drawn = piecebld_text(&graphics, Rect{40, 40, 472, 80}, text);
  if (picture) {
    drawn = drawn && piecebld_rect(&graphics, Rect{40, 120, 240, 260}) &&
            piecebld_oval(&graphics, Rect{280, 120, 480, 260}) && piecebld_line(&graphics, 40, 280, 472, 280);
  }
  return piecebld_graphics_end(&graphics) && drawn;
}

bool piecedemo_fill(NodeId root) {
  if (!piecedemo_display(root, "Welcome", "Welcome to Korvana", true)) return false;
  const NodeId choose = piecebld_add(root, NODE_INTERACTION, "Choose");
  if (!choose) return false;
  const NodeId next = piecebld_attach(choose, NODE_MAP, "Next", EXANSWER_PUSH_BUTTON);
  if (!next || !piecebld_set_option(next, NODE_ATTR_BRANCHING, EXANSWER_EXIT)) return false;
  // The second display stays when the interaction is left, so the piece
  // ends showing where the button led.
  if (!piecebld_set_option(next, NODE_ATTR_ERASE, kPiecedemoDontErase)) return false;
  const Rect button{PIECEDEMO_BUTTON_LEFT, PIECEDEMO_BUTTON_TOP, PIECEDEMO_BUTTON_RIGHT, PIECEDEMO_BUTTON_BOTTOM};
  node_set_response_rect(next, &button);
  if (!piecedemo_display(next, "Well done", "Well done: the button took you here", false)) return false;
  return piecebld_set_option(piecebld_find(kPiecedemoWorld, "Well done"), NODE_ATTR_ERASE_PREVIOUS, 1);
}

}  // namespace

bool piecedemo_build(const char* host_path) {
  if (!piecebld_create(kPiecedemoWorld, host_path)) return false;
  const bool filled = piecedemo_fill(piecebld_root(kPiecedemoWorld)) && piecebld_save(kPiecedemoWorld);
  return piecebld_close(kPiecedemoWorld) && filled;
}
