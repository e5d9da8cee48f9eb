// Building and driving interactions in the engine's tests: a running
// piece (the engine harness) whose interactions and responses the test
// adds with the piece builder, and the judging of events made by hand.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/rmfmt.h"
#include "engine/exanswer.h"
#include "graphics/button.h"
#include "engine/exexec.h"
#include "engine/exjudge.h"
#include "engine/exkernel.h"
#include "graphics/rect.h"
#include "model/node.h"
#include "tests/engine/harness.h"

namespace interactiontest {

// A built-in button style that toggles its checked state when clicked; -1
// when none does.
inline int32_t auto_check_style() {
  for (int32_t n = 0; n < BUTTON_BUILTIN_COUNT; ++n) {
    const ButtonStyleId id = button_make_id(1, n);
    const ButtonStyle* style = button_lock_style(id);
    if (!style) continue;
    const bool toggles = button_is_auto_check(style);
    button_unlock_style(id, const_cast<ButtonStyle*>(style), 0);
    if (toggles) return n;
  }
  return -1;
}

class InteractionHarness : public harness::EngineHarness {
 protected:
  NodeId ask(NodeId parent, const char* title) {
    const NodeId icon = piecebld_add(parent, NODE_INTERACTION, title);
    EXPECT_NE(icon, 0u) << title;
    return icon;
  }
  NodeId respond(NodeId interaction, const char* title, int32_t type, int32_t branch = EXANSWER_TRY_AGAIN) {
    const NodeId response = piecebld_attach(interaction, NODE_MAP, title, type);
    EXPECT_NE(response, 0u) << title << ": " << piecebld_last_error();
    EXPECT_TRUE(piecebld_set_option(response, NODE_ATTR_BRANCHING, branch)) << title;
    return response;
  }
  void perpetual(NodeId response) { ASSERT_TRUE(piecebld_set_option(response, NODE_ATTR_PERPETUAL, 1)); }
  void area(NodeId response, const Rect& rect) { node_set_response_rect(response, &rect); }
  void expression(NodeId icon, uint16_t property, const char* source) {
    ASSERT_TRUE(piecebld_set_expression(icon, property, source, 0)) << source << ": " << piecebld_last_error();
  }
  // An object list property: (icon index, role) pairs.
  void objects(NodeId response, uint16_t property, const std::vector<std::pair<NodeId, int16_t>>& list) {
    std::vector<uint8_t> bytes(4 * list.size());
    for (size_t n = 0; n < list.size(); ++n) {
      rmfmt_put16(bytes.data() + 4 * n, static_cast<uint16_t>(ndworld_node_index(list[n].first)));
      rmfmt_put16(bytes.data() + 4 * n + 2, static_cast<uint16_t>(list[n].second));
    }
    ASSERT_EQ(ndgroup_set_prop(response, property, bytes.data(), static_cast<uint32_t>(bytes.size())), ERR_NONE);
  }
  NodeId wait_for_click(NodeId parent, const char* title) {
    const NodeId icon = piecebld_add(parent, NODE_WAIT, title);
    EXPECT_NE(icon, 0u);
    EXPECT_TRUE(piecebld_set_option(icon, NODE_ATTR_WAIT_FOR_CLICK, 1));
    return icon;
  }
  NodeId find(const char* title) { return piecebld_find(1, title); }
  // Graphics of one rectangle for a Display or Interaction icon.
  static void draw_rect(NodeId icon, const Rect& rect) {
    PiecebldGraphics g{};
    EXPECT_TRUE(piecebld_graphics_begin(&g, icon));
    EXPECT_TRUE(piecebld_rect(&g, rect));
    EXPECT_TRUE(piecebld_graphics_end(&g));
  }
  // A shown display with a rectangle, for responses that watch objects.
  NodeId picture(const char* title, const Rect& rect) {
    const NodeId icon = piecebld_add(root_, NODE_DISPLAY, title);
    draw_rect(icon, rect);
    return icon;
  }
  void play_and_wait_at(const char* title) {
    play();
    start();
    run_until_idle();
    ASSERT_EQ(exkernel_current_icon(), find(title));
    ASSERT_EQ(exkernel_state(), EXKERNEL_WAITING);
  }

  static ResponseEvent click(int32_t x, int32_t y) {
    ResponseEvent e;
    e.kind = EXJUDGE_EVENT_CLICK;
    e.x = x;
    e.y = y;
    return e;
  }
  static ResponseEvent typed() {
    ResponseEvent e;
    e.kind = EXJUDGE_EVENT_TEXT;
    return e;
  }
  static NodeId judged(const ResponseEvent& event) {
    ExjudgeResult result;
    return exjudge_judge_event(event, &result) ? result.response : 0;
  }
  static NodeId judged_in(NodeId interaction, const ResponseEvent& event) {
    ExjudgeResult result;
    return exjudge_judge_in(interaction, event, &result) ? result.response : 0;
  }
};

}  // namespace interactiontest
