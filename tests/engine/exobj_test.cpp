// The engine's display objects: refusing a second object of one (icon,
// role), ordering by layer when made and when the layer changes, erasing
// by sequence range and by layer, pass masks, showing and hiding, the
// stored form of saved objects, owners and snapshots.
#include "engine/exobj.h"

#include <gtest/gtest.h>

#include <vector>

#include "../core/ndtest_util.h"
#include "engine/exwind.h"
#include "graphics/dispobj.h"
#include "graphics/dmlist.h"
#include "model/node.h"

namespace {

constexpr Rect kExobjTestBounds{10, 10, 60, 40};
// Size of a record before creation; exobj_create_object adds EXOBJ_TAIL_SIZE bytes to it.
constexpr int32_t kExobjTestPlainSize = static_cast<int32_t>(sizeof(DisplayObject));

// Holds copies of the tail's fields, so an order can be compared after the list is unlocked.
struct ExobjSeen {
  NodeId icon;
  int16_t role;
  int32_t layer;
  bool operator==(const ExobjSeen&) const = default;
};

// Fixture with one document and six display icons to own objects. The presentation list is shared
// state, so it is reset both before and after each test, and the focus is cleared separately
// because it is kept outside the list.
class ExobjTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    dispobj_reset_presentation();
    dispobj_set_presentation_area({0, 0, 640, 480});
    ASSERT_EQ(create(1, "objects.kvp"), 0);
    for (int i = 0; i < 6; ++i) icons_.push_back(node_create(1, NODE_DISPLAY, "shown", 0));
  }
  void TearDown() override {
    exwind_set_focus(0, 0);
    dispobj_reset_presentation();
    WorldTest::TearDown();
  }
  // A new object of the icon: a member of header only, of that kind.
  int32_t make(NodeId icon, int16_t role, int32_t layer, uint16_t pass = DISPOBJ_BACK_LAYER,
               DisplayObjectProc kind = dispobj_plain_proc, const Rect& bounds = kExobjTestBounds) {
    // This record ends with the call, while the object lives on in the presentation list. The kind
    // goes in as a separate argument, and the result is the new object's id, or 0 when it is
    // refused.
    uint8_t record[kExobjTestPlainSize] = {};
    dispobj_init_record(record, kExobjTestPlainSize, dispobj_plain_proc, 0, bounds);
    return exobj_create_object(record, kind, icon, role, pass, layer);
  }
  // Runs f on the object of the icon and role; false when there is none.
  template <typename F>
  bool with(NodeId icon, int16_t role, F f) {
    // A successful find leaves the list locked, so the unlock below is due only on that path. The
    // pointer is valid for f alone and must not be kept. An ASSERT that fails inside f returns
    // from f only, so the unlock still runs.
    DisplayObject* o = exobj_find_object(icon, role);
    if (!o) return false;
    f(o);
    dmlist_unlock(dispobj_presentation_list());
    return true;
  }
  // Sets the flag and the number together, since erasing a range looks at both: a number within
  // the range does not remove an object whose flag is 0.
  void set_erasable(NodeId icon, int16_t role, int16_t sequence) {
    ASSERT_TRUE(with(icon, role, [sequence](DisplayObject* o) {
      exobj_tail(o)->erasable = 1;
      exobj_set_sequence(o, sequence);
    }));
  }
  // The live engine objects, bottom first.
  static std::vector<ExobjSeen> stack() {
    // Erased objects can still be in the list with their flag set, and an object without a tail
    // does not belong to the engine; both are left out. A list that cannot be locked gives an
    // empty result.
    std::vector<ExobjSeen> out;
    DisplayList* list = dispobj_presentation_list();
    if (!dmlist_lock(list)) return out;
    for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
      DisplayObject* o = dispobj_of(m);
      if (o->flags & DISPOBJ_ERASED) continue;
      if (const EngineObjectTail* t = exobj_tail(o)) out.push_back({t->icon, t->role, t->layer});
    }
    dmlist_unlock(list);
    return out;
  }
  std::vector<NodeId> icons_;
};

}  // namespace

