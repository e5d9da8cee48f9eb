// The text tool and the toolbox's clipboard in a display open for editing:
// where a click makes a text, typing and its undo units, modifier keys,
// finishing (an empty text goes, a new text is narrowed to its lines), text
// undo; Copy, Cut and Paste of objects with the paste position, of text
// from other programs and of pictures, damaged clipboard data, the formats
// made for other programs; a typed text copied, pasted, stored and opened
// again.
#include "flowline/tbtext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../core/alert_util.h"
#include "desk/clp.h"
#include "flowline/image.h"
#include "flowline/tbclp.h"
#include "graphics/dib.h"
#include "graphics/pigfmt.h"
#include "graphics/pigutl.h"
#include "platform/pbmp.h"
#include "platform/pclip.h"
#include "platform/pmodal.h"
#include "flowline/maptest_util.h"
#include "flowline/tbdo.h"
#include "flowline/tbtools.h"
#include "flowline/tbwind.h"
#include "graphics/dispobj.h"
#include "graphics/sim.h"
#include "graphics/tbobj.h"
#include "graphics/textobj.h"
#include "text/ed.h"
#include "text/edfield.h"
#include "text/edutil.h"

namespace {

class TextToolTest : public maptest::MapPieceTest {
 protected:
  void build(NodeId root) override {
    PiecebldGraphics g{};
    ASSERT_TRUE(piecebld_graphics_begin(&g, piecebld_add(root, NODE_DISPLAY, "Words")));
    ASSERT_TRUE(piecebld_rect(&g, Rect{10, 10, 60, 40}));
    ASSERT_TRUE(piecebld_rect(&g, Rect{100, 50, 150, 90}));
    ASSERT_TRUE(piecebld_graphics_end(&g));
  }
  void SetUp() override {
    maptest::MapPieceTest::SetUp();
    ASSERT_EQ(image_open_display(icon("Words")), 1);
    width_ = dispobj_get_presentation_area().right - dispobj_get_presentation_area().left;
  }
  void TearDown() override {
    pclip_reset();
    pmodal_script_clear();
    tbtools_reset();
    image_end_editing();
    maptest::MapPieceTest::TearDown();
  }
  static int32_t mouse(int32_t message, int32_t x, int32_t y) {
    ToolEvent event{};
    event.x = event.raw_x = x;
    event.y = event.raw_y = y;
    return tbwind_dispatch_event(sim_get_window(), &event, message);
  }
  static void click(int32_t x, int32_t y) {
    mouse(TOOL_MOVE, x, y);
    mouse(TOOL_PRESS, x, y);
    mouse(TOOL_RELEASE, x, y);
  }
  static int32_t type(const char* text) {
    int32_t handled = 0;
    for (const char* c = text; *c; ++c) {
      ToolEvent event{};
      event.argument = static_cast<uint8_t>(*c);
      handled += tbwind_dispatch_event(tbwind_get_window(), &event, TOOL_CHAR);
    }
    return handled;
  }
  static std::string text_of(int32_t id) {
    std::string out;
    DisplayList* list = tbwind_object_list();
    if (!list || !dmlist_lock(list)) return out;
    if (uint8_t* m = dmlist_find_top_level(list, id)) {
      const MemHandle editor = textobj_data(dispobj_of(m))->editor;
      char buffer[256] = {};
      if (editor) edutil_get_text_range(editor, 0, edutil_get_text_length(editor), buffer, sizeof buffer);
      out = buffer;
    }
    dmlist_unlock(list);
    return out;
  }
  static Rect bounds(int32_t id) {
    Rect r{};
    DisplayList* list = tbwind_object_list();
    if (!list || !dmlist_lock(list)) return r;
    if (uint8_t* m = dmlist_find_top_level(list, id)) r = dispobj_of(m)->bounds;
    dmlist_unlock(list);
    return r;
  }
  static bool shown(int32_t id) {
    DisplayList* list = tbwind_object_list();
    if (!list || !dmlist_lock(list)) return false;
    uint8_t* m = dmlist_find_top_level(list, id);
    const bool on = m && (dispobj_of(m)->flags & DISPOBJ_SHOWN) && !(dispobj_of(m)->flags & DISPOBJ_ERASED);
    dmlist_unlock(list);
    return on;
  }
  // The shown text objects' ids, bottom first.
  static std::vector<int32_t> texts() {
    std::vector<int32_t> out;
    DisplayList* list = tbwind_object_list();
    if (!list || !dmlist_lock(list)) return out;
    for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
      const DisplayObject* o = dispobj_of(m);
      if ((o->flags & DISPOBJ_SHOWN) && !(o->flags & DISPOBJ_ERASED) && dispobj_has_proc(o, tbtext_text_object_proc)) {
        out.push_back(o->id);
      }
    }
    dmlist_unlock(list);
    return out;
  }
  // The shown objects' bounds, bottom first.
  static std::vector<Rect> all_bounds() {
    std::vector<Rect> out;
    DisplayList* list = tbwind_object_list();
    if (!list || !dmlist_lock(list)) return out;
    for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
      const DisplayObject* o = dispobj_of(m);
      if ((o->flags & DISPOBJ_SHOWN) && !(o->flags & DISPOBJ_ERASED)) out.push_back(o->bounds);
    }
    dmlist_unlock(list);
    return out;
  }
  static size_t text_records() {
    size_t n = 0;
    for (const TbdoUndoRecord& r : tbdo_undo_records()) n += r.kind == 4 ? 1 : 0;
    return n;
  }
  int32_t width_ = 0;
};

