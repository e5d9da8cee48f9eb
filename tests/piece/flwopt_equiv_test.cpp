// A compacted piece is the same piece: it opens, walks and evaluates as the
// original, compared through the map from old to new icon numbers. The
// differences the writer makes on purpose are stated where they are
// checked: the navigate icons of text styles come out untitled, the lists
// under icons 2 and 3 come out in reverse, and the header slot of the
// variables' name hash is cleared. The back-pointer lists of a compacted
// piece are those a full rebuild of it makes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../model/reftest_util.h"
#include "../script/calctest_util.h"
#include "core/mem32.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "core/record.h"
#include "core/rmhnd.h"
#include "engine/exvar.h"
#include "graphics/txtstyle.h"
#include "model/bkptr.h"
#include "model/hyperlk.h"
#include "model/node.h"
#include "piece/flwopt.h"
#include "platform/pmem.h"
#include "script/ev_scan.h"
#include "script/eval.h"
#include "script/evalrun.h"
#include "script/var.h"
#include "shell/therm.h"

namespace {

constexpr int32_t kFlwoptEquivPiece = 1;
constexpr int32_t kFlwoptEquivTarget = 25;
constexpr int32_t kCopy = 6;
constexpr uint16_t kTagCalc = 1000;

class FlwoptEquivTest : public calctest::CalcWorldTest {
 protected:
  void TearDown() override {
    rmhnd_close_file(kFlwoptEquivTarget);
    ndworld_close_file(kCopy);
    CalcWorldTest::TearDown();
  }

  NodeId add(NodeId parent, int32_t type, const std::string& title, int32_t list = 2) {
    NodeId node = node_create(ndworld_node_world(parent), type, title.c_str(), 0);
    EXPECT_NE(node, 0u) << title;
    EXPECT_EQ(node_link_at(node, parent, list, node_count_list(parent, list) + 1), 1) << title;
    return node;
  }

  // Stores a compiled expression in the icon, as its references are kept.
  void set_calc(NodeId icon, const std::string& source) {
    MemHandle block = 0;
    int32_t size = 0, position = 0, length = 0;
    ASSERT_EQ(ev_scan_compile(icon, source.c_str(), &block, &size, 0, '.', ',', &position, &length), 0) << source;
    ASSERT_EQ(ndgroup_set_prop_hand(icon, kTagCalc, block, static_cast<uint32_t>(size)), 0);
    pmem_free(block);
    ASSERT_EQ(bkptr_add_icon_refs(icon, nullptr), 1);
  }

  // The value of the icon's stored expression, as text.
  std::string evaluate(NodeId icon) {
    MemHandle block = ndgroup_get_prop_hand(icon, kTagCalc);
    if (!block) return "none";
    ScriptValue v{};
    ErrorCode error = eval_evaluate(icon, block, &v, 1);
    pmem_free(block);
    std::string text = error ? "error " + std::to_string(error) : calctest::show(v);
    eval_free_value(&v);
    return text;
  }

  std::vector<NodeId> walk(NodeId start) {
    std::vector<NodeId> out;
    node_walk(start, 1, [](NodeId n, void* d) {
      static_cast<std::vector<NodeId>*>(d)->push_back(n);
      return 1;
    }, &out);
    return out;
  }

  std::string title(NodeId n) {
    char t[128];
    node_get_title(n, t, sizeof t);
    return t;
  }

  // The written icon stands where the map puts it, as the same kind of
  // icon under the moved parent with the same title.
  template <typename Moved>
  void expect_same_node(NodeId o, NodeId n, const Moved& moved) {
    EXPECT_EQ(n, moved(o));
    EXPECT_EQ(title(n), title(o));
    EXPECT_EQ(node_get_type(n), node_get_type(o));
    EXPECT_EQ(node_get_response_type(n), node_get_response_type(o));
    EXPECT_EQ(node_get_parent(n), moved(node_get_parent(o)));
  }

  std::string stored_title_of(NodeId n) {
    const uint8_t* record = node_load_record(n);
    return node_image_title_offset(record) == 0 ? "" : title(n);
  }