TEST_F(ExobjTest, ASecondObjectOfOneIconAndRoleIsRefusedAndTheFirstIsKept) {
  const int32_t first = make(icons_[0], 0, 3);
  ASSERT_NE(first, 0);
  EXPECT_EQ(make(icons_[0], 0, 7), 0);
  EXPECT_EQ(make(0, 0, 7), 0) << "icon 0 owns nothing";
  EXPECT_NE(make(icons_[0], 1, 7), 0) << "another role of the icon";
  // The two refused calls left nothing behind: only roles 0 and 1 of the first icon count.
  EXPECT_EQ(exobj_count(), 2);
  ASSERT_TRUE(with(icons_[0], 0, [first](DisplayObject* o) {
    EXPECT_EQ(o->id, first);
    // The unary plus hands EXPECT_EQ a plain value instead of a reference to the field in the
    // tail.
    EXPECT_EQ(+exobj_tail(o)->layer, 3);
    EXPECT_EQ(+exobj_tail(o)->motion_state, EXOBJ_NEVER_MOVED);
    EXPECT_EQ(+o->size, kExobjTestPlainSize + EXOBJ_TAIL_SIZE);
    // The record was initialised with no flags, so creation added both the pass mask and the shown
    // flag.
    EXPECT_EQ(o->flags, DISPOBJ_BACK_LAYER | DISPOBJ_SHOWN);
  }));
}

TEST_F(ExobjTest, NewObjectsTakeTheirPlaceByLayer) {
  // The layers are made out of order, so adding each object at the top would fail. Of two equal
  // layers the later one lies above: c goes over b, yet under a with layer 6.
  const NodeId a = icons_[0], b = icons_[1], c = icons_[2], d = icons_[3], e = icons_[4], top = icons_[5];
  make(a, 0, 6);
  make(b, 0, 5);
  make(c, 0, 5);  // above b, below a
  make(top, 0, EXOBJ_TOP_LAYER, DISPOBJ_MIDDLE_LAYER);
  make(d, 0, 0);    // at the bottom
  make(e, 0, 100);  // below the top layer only
  EXPECT_EQ(stack(), (std::vector<ExobjSeen>{{d, 0, 0}, {b, 0, 5}, {c, 0, 5}, {a, 0, 6}, {e, 0, 100},
                                        {top, 0, EXOBJ_TOP_LAYER}}));
}

TEST_F(ExobjTest, FrontLayerObjectsAreNotNeighboursForOrdering) {
  // An object of pass mask 8 lies on top whatever its layer; a lower layer
  // made after it goes below the neighbours only.
  make(icons_[0], 0, 1);
  make(icons_[1], 0, 9, DISPOBJ_FRONT_LAYER);
  make(icons_[2], 0, 5);
  // The object of layer 9 is passed over when the place for layer 5 is sought. The only neighbour
  // left is layer 1, which is lower, so the new object stays on top and the order reads 1, 9, 5.
  EXPECT_EQ(stack(), (std::vector<ExobjSeen>{{icons_[0], 0, 1}, {icons_[1], 0, 9}, {icons_[2], 0, 5}}));
}