TEST_F(TextToolTest, AClickMakesATextWhereTheRightEdgeAllows) {
  struct Case {
    int32_t x, y;
    int32_t left, top, right;
  };
  const Case cases[] = {{100, 50, 95, 42, width_ - 36}, {width_ - 40, 80, width_ - 45, 72, width_ + 5}};
  for (const Case& c : cases) {
    ASSERT_EQ(tbtools_select_tool(TBTOOLS_TEXT), 1);
    mouse(TOOL_MOVE, c.x, c.y);
    mouse(TOOL_PRESS, c.x, c.y);
    const int32_t id = tbtext_get_edited_text();
    ASSERT_NE(id, 0) << c.x;
    const Rect r = bounds(id);
    EXPECT_EQ(r.left, c.left) << c.x;
    EXPECT_EQ(r.top, c.top) << c.x;
    EXPECT_EQ(r.right, c.right) << c.x;
    EXPECT_EQ(ed_is_text_tool_editor(tbtext_get_edited_editor()), 1);
    mouse(TOOL_RELEASE, c.x, c.y);
    // Finishing an empty text erases it.
    ASSERT_EQ(tbtools_select_tool(TBTOOLS_POINTER), 1);
    EXPECT_EQ(tbtext_get_edited_text(), 0);
    EXPECT_FALSE(shown(id)) << c.x;
    EXPECT_EQ(ed_is_text_tool_editor(0), 0);
  }
  // Undo of a new empty text removes it; Undo again makes it at the press.
  ASSERT_EQ(tbtools_select_tool(TBTOOLS_TEXT), 1);
  click(150, 120);
  const int32_t first = tbtext_get_edited_text();
  ASSERT_NE(first, 0);
  tbdo_undo();
  EXPECT_EQ(tbtext_get_edited_text(), 0);
  EXPECT_FALSE(shown(first));
  tbdo_undo();
  const int32_t again = tbtext_get_edited_text();
  ASSERT_NE(again, 0);
  EXPECT_EQ(bounds(again).left, 145);
  EXPECT_EQ(bounds(again).top, 112);
}