  // The piece both tests write: maps, a framework with pages, an
  // interaction with a perpetual response, calculations naming icons and
  // variables, a dropped icon, style navigate icons and icons under icon 2.
  struct Piece {
    NodeId target = 0, frame = 0, dropped = 0, names_dropped = 0, nav1 = 0, nav2 = 0, lib1 = 0, lib2 = 0;
    std::vector<NodeId> pages;
    int32_t style = 0;
  };
  void build_piece(Piece* p) {
    define({"total", "greeting"});
    ScriptValue long_text{};
    ASSERT_TRUE(eval_make_string(&long_text, "a greeting long enough to need a record of its own"));
    ASSERT_EQ(var_set_initial_value(kFlwoptEquivPiece, var_find_user_variable(kFlwoptEquivPiece, "greeting"), &long_text), 0);
    eval_free_value(&long_text);

    NodeId chapter = add(root_, NODE_MAP, "Chapter");
    p->target = add(chapter, NODE_DISPLAY, "Target");
    p->frame = add(chapter, NODE_FRAMEWORK, "Frame");
    add(p->frame, NODE_DISPLAY, "Frame entry", 3);
    for (int32_t n = 0; n < 3; ++n) {
      p->pages.push_back(add(p->frame, NODE_MAP, "Page " + std::to_string(n)));
      NodeId calc = add(p->pages.back(), NODE_CALC, "Page calc " + std::to_string(n));
      set_calc(calc, std::to_string(n + 1) + " * 10 + IconID@\"Target\"");
    }
    NodeId ask = add(chapter, NODE_INTERACTION, "Ask");
    NodeId response = add(ask, NODE_MAP, "Menu");
    node_set_response_type(response, 3);
    node_set_attr(response, NODE_ATTR_PERPETUAL, 1);  // perpetual
    set_calc(add(response, NODE_CALC, "Menu calc"), "IconID@\"Page 2\" + 1");
    set_calc(icon_, "greeting ^ \" / \" ^ IconID@\"Frame\"");
    ASSERT_EQ(node_set_comment(p->target, "shown first"), 0);
    // A dropped icon: referenced, then cut from the flowline.
    p->dropped = add(chapter, NODE_CALC, "Dropped");
    p->names_dropped = add(chapter, NODE_CALC, "Names dropped");
    set_calc(p->names_dropped, "IconID@\"Dropped\"");
    node_unlink(p->dropped);
    // A text style whose Navigate To link is an untitled-to-be navigate icon
    // under icon 3, and a second navigate icon there.
    NodeId styles = ndworld_node(kFlwoptEquivPiece, NODE_STYLE_ROOT);
    p->nav1 = add(styles, NODE_NAVIGATE, "Style link 1");
    p->nav2 = add(styles, NODE_NAVIGATE, "Style link 2");
    p->style = txtstyle_add_style(TXTSTYLE_KIND_NAMED, kFlwoptEquivPiece);
    ASSERT_GT(p->style, 0);
    txtstyle_set_navigate_link(p->style, kFlwoptEquivPiece, static_cast<int32_t>(ndworld_node_index(p->nav2)));
    // Icons under icon 2.
    NodeId shelf = ndworld_node(kFlwoptEquivPiece, NODE_LIBRARY_ROOT);
    p->lib1 = add(shelf, NODE_CALC, "Shelf 1");
    p->lib2 = add(shelf, NODE_CALC, "Shelf 2");
  }
};

TEST_F(FlwoptEquivTest, CompactedPieceOpensWalksAndEvaluatesAsTheOriginal) {
  Piece piece;
  build_piece(&piece);
  ASSERT_FALSE(HasFatalFailure());
  const NodeId target = piece.target, frame = piece.frame, dropped = piece.dropped, nav1 = piece.nav1,
               nav2 = piece.nav2, lib1 = piece.lib1, lib2 = piece.lib2;
  const std::vector<NodeId>& pages = piece.pages;
  const int32_t style = piece.style;

  std::map<NodeId, std::string> before;
  for (NodeId n : walk(root_)) before[n] = evaluate(n);
  ASSERT_EQ(before[node_get_first_child(pages[1])], "i:" + std::to_string(20 + target));  // IconID answers the NodeId

  ASSERT_EQ(ndworld_flush(kFlwoptEquivPiece, 0), 0);
  rmtest::Spec spec(path("c.kvp"));
  ASSERT_EQ(fs_create_file(spec), 0);
  ASSERT_EQ(rmhnd_open_file(spec, kFlwoptEquivTarget, RMHND_OPEN_WRITABLE, version_stamp_handler, VERSION_KIND_PIECE, 1), 0);
  ASSERT_EQ(flwopt_compact(0, kFlwoptEquivPiece, kFlwoptEquivTarget), 0);
  ASSERT_EQ(rmhnd_close_file(kFlwoptEquivTarget), 0);
  const std::vector<uint16_t> map = flwopt_last_plan().new_number;
  auto moved = [&](NodeId old) { return ndworld_node(kCopy, old ? map.at(ndworld_node_index(old)) : 0); };
  EXPECT_EQ(map.at(ndworld_node_index(dropped)), 0);

  ASSERT_EQ(open(kCopy, "c.kvp"), 0);
  // The same tree, icon by icon, in the same order.
  const std::vector<NodeId> old_order = walk(root_);
  const std::vector<NodeId> new_order = walk(ndworld_node(kCopy, NODE_ROOT));
  ASSERT_EQ(new_order.size(), old_order.size());
  for (size_t i = 0; i < old_order.size(); ++i) {
    NodeId o = old_order[i];
    NodeId n = new_order[i];
    SCOPED_TRACE(title(o));
    expect_same_node(o, n, moved);
    EXPECT_EQ(node_get_attr(n, NODE_ATTR_PERPETUAL), node_get_attr(o, NODE_ATTR_PERPETUAL));
    char a[64] = {}, b[64] = {};
    node_get_comment(n, a, sizeof a);
    node_get_comment(o, b, sizeof b);
    EXPECT_STREQ(a, b);
  }
  // Framework side lists follow their icons.
  EXPECT_EQ(node_get_list_head(moved(frame), 3), moved(node_get_list_head(frame, 3)));
  // Evaluation: icon numbers come back through the map; the dropped icon's
  // reference is gone; texts and variables are as they were.
  for (NodeId o : old_order) {
    SCOPED_TRACE(title(o));
    std::string expected = before[o];
    const std::string name = title(o);
    if (name.rfind("Page calc", 0) == 0) {
      expected = "i:" + std::to_string((name.back() - '0' + 1) * 10 + moved(target));
    } else if (name == "Menu calc") {
      expected = "i:" + std::to_string(moved(pages[2]) + 1);
    } else if (name == "Calc") {
      expected = "s:a greeting long enough to need a record of its own / " +
                 std::to_string(moved(frame));
    } else if (name == "Names dropped") {
      expected = evaluate(moved(o));  // below: it names no icon any more
      EXPECT_NE(expected, before[o]);
    }
    EXPECT_EQ(evaluate(moved(o)), expected);
  }
  ScriptValue value{};
  var_get_initial_value(kCopy, var_find_user_variable(kCopy, "greeting"), &value);
  EXPECT_EQ(calctest::show(value), "s:a greeting long enough to need a record of its own");
  eval_free_value(&value);

  // On purpose: the style navigate icons are untitled and listed in
  // reverse, and the style's link follows its icon.
  NodeId styles_copy = ndworld_node(kCopy, NODE_STYLE_ROOT);
  EXPECT_EQ(node_get_first_child(styles_copy), moved(nav2));
  EXPECT_EQ(node_get_next(moved(nav2)), moved(nav1));
  EXPECT_EQ(stored_title_of(moved(nav1)), "");
  EXPECT_EQ(stored_title_of(moved(nav2)), "");
  EXPECT_EQ(stored_title_of(nav1), "Style link 1");
  EXPECT_EQ(txtstyle_get_navigate_link(style, kCopy), static_cast<int32_t>(map.at(ndworld_node_index(nav2))));
  // Icon 2's list in reverse, with the same icons.
  NodeId shelf_copy = ndworld_node(kCopy, NODE_LIBRARY_ROOT);
  EXPECT_EQ(node_get_first_child(shelf_copy), moved(lib2));
  EXPECT_EQ(node_get_next(moved(lib2)), moved(lib1));
  EXPECT_EQ(node_get_next(moved(lib1)), 0u);
  EXPECT_EQ(title(moved(lib1)), "Shelf 1");
  // The name-hash slot is cleared.
  EXPECT_EQ(ndworld_get_slot(kCopy, 35), 0);
}

// A packaged piece is read back record by record: the same tree with the
// same titles, each icon's property list the packaging filter of the
// original's, and every expression evaluating as before through the map.
TEST_F(FlwoptEquivTest, PackagedPieceReadsBackAndEvaluatesAsTheOriginal) {
  Piece piece;
  build_piece(&piece);
  ASSERT_FALSE(HasFatalFailure());
  std::map<NodeId, std::string> before;
  for (NodeId n : walk(root_)) before[n] = evaluate(n);
  std::map<NodeId, std::vector<uint8_t>> filtered;
  for (NodeId n : walk(root_)) ASSERT_EQ(flwopt_filter_plist(n, 0, &filtered[n]), 0);

  ASSERT_EQ(ndworld_flush(kFlwoptEquivPiece, 0), 0);
  rmtest::Spec spec(path("k.kvp"));
  ASSERT_EQ(fs_create_file(spec), 0);
  ASSERT_EQ(rmhnd_open_file(spec, kFlwoptEquivTarget, RMHND_OPEN_WRITABLE, version_stamp_handler, VERSION_KIND_PIECE, 1), 0);
  ASSERT_EQ(flwopt_compact(FLWOPT_PACKAGE, kFlwoptEquivPiece, kFlwoptEquivTarget), 0);
  ASSERT_EQ(rmhnd_close_file(kFlwoptEquivTarget), 0);
  const std::vector<uint16_t> map = flwopt_last_plan().new_number;
  auto moved = [&](NodeId old) { return ndworld_node(kCopy, old ? map.at(ndworld_node_index(old)) : 0); };

  // The packaged file has no stamp table (slot 3), which the editor's open
  // insists on: the test binds the store read-only and gives the world its
  // header, empty chunk arrays and a stamp table in memory only; every icon
  // record is then read from the store as the world asks for it.
  ASSERT_EQ(open_store_only(kCopy, "k.kvp"), 0);
  rmhnd_slot(kCopy)->flags |= RMHND_READONLY;
  World* w = ndworld_get(kCopy);
  ASSERT_NE(w, nullptr);
  *w = World{};
  w->header = record_load(ndworld_key(kCopy, 1));
  ASSERT_NE(w->header, 0u);
  EXPECT_EQ(ndworld_get_slot(kCopy, NDWORLD_SLOT_STAMPS), 0);
  w->node_chunks = mem32_alloc(NDWORLD_GROUPS * sizeof(MemHandle), MEM32_MOVABLE | MEM32_ZEROINIT);
  w->prop_chunks = mem32_alloc(NDWORLD_GROUPS * sizeof(MemHandle), MEM32_MOVABLE | MEM32_ZEROINIT);
  w->stamps = mem32_alloc(static_cast<uint32_t>(ndworld_capacity(kCopy) * NDWORLD_STAMP_BYTES),
                          MEM32_MOVABLE | MEM32_ZEROINIT);
  w->free_hint = NODE_FIRST_ICON;
  ASSERT_EQ(txtstyle_load_table(kCopy), 0);
  const std::vector<NodeId> old_order = walk(root_);
  const std::vector<NodeId> new_order = walk(ndworld_node(kCopy, NODE_ROOT));
  ASSERT_EQ(new_order.size(), old_order.size());
  for (size_t i = 0; i < old_order.size(); ++i) {
    NodeId o = old_order[i];
    NodeId n = new_order[i];
    SCOPED_TRACE(title(o));
    expect_same_node(o, n, moved);
    if (title(o) == "Names dropped") {
      EXPECT_NE(evaluate(n), before[o]);  // the icon it names is gone, as in compaction
      continue;
    }
    uint32_t size = 0;
    const uint8_t* list = ndgroup_get_plist_ptr(n, &size);
    EXPECT_EQ(std::vector<uint8_t>(list, list + size), filtered[o]);
    std::string expected = before[o];
    const std::string name = title(o);
    if (name.rfind("Page calc", 0) == 0) {
      expected = "i:" + std::to_string((name.back() - '0' + 1) * 10 + moved(piece.target));
    } else if (name == "Menu calc") {
      expected = "i:" + std::to_string(moved(piece.pages[2]) + 1);
    } else if (name == "Calc") {
      continue;  // its variable's initial value moved to the run-time value table
    }
    EXPECT_EQ(evaluate(n), expected);
  }
  // Icons outside the flowline come out untitled.
  EXPECT_EQ(stored_title_of(moved(piece.lib1)), "");
  EXPECT_EQ(stored_title_of(moved(piece.nav2)), "");
  EXPECT_EQ(txtstyle_get_navigate_link(piece.style, kCopy),
            static_cast<int32_t>(map.at(ndworld_node_index(piece.nav2))));
  // Slot 30: one value per variable id; the long greeting is a string kept
  // in a record of the packaged file.
  const int32_t highest = var_highest_id(kFlwoptEquivPiece);
  const uint16_t values = ndworld_get_slot(kCopy, 30);
  ASSERT_NE(values, 0);
  EXPECT_EQ(record_get_size(ndworld_key(kCopy, values)), highest * 22);
  EXPECT_EQ(ndworld_get_slot(kCopy, 12), 0);
}

int g_fail_after = -1;  // armed when the renumbering of references begins

void arm_failure(const char* status) {
  if (g_fail_after >= 0 && std::string(status) == "Updating icon references") {
    pmem_fail_after(g_fail_after);
    g_fail_after = -1;
  }
}

// The back-pointer lists of a compacted piece: the writer takes the
// references its renumbering walk gathered instead of walking those icons
// again, and the lists and flags must come out as a full rebuild of the
// new file makes them, whatever the renumbering met: displays whose "holds
// references" flag is 0, an icon whose flag is stale, references
// translated to 0 and dropped array entries, and an allocation failing on
// the way.
class FlwoptRefsTest : public FlwoptEquivTest {
 protected:
  void TearDown() override {
    therm_set_status_observer(nullptr);
    pmem_fail_after(-1);
    g_fail_after = -1;
    FlwoptEquivTest::TearDown();
  }