TEST_F(ExobjTest, ChangingTheLayerMovesTheObjectOnlyWhenItLeavesItsNeighbours) {
  const NodeId a = icons_[0], b = icons_[1], c = icons_[2];
  make(a, 0, 1);
  const int32_t middle = make(b, 0, 5);
  make(c, 0, 9);
  // Within its neighbours' layers the object keeps its place and its id.
  EXPECT_EQ(exobj_set_layer(b, 0, 8, 0), middle);
  // The new layer is stored even though the object did not move: 8 still fits between 1 and 9.
  EXPECT_EQ(stack(), (std::vector<ExobjSeen>{{a, 0, 1}, {b, 0, 8}, {c, 0, 9}}));
  // Equal to the neighbour above: mode 1 moves it above, other modes stay.
  EXPECT_EQ(exobj_set_layer(b, 0, 9, 0), middle);
  // The layer is 9 already, so the mode alone causes this move. A caller that keeps the id has to
  // take the one returned here.
  const int32_t moved = exobj_set_layer(b, 0, 9, 1);
  EXPECT_NE(moved, middle) << "restacking gives a new id";
  EXPECT_EQ(stack(), (std::vector<ExobjSeen>{{a, 0, 1}, {c, 0, 9}, {b, 0, 9}}));
  // Down below everything.
  exobj_set_layer(b, 0, -4, 0);
  // Negative layers are ordered like the others: -4 goes below 1.
  EXPECT_EQ(stack(), (std::vector<ExobjSeen>{{b, 0, -4}, {a, 0, 1}, {c, 0, 9}}));
  EXPECT_EQ(exobj_set_layer(icons_[3], 0, 1, 0), 0) << "no such object";
}

TEST_F(ExobjTest, ErasingARangeOfSequenceNumbers) {
  struct Case {
    int32_t first, last;
    std::vector<bool> kept;  // objects numbered 1, 2, 3, 4 (4 not erasable)
  };
  // Both ends belong to the range, so 2..3 removes objects 2 and 3. A reversed range such as 7..3
  // removes nothing, and 4..9 reaches object 4 only, which its flag protects.
  const Case cases[] = {
      {7, 3, {true, true, true, true}},
      {2, 3, {true, false, false, true}},
      {1, 4, {false, false, false, true}},
      {4, 9, {true, true, true, true}},
  };
  for (const Case& c : cases) {
    // Each case needs all four objects again, and a pair of icon and role still in use would be
    // refused.
    dispobj_reset_presentation();
    for (int16_t n = 1; n <= 4; ++n) {
      ASSERT_NE(make(icons_[n - 1], 0, 0), 0);
      set_erasable(icons_[n - 1], 0, n);
    }
    // Object 4 keeps its sequence number and loses only the flag, so the flag alone decides that
    // it stays.
    ASSERT_TRUE(with(icons_[3], 0, [](DisplayObject* o) { exobj_tail(o)->erasable = 0; }));
    exobj_erase_range(c.first, c.last);
    for (int n = 0; n < 4; ++n) {
      EXPECT_EQ(exobj_has_object(icons_[n], 0) != 0, c.kept[n]) << c.first << ".." << c.last << " object " << n + 1;
    }
  }
}

TEST_F(ExobjTest, ErasingBelowALayer) {
  make(icons_[0], 0, 2);
  make(icons_[1], 0, 4, DISPOBJ_MIDDLE_LAYER);
  make(icons_[2], 0, 7, DISPOBJ_MIDDLE_LAYER);
  make(icons_[3], 0, 1);
  for (int n = 0; n < 3; ++n) set_erasable(icons_[n], 0, 1);
  // Layer 0 or less: only the erasable objects of pass mask 2.
  exobj_erase_below(0);
  // Its layer is 2, above the limit of 0, yet it goes: at this limit the pass mask decides, not
  // the layer.
  EXPECT_FALSE(exobj_has_object(icons_[0], 0));
  EXPECT_TRUE(exobj_has_object(icons_[1], 0));
  EXPECT_TRUE(exobj_has_object(icons_[3], 0)) << "not erasable";
  // The limit itself is included: layer 4 is erased, layer 7 stays.
  exobj_erase_below(4);
  EXPECT_FALSE(exobj_has_object(icons_[1], 0));
  EXPECT_TRUE(exobj_has_object(icons_[2], 0)) << "its layer is above";
}