TEST_F(TextToolTest, TypingUndoUnitsModifiersAndNarrowing) {
  ASSERT_EQ(tbtools_select_tool(TBTOOLS_TEXT), 1);
  click(100, 100);
  const int32_t id = tbtext_get_edited_text();
  ASSERT_NE(id, 0);
  EXPECT_EQ(type("Hello there"), 11);
  EXPECT_EQ(text_of(id), "Hello there");
  EXPECT_EQ(text_records(), 1u) << "the first key records the text";
  const int32_t steps = tbdo_undo_steps();
  // A click elsewhere in the same text and more typing: the same unit.
  click(101, 100);
  type("x");
  EXPECT_EQ(tbdo_undo_steps(), steps);
  // A selected word typed over is a new unit.
  tbtext_select_text(id, 0, 5);
  type("Howdy");
  EXPECT_EQ(tbdo_undo_steps(), steps + 1);
  EXPECT_EQ(text_of(id).substr(0, 5), "Howdy");
  // Modifier keys alone are refused and change nothing.
  for (int32_t code : {0x10010, 0x10011, 0x10012, 0x10014, 0x10090, 0x110010}) {
    ToolEvent event{};
    event.argument = code;
    EXPECT_EQ(tbtext_tool(&event, TOOL_KEY), 0) << std::hex << code;
  }
  const std::string typed = text_of(id);
  // Finishing narrows the new text to its widest line plus 20.
  const MemHandle editor = tbtext_get_edited_editor();
  ASSERT_EQ(tbtools_select_tool(TBTOOLS_POINTER), 1);
  EXPECT_EQ(tbtext_get_edited_text(), 0);
  EXPECT_EQ(bounds(id).right, ed_widest_line(editor) + 20);
  EXPECT_TRUE(shown(id));
  // Undo of the step the finish left is gone: the log was cleared.
  EXPECT_TRUE(tbdo_undo_records().empty());
  // Stored with the display, closed and opened again.
  ASSERT_EQ(image_close_display(), 1);
  save_close_reopen();
  ASSERT_EQ(image_open_display(icon("Words")), 1);
  const std::vector<int32_t> now = texts();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(text_of(now[0]), typed);
}

// What the author types reaches the text through the window that has the
// keyboard: the text tool gives it to the toolbox window, which passes
// characters and control keys on to the tools.
TEST_F(TextToolTest, KeysTypedIntoTheToolboxWindowReachTheText) {
  ASSERT_EQ(tbtools_select_tool(TBTOOLS_TEXT), 1);
  click(100, 100);
  const int32_t id = tbtext_get_edited_text();
  ASSERT_NE(id, 0);
  const WindowId toolbox = tbwind_get_window();
  ASSERT_NE(toolbox, 0u);
  EXPECT_EQ(pwin_get_focus(), toolbox);
  for (char c : std::string("Hi!")) pwin_send(toolbox, MSG_CHAR, static_cast<uint8_t>(c), 1);
  EXPECT_EQ(text_of(id), "Hi!");
  pwin_send(toolbox, MSG_KEYDOWN, VK_BACK, 1);
  EXPECT_EQ(text_of(id), "Hi");
}

TEST_F(TextToolTest, TextUndoRestoresTheTextAndItsInverse) {
  ASSERT_EQ(tbtools_select_tool(TBTOOLS_TEXT), 1);
  click(120, 60);
  const int32_t id = tbtext_get_edited_text();
  type("one");
  tbdo_end_step(0);
  tbtext_select_text(id, 0, 3);
  type("two");
  EXPECT_EQ(text_of(id), "two");
  tbdo_undo();
  EXPECT_EQ(text_of(id), "one");
  EXPECT_EQ(tbtext_get_edited_text(), id);
  tbdo_undo();
  EXPECT_EQ(text_of(id), "two");
}

// The template of alerts.
constexpr int32_t kTbtextAlertTemplate = 229;