  // A new icon, linked first under the root: the icons made later come
  // earlier in the flowline and so take other numbers in the new file.
  NodeId add_first(int32_t type, const std::string& title) {
    NodeId node = node_create(kFlwoptEquivPiece, type, title.c_str(), 0);
    EXPECT_NE(node, 0u) << title;
    EXPECT_EQ(node_link_at(node, root_, 2, 1), 1) << title;
    return node;
  }

  static void set_u16s(NodeId icon, uint16_t tag, const std::vector<NodeId>& icons) {
    std::vector<uint8_t> bytes;
    for (NodeId n : icons) {
      const uint32_t index = ndworld_node_index(n);
      for (uint32_t b : {index, index >> 8, 0u, 0u}) bytes.push_back(static_cast<uint8_t>(b));
    }
    ASSERT_EQ(ndgroup_set_prop(icon, tag, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    ASSERT_EQ(bkptr_add_icon_refs(icon, nullptr), 1);
  }

  // Icons naming each other, a variable and themselves; a display and an
  // icon whose flags say they hold no references, the icon though it
  // does; references to an icon outside the flowline, which the
  // renumbering sets to 0 (the erase list loses that entry).
  void build_piece() {
    define({"total"});
    target_ = add_first(NODE_DISPLAY, "Target");
    node_set_attr(target_, NODE_ATTR_HOLDS_REFERENCES, 0);
    NodeId a = add_first(NODE_CALC, "A");
    set_calc(a, "total := IconID@\"Target\"");
    set_calc(add_first(NODE_CALC, "B"), "IconID@\"A\" + IconID@\"Target\" + IconID@\"B\"");
    stale_ = add_first(NODE_CALC, "Stale");
    set_calc(stale_, "IconID@\"Target\" + IconID@\"A\" + total");
    node_set_attr(stale_, NODE_ATTR_HOLDS_REFERENCES, 0);
    const NodeId loose = node_create(kFlwoptEquivPiece, NODE_CALC, "Loose", 0);
    set_u16s(add_first(NODE_ERASE, "Eraser"), NODE_PROP_ERASE_LIST, {loose, target_, a});
    set_u16s(add_first(NODE_MOTION, "Mover"), NODE_PROP_MOTION_OBJECT, {loose});
    set_u16s(add_first(NODE_MOTION, "Mover 2"), NODE_PROP_MOTION_OBJECT, {a});
    NodeId go = add_first(NODE_NAVIGATE, "Go");
    hyperlk_set_target(go, a);
    ASSERT_EQ(bkptr_add_icon_refs(go, nullptr), 1);
  }

  // The lists of the written file, and those a full rebuild of it makes
  // once the stale icon's references are taken away: the renumbering
  // passed it over for its flag, so they keep old numbers, and the writer
  // lists none of them and leaves its flags.
  void expect_whole_lists(const std::string& where) {
    ASSERT_EQ(open(kCopy, "c.kvp"), 0) << where;
    const reftest::Lists written = reftest::lists_of_world(kCopy);
    const NodeId target = ndworld_node(kCopy, flwopt_last_plan().new_number.at(ndworld_node_index(target_)));
    EXPECT_TRUE(bkptr_has_list(target)) << where;
    const NodeId stale = ndworld_node(kCopy, flwopt_last_plan().new_number.at(ndworld_node_index(stale_)));
    EXPECT_EQ(node_get_attr(stale, NODE_ATTR_HOLDS_REFERENCES), 0) << where;
    ASSERT_EQ(ndgroup_delete_prop(stale, kTagCalc), 0) << where;
    ASSERT_EQ(bkptr_rebuild_world(kCopy), 1) << where;
    EXPECT_TRUE(written == reftest::lists_of_world(kCopy)) << where;
    ASSERT_EQ(ndworld_close_file(kCopy), 0);
  }

  NodeId target_ = 0;
  NodeId stale_ = 0;
};

TEST_F(FlwoptRefsTest, CompactedListsAreThoseOfAFullRebuild) {
  build_piece();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(write_fresh_file(kFlwoptEquivPiece, "c.kvp", kFlwoptEquivTarget, 0), 0);
  expect_whole_lists("compacted");
}

// An allocation failing anywhere from the renumbering on. A compaction
// that cannot write a renumbered place back fails, and its retry is whole;
// one reported as written holds the lists of a clean compaction, never an
// icon's old numbers.
TEST_F(FlwoptRefsTest, AFailureWhileRenumberingFailsTheCompactionOrLeavesItWhole) {
  build_piece();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(write_fresh_file(kFlwoptEquivPiece, "c.kvp", kFlwoptEquivTarget, 0), 0);
  expect_whole_lists("clean");
  ASSERT_EQ(open(kCopy, "c.kvp"), 0);
  const reftest::Lists clean = reftest::lists_of_world(kCopy);
  ASSERT_EQ(ndworld_close_file(kCopy), 0);
  therm_set_status_observer(arm_failure);
  int failed = 0;
  int n = 0;
  for (; n < 5000; ++n) {
    g_fail_after = n;
    const ErrorCode error = write_fresh_file(kFlwoptEquivPiece, "c.kvp", kFlwoptEquivTarget, 0);
    MemHandle probe = pmem_alloc(1, 0);  // fails when the failure was never met
    if (!probe) break;
    pmem_free(probe);
    if (error) {
      ++failed;
      g_fail_after = -1;
      ASSERT_EQ(write_fresh_file(kFlwoptEquivPiece, "c.kvp", kFlwoptEquivTarget, 0), 0) << "retry after " << n;
    }
    ASSERT_EQ(open(kCopy, "c.kvp"), 0) << "failure after " << n;
    EXPECT_TRUE(reftest::lists_of_world(kCopy) == clean) << "failure after " << n;
    ASSERT_EQ(ndworld_close_file(kCopy), 0);
  }
  EXPECT_LT(n, 5000);
  EXPECT_GT(failed, 0);
}

}  // namespace