TEST_F(ExobjTest, AnObjectMadeForAnIconWithErasePreviousContentsErasesWhatLiesBelowItsLayer) {
  // Both objects are made erasable below, so only their layers, 3 and 8 against the new object's
  // 5, decide which one goes.
  make(icons_[0], 0, 3);
  make(icons_[1], 0, 8);
  set_erasable(icons_[0], 0, 1);
  set_erasable(icons_[1], 0, 1);
  node_set_attr(icons_[2], NODE_ATTR_ERASE_PREVIOUS, 1);
  ASSERT_NE(make(icons_[2], 0, 5), 0);
  EXPECT_FALSE(exobj_has_object(icons_[0], 0));
  EXPECT_TRUE(exobj_has_object(icons_[1], 0));
  // Only an object of role 0 erases.
  ASSERT_NE(make(icons_[2], 1, 9), 0);
  // The object of role 1 has layer 9, above this one's 8, so it would have erased it if the role
  // did not matter.
  EXPECT_TRUE(exobj_has_object(icons_[1], 0));
}

TEST_F(ExobjTest, StoredObjectsKeepTheirKind) {
  for (uint32_t kind = 0; kind < EXOBJ_KIND_COUNT; ++kind) {
    dispobj_reset_presentation();
    ASSERT_NE(make(icons_[0], 0, 0, DISPOBJ_BACK_LAYER, exobj_kind_procedure(kind)), 0);
    ASSERT_TRUE(with(icons_[0], 0, [kind](DisplayObject* o) {
      exobj_to_stored(o);
      // The stored form holds no procedures: the object's own becomes 0 and the one in the tail
      // becomes the index of its kind.
      EXPECT_EQ(o->proc, 0u);
      // With the procedure cleared, the tail is found by position, as the last EXOBJ_TAIL_SIZE
      // bytes of the object.
      auto* tail = reinterpret_cast<EngineObjectTail*>(dispobj_bytes(o) + o->size - EXOBJ_TAIL_SIZE);
      EXPECT_EQ(+tail->kind_proc, kind);
      exobj_from_stored(o);
      // Checked with ASSERT because the next line reads through the tail.
      ASSERT_TRUE(exobj_is_engine_object(o));
      EXPECT_EQ(dispobj_proc_of(exobj_tail(o)->kind_proc), exobj_kind_procedure(kind));
      EXPECT_FALSE(o->flags & DISPOBJ_ERASED);
    })) << kind;
  }
  EXPECT_EQ(exobj_kind_procedure(EXOBJ_KIND_COUNT), dispobj_plain_proc) << "an unknown index is plain";
}

TEST_F(ExobjTest, ARestoredObjectTooShortForATailBecomesPlainAndErased) {
  // Two bytes short of a header and a tail, so reading a tail at the end would run into the
  // header.
  std::vector<uint8_t> record(sizeof(DisplayObject) + EXOBJ_TAIL_SIZE - 2, 0);
  dispobj_init_record(record.data(), static_cast<int32_t>(record.size()), dispobj_plain_proc, DISPOBJ_SHOWN,
                      kExobjTestBounds);
  DisplayObject* o = dispobj_of(record.data());
  // A procedure of 0 is what a stored object carries. The record starts out shown, so the missing
  // flag below is the work of exobj_from_stored.
  o->proc = 0;
  exobj_from_stored(o);
  EXPECT_TRUE(dispobj_has_proc(o, dispobj_plain_proc));
  EXPECT_TRUE(o->flags & DISPOBJ_ERASED);
  EXPECT_FALSE(o->flags & DISPOBJ_SHOWN);
  EXPECT_FALSE(exobj_is_engine_object(o));
}