bool tbtext_same(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

Rect tbtext_moved(Rect r, int32_t d) { return Rect{r.left + d, r.top + d, r.right + d, r.bottom + d}; }

TEST_F(TextToolTest, CopyAndPasteObjectsAtThePastePosition) {
  const std::vector<Rect> originals = all_bounds();
  ASSERT_EQ(originals.size(), 2u);
  tbdo_select_everything();
  ASSERT_EQ(tbclp_copy(0), 1);
  // The private data: tags, and the union of the objects' true bounds.
  ASSERT_TRUE(pclip_open(0));
  const uint32_t pim = pclip_get_data(clp_display_list_format());
  ASSERT_NE(pim, 0u);
  const auto* header = static_cast<const uint8_t*>(pmem_lock(pim));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header + PIGHDR_TAG)), "PIG");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header + PIGHDR_PLATFORM)), "WIN");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header + PIGHDR_VERSION)), "001");
  pmem_unlock(pim);
  Rect frame{}, bounds{};
  pigutl_get_frame_rect(pim, 1, &frame);
  pigutl_get_bounds(pim, 1, &bounds);
  EXPECT_TRUE(tbtext_same(frame, bounds));
  EXPECT_EQ(frame.left, 10);
  EXPECT_EQ(frame.top, 10);
  for (uint32_t f : {PCLIP_DIB, PCLIP_BITMAP, PCLIP_METAFILEPICT, PCLIP_PALETTE}) EXPECT_TRUE(pclip_has_format(f)) << f;
  pclip_close();
  // The first paste lands over the originals, the second 16 right and down.
  tbclp_paste(0);
  tbclp_paste(0);
  const std::vector<Rect> now = all_bounds();
  ASSERT_EQ(now.size(), 6u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(tbtext_same(now[2 + i], originals[i])) << i;
    EXPECT_TRUE(tbtext_same(now[4 + i], tbtext_moved(originals[i], 16))) << i;
  }
  // Undo takes the second paste back.
  tbdo_undo();
  EXPECT_EQ(all_bounds().size(), 4u);
  // Cut unsets the position: pasted where the objects were.
  tbdo_select_everything();
  tbclp_cut();
  EXPECT_TRUE(all_bounds().empty());
  tbclp_paste(0);
  const std::vector<Rect> back = all_bounds();
  ASSERT_EQ(back.size(), 4u);
  EXPECT_TRUE(tbtext_same(back[0], originals[0]));
  // A pointer press, then Paste: centred on the press.
  ASSERT_EQ(tbtools_select_tool(TBTOOLS_POINTER), 1);
  click(300, 200);
  tbclp_paste(0);
  const std::vector<Rect> centred = all_bounds();
  ASSERT_EQ(centred.size(), 8u);
  Rect all = centred[4];
  for (size_t i = 5; i < 8; ++i) {
    all.left = std::min(all.left, centred[i].left);
    all.top = std::min(all.top, centred[i].top);
    all.right = std::max(all.right, centred[i].right);
    all.bottom = std::max(all.bottom, centred[i].bottom);
  }
  EXPECT_NEAR((all.left + all.right) / 2, 300, 1);
  EXPECT_NEAR((all.top + all.bottom) / 2, 200, 1);
  // Closing the piece makes the formats for other programs first.
  tbclp_render_all();
  tbclp_free_render_copy();
  ASSERT_TRUE(pclip_open(0));
  for (uint32_t f : {PCLIP_DIB, PCLIP_BITMAP, PCLIP_METAFILEPICT}) EXPECT_NE(pclip_get_data(f), 0u) << f;
  pclip_close();
}