TEST_F(ExobjTest, HidingShowingAndPassMasks) {
  make(icons_[0], 0, 0);
  exobj_hide_object(icons_[0], 0);
  ASSERT_TRUE(with(icons_[0], 0, [](DisplayObject* o) { EXPECT_FALSE(o->flags & DISPOBJ_SHOWN); }));
  EXPECT_EQ(exobj_show(icons_[0], 0), 1);
  ASSERT_TRUE(with(icons_[0], 0, [](DisplayObject* o) { EXPECT_TRUE(o->flags & DISPOBJ_SHOWN); }));
  // The answer tells whether there was an object to show: 1 for the first icon, 0 for an icon that
  // has none.
  EXPECT_EQ(exobj_show(icons_[1], 0), 0);

  exobj_set_pass_mask(icons_[0], 0, DISPOBJ_MIDDLE_LAYER);
  ASSERT_TRUE(with(icons_[0], 0, [](DisplayObject* o) {
    // The flags word also holds the shown bit, so the layer bits are masked out before comparing.
    EXPECT_EQ(o->flags & DISPOBJ_ALL_LAYERS, DISPOBJ_MIDDLE_LAYER);
    EXPECT_EQ(+exobj_tail(o)->pass_mask, DISPOBJ_BACK_LAYER) << "the tail keeps the mask given at creation";
  }));
  exobj_set_pass_mask(icons_[0], 0, DISPOBJ_BACK_LAYER);
  ASSERT_TRUE(with(icons_[0], 0, [](DisplayObject* o) { EXPECT_EQ(o->flags & DISPOBJ_ALL_LAYERS, DISPOBJ_BACK_LAYER); }));
  // An object without a pass mask is left alone.
  ASSERT_TRUE(with(icons_[0], 0, [](DisplayObject* o) { o->flags &= static_cast<uint16_t>(~DISPOBJ_ALL_LAYERS); }));
  // The mask replaces one that is there and is not added to an object that has none, so the bits
  // stay 0.
  exobj_set_pass_mask(icons_[0], 0, DISPOBJ_MIDDLE_LAYER);
  ASSERT_TRUE(with(icons_[0], 0, [](DisplayObject* o) { EXPECT_EQ(o->flags & DISPOBJ_ALL_LAYERS, 0); }));
}

TEST_F(ExobjTest, TheTopLayerIsRestackedForAPassMask) {
  // A top-layer object in the front pass is no neighbour, so a later
  // object of layer 40 lands above it.
  make(icons_[0], 0, EXOBJ_TOP_LAYER, DISPOBJ_FRONT_LAYER);
  make(icons_[1], 0, 40, DISPOBJ_MIDDLE_LAYER);
  ASSERT_EQ(stack().back().icon, icons_[1]);
  // Gives the top-layer object the middle mask and lifts it above layer 40, which it lay below
  // until now.
  exobj_restack_top(DISPOBJ_MIDDLE_LAYER);
  const std::vector<ExobjSeen> order = stack();
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order.back().icon, icons_[0]) << "the top layer lies above again";
  ASSERT_TRUE(with(icons_[0], 0, [](DisplayObject* o) { EXPECT_EQ(o->flags & DISPOBJ_ALL_LAYERS, DISPOBJ_MIDDLE_LAYER); }));
  // With mask 0 each object takes the mask it was made with.
  exobj_restack_top(0);
  // The mask comes back from the tail, which kept the front layer through the restack before.
  ASSERT_TRUE(with(icons_[0], 0, [](DisplayObject* o) { EXPECT_EQ(o->flags & DISPOBJ_ALL_LAYERS, DISPOBJ_FRONT_LAYER); }));
}

TEST_F(ExobjTest, ErasingTheFocusedObjectClearsTheFocus) {
  const DisplayObjectProc button = exobj_kind_procedure(EXOBJ_KIND_PUSH_BUTTON);
  make(icons_[0], 2, 0, DISPOBJ_BACK_LAYER, button);
  make(icons_[1], 2, 0, DISPOBJ_BACK_LAYER, button);
  exwind_set_focus(icons_[0], 2);
  // This object has the same role as the focused one, so the focus must be matched by icon too and
  // stays where it is.
  exobj_erase_object(icons_[1], 2);
  NodeId icon = 0;
  int16_t role = -1;
  exwind_get_focus(&icon, &role);
  EXPECT_EQ(icon, icons_[0]);
  exobj_erase_object(icons_[0], 2);
  exwind_get_focus(&icon, &role);
  // Icon 0 stands for no focus.
  EXPECT_EQ(icon, 0u);
}

TEST_F(ExobjTest, WalksSkipErasedObjectsAndStopAtTheRoutinesZero) {
  make(icons_[0], 0, 0);
  make(icons_[1], 0, 1);
  make(icons_[2], 0, 2);
  // The topmost object is erased, so the walk has to pass over it to reach layer 1.
  exobj_erase_object(icons_[2], 0);
  std::vector<NodeId> seen;
  auto routine = [](DisplayObject* o, void* data, void*) -> int32_t {
    auto* out = static_cast<std::vector<NodeId>*>(data);
    out->push_back(+exobj_tail(o)->icon);
    // The size is 1 after the first object, so the routine answers 0 at once and layer 0 is not
    // visited. The lambda captures nothing, so its results travel through the data pointer.
    return out->size() < 1 ? 1 : 0;
  };
  ExObjectIdentity found{};
  EXPECT_EQ(exobj_walk(routine, &seen, nullptr, &found), 0);
  EXPECT_EQ(seen, (std::vector<NodeId>{icons_[1]})) << "from the top, the erased one skipped";
  EXPECT_EQ(found.icon, icons_[1]);
}

TEST_F(ExobjTest, ASelectedObjectIsHitOnItsHandlesFirst) {
  make(icons_[0], 0, 0, DISPOBJ_BACK_LAYER, dispobj_plain_proc, {100, 100, 200, 200});
  make(icons_[1], 0, 1, DISPOBJ_BACK_LAYER, dispobj_plain_proc, {100, 100, 200, 200});
  ASSERT_TRUE(with(icons_[0], 0, [](DisplayObject* o) { o->flags |= DISPOBJ_SELECTED; }));
  ExObjectIdentity found{};
  // Both objects have the same bounds and the second lies on top; only the selection makes the
  // lower one win at the corner.
  exobj_hit_test({100, 100}, &found);
  EXPECT_EQ(found.icon, icons_[0]) << "the corner handle of the selected object, though it lies below";
  // The middle is away from the corner handles. The identity is set to 0 here, so the earlier hit
  // does not linger in it.
  exobj_hit_test({150, 150}, &found);
  EXPECT_EQ(found.icon, 0u) << "plain objects answer no hit of their own";
}

TEST_F(ExobjTest, OwnersSnapshotsAndCounts) {
  make(icons_[0], 0, 2);
  make(icons_[1], 4, 7);
  set_erasable(icons_[1], 4, 3);
  // The object moves from role 4 of the second icon to role 1 of the third; it is the same object,
  // so the count stays 2.
  exobj_set_identity(icons_[1], 4, icons_[2], 1);
  EXPECT_FALSE(exobj_has_object(icons_[1], 4));
  EXPECT_TRUE(exobj_has_object(icons_[2], 1));
  EXPECT_EQ(exobj_count(), 2);
  // The snapshot takes three words for each object, beginning with role and layer: 1 and 7 for the
  // upper one, 0 and 2 for the lower. The buffer must therefore hold three times exobj_count.
  int32_t words[6] = {};
  exobj_snapshot(words);
  EXPECT_EQ(std::vector<int32_t>(words, words + 6), (std::vector<int32_t>{1, 7, 0, 0, 2, 0})) << "top down";
  EXPECT_EQ(exobj_tail_size(), 170);
  EXPECT_TRUE(exobj_role_is_movable(0) && exobj_role_is_movable(2) && exobj_role_is_movable(10));
  EXPECT_FALSE(exobj_role_is_movable(1) || exobj_role_is_movable(4));
}