TEST_F(TextToolTest, DamagedClipboardDataPastesNothing) {
  struct Case {
    const char* what;
    int32_t size_field;
    size_t block;
  };
  for (const Case& c : {Case{"size past the block", 4000, 60}, Case{"short block", 42, 20}}) {
    std::vector<uint8_t> bytes(c.block, 0);
    if (c.block >= PIG_HEADER_SIZE) {
      pigfmt_put_header_tags(bytes.data());
      pigfmt_put32(bytes.data() + PIGHDR_COUNT, 2);
      pigfmt_put32(bytes.data() + PIGHDR_SIZE, c.size_field);
    }
    const MemHandle block = pmem_alloc(bytes.size(), PMEM_MOVABLE);
    std::memcpy(pmem_lock(block), bytes.data(), bytes.size());
    pmem_unlock(block);
    ASSERT_TRUE(pclip_open(0));
    pclip_empty();
    ASSERT_TRUE(pclip_set_data(clp_display_list_format(), block));
    pclip_close();
    pmodal_script_answer(kTbtextAlertTemplate, 1);
    tbclp_paste(0);
    EXPECT_EQ(all_bounds().size(), 2u) << c.what;
    EXPECT_TRUE(tbdo_undo_records().empty()) << c.what;
  }
  // A packed bitmap whose colour table runs past its block.
  std::vector<uint8_t> dib(48, 0);
  const uint32_t header_size = 40, colours = 256;
  const int32_t w = 1, h = 1;
  const uint16_t planes = 1, bits = 8;
  std::memcpy(dib.data(), &header_size, 4);
  std::memcpy(dib.data() + 4, &w, 4);
  std::memcpy(dib.data() + 8, &h, 4);
  std::memcpy(dib.data() + 12, &planes, 2);
  std::memcpy(dib.data() + 14, &bits, 2);
  std::memcpy(dib.data() + 32, &colours, 4);
  const MemHandle block = pmem_alloc(dib.size(), PMEM_MOVABLE);
  std::memcpy(pmem_lock(block), dib.data(), dib.size());
  pmem_unlock(block);
  ASSERT_TRUE(pclip_open(0));
  pclip_empty();
  ASSERT_TRUE(pclip_set_data(PCLIP_DIB, block));
  pclip_close();
  pmodal_script_answer(kTbtextAlertTemplate, 1);
  tbclp_paste(0);
  EXPECT_EQ(alerttest::last_alert_text(), "There is not enough memory to complete the operation.");
  EXPECT_EQ(all_bounds().size(), 2u);
}

TEST_F(TextToolTest, TextAndPicturesOfOtherPrograms) {
  ASSERT_EQ(clp_put_text("Pasted words"), 1);
  ASSERT_EQ(tbtools_select_tool(TBTOOLS_RECTANGLE), 1);
  tbclp_paste(0);
  EXPECT_EQ(tbtools_current_tool(), TBTOOLS_RECTANGLE);
  EXPECT_EQ(tbtext_get_edited_text(), 0);
  const std::vector<int32_t> pasted = texts();
  ASSERT_EQ(pasted.size(), 1u);
  EXPECT_EQ(text_of(pasted[0]), "Pasted words");
  const Rect r = bounds(pasted[0]);
  EXPECT_LT(r.right - r.left, 200) << "sized to its text";
  // A bitmap alone goes through the packed-bitmap importer.
  const GdiId bitmap = pbmp_create(20, 10, 32);
  ASSERT_NE(bitmap, 0u);
  ASSERT_TRUE(pclip_open(0));
  pclip_empty();
  ASSERT_TRUE(pclip_set_data(PCLIP_BITMAP, bitmap));
  pclip_close();
  const size_t before = all_bounds().size();
  tbclp_paste(0);
  const std::vector<Rect> now = all_bounds();
  ASSERT_EQ(now.size(), before + 1) << alerttest::last_alert_text();
  EXPECT_EQ(now.back().right - now.back().left, 20);
  EXPECT_EQ(now.back().bottom - now.back().top, 10);
}

// End to end: a text typed, copied, pasted, the display closed, the piece
// saved and opened again with both texts.
TEST_F(TextToolTest, ATypedTextCopiedAndPastedIsStored) {
  ASSERT_EQ(tbtools_select_tool(TBTOOLS_TEXT), 1);
  click(200, 150);
  type("Copy me");
  ASSERT_EQ(tbtools_select_tool(TBTOOLS_POINTER), 1);
  const std::vector<int32_t> one = texts();
  ASSERT_EQ(one.size(), 1u);
  tbdo_deselect_all();
  DisplayList* list = tbwind_object_list();
  ASSERT_NE(dmlist_lock(list), nullptr);
  tbdo_select_object(dmlist_find_top_level(list, one[0]), 1);
  dmlist_unlock(list);
  ASSERT_EQ(tbclp_copy(0), 1);
  tbclp_paste(0);
  tbclp_paste(0);
  ASSERT_EQ(texts().size(), 3u);
  ASSERT_EQ(image_close_display(), 1);
  save_close_reopen();
  ASSERT_EQ(image_open_display(icon("Words")), 1);
  const std::vector<int32_t> now = texts();
  ASSERT_EQ(now.size(), 3u);
  for (int32_t id : now) EXPECT_EQ(text_of(id), "Copy me");
}

}  // namespace
